/*
 * Runs byte code on a value stack, decoding an instruction when control first reaches it. Execute
 * sizes the table of decoded entries, clears what an earlier run left on the stack, lets a Runner
 * work through the code and hands out the top value. The handlers in Run take operands from the
 * program's stack and leave results there, while the decoded table and the variable and field
 * sites stay in the program for later runs. Failures travel as CExcErr up to Execute, which turns
 * them into a return code.
 */
#include "interpreter.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "field.h"
#include "numbers.h"
#include "variant.h"
#include "vm_error.h"
#include "zvsys/bcd.h"
#include "zvsys/mq.h"

// The rights check of the access control lists; bound weakly so that the
// machine builds and runs where the lists are not linked in (CHECK then
// fails with COMMON:NOT_IMPLEMENTED).
extern "C" __attribute__((weak)) ZvErrCode ZvACLCheckRight(NS_ZvACL::ZvACL* acl, const char* user,
                                                           const char* right, uint32_t* granted);

namespace NS_ZvVM {

namespace {

bool IsText(const ZvVMVariant& v) {
    return v.kind == ZV_VM_STRREF || v.kind == ZV_VM_STR;
}

// A text operand's bytes without its terminator, within its length.
std::string_view TextOf(const ZvVMVariant& v) {
    // Returning early keeps a null pointer away from memchr.
    if (v.str.length == 0 || v.str.text == nullptr) return {};
    // The length may count the terminator: "ab" stored with length 3 gives 2 bytes. Without a zero
    // inside the length, the whole length is taken.
    const void* zero = std::memchr(v.str.text, 0, v.str.length);
    const size_t n =
        zero ? static_cast<size_t>(static_cast<const char*>(zero) - v.str.text) : v.str.length;
    return {v.str.text, n};
}

ZvVMVariant Unsigned(uint32_t value) {
    ZvVMVariant v = NoValue();
    v.kind = ZV_VM_UINT32;
    v.u32 = value;
    return v;
}

// A popped variant that is freed when the instruction ends.
struct Popped {
    // The destructor also runs when a handler throws, so operands already popped are not lost.
    // Copying is deleted because two copies would free the same value twice.
    ZvVMVariant v;
    explicit Popped(ZvVMVariant value) : v(value) {}
    Popped(const Popped&) = delete;
    Popped& operator=(const Popped&) = delete;
    ~Popped() { Free(v); }
};

// Every handler of a decoded instruction, in handler order (program.h).
#define ZV_VM_HANDLERS(X)                                                                       \
    X(OP_LDV)                                                                                   \
    X(OP_LDC)                                                                                   \
    X(OP_LDCS)                                                                                  \
    X(OP_LDCB) X(OP_STV) X(OP_ADD) X(OP_SUB) X(OP_MUL) X(OP_DIV) X(OP_EQ) X(OP_NE) X(OP_GE)     \
        X(OP_GT) X(OP_LE) X(OP_LT) X(OP_JMPF) X(OP_JMP) X(OP_JMPT_NOPOP) X(OP_JMPF_NOPOP)       \
            X(OP_POP) X(OP_FIELD) X(OP_CHECK) X(OP_EMPTY) X(OP_FIRM) X(OP_EXTERN) X(OP_BAND)    \
                X(OP_SUBSTR) X(OP_NULL) X(OP_SEQ1_BEGIN) X(OP_SEQ1_END) X(kNotDecoded) X(kTrap) \
                    X(kEnd)

#define ZV_VM_VALUE(name) name,
constexpr uint8_t kHandlerOrder[] = {ZV_VM_HANDLERS(ZV_VM_VALUE)};
#undef ZV_VM_VALUE
// The label table is indexed by the handler number, so entry i of the list must have the value i
// and the list must be complete. Two swapped names would otherwise build and run the wrong
// handler.
constexpr bool InHandlerOrder() {
    for (size_t i = 0; i < sizeof kHandlerOrder; ++i)
        if (kHandlerOrder[i] != i) return false;
    return sizeof kHandlerOrder == kHandlerCount_;
}
static_assert(InHandlerOrder(), "the handler list must follow the handler numbers");

// Handlers are reached by computed jumps through a table of their labels
// where the compiler has them (GCC, Clang), else through a switch.
#if defined(__GNUC__)
#define ZV_VM_THREADED 1
#endif

// One run of a program. It keeps raw pointers to the code and the decoded table, so neither may be
// reallocated while it runs; Execute sizes the table before it creates a Runner.
class Runner {
  public:
    Runner(ZvVMProgram* program, ZvVMEnvironment* environment)
        : m_p(program),
          m_env(environment),
          m_code(program->code.data()),
          m_base(program->decoded.data()) {}

