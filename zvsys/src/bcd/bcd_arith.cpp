// Arithmetic, rounding in place and copying between types.
#include "bcd/bcd_core.h"
#include "bcd/bcd_engine.h"
#include "bcd/bcd_medium.h"
#include "bcd/bcd_small.h"
#include "bcd/bcd_words.h"
#include "zvsys/bcd.h"

namespace NS_ZvSys::bcd {

namespace {

// A type word outside the valid range: nothing is computed; the destination
// becomes NaN when its own type can be trusted.
uint32_t RefuseTypes(uint8_t* r, int tr) {
    if (ValidType(tr)) SetNaN(r);
    return kBadOperand;
}

bool TypesValid(int a, int b, int c) {
    return ValidType(a) && ValidType(b) && ValidType(c);
}

// Shared by the typed and the struct forms of add and subtract. The low 16 bits of the three type
// words are compared by XOR, so one validity check covers all three when they match; otherwise
// each is checked before use.
inline uint32_t AddImpl(uint8_t* r, int tr, const uint8_t* a, int ta, const uint8_t* b, int tb,
                        int mode, bool subtract) {
    // Prices plus prices: one type for all three.
    if ((((tr ^ ta) | (tr ^ tb)) & 0xFFFF) == 0 && ValidType(tr)) {
        const Type t = TypeOf(tr);
        // The mode is not passed on: with one scale for all three values, a sum such as 1.25 +
        // 2.50 = 3.75 has no digits to round away.
        const uint32_t st = AddSameType(r, a, b, t, subtract);
        // kNotClean means the fast path gave no answer, so the operands are read again by the
        // general path below. They must still be intact then.
        if (st != kNotClean) return st;
    }
    if (!TypesValid(tr, ta, tb)) return RefuseTypes(r, tr);
    return AddBytes(r, TypeOf(tr), a, TypeOf(ta), b, TypeOf(tb), NormMode(mode), subtract);
}

inline uint32_t MulImpl(uint8_t* r, int tr, const uint8_t* a, int ta, const uint8_t* b, int tb,
                        int mode) {
    if (!TypesValid(tr, ta, tb)) return RefuseTypes(r, tr);
    const Type t_r = TypeOf(tr), t_a = TypeOf(ta), t_b = TypeOf(tb);
    const uint32_t st = SmallMul(r, t_r, a, t_a, b, t_b, NormMode(mode));
    // Any other status, a failure included, is final; only kNotSmall passes the same operands to
    // the general multiplication.
    if (st != kNotSmall) return st;
    return MulBytes(r, t_r, a, t_a, b, t_b, NormMode(mode));
}

inline uint32_t DivImpl(uint8_t* r, int tr, const uint8_t* a, int ta, const uint8_t* b, int tb,
                        int mode) {
    if (!TypesValid(tr, ta, tb)) return RefuseTypes(r, tr);
    const Type t_r = TypeOf(tr), t_a = TypeOf(ta), t_b = TypeOf(tb);
    const uint32_t st = SmallDiv(r, t_r, a, t_a, b, t_b, NormMode(mode));
    if (st != kNotSmall) return st;
    return DivBytes(r, t_r, a, t_a, b, t_b, NormMode(mode));
}

}  // namespace

// Rounds in place to n decimals; a negative n rounds to tens, hundreds and so on. The digit at
// exponent -n - 1 is the first one dropped. With k = 2, 12.3450 rounded to n = 1 drops 4, 5 and 0:
// mode 0 gives 12.3, mode 3 gives 12.4. The status tells whether the value stayed exact, became
// inexact, became zero or no longer fits.
uint32_t RoundBytes(uint8_t* d, const Type& t, int n, int mode) {
    if (IsNaNFirst(d[0])) {
        SetNaN(d);
        return kNaNOperand;
    }
    if (AllZero(d, t)) return kStZero;
    const bool neg = IsNeg(d);
    const uint32_t signbits = neg ? kStNegative : 0;
    // The type keeps no digits beyond its scale, so the value is already exact.
    if (n >= t.s) return signbits;
    mode = NormMode(mode);
    if (-n >= t.Width()) {
        // The rounding unit lies above every digit of the type.
        if ((mode == 1 && !neg) || (mode == 2 && neg)) {
            // Rounding away from zero would need one whole unit of 10^-n, which the type can't
            // hold.
            SetNaN(d);
            return kStFailed | kStNegative | kStOverflow;
        }
        // With a Width() of 4 and n = -4, 6000 would become 10000 in mode 0 and does not fit,
        // while 4000 falls through to zero.
        if (mode == 3 || (mode == 0 && DigitAt(d, t, -n - 1) >= 5)) {
            SetNaN(d);
            return kNoFit;
        }
        SetZero(d, t);
        return kRoundedZero;
    }
    const int r = DigitAt(d, t, -n - 1);
    bool rest = false;
    // The scan starts at the lowest stored digit, exponent -2k, and stops at the first non-zero
    // one. It separates an exact value from an inexact one when the first dropped digit is 0.
    for (int e = -2 * t.k; e < -n - 1 && !rest; ++e) rest = DigitAt(d, t, e) != 0;
    if (r == 0 && !rest) return signbits;

    // Clear every digit below -n: whole bytes, then the low digit of the byte
    // that holds -n when -n is its high digit.
    const int q = -n + 2 * t.k;
    // q is the number of stored digits below 10^-n, two to a byte. For k = 2 and n = 1 it is 3:
    // the last byte is zeroed here, and the byte before it goes from 34 to 30 below.
    for (int j = 0; j < q / 2; ++j) d[t.d - 1 - j] = 0;
    if (q & 1) {
        const int i = t.d - 1 - q / 2;
        const unsigned b = ByteAt(d, i);
        const unsigned cleared = b - b % 10;
        // Byte 0 also carries the sign, which has to be put back after its digits are cleared.
        d[i] = static_cast<uint8_t>(i == 0 ? cleared | (d[0] & kSignBit) : cleared);
    }
    // Something non-zero is being dropped at this point, so the directed modes need only the sign,
    // and the first dropped digit alone settles the half test.
    const bool up = RoundsUp(mode, neg, r >= 5);
    if (up) {
        // The lower digits are already zero, so adding one at -n gives the rounded value. The
        // carry can run out of the top digit, as when 99.6 becomes 100 in a type with two integer
        // digits.
        if (!IncrementAt(d, t, -n)) {
            SetNaN(d);
            return kRoundNoFit;
        }
        return kStInexact | signbits;
    }
    if (AllZero(d, t)) {
        // A small negative value such as -0.4 rounded to 0 decimals would otherwise keep its sign
        // and become a negative zero.
        d[0] &= 0x7F;
        return kRoundedZero;
    }
    return kStInexact | signbits;
}

}  // namespace NS_ZvSys::bcd

