/*
 * Cuts zero-terminated source text into lexemes, one per call. NextLexeme skips blanks and
 * comments, chooses the kind by the first character, leaves numbers and strings to their scanners
 * and then checks what follows. The caller's cursor is the only state between calls and moves only
 * on success; a failure throws CExcErr with a position in the text.
 */
#include "lexer.h"

#include <cstring>

#include "vm_error.h"
#include "zvsys/errors.h"

namespace NS_ZvVM {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

[[noreturn]] void Fail(const char* message, const char* position) {
    throw CExcErr(message, zverr::VM_WRONG_LEXEME, position);
}

// The end of a number lexeme starting at `p`, and its kind.
const char* ScanNumber(const char* p, Lexeme& kind) {
    kind = Lexeme::kNumInt;
    // Hexadecimal is recognised only without a sign: in "-0x10" the scan stops at the x, and
    // NextLexeme then rejects it.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        while (IsHexDigit(*p)) ++p;
        if (*p == '.') Fail("get lexeme NUM", p);
        return p;
    }
    if (*p == '+' || *p == '-') ++p;
    for (;; ++p) {
        const char c = *p;
        if (IsDigit(c)) continue;
        if (c == '.') {
            // A second point, as in "1.2.3", is refused.
            if (kind == Lexeme::kNumBcd) Fail("get lexeme NUM", p);
            kind = Lexeme::kNumBcd;
            continue;
        }
        // There is no exponent form: "1e5" fails at the e.
        if ((c >= 'a' && c <= 'e') || (c >= 'A' && c <= 'E')) Fail("get lexeme NUM", p);
        if (c == 'f' || c == 'F') {
            // The suffix belongs to the lexeme and decides the kind: "1.5" is kNumBcd, "1.5f" and
            // "2f" are kNumDouble.
            kind = Lexeme::kNumDouble;
            return p + 1;
        }
        return p;
    }
}

// The end of a string lexeme whose opening quote is at `p`: past the first
// quote that does not directly follow a backslash.
const char* ScanString(const char* p) {
    // The lexeme keeps both quotes. At the first step q[-1] is the opening quote, so an empty
    // string closes at once.
    for (const char* q = p + 1; *q != '\0'; ++q)
        if (*q == '"' && q[-1] != '\\') return q + 1;
    Fail("get lexeme STRING", p);
}

}  // namespace

Lexeme NextLexeme(const char*& cursor, const char*& start, size_t& length) {
    const char* p = cursor;
    for (;;) {
        while (IsBlank(*p)) ++p;
        // p[1] is read only after a slash, so the test never looks past the terminator.
        if (p[0] != '/' || p[1] != '*') break;
        // The closing mark is sought from the opening slash on: "/*/" is whole.
        const char* close = std::strstr(p, "*/");
        if (close == nullptr) Fail("get next lexeme", p);
        p = close + 2;
    }
    start = p;
    Lexeme kind;
    const char* end = p + 1;
    const char c = *p;
    switch (c) {
        case '\0':
            // The cursor stays on the terminator, so further calls return kEnd again.
            cursor = p;
            length = 0;
            return Lexeme::kEnd;
        case '(':
        case ')':
            // Parentheses return before the check on the following character, so "(a" needs no
            // blank.
            cursor = end;
            length = 1;
            return c == '(' ? Lexeme::kOpen : Lexeme::kClose;
        case '+':
        case '-':
            // A sign directly before a digit or point belongs to the number: "-5" is one lexeme,
            // "- 5" is two.
            if (IsDigit(p[1]) || p[1] == '.')
                end = ScanNumber(p, kind);
            else
                kind = c == '+' ? Lexeme::kPlus : Lexeme::kMinus;
            break;
        case '*':
            kind = Lexeme::kMul;
            break;
        case '/':
            kind = Lexeme::kDiv;
            break;
        case '&':
            kind = Lexeme::kBAnd;
            break;
        case '=':
            kind = Lexeme::kEq;
            break;
        case '!':
            if (p[1] != '=') Fail("get next lexeme", p);
            kind = Lexeme::kNe;
            end = p + 2;
            break;
        case '>':
        case '<':
            if (p[1] == '=') {
                kind = c == '>' ? Lexeme::kGe : Lexeme::kLe;
                end = p + 2;
            } else {
                kind = c == '>' ? Lexeme::kGt : Lexeme::kLt;
            }
            break;
        case '"':
            kind = Lexeme::kString;
            end = ScanString(p);
            break;
        default:
            if (IsLetter(c) || c == ':') {
                kind = Lexeme::kIdentifier;
                while (IsLetter(*end) || IsDigit(*end) || *end == '_' || *end == ':') ++end;
            } else if (IsDigit(c) || c == '.') {
                end = ScanNumber(p, kind);
            } else {
                Fail("get next lexeme", p);
            }
            break;
    }
    const char next = *end;
    // Other lexemes must end at a blank, a parenthesis, a comment or the end of the text, so "a=b"
    // fails and "a = b" passes.
    if (!(next == '\0' || IsBlank(next) || next == '(' || next == ')' ||
          (next == '/' && end[1] == '*')))
        Fail("get next lexeme", p);
    cursor = end;
    length = static_cast<size_t>(end - p);
    return kind;
}

}  // namespace NS_ZvVM