    void Run() {
        ZvVMProgram& p = *m_p;
        ValueStack& stack = p.stack;
        // Read once per run; LDV compares it with the id stored in its site.
        const uint64_t environment = m_env->Id();
        Decoded* ip = m_base;
#ifdef ZV_VM_THREADED
#define ZV_VM_LABEL(name) &&L_##name,
        static const void* const kLabels[] = {ZV_VM_HANDLERS(ZV_VM_LABEL)};
#undef ZV_VM_LABEL
#define DISPATCH() goto* kLabels[ip->handler]
#else
#define DISPATCH() goto dispatch
#endif
// To the next instruction, or to the jump's target.
#define NEXT()            \
    do {                  \
        ip += ip->length; \
        DISPATCH();       \
    } while (0)
// The target in ip->a is a byte offset, and the table has one entry per code byte, so target 12 is
// simply m_base + 12. A target marked as not usable throws only when the jump is taken.
#define JUMP()                                                                                     \
    do {                                                                                           \
        if (!ip->jump_ok)                                                                          \
            throw CExcErr("get byte code jump", zverr::VM_ILLEGAL_OPCODE, m_code + ip->c, m_code); \
        ip = m_base + ip->a;                                                                       \
        DISPATCH();                                                                                \
    } while (0)

        DISPATCH();
#ifndef ZV_VM_THREADED
    dispatch:
        switch (ip->handler) {
#define ZV_VM_CASE(name) \
    case name:           \
        goto L_##name;
            ZV_VM_HANDLERS(ZV_VM_CASE)
#undef ZV_VM_CASE
            default:
                goto L_kTrap;
        }
#endif

    L_kNotDecoded:
        // The same entry is dispatched again with ip unchanged, so DecodeAt must give it another
        // handler, or this would loop for good.
        DecodeAt(m_p, Offset(ip));
        DISPATCH();
    L_kTrap:
        // The entry itself carries the message, the error code and the offset to report. Thrown
        // here, a fault in the code stops the run only if control gets to it.
        throw CExcErr(ip->b.text, ip->a, m_code + ip->c, m_code);
    // This entry lies one past the last code byte, so running off the last instruction is the
    // normal end.
    L_kEnd:
        return;

    L_OP_LDV : {
        // The site remembers the address found for this environment id, and a match skips the
        // look-up. That address must therefore stay valid for as long as the environment keeps its
        // id.
        VariableSite& site = p.variable_sites[ip->c];
        const ZvVMVariant* value = site.value;
        if (site.environment != environment) {
            const std::string_view name(ip->b.text, ip->a);
            value = m_env->Find(name);
            if (value == nullptr)
                throw CExcErr("variable '" + std::string(name) + "'", zverr::VM_VARIABLE_NOT_SET,
                              m_code + Offset(ip) + ip->length - 1, m_code);
            // Stored only after a successful look-up, so a missing variable never leaves a null
            // pointer to be reused.
            site = {environment, value};
        }
        ZvVMVariant& slot = stack.push_slot();
        // A STR owns its text, and sharing it would free it twice, hence the real copy.
        if (value->kind == ZV_VM_STR)
            CopyInto(slot, *value);
        else
            slot = *value;  // nothing of its own to copy
        NEXT();
    }
    L_OP_LDC : {
        ZvVMVariant& v = stack.push_slot();
        // The constant is moved as raw bits, whatever its type; ip->a holds the kind that tells
        // how to read them.
        v.u64 = ip->b.bits;
        v.kind = ip->a;
        NEXT();
    }
    L_OP_LDCS : {
        ZvVMVariant& v = stack.push_slot();
        v.str.length = ip->a;
        // The entry borrows the text, which must outlive it; STRREF marks that there is nothing to
        // free.
        v.str.text = const_cast<char*>(ip->b.text);
        v.kind = ZV_VM_STRREF;
        NEXT();
    }
    L_OP_LDCB:
        Push(p.constants[ip->c]);
        NEXT();
    L_OP_STV:
        // The value stays on the stack after the assignment, so it can serve as the result of the
        // expression.
        m_env->SetCopy(std::string_view(ip->b.text, ip->a), Top());
        NEXT();
    L_OP_ADD:
        Binary(BinaryOp::kAdd);
        NEXT();
    L_OP_SUB:
        Binary(BinaryOp::kSub);
        NEXT();
    L_OP_MUL:
        Binary(BinaryOp::kMul);
        NEXT();
    L_OP_DIV:
        Binary(BinaryOp::kDiv);
        NEXT();
    L_OP_BAND:
        Binary(BinaryOp::kBAnd);
        NEXT();
    L_OP_EQ:
        // Three compare operations serve six instructions: NE is EQ negated, LE is GT negated and
        // LT is GE negated.
        Comparison(CompareOp::kEq, false);
        NEXT();
    L_OP_NE:
        Comparison(CompareOp::kEq, true);
        NEXT();
    L_OP_GE:
        Comparison(CompareOp::kGe, false);
        NEXT();
    L_OP_GT:
        Comparison(CompareOp::kGt, false);
        NEXT();
    L_OP_LE:
        Comparison(CompareOp::kGt, true);
        NEXT();
    L_OP_LT:
        Comparison(CompareOp::kGe, true);
        NEXT();
    L_OP_JMPF : {
        if (stack.empty()) throw CExcErr("pop", zverr::VM_STACK_UNDERFLOW);
        ZvVMVariant& condition = stack.back();
        // The truth value is read before Free, which may release the data it depends on. If AsBool
        // throws, the entry stays on the stack and the next Execute frees it.
        const bool jump = !AsBool(condition);
        Free(condition);
        stack.pop_back();
        if (jump) JUMP();
        NEXT();
    }
    L_OP_JMP:
        JUMP();
    L_OP_JMPT_NOPOP:
        // The tested value stays on the stack on both paths, so it is still there at the jump's
        // target, as a short-circuit "or" needs it.
        if (AsBool(Top())) JUMP();
        NEXT();
    L_OP_JMPF_NOPOP:
        if (!AsBool(Top())) JUMP();
        NEXT();
    L_OP_POP:
        if (stack.empty()) throw CExcErr("pop", zverr::VM_STACK_UNDERFLOW);
        Free(stack.back());
        stack.pop_back();
        NEXT();
    L_OP_FIELD : {
        // The value takes the record's entry; no variant is copied.
        if (stack.size() < 2) {
            // With fewer than two entries one of these pops throws the underflow error, and a lone
            // entry popped first is freed by its Popped.
            Popped name(Pop()), record(Pop());
        }
        ZvVMVariant& name = stack.back();
        CheckRecordOperands(name, stack.below_top(), "execute FIELD", ip);
        // The view stays valid after the pop: the check above let only a STRREF through, whose
        // bytes do not belong to the stack entry.
        const std::string_view text = TextOf(name);
        stack.pop_back();  // a STRREF owns nothing
        ZvVMVariant& slot = stack.back();
        ZvDBRecord* const rec = slot.rec;
        // The slot is both input and output. The record pointer is saved first, then the slot is
        // made empty, as ReadFieldAt expects; if the read throws before writing, a plain empty
        // entry remains.
        slot.kind = ZV_VM_NONE;
        ReadFieldAt(rec, text, {OpPosition(ip), m_code}, &p.field_sites[ip->c], &p.field_cache,
                    slot);
        NEXT();
    }
    L_OP_EMPTY:
        Empty(ip);
        NEXT();
    L_OP_NULL:
        Null(ip);
        NEXT();
    L_OP_CHECK:
        Check(ip);
        NEXT();
    L_OP_FIRM:
        Firm(ip);
        NEXT();
    L_OP_EXTERN:
        Extern(ip);
        NEXT();
    L_OP_SUBSTR:
        Substr(ip);
        NEXT();
    L_OP_SEQ1_BEGIN:
        // Marks form a stack of their own, so sequences can nest; the matching SEQ1_END takes the
        // newest one.
        p.marks.push_back(stack.size());
        NEXT();
    L_OP_SEQ1_END:
        Seq1End(ip);
        NEXT();
#undef JUMP
#undef NEXT
#undef DISPATCH
    }