using namespace NS_ZvSys::bcd;

ZV_API uint32_t ZvBCDIICopyTL(uint8_t* dst, int dst_type, const uint8_t* src, int src_type,
                              int mode) {
    if (!ValidType(dst_type) || !ValidType(src_type)) return RefuseTypes(dst, dst_type);
    // NaN is handled before Decode, which would otherwise have to read it as digits.
    if (IsNaNFirst(src[0])) {
        SetNaN(dst);
        return kNaNOperand;
    }
    Num v;
    Decode(src, TypeOf(src_type), v);
    return Store(dst, TypeOf(dst_type), v, NormMode(mode), false);
}

ZV_API uint32_t ZvBCDIICopy(ZvBCDII* dst, const ZvBCDII* src) {
    // Each value brings its own type, so this converts to the destination's precision and scale,
    // with mode 0 for any rounding.
    return ZvBCDIICopyTL(dst->data, StoredType(dst), src->data, StoredType(src), 0);
}

ZV_API uint32_t ZvBCDIIRoundTL(uint8_t* d, int type, int decimals, int mode) {
    // Without a valid type the layout of d is unknown, so it is left untouched.
    if (!ValidType(type)) return kBadOperand;
    return RoundBytes(d, TypeOf(type), decimals, mode);
}

ZV_API uint32_t ZvBCDIIRound(ZvBCDII* value, int decimals, int mode) {
    return ZvBCDIIRoundTL(value->data, StoredType(value), decimals, mode);
}

ZV_API uint32_t ZvBCDIIAddTL(uint8_t* r, int tr, const uint8_t* a, int ta, const uint8_t* b, int tb,
                             int mode) {
    return AddImpl(r, tr, a, ta, b, tb, mode, false);
}

