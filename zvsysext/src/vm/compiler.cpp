// One recursive-descent pass from filter text to byte code: lexemes are
// pulled one at a time and instructions appended as they are recognised.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>

#include "lexer.h"
#include "program.h"
#include "vm_error.h"
#include "zvsys/bcd.h"

namespace NS_ZvVM {

namespace {

// Hostile text must not exhaust the stack.
constexpr int kMaxDepth = 1000;

// Being noreturn, it lets the default branches and failed checks below end here without a return
// value of their own.
[[noreturn]] void Syntax(const char* message, const char* position) {
    throw CExcErr(message, zverr::VM_SYNTAX_ERROR, position);
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

void PutU64(std::vector<uint8_t>& out, uint64_t v) {
    PutU32(out, static_cast<uint32_t>(v));
    PutU32(out, static_cast<uint32_t>(v >> 32));
}

// Emits stack code in postfix order: operands append their instructions first, the operator
// follows. The bytes go straight into the program's code vector, so a jump target is simply an
// offset in that vector.
class Compiler {
  public:
    Compiler(ZvVMProgram* program, const char* text)
        : m_program(program), m_code(program->code), m_cursor(text) {}

    // A filter is exactly one parenthesised operation; a bare constant or variable, or text after
    // the closing parenthesis, is a syntax error.
    void Program() {
        if (Next() != Lexeme::kOpen) Syntax("compile", m_cursor);
        Operation();
        if (Next() != Lexeme::kEnd) Syntax("compile", m_cursor);
    }

  private:
    struct Token {
        Lexeme kind;
        const char* start;
        size_t length;
        std::string_view Text() const { return {start, length}; }
    };

    // Overwrites m_token, so a caller that needs an earlier lexeme must take its text first. Such
    // a view stays valid because it points into the source text, not into the token.
    Lexeme Next() {
        m_token.kind = NextLexeme(m_cursor, m_token.start, m_token.length);
        return m_token.kind;
    }

    // --- emitters ---
    void Op(Opcode op) { m_code.push_back(op); }
    // The stored length counts the terminating zero: "ab" is written as 3, then a, b and 0.
    void Str(std::string_view text) {
        PutU32(m_code, static_cast<uint32_t>(text.size() + 1));
        m_code.insert(m_code.end(), text.begin(), text.end());
        m_code.push_back(0);
    }
    void Ldv(std::string_view name) {
        Op(OP_LDV);
        Str(name);
    }
    void Stv(std::string_view name) {
        Op(OP_STV);
        Str(name);
    }
    void Ldcs(std::string_view text) {
        Op(OP_LDCS);
        PutU32(m_code, ZV_VM_STR);
        Str(text);
    }
    void LdcU32(uint32_t v) {
        Op(OP_LDC);
        PutU32(m_code, ZV_VM_UINT32);
        PutU32(m_code, v);
    }
    // The caller passes the raw 64 bits, so unsigned, signed and double constants share this form
    // and differ just in the kind word.
    void Ldc64(uint32_t kind, uint64_t v) {
        Op(OP_LDC);
        PutU32(m_code, kind);
        PutU64(m_code, v);
    }
    void LdcI32(int32_t v) {
        Op(OP_LDC);
        PutU32(m_code, ZV_VM_INT32);
        PutU32(m_code, static_cast<uint32_t>(v));
    }
    // A jump with a zero target; returns where the target goes.
    size_t Jump(Opcode op) {
        Op(op);
        const size_t at = m_code.size();
        PutU32(m_code, 0);
        return at;
    }
    // Writes the current end of the code, an offset from the start of the code, over the four
    // bytes reserved by Jump. With 30 bytes emitted and a slot at 11, bytes 11 to 14 become 30, 0,
    // 0, 0.
    void PatchHere(size_t at) {
        const auto target = static_cast<uint32_t>(m_code.size());
        for (int i = 0; i < 4; ++i) m_code[at + i] = static_cast<uint8_t>(target >> (8 * i));
    }

    // --- expressions ---
    void ReadExpression() {
        // Expression works on the lexeme already in m_token, so that loops can first test it for
        // the closing parenthesis; where an operand is mandatory, this reads the lexeme too.
        Next();
        Expression();
    }

    // One EXPR from the lexeme just read.
    void Expression() {
        switch (m_token.kind) {
            case Lexeme::kOpen: Operation(); return;
            case Lexeme::kIdentifier: Ldv(m_token.Text()); return;
            case Lexeme::kString: StringConstant(); return;
            case Lexeme::kNumInt: NumInt(m_token); return;
            case Lexeme::kNumBcd: NumBcd(m_token); return;
            case Lexeme::kNumDouble: NumDouble(m_token); return;
            default: Syntax("compile expression", m_cursor);
        }
    }

    // An operand of check and substr's text: a nested operation, a variable
    // or a string.
    void TextOperand(const char* message) {
        // Number literals are refused at compile time; the value of a variable or nested operation
        // is not checked here.
        switch (Next()) {
            case Lexeme::kOpen: Operation(); return;
            case Lexeme::kIdentifier: Ldv(m_token.Text()); return;
            case Lexeme::kString: StringConstant(); return;
            default: Syntax(message, m_cursor);
        }
    }

    void NumberOperand() {
        // Integer literals are the one constant form taken; decimals, doubles and strings are
        // syntax errors.
        switch (Next()) {
            case Lexeme::kOpen: Operation(); return;
            case Lexeme::kIdentifier: Ldv(m_token.Text()); return;
            case Lexeme::kNumInt: NumInt(m_token); return;
            default: Syntax("compile operation STRING expression", m_cursor);
        }
    }

    std::string_view Identifier(const char* message) {
        if (Next() != Lexeme::kIdentifier) Syntax(message, m_cursor);
        return m_token.Text();
    }

    void Close(const char* message) {
        if (Next() != Lexeme::kClose) Syntax(message, m_cursor);
    }

    // --- operations (after "(") ---
    void Operation() {
        // Counts open operations, the outermost being 1, so the 1001st nested one is refused
        // before the recursion goes deeper. An error leaves the count raised, which does not
        // matter because the exception ends this compiler.
        if (++m_depth > kMaxDepth) Syntax("compile expression", m_cursor);
        switch (Next()) {
            case Lexeme::kPlus: NAry(OP_ADD); break;
            case Lexeme::kMul: NAry(OP_MUL); break;
            case Lexeme::kMinus: Binary(OP_SUB); break;
            case Lexeme::kDiv: Binary(OP_DIV); break;
            case Lexeme::kBAnd: Binary(OP_BAND); break;
            case Lexeme::kEq: Binary(OP_EQ); break;
            case Lexeme::kNe: Binary(OP_NE); break;
            case Lexeme::kGe: Binary(OP_GE); break;
            case Lexeme::kGt: Binary(OP_GT); break;
            case Lexeme::kLe: Binary(OP_LE); break;
            case Lexeme::kLt: Binary(OP_LT); break;
            case Lexeme::kIdentifier: Keyword(m_token.Text()); break;
            default: Syntax("compile operation", m_cursor);
        }
        --m_depth;
    }

    // Needs at least two operands and folds from the left: (+ 1 2 3) gives 1, 2, ADD, 3, ADD, so
    // no more than two of its operands wait on the stack at a time.
    void NAry(Opcode op) {
        ReadExpression();
        ReadExpression();
        Op(op);
        // The loop's Next has consumed the first lexeme of the operand, hence Expression and not
        // ReadExpression, which would skip it.
        while (Next() != Lexeme::kClose) {
            Expression();
            Op(op);
        }
    }

    void Binary(Opcode op) {
        ReadExpression();
        ReadExpression();
        Close("compile with 2 args");
        Op(op);
    }

    void Keyword(std::string_view word) {
        // Words are grouped by length, so a new keyword must go under the case of its own length
        // or it will not be matched. The comparison is case-sensitive.
        switch (word.size()) {
            case 2:
                if (word == "if") return If();
                if (word == "or") return Chain(OP_JMPT_NOPOP);
                break;
            case 3:
                if (word == "and") return Chain(OP_JMPF_NOPOP);
                if (word == "set") return Set(false);
                if (word == "seq") return Seq();
                break;
            case 4:
                if (word == "set0") return Set(true);
                if (word == "seq1") return Seq1();
                if (word == "firm") return Firm();
                if (word == "null") return FieldList(OP_NULL, "compile operation NULL");
                break;
            case 5:
                if (word == "field") return Field();
                if (word == "check") return Check();
                if (word == "empty") return FieldList(OP_EMPTY, "compile operation EMPTY");
                break;
            case 6:
                if (word == "extern") return Extern();
                if (word == "define") return Define();
                if (word == "substr") return Substr();
                break;
        }
        // Reached by words of other lengths and by those that match no keyword of their length.
        Syntax("compile operation IDENTIFIER", m_cursor);
    }

    // Lays out the condition, JMPF to else, the then part, JMP to end, the else part, end. Both
    // targets lie ahead and are patched once known; the else part is mandatory.
    void If() {
        ReadExpression();
        const size_t to_else = Jump(OP_JMPF);
        ReadExpression();
        const size_t to_end = Jump(OP_JMP);
        // Must come after the JMP over the else part has been emitted, or a false condition would
        // land on that jump and skip the else part.
        PatchHere(to_else);
        ReadExpression();
        Close("compile operation IF");
        PatchHere(to_end);
    }

    // or / and: every link's jump goes to the chain's one end. Built in a
    // loop, so a long chain costs no stack.
    void Chain(Opcode jump) {
        // (or a b c) becomes a, jump, POP, b, jump, POP, c. A taken jump keeps the deciding value
        // as the result, while falling through pops it before the next link is computed. With a
        // single operand there is no jump at all.
        ReadExpression();
        std::vector<size_t> jumps;
        while (Next() != Lexeme::kClose) {
            jumps.push_back(Jump(jump));
            Op(OP_POP);
            Expression();
        }
        for (size_t at : jumps) PatchHere(at);
    }

    [[gnu::noinline]] void Set(bool drop) {
        const char* message = drop ? "compile operation SET0" : "compile operation SET";
        // The name is read first but its store is emitted after the expression, whose value it
        // takes.
        const std::string name(Identifier(message));
        ReadExpression();
        Close(message);
        Stv(name);
        // The one difference between the two forms: set leaves the stored value as the operation's
        // result, set0 drops it.
        if (drop) Op(OP_POP);
    }

    void Seq() {
        while (Next() != Lexeme::kClose) Expression();
    }

    // Reuses Seq for the body, which also consumes the closing parenthesis, so the end marker
    // lands right behind the last expression.
    void Seq1() {
        Op(OP_SEQ1_BEGIN);
        Seq();
        Op(OP_SEQ1_END);
    }

    void Field() {
        const char* message = "compile operation FIELD";
        const std::string_view record = Identifier(message);
        const std::string_view name = Identifier(message);
        Close(message);
        // The record is loaded as a variable, but the field name is emitted as a string constant
        // and not looked up as a variable.
        Ldv(record);
        Ldcs(name);
        Op(OP_FIELD);
    }

    void Check() {
        const char* message = "compile operation CHECK";
        // The first operand must be a plain variable name, unlike the two text operands after it.
        Ldv(Identifier(message));
        TextOperand(message);
        TextOperand(message);
        Close(message);
        Op(OP_CHECK);
    }

    void FieldList(Opcode op, const char* message) {
        const std::string_view record = Identifier(message);
        // Each name gets its own record load, name constant and instruction: (null r a b) gives r,
        // "a", NULL, r, "b", NULL. An empty list emits nothing.
        while (Next() != Lexeme::kClose) {
            if (m_token.kind != Lexeme::kIdentifier) Syntax(message, m_cursor);
            Ldv(record);
            Ldcs(m_token.Text());
            Op(op);
        }
    }

    void Firm() {
        const char* message = "compile operation FIRM";
        const std::string_view name = Identifier(message);
        Close(message);
        Ldv(name);
        Op(OP_FIRM);
    }

    void Extern() {
        const std::string_view name = Identifier("compile operation EXTERN");
        uint32_t count = 0;
        while (Next() != Lexeme::kClose) {
            Expression();
            ++count;
        }
        // The count goes on top of the arguments and the name on top of the count, so the
        // arguments' number is known before they are reached: (extern f 5 6) pushes 5, 6, 2, "f".
        LdcU32(count);
        Ldcs(name);
        Op(OP_EXTERN);
    }

    // Emits no byte code: the definition is recorded and bound while compiling, so it takes effect
    // even inside a branch that never runs.
    [[gnu::noinline]] void Define() {
        const char* message = "compile operation DEFINE";
        // The record keeps the literals' texts as written (no unescaping).
        std::string parts[6];
        parts[0] = Identifier(message);
        for (int i = 1; i < 6; ++i) {
            if (Next() != Lexeme::kString) Syntax(message, m_cursor);
            // Cuts the quotes at both ends; the lexeme's length includes them.
            parts[i] = m_token.Text().substr(1, m_token.length - 2);
        }
        Close(message);
        std::vector<uint8_t>& area = m_program->define_area;
        for (const std::string& part : parts) {
            area.insert(area.end(), part.begin(), part.end());
            area.push_back(0);
        }
        // The extra zero closes the record, giving the same shape of six strings and a zero that
        // LoadFromBlock checks and walks.
        area.push_back(0);
        const ZvErrCode code =
            BindExternal(m_program, parts[0].c_str(), parts[1].c_str(), parts[2].c_str(),
                         parts[3].c_str(), parts[4].c_str(), parts[5].c_str(), DefineSource::kText);
        if (code != 0) throw CExcErr(message, code, m_cursor);
    }

    void Substr() {
        // The operands must be compiled in source order, the text first and then the two numbers,
        // as that is the order in which they reach the stack.
        TextOperand("compile operation STRING expression");
        NumberOperand();
        NumberOperand();
        Close("compile operation SUBSTR");
        Op(OP_SUBSTR);
    }

    // --- literals ---
    // Out of line, like every step that holds strings or decimals: the
    // frames of the recursive descent stay small, so deep nesting fits the
    // stack even in instrumented builds.
    [[gnu::noinline]] void StringConstant() { Ldcs(Unescape(m_token)); }

    // A backslash just makes the next character literal, with no special codes: \" gives a quote
    // and \n gives the letter n.
    [[gnu::noinline]] std::string Unescape(const Token& token) {
        std::string out;
        const char* p = token.start + 1;
        const char* end = token.start + token.length - 1;
        out.reserve(static_cast<size_t>(end - p));
        for (; p < end; ++p) {
            if (*p == '\\') {
                // A backslash right before the closing quote has no character left to protect.
                if (p + 1 == end) Syntax("compile STRING", p);
                ++p;
            }
            out.push_back(*p);
        }
        return out;
    }

    // Picks the narrowest kind by sign and size: 5 is UINT32, 4294967296 is UINT64, -5 is INT32
    // and -2147483648 is already INT64. The hex form takes no sign and is thus unsigned.
    [[gnu::noinline]] void NumInt(const Token& token) {
        const char* p = token.start;
        const char* end = token.start + token.length;
        bool negative = false;
        uint64_t magnitude = 0;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            // Tested before leading zeros are skipped, so a bare 0x fails while 0x0 passes and
            // yields zero.
            if (p == end) Syntax("get from NUM_INT(hex) lexeme", token.start);
            while (p < end && *p == '0') ++p;
            // Sixteen significant hex digits fill 64 bits exactly; leading zeros do not count
            // towards them.
            if (end - p > 16)
                throw CExcErr("get from NUM_INT(hex) lexeme", zverr::VM_NUMERIC_OVERFLOW,
                              token.start);
            for (; p < end; ++p) {
                const char c = *p;
                // Setting bit 0x20 folds upper case to lower, so F and f both give 15.
                const unsigned digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
                magnitude = magnitude << 4 | digit;
            }
        } else {
            if (*p == '+' || *p == '-') negative = *p++ == '-';
            for (; p < end; ++p) {
                const unsigned digit = static_cast<unsigned>(*p - '0');
                // Tested before multiplying, as the product would wrap unnoticed. At
                // 1844674407370955161 a further 5 still fits and gives the largest 64-bit value,
                // while a 6 is refused.
                if (magnitude > (UINT64_MAX - digit) / 10)
                    throw CExcErr("get from NUM_INT lexeme", zverr::VM_NUMERIC_OVERFLOW, p);
                magnitude = magnitude * 10 + digit;
            }
        }
        if (!negative) {
            if (magnitude <= UINT32_MAX)
                LdcU32(static_cast<uint32_t>(magnitude));
            else
                Ldc64(ZV_VM_UINT64, magnitude);
        } else if (magnitude <= 2147483647u) {
            LdcI32(static_cast<int32_t>(0 - static_cast<int64_t>(magnitude)));
        } else if (magnitude <= 9223372036854775807u) {
            // Unsigned subtraction wraps to the two's complement bits of the negative number:
            // 2147483648 becomes FFFFFFFF80000000 in hex.
            Ldc64(ZV_VM_INT64, 0 - magnitude);
        } else {
            throw CExcErr("compile NUM_INT", zverr::VM_NUMERIC_OVERFLOW, token.start);
        }
    }

    [[gnu::noinline]] void NumBcd(const Token& token) {
        const char* p = token.start;
        const char* end = token.start + token.length;
        if (*p == '+' || *p == '-') ++p;
        int precision = 0, scale = 0;
        bool point = false;
        for (; p < end; ++p) {
            if (*p == '.') {
                point = true;
                continue;
            }
            // Leading and trailing zeros count as digits too, so 1.50 has precision 3 and scale 2.
            ++precision;
            if (point) ++scale;
        }
        if (precision < 1 || precision > 63)
            throw CExcErr("get BCD type", zverr::VM_NUMERIC_OVERFLOW, token.start);
        ZvBCDII value;
        ZvBCDIIInit(&value, ZV_BCD_TYPE(precision, scale));
        const std::string text(token.Text());
        const ZvErrCode code = BcdStatusCode(ZvBCDIIGetFromStr(&value, text.c_str()));
        if (code != 0) throw CExcErr("compile NUM_BCD", code, token.start);
        // Integer and fraction digits are each rounded up to whole bytes, plus two: 12.34 takes 4
        // bytes, but 1.234 takes 5, as its one and three digits need one and two bytes.
        const uint32_t size = 2 + precision / 2 + (((precision | scale) & 1) ? 1 : 0);
        Op(OP_LDCB);
        PutU32(m_code, ZV_VM_BCD);
        PutU32(m_code, size);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        m_code.insert(m_code.end(), bytes, bytes + size);
    }

    [[gnu::noinline]] void NumDouble(const Token& token) {
        // The "C" decimal point, whatever the process's locale.
        static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
        // The lexeme is not zero-terminated in the source text, which strtod_l needs, hence the
        // copy.
        const std::string text(token.Text());
        const double value = strtod_l(text.c_str(), nullptr, c_locale);
        uint64_t bits;
        // Copies the bit pattern; a cast to an integer would convert the value and lose the
        // fraction.
        std::memcpy(&bits, &value, sizeof bits);
        Ldc64(ZV_VM_DOUBLE, bits);
    }

    ZvVMProgram* m_program;
    std::vector<uint8_t>& m_code;
    // Errors report this position, which lies where the lexer stopped, unless a literal's own
    // start is passed instead.
    const char* m_cursor;
    Token m_token{};
    int m_depth = 0;
};

}  // namespace

ZvErrCode Compile(ZvVMProgram* program, const char* text) {
    if (program == nullptr || text == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // Jump targets count from the start of this vector, so it must be empty before the first
    // instruction; define records already in the program are kept.
    program->code.clear();
    try {
        Compiler(program, text).Program();
        return 0;
    } catch (const CExcErr& error) {
        return ReportError(error);
    }
}

}  // namespace NS_ZvVM
