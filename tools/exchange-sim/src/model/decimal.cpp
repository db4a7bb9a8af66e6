/*
 * Puts the ZvBCDII routines behind calls that answer true or false instead of a status word. Each
 * result gets its type from ZvBCDIIInit before a routine fills it, because that type decides what
 * fits. Exact is the one test of success, and Add, Sub and Mul share Apply.
 */
#include "model/decimal.h"

namespace exchsim::dec {

namespace {

// Zero and negative only describe a result; any other status bit makes Exact fail.
constexpr uint32_t kExact = ZV_BCD_ZERO | ZV_BCD_NEGATIVE;

bool Exact(uint32_t status) {
    return (status & ~kExact) == 0;
}

}  // namespace

bool Parse(const std::string& text, int type, ZvBCDII* out) {
    ZvBCDIIInit(out, type);
    char* end = nullptr;
    const uint32_t status = ZvBCDIIGetFromStrEx(out, text.c_str(), ZV_BCD_ROUND_HALF_UP, &end);
    // A text with an embedded NUL is refused as well: c_str() ends there, so `end` stops short of
    // size().
    return Exact(status) && end == text.c_str() + text.size() && !text.empty();
}

ZvBCDII Zero(int type) {
    ZvBCDII v;
    ZvBCDIIInit(&v, type);
    ZvBCDIISetZero(&v);
    return v;
}

ZvBCDII FromInt(int64_t v, int type) {
    ZvBCDII out;
    ZvBCDIIInit(&out, type);
    ZvBCDIIGetFromInt64(&out, v, 0);
    return out;
}

ZvBCDII FromScaled(int64_t v, int scale, int type) {
    ZvBCDII out;
    ZvBCDIIInit(&out, type);
    ZvBCDIIGetFromInt64(&out, v, scale);
    return out;
}

bool Round(const ZvBCDII& v, int decimals, int type, ZvBCDII* out) {
    ZvBCDII r = v;
    // Inexact is expected from the rounding itself and is masked out; the copy into the type below
    // has no such allowance.
    if (!Exact(ZvBCDIIRound(&r, decimals, ZV_BCD_ROUND_HALF_UP) & ~ZV_BCD_INEXACT)) return false;
    ZvBCDII typed;
    ZvBCDIIInit(&typed, type);
    if (!Exact(ZvBCDIICopy(&typed, &r))) return false;
    *out = typed;
    return true;
}

// The result goes through a value of its own: `out` may be an operand.
static bool Apply(uint32_t (*op)(ZvBCDII*, const ZvBCDII*, const ZvBCDII*), const ZvBCDII& a,
                  const ZvBCDII& b, int type, ZvBCDII* out) {
    ZvBCDII r;
    ZvBCDIIInit(&r, type);
    const bool ok = Exact(op(&r, &a, &b));
    *out = r;
    // Unlike Round, this has written `out` even on failure, so the caller must test the return
    // before using the value.
    return ok;
}

bool Add(const ZvBCDII& a, const ZvBCDII& b, int type, ZvBCDII* out) {
    return Apply(ZvBCDIIAdd, a, b, type, out);
}

bool Sub(const ZvBCDII& a, const ZvBCDII& b, int type, ZvBCDII* out) {
    return Apply(ZvBCDIISub, a, b, type, out);
}

bool Mul(const ZvBCDII& a, const ZvBCDII& b, int type, ZvBCDII* out) {
    return Apply(ZvBCDIIMul, a, b, type, out);
}

int Cmp(const ZvBCDII& a, const ZvBCDII& b) {
    return ZvBCDIICmp(&a, &b);
}

int Sign(const ZvBCDII& v) {
    return ZvBCDIISign(&v);
}

bool IsMultiple(const ZvBCDII& v, const ZvBCDII& step) {
    // Keeps a zero step away from the division.
    if (Sign(step) <= 0) return false;
    ZvBCDII rest;
    ZvBCDIIInit(&rest, kWide);
    return Exact(ZvBCDIIMod(&rest, &v, &step)) && Sign(rest) == 0;
}

bool HasAtMostDecimals(const ZvBCDII& v, int decimals) {
    return ZvBCDIIIsRound(&v, decimals) != 0;
}

std::string Text(const ZvBCDII& v) {
    char text[160] = {};
    if (ZvBCDIIFormat(text, &v, -1, 0) != 0) return "NaN";
    std::string s = text;
    // The value's own scale, trailing zeros of the fraction dropped.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // "-0.00" has by now lost its zeros and its point and stands as "-0".
    return s == "-0" ? "0" : s;
}

}  // namespace exchsim::dec