  private:
    // An entry's index in the decoded table is the offset of its instruction in the code.
    uint32_t Offset(const Decoded* ip) const {
        return static_cast<uint32_t>(ip - m_base);
    }
    const void* OpPosition(const Decoded* ip) const {
        return m_code + Offset(ip);
    }

    // --- the value stack ---
    // The variant is freed if the stack cannot grow.
    void Push(const ZvVMVariant& v) {
        try {
            m_p->stack.push_back(v);
        } catch (...) {
            ZvVMVariant lost = v;
            Free(lost);
            throw;
        }
    }
    // Ownership passes to the caller, who must free the variant, hand it on or wrap it in Popped.
    ZvVMVariant Pop() {
        if (m_p->stack.empty()) throw CExcErr("pop", zverr::VM_STACK_UNDERFLOW);
        const ZvVMVariant v = m_p->stack.back();
        m_p->stack.pop_back();
        return v;
    }
    // The reference points into the stack, so it must not be used after a push or pop.
    ZvVMVariant& Top() {
        if (m_p->stack.empty()) throw CExcErr("get top", zverr::VM_STACK_UNDERFLOW);
        return m_p->stack.back();
    }

    // --- instructions ---
    // Binary operations work on the two top entries where they are: no
    // variant is copied, and the left entry becomes the result.
    void Binary(BinaryOp op) {
        ValueStack& stack = m_p->stack;
        // An empty stack reports "pop", a single entry "get top" after that entry is freed.
        if (stack.empty()) throw CExcErr("pop", zverr::VM_STACK_UNDERFLOW);
        if (stack.size() < 2) {
            Popped right(Pop());
            throw CExcErr("get top", zverr::VM_STACK_UNDERFLOW);
        }
        ZvVMVariant& right = stack.back();
        // With 7 pushed before 2, the left entry is 7 and the right one 2, so SUB leaves 5 in the
        // left entry. If Apply throws, both entries are still on the stack and are freed by the
        // next Execute.
        Apply(op, stack.below_top(), right);
        Free(right);
        stack.pop_back();
    }