ZV_API uint32_t ZvBCDIISubTL(uint8_t* r, int tr, const uint8_t* a, int ta, const uint8_t* b, int tb,
                             int mode) {
    return AddImpl(r, tr, a, ta, b, tb, mode, true);
}

ZV_API uint32_t ZvBCDIIMulTL(uint8_t* r, int tr, const uint8_t* a, int ta, const uint8_t* b, int tb,
                             int mode) {
    return MulImpl(r, tr, a, ta, b, tb, mode);
}

ZV_API uint32_t ZvBCDIIDivTL(uint8_t* r, int tr, const uint8_t* a, int ta, const uint8_t* b, int tb,
                             int mode) {
    return DivImpl(r, tr, a, ta, b, tb, mode);
}

// Computes a - trunc(a / b) * b. For 7.5 and 2 the quotient is 3, the product 6 and the result
// 1.5; for -7.5 they are -3, -6 and -1.5, so the result follows the sign of a.
ZV_API uint32_t ZvBCDIIModTL(uint8_t* r, int tr, const uint8_t* a, int ta, const uint8_t* b, int tb,
                             int mode) {
    if (!TypesValid(tr, ta, tb)) return RefuseTypes(r, tr);
    const Type tb_ = TypeOf(tb);
    bool zero = true;
    for (int i = 0; i < tb_.d && zero; ++i) zero = b[i] == 0;
    if (zero) {
        SetNaN(r);
        return kNoFit;
    }
    // q = a / b truncated into (31, 0); m = q * b into (62, scale of b);
    // a failed step leaves the result as it was.
    const Type tq = TypeOf(MakeType(31, 0));
    // An integer times b needs no more decimals than b has, so the product loses nothing at this
    // scale.
    const Type tm = TypeOf(MakeType(62, tb_.s));
    uint8_t q[kMaxData], m[kMaxData];
    // Mode 4 is used for both inner steps; the caller's mode would let the quotient round up and
    // turn the remainder's sign.
    if (DivBytes(q, tq, a, TypeOf(ta), b, tb_, 4) & kStFailed) return kNoFit;
    if (MulBytes(m, tm, q, tq, b, tb_, 4) & kStFailed) return kNoFit;
    // Only this step writes the remainder to r, and only here does the caller's mode apply, when r
    // has fewer decimals than the difference.
    return AddBytes(r, TypeOf(tr), a, TypeOf(ta), m, tm, NormMode(mode), true);
}

ZV_API uint32_t ZvBCDIIAdd(ZvBCDII* r, const ZvBCDII* a, const ZvBCDII* b) {
    return AddImpl(r->data, StoredType(r), a->data, StoredType(a), b->data, StoredType(b), 0,
                   false);
}

ZV_API uint32_t ZvBCDIISub(ZvBCDII* r, const ZvBCDII* a, const ZvBCDII* b) {
    return AddImpl(r->data, StoredType(r), a->data, StoredType(a), b->data, StoredType(b), 0, true);
}

ZV_API uint32_t ZvBCDIIMul(ZvBCDII* r, const ZvBCDII* a, const ZvBCDII* b) {
    return MulImpl(r->data, StoredType(r), a->data, StoredType(a), b->data, StoredType(b), 0);
}

ZV_API uint32_t ZvBCDIIMulEx(ZvBCDII* r, const ZvBCDII* a, const ZvBCDII* b, int mode) {
    return MulImpl(r->data, StoredType(r), a->data, StoredType(a), b->data, StoredType(b), mode);
}

ZV_API uint32_t ZvBCDIIDiv(ZvBCDII* r, const ZvBCDII* a, const ZvBCDII* b) {
    return DivImpl(r->data, StoredType(r), a->data, StoredType(a), b->data, StoredType(b), 0);
}

ZV_API uint32_t ZvBCDIIDivEx(ZvBCDII* r, const ZvBCDII* a, const ZvBCDII* b, int mode) {
    return DivImpl(r->data, StoredType(r), a->data, StoredType(a), b->data, StoredType(b), mode);
}

ZV_API uint32_t ZvBCDIIMod(ZvBCDII* r, const ZvBCDII* a, const ZvBCDII* b) {
    return ZvBCDIIModTL(r->data, StoredType(r), a->data, StoredType(a), b->data, StoredType(b), 0);
}