    void Comparison(CompareOp op, bool negate) {
        ValueStack& stack = m_p->stack;
        if (stack.size() < 2) {
            Popped right(Pop());
            Popped left(Pop());
        }
        ZvVMVariant& right = stack.back();
        ZvVMVariant& left = stack.below_top();
        bool result = false;
        // CompareNumbers returns false for operands it does not handle, and the general Compare
        // then decides.
        if (!CompareNumbers(op, left, right, &result)) result = Compare(op, left, right);
        // Flips the result when negate is set: 3 < 5 runs as GE, which gives false, and becomes 1.
        result = result != negate;
        Free(right);
        stack.pop_back();
        // The left value must be freed before its kind is overwritten, since Free goes by the
        // kind.
        Free(left);
        left.kind = ZV_VM_UINT32;
        left.u32 = result ? 1 : 0;
    }

    void CheckRecordOperands(const ZvVMVariant& name, const ZvVMVariant& record,
                             const char* message, const Decoded* ip) {
        // Only a STRREF is accepted as the name, not a STR that owns its text. FIELD relies on
        // this when it drops the name without freeing it.
        if (name.kind != ZV_VM_STRREF || record.kind != ZV_VM_REC)
            throw CExcErr(message, zverr::VM_WRONG_VARIABLE_TYPE, OpPosition(ip), m_code);
    }
    // Makes a terminated string for calls that take a C string, since the operand's bytes may have
    // no zero within their length. The temporary lives until the call it is passed to returns.
    static std::string Name(const ZvVMVariant& v) {
        return std::string(TextOf(v));
    }

    // Handlers whose locals have destructors: no computed jump may leave
    // such a scope, so they run as functions.
    void Empty(const Decoded* ip) {
        Popped name(Pop()), record(Pop());
        CheckRecordOperands(name.v, record.v, "execute EMPTY", ip);
        EmptyField(record.v.rec, Name(name.v).c_str(), {OpPosition(ip), m_code});
    }
    void Null(const Decoded* ip) {
        Popped name(Pop()), record(Pop());
        CheckRecordOperands(name.v, record.v, "execute NULL", ip);
        NullField(record.v.rec, Name(name.v).c_str(), {OpPosition(ip), m_code});
    }

    void Check(const Decoded* ip) {
        // Operands come off in reverse: the list was pushed first, then the user, then the right.
        Popped right(Pop()), user(Pop()), acl(Pop());
        const char* message = "execute CHECK";
        if (!IsText(right.v) || !IsText(user.v) || acl.v.kind != ZV_VM_ACL)
            throw CExcErr(message, zverr::VM_WRONG_VARIABLE_TYPE, OpPosition(ip), m_code);
        // The weak symbol has a null address when it is not linked in. Operand types are checked
        // before this, so wrong operands report the type error either way.
        if (ZvACLCheckRight == nullptr) throw CExcErr(message, zverr::COMMON_NOT_IMPLEMENTED);
        uint32_t granted = 0;
        const ZvErrCode code =
            ZvACLCheckRight(acl.v.acl, Name(user.v).c_str(), Name(right.v).c_str(), &granted);
        if (code != 0) throw CExcErr(message, code);
        Push(Unsigned(granted ? 1 : 0));
    }

    void Firm(const Decoded* ip) {
        Popped address(Pop());
        const char* message = "execute FIRM";
        if (!IsText(address.v))
            throw CExcErr(message, zverr::VM_WRONG_VARIABLE_TYPE, OpPosition(ip), m_code);
        char node[1025];
        uint64_t size = sizeof node;
        const ZvErrCode code = ZvMQGetNodeNameFromAddr(Name(address.v).c_str(), node, &size);
        if (code != 0) throw CExcErr(message, code, OpPosition(ip), m_code);
        // Forces an end inside the buffer, because the view below is built by searching for the
        // zero.
        node[sizeof node - 1] = '\0';
        const std::string_view name(node);
        std::string_view firm;
        // Text before the first '@' wins, even if it has underscores: "a_b@c" gives "a_b".
        if (const size_t at = name.find('@'); at != std::string_view::npos) {
            firm = name.substr(0, at);
        } else if (const size_t under = name.find('_'); under != std::string_view::npos) {
            const std::string_view rest = name.substr(under + 1);
            // Takes what lies between the first and second underscore, or up to the end if there
            // is no second: "a_b_c" and "a_b" both give "b". A name with neither mark leaves an
            // empty text.
            firm = rest.substr(0, rest.find('_'));
        }
        Push(MakeText(firm.data(), firm.size()));
    }

    void Substr(const Decoded* ip) {
        Popped length(Pop()), start(Pop()), text(Pop());
        if (length.v.kind != ZV_VM_UINT32 || start.v.kind != ZV_VM_UINT32 || !IsText(text.v))
            throw CExcErr("execute SUBSTR", zverr::VM_WRONG_VARIABLE_TYPE, OpPosition(ip), m_code);
        const std::string_view s = TextOf(text.v);
        std::string_view piece;
        // The start counts bytes from 0. substr throws for a start past the end, so such a start
        // gives an empty text instead, while a length that is too large is cut: "abcdef" with
        // start 4 and length 10 gives "ef".
        if (start.v.u32 < s.size()) piece = s.substr(start.v.u32, length.v.u32);
        Push(MakeText(piece.data(), piece.size()));
    }

    void Extern(const Decoded* ip) {
        ZvVMProgram& p = *m_p;
        Popped name(Pop());
        if (name.v.kind != ZV_VM_STRREF)
            throw CExcErr("execute EXTERN", zverr::VM_WRONG_VARIABLE_TYPE, OpPosition(ip), m_code);
        const auto it = p.externals.find(TextOf(name.v));
        if (it == p.externals.end())
            throw CExcErr("execute EXTERN: function was not defined", zverr::VM_VARIABLE_NOT_SET);
        Popped count(Pop());
        const auto n = static_cast<int32_t>(count.v.u32);
        if (n < 0 || static_cast<uint64_t>(n) > p.stack.size())
            throw CExcErr("execute EXTERN", zverr::VM_STACK_UNDERFLOW, OpPosition(ip), m_code);
        // Marks where the call's arguments begin: with 5 entries left and a count of 2 the floor
        // is 3, so entries 3 and 4 are the arguments.
        p.extern_floor = p.stack.size() - static_cast<uint64_t>(n);
        const uint32_t result = it->second(m_p, m_env);
        if (result != 0)
            throw CExcErr("execute EXTERN: error while executing extern function", result,
                          OpPosition(ip), m_code);
        // Reached only on success; after a failure the next Execute resets the floor.
        p.extern_floor = 0;
    }

    void Seq1End(const Decoded* ip) {
        ZvVMProgram& p = *m_p;
        // Catches an end without a begin, and instructions that popped values from below the mark.
        if (p.marks.empty() || p.stack.size() < p.marks.back())
            throw CExcErr("Unexpected stack size", zverr::VM_FUNCTION_EXEC_ERROR, OpPosition(ip),
                          m_code);
        const uint64_t mark = p.marks.back();
        p.marks.pop_back();
        // A sequence that left no value counts as 1.
        if (p.stack.size() == mark) {
            Push(Unsigned(1));
            return;
        }
        // Keeps the last value and frees the others down to the mark: with mark 2 and 5 entries,
        // entry 4 is kept, 3 and 2 are freed, and the stack ends with 3 entries.
        const ZvVMVariant last = Pop();
        while (p.stack.size() > mark) {
            Free(p.stack.back());
            p.stack.pop_back();
        }
        p.stack.push_back(last);  // the capacity is there: it was just popped
    }

    ZvVMProgram* m_p;
    ZvVMEnvironment* m_env;
    const uint8_t* m_code;
    Decoded* m_base;
};

}  // namespace

// The result pointer is optional and is written only on success. Without it, values left by the
// run stay in the program until the next run clears them.
ZvErrCode Execute(ZvVMProgram* program, ZvVMEnvironment* environment, ZvVMVariant** result) {
    if (program == nullptr || environment == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    try {
        // Empty code succeeds and yields a variant without a value.
        if (program->code.empty()) {
            if (result) *result = NewVariant(NoValue());
            return 0;
        }
        const size_t size = program->code.size();
        // The table is reused as long as the code's length fits it. Only the length is compared,
        // so code replaced by other bytes of equal length needs the table cleared too.
        if (program->decoded.size() != size + 1) {
            // One entry per offset, and the end: offsets fit 32 bits.
            if (size >= UINT32_MAX) throw std::bad_alloc();
            program->decoded.assign(size + 1, Decoded{});
            // Code of 10 bytes gets 11 entries, and entry 10 stops the run.
            program->decoded[size].handler = kEnd;
        }
        // A run that threw leaves its operands here, so they are freed before the new run starts.
        for (ZvVMVariant& v : program->stack) Free(v);
        program->stack.clear();
        program->marks.clear();
        program->extern_floor = 0;
        Runner(program, environment).Run();
        if (result) {
            if (program->stack.empty()) throw CExcErr("pop", zverr::VM_STACK_UNDERFLOW);
            // The value is popped only after NewVariant has succeeded; if that throws, the stack
            // still owns it.
            ZvVMVariant* out = NewVariant(program->stack.back());
            program->stack.pop_back();
            *result = out;
        }
        return 0;
    } catch (const CExcErr& error) {
        return ReportError(error);
    } catch (const std::bad_alloc&) {
        // Exceptions other than CExcErr and bad_alloc pass through to the caller.
        return zverr::COMMON_NO_MEMORY;
    }
}

}  // namespace NS_ZvVM
