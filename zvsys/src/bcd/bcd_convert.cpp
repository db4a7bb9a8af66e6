// Decimals from and to doubles, 64-bit integers, packed BCD and the OLE
// DECIMAL and ODBC SQL_NUMERIC_STRUCT records.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "bcd/bcd_core.h"
#include "bcd/bcd_engine.h"
#include "zvsys/bcd.h"

static_assert(std::endian::native == std::endian::little,
              "DECIMAL and SQL_NUMERIC_STRUCT are written in the host's byte order");

namespace NS_ZvSys::bcd {

namespace {

using u128 = unsigned __int128;

// --- doubles -----------------------------------------------------------------

// The rounding is done in double arithmetic, step by step as the stored values
// of the system were always made, so that a double gives the same digits here
// as everywhere else.
uint32_t FromDouble(uint8_t* d, const Type& t, double x) {
    if (!std::isfinite(x)) {
        SetNaN(d);
        return kNoFit;
    }
    double f = 1.0;
    for (int i = 0; i < t.s; ++i) f *= 10;
    for (int i = 0; i < -t.s; ++i) f /= 10;
    double c = std::floor(f * std::fabs(x) + 0.5);
    if (!std::isfinite(c)) {
        SetNaN(d);
        return kNoFit;
    }
    SetZero(d, t);
    if (c < 0.125) return kStZero;
    int remaining = t.p;
    int j = t.d - 1;
    if (t.s & 1) {
        const double m = std::fmod(c, 10);
        d[j--] = static_cast<uint8_t>(static_cast<int>(m * 10 + 0.125));
        c = std::floor((c - m) / 10 + 0.125);
        --remaining;
    }
    while (remaining >= 2 && c > 0.125 && j >= 0) {
        const double m = std::fmod(c, 100);
        d[j--] = static_cast<uint8_t>(static_cast<int>(m + 0.125));
        c = std::floor((c - m) / 100 + 0.125);
        remaining -= 2;
    }
    if (remaining == 1 && c > 0.125 && j >= 0) {
        const double m = std::fmod(c, 10);
        d[j] = static_cast<uint8_t>(static_cast<int>(m + 0.125));
        c = std::floor((c - m) / 10 + 0.125);
    }
    if (c > 0.125) {
        SetNaN(d);
        return kNoFit;
    }
    if (x < 0) {
        d[0] |= kSignBit;
        return kStNegative;
    }
    return 0;
}

// The powers of ten ToDouble divides by, made by the same steps (exact
// products, then repeated division), so that a power read here is the power
// the steps make.
constexpr int kPowers = 64;
struct TenPowers {
    double up[kPowers];
    double down[kPowers];
    TenPowers() {
        double pw = 1.0;
        for (int i = 0; i < kPowers; ++i, pw *= 10) up[i] = pw;
        pw = 1.0;
        for (int i = 0; i < kPowers; ++i, pw /= 10) down[i] = pw;
    }
};
double TenPower(int n) {
    static const TenPowers powers;
    if (n >= 0 && n < kPowers) return powers.up[n];
    if (n < 0 && -n < kPowers) return powers.down[-n];
    double pw = 1.0;
    for (int i = 0; i < n; ++i) pw *= 10;
    for (int i = 0; i < -n; ++i) pw /= 10;
    return pw;
}

// The first eight base-100 bytes of `d` as one integer, the sign bit of the
// first cleared: paired into 16-bit lanes, then 32-bit lanes, then the
// whole (any byte value fits every lane).
uint64_t Base100Head(const uint8_t* d) {
    uint64_t x;
    std::memcpy(&x, d, sizeof x);  // byte 0, the most significant, lowest
    x &= ~uint64_t{kSignBit};
    x = (x & 0x00FF00FF00FF00FFu) * 100 + ((x >> 8) & 0x00FF00FF00FF00FFu);
    x = (x & 0x0000FFFF0000FFFFu) * 10000 + ((x >> 16) & 0x0000FFFF0000FFFFu);
    return (x & 0xFFFFFFFFu) * 100000000u + (x >> 32);
}

uint32_t ToDouble(double* out, const uint8_t* d, const Type& t) {
    if (IsNaNFirst(d[0])) return kNaNOperand;
    // Of eight or nine bytes the value is found as an integer at once; up to
    // 2^53 it is exactly what the steps below make, as their every step is
    // exact.
    if (t.d == 8 || t.d == 9) {
        uint64_t whole = Base100Head(d);
        if (t.d == 9) whole = whole * 100 + d[8];
        if (whole <= (uint64_t{1} << 53)) {
            if (whole == 0) {
                *out = 0.0;
                return kStZero;
            }
            const double v = static_cast<double>(whole) / TenPower(2 * t.k);
            *out = IsNeg(d) ? -v : v;
            return IsNeg(d) ? kStNegative : 0;
        }
    }
    // v = v * 100 + b from the first byte: in an integer while every step
    // stays within 2^53 (where the double steps are exact, so the value is
    // theirs), then in doubles.
    constexpr uint64_t kExact = ((uint64_t{1} << 53) - 255) / 100;  // any byte
    uint64_t whole = 0;
    unsigned any = 0;
    int i = 0;
    for (; i < t.d && whole <= kExact; ++i) {
        const unsigned b = ByteAt(d, i);
        any |= b;
        whole = whole * 100 + b;
    }
    double v = static_cast<double>(whole);
    for (; i < t.d; ++i) {
        const unsigned b = ByteAt(d, i);
        any |= b;
        v = v * 100 + b;
    }
    if (any == 0) {
        *out = 0.0;
        return kStZero;
    }
    v /= TenPower(2 * t.k);
    if (IsNeg(d)) {
        *out = -v;
        return kStNegative;
    }
    *out = v;
    return 0;
}

// --- integers ----------------------------------------------------------------

// Exponents beyond these change nothing: every value is then far too large
// or far below the rounding unit.
int ClampExp(int64_t e) {
    return static_cast<int>(std::clamp<int64_t>(e, -400, 400));
}

// v (a magnitude) times 10^-n into the type, toward zero.
uint32_t FromMagnitude(uint8_t* d, const Type& t, u128 v, int n, bool neg) {
    Num x;
    FromUInt(v, ClampExp(-static_cast<int64_t>(n)), x);
    uint32_t st = Store(d, t, x, 4, false);
    if (neg && !(st & (kStZero | kStFailed))) {
        d[0] |= kSignBit;
        st |= kStNegative;
    }
    return st;
}

// The value times 10^n rounded to an integer of at most `digits` digits;
// *mag and *neg receive it. The status of the rounding, or 17 / 176.
uint32_t ToInteger(const uint8_t* d, const Type& t, int n, int mode, int digits, u128* mag,
                   bool* neg) {
    if (IsNaNFirst(d[0])) return kNaNOperand;
    Num v;
    Decode(d, t, v);
    v.e += ClampExp(n);
    if (v.e & 1) {
        MulSmall(v, 10);
        --v.e;
    }
    const uint32_t st = RoundTo(v, 0, 0, digits, NormMode(mode), false);
    if (st & kStFailed) return kNoFit;
    u128 m = 0;  // below 10^digits
    for (int i = v.n - 1; i >= 0; --i) m = m * kBase + v.l[i];
    *mag = m;
    *neg = v.neg && m != 0;
    return st;
}

// --- 96- and 128-bit mantissas -----------------------------------------------

// |value| * 10^s as an integer; false when it does not fit 128 bits.
bool Mantissa(const uint8_t* d, const Type& t, u128* out) {
    Num v;
    Decode(d, t, v);
    u128 m = 0;
    for (int i = v.n - 1; i >= 0; --i) {
        if (__builtin_mul_overflow(m, static_cast<u128>(kBase), &m)) return false;
        if (__builtin_add_overflow(m, static_cast<u128>(v.l[i]), &m)) return false;
    }
    if (t.s & 1) m /= 10;  // the last byte's low digit lies beyond the scale
    *out = m;
    return true;
}

// A mantissa counted in units of the type's last digit.
uint32_t FromMantissa(uint8_t* d, const Type& t, u128 m, bool neg) {
    if (m == 0) {
        SetZero(d, t);
        return kStZero;
    }
    if (t.p < 39) {
        u128 limit = 1;
        for (int i = 0; i < t.p; ++i) limit *= 10;
        if (m >= limit) {
            SetNaN(d);
            return kNoFit;
        }
    }
    return FromMagnitude(d, t, m, t.s, neg);
}

uint32_t ExactSign(const uint8_t* d, const Type& t) {
    if (AllZero(d, t)) return kStZero;
    return IsNeg(d) ? kStNegative : 0;
}

// --- packed BCD --------------------------------------------------------------

struct Packed {
    int digits;    // D
    int decimals;  // m
    bool is_signed;
};

Packed PackedOf(int format) {
    const uint32_t f = static_cast<uint32_t>(format);
    return {static_cast<int>(f >> 16), static_cast<int>(f & 0x7FFF), (f & 0x8000) != 0};
}

// Digit i (0 the most significant) of 8 * 10^(D-1) - x, where x's digits are
// given by at(i) and z is x's last non-zero digit (x != 0). The map is its own
// inverse: it writes the signed form of a negative value and reads it back.
template <class At>
int Complement(const At& at, int i, int z) {
    if (i > z) return 0;
    if (i == 0) return (z == 0 ? 8 : 7) - at(0);
    if (i == z) return 10 - at(i);
    return 9 - at(i);
}

ZvErrCode ToPacked(unsigned char* out, int format, const uint8_t* d, const Type& t) {
    if (IsNaNFirst(d[0])) return zverr::COMMON_WRONG_ARGUMENTS;
    const Packed pk = PackedOf(format);
    int e1 = 0, e2 = 0;  // the leading and the last non-zero digit
    bool zero = true;
    for (int e = -2 * t.k; e < 2 * (t.d - t.k); ++e) {
        if (DigitAt(d, t, e) != 0) {
            if (zero) e2 = e;
            e1 = e;
            zero = false;
        }
    }
    const bool neg = IsNeg(d) && !zero;
    int z = -1;  // index of the last non-zero digit of |value| * 10^m
    if (!zero) {
        if (neg && !pk.is_signed) return zverr::COMMON_OVERFLOW;
        if (e2 < -pk.decimals) return zverr::COMMON_OVERFLOW;  // nothing is rounded
        if (e1 + pk.decimals >= pk.digits) return zverr::COMMON_OVERFLOW;
        if (pk.is_signed && e1 + pk.decimals == pk.digits - 1 && DigitAt(d, t, e1) > 7)
            return zverr::COMMON_OVERFLOW;
        z = pk.digits - 1 - pk.decimals - e2;
    }
    auto at = [&](int i) { return DigitAt(d, t, pk.digits - 1 - i - pk.decimals); };
    auto digit = [&](int i) {
        if (neg) return Complement(at, i, z);
        return at(i) + (pk.is_signed && i == 0 ? 8 : 0);
    };
    for (int i = 0; i < pk.digits; i += 2) {
        const int lo = i + 1 < pk.digits ? digit(i + 1) : 0;
        out[i / 2] = static_cast<unsigned char>((digit(i) << 4) | lo);
    }
    return zverr::COMMON_OK;
}

ZvErrCode FromPacked(uint8_t* d, const Type& t, const unsigned char* bcd, int format) {
    const Packed pk = PackedOf(format);
    auto nibble = [&](int i) { return (i & 1) ? bcd[i / 2] & 0x0F : bcd[i / 2] >> 4; };
    bool neg = false;
    int z = -1;  // last non-zero digit of the stored number
    for (int i = 0; i < pk.digits; ++i) {
        int v = nibble(i);
        if (i == 0 && pk.is_signed) {
            if (v >= 8) {
                v -= 8;
            } else {
                neg = true;
            }
        }
        if (v > 9) return zverr::COMMON_WRONG_ARGUMENTS;
        if (v != 0) z = i;
    }
    auto raw = [&](int i) { return (i == 0 && pk.is_signed && !neg) ? nibble(0) - 8 : nibble(i); };
    auto mag = [&](int i) {
        if (!neg) return raw(i);
        if (z < 0) return i == 0 ? 8 : 0;  // 8 * 10^(D-1) itself
        return Complement(raw, i, z);
    };
    int first = -1, last = -1;
    for (int i = 0; i < pk.digits; ++i) {
        if (mag(i) != 0) {
            if (first < 0) first = i;
            last = i;
        }
    }
    if (first < 0) {
        SetZero(d, t);
        return zverr::COMMON_OK;
    }
    const int e1 = pk.digits - 1 - first - pk.decimals;
    const int e2 = pk.digits - 1 - last - pk.decimals;
    if (e2 < -t.s || e1 >= t.Width()) return zverr::COMMON_OVERFLOW;
    SetZero(d, t);
    for (int i = first; i <= last; ++i) {
        const int q = pk.digits - 1 - i - pk.decimals + 2 * t.k;
        d[t.d - 1 - (q >> 1)] += static_cast<uint8_t>((q & 1) ? mag(i) * 10 : mag(i));
    }
    if (neg) d[0] |= kSignBit;
    return zverr::COMMON_OK;
}

}  // namespace

}  // namespace NS_ZvSys::bcd

using namespace NS_ZvSys::bcd;

// --- doubles -------------------------------------------------------------------

ZV_API uint32_t ZvBCDIIGetFromDoubleTL(uint8_t* d, int type, double x) {
    if (!ValidType(type)) return kBadOperand;
    return FromDouble(d, TypeOf(type), x);
}

ZV_API uint32_t ZvBCDIIGetFromDouble(ZvBCDII* value, double x) {
    return ZvBCDIIGetFromDoubleTL(value->data, StoredType(value), x);
}

ZV_API uint32_t ZvBCDII2DoubleTL(double* out, const uint8_t* d, int type) {
    if (!ValidType(type)) return kBadOperand;
    return ToDouble(out, d, TypeOf(type));
}

ZV_API uint32_t ZvBCDII2Double(double* out, const ZvBCDII* value) {
    return ZvBCDII2DoubleTL(out, value->data, StoredType(value));
}

ZV_API int ZvBCDIITypeForDouble(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint32_t h = static_cast<uint32_t>(bits >> 32);
    int b = static_cast<int>((static_cast<int64_t>(h & 0x7FF80000) - 2708000) / 3483294) - 306;
    int c = 323 - static_cast<int>((h & 0x7FF00000) / 3483294);
    if (b > 63) {
        b = 63;
        if (c < -62) return MakeType(1, -62);
    } else if (c >= 63) {
        c = 62;
        b = std::max(b, -61);
    }
    return (((b + c) << 8) | (c & 0xFF)) & 0xFFFF;
}

// --- integers --------------------------------------------------------------------

ZV_API uint32_t ZvBCDIIGetFromUInt64TL(uint8_t* d, int type, uint64_t v, int scale) {
    if (!ValidType(type)) return kBadOperand;
    return FromMagnitude(d, TypeOf(type), v, scale, false);
}

ZV_API uint32_t ZvBCDIIGetFromUInt64(ZvBCDII* value, uint64_t v, int scale) {
    return ZvBCDIIGetFromUInt64TL(value->data, StoredType(value), v, scale);
}

ZV_API uint32_t ZvBCDIIGetFromInt64TL(uint8_t* d, int type, int64_t v, int scale) {
    if (!ValidType(type)) return kBadOperand;
    const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return FromMagnitude(d, TypeOf(type), mag, scale, v < 0);
}

ZV_API uint32_t ZvBCDIIGetFromInt64(ZvBCDII* value, int64_t v, int scale) {
    return ZvBCDIIGetFromInt64TL(value->data, StoredType(value), v, scale);
}

ZV_API uint32_t ZvBCDII2Int64TL(int64_t* out, const uint8_t* d, int type, int scale, int mode) {
    if (!ValidType(type)) return kBadOperand;
    u128 mag;
    bool neg;
    const uint32_t st = ToInteger(d, TypeOf(type), scale, mode, 20, &mag, &neg);
    if (st & kStFailed) return st;
    const u128 limit = neg ? (u128{1} << 63) : (u128{1} << 63) - 1;
    if (mag > limit) return kNoFit;
    *out = neg ? static_cast<int64_t>(0 - static_cast<uint64_t>(mag)) : static_cast<int64_t>(mag);
    return st;
}

ZV_API uint32_t ZvBCDII2Int64(int64_t* out, const ZvBCDII* value, int scale) {
    return ZvBCDII2Int64TL(out, value->data, StoredType(value), scale, 0);
}

ZV_API uint32_t ZvBCDII2UInt64TL(uint64_t* out, const uint8_t* d, int type, int scale, int mode) {
    if (!ValidType(type)) return kBadOperand;
    u128 mag;
    bool neg;
    const uint32_t st = ToInteger(d, TypeOf(type), scale, mode, 20, &mag, &neg);
    if (st & kStFailed) return st;
    if (neg || mag > ~uint64_t{0}) return kNoFit;
    *out = static_cast<uint64_t>(mag);
    return st;
}

ZV_API uint32_t ZvBCDII2UInt64(uint64_t* out, const ZvBCDII* value, int scale) {
    return ZvBCDII2UInt64TL(out, value->data, StoredType(value), scale, 0);
}

// --- packed BCD ------------------------------------------------------------------

ZV_API ZvErrCode ZvBCDII2BCDTL(unsigned char* out, int format, const uint8_t* d, int type) {
    if (!ValidType(type)) return zverr::COMMON_WRONG_ARGUMENTS;
    return ToPacked(out, format, d, TypeOf(type));
}

ZV_API ZvErrCode ZvBCDII2BCD(unsigned char* out, int format, const ZvBCDII* value) {
    return ZvBCDII2BCDTL(out, format, value->data, StoredType(value));
}

ZV_API ZvErrCode ZvBCDIIGetFromBCDTL(uint8_t* d, int type, const unsigned char* bcd, int format) {
    if (!ValidType(type)) return zverr::COMMON_WRONG_ARGUMENTS;
    return FromPacked(d, TypeOf(type), bcd, format);
}

ZV_API ZvErrCode ZvBCDIIGetFromBCD(ZvBCDII* value, const unsigned char* bcd, int format) {
    return ZvBCDIIGetFromBCDTL(value->data, StoredType(value), bcd, format);
}

// --- DECIMAL and SQL_NUMERIC_STRUCT ----------------------------------------------

ZV_API uint32_t ZvBCDII2DECIMALTL(DECIMAL* out, const uint8_t* d, int type) {
    if (!ValidType(type)) return kBadOperand;
    if (IsNaNFirst(d[0])) return kNaNOperand;
    const Type t = TypeOf(type);
    u128 m;
    if (!Mantissa(d, t, &m) || (m >> 96) != 0) return kNoFit;
    const uint32_t st = ExactSign(d, t);
    out->scale = static_cast<uint8_t>(t.s);
    out->sign = (st & kStNegative) ? 0x80 : 0;
    out->Hi32 = static_cast<uint32_t>(m >> 64);
    out->Lo64 = static_cast<uint64_t>(m);
    return st;
}

ZV_API uint32_t ZvBCDII2DECIMAL(DECIMAL* out, const ZvBCDII* value) {
    return ZvBCDII2DECIMALTL(out, value->data, StoredType(value));
}

ZV_API uint32_t ZvBCDIIGetFromDECIMALTL(uint8_t* d, int type, const DECIMAL* in) {
    if (!ValidType(type)) return kBadOperand;
    const u128 m = (static_cast<u128>(in->Hi32) << 64) | in->Lo64;
    return FromMantissa(d, TypeOf(type), m, in->sign == 0x80);
}

ZV_API uint32_t ZvBCDIIGetFromDECIMAL(ZvBCDII* value, const DECIMAL* in) {
    return ZvBCDIIGetFromDECIMALTL(value->data, StoredType(value), in);
}

ZV_API uint32_t ZvBCDII2SqlNumericStructTL(SQL_NUMERIC_STRUCT* out, const uint8_t* d, int type) {
    if (!ValidType(type)) return kBadOperand;
    if (IsNaNFirst(d[0])) return kNaNOperand;
    const Type t = TypeOf(type);
    u128 m;
    if (!Mantissa(d, t, &m)) return kNoFit;
    const uint32_t st = ExactSign(d, t);
    out->precision = static_cast<uint8_t>(t.p);
    out->scale = static_cast<int8_t>(t.s);
    out->sign = (st & kStNegative) ? 0 : 1;
    for (int i = 0; i < 16; ++i) out->val[i] = static_cast<uint8_t>(m >> (8 * i));
    return st;
}

ZV_API uint32_t ZvBCDII2SqlNumericStruct(SQL_NUMERIC_STRUCT* out, const ZvBCDII* value) {
    return ZvBCDII2SqlNumericStructTL(out, value->data, StoredType(value));
}

ZV_API uint32_t ZvBCDIIGetFromSqlNumericStructTL(uint8_t* d, int type,
                                                 const SQL_NUMERIC_STRUCT* in) {
    if (!ValidType(type)) return kBadOperand;
    u128 m = 0;
    for (int i = 15; i >= 0; --i) m = (m << 8) | in->val[i];
    return FromMantissa(d, TypeOf(type), m, in->sign == 0);
}

ZV_API uint32_t ZvBCDIIGetFromSqlNumericStruct(ZvBCDII* value, const SQL_NUMERIC_STRUCT* in) {
    return ZvBCDIIGetFromSqlNumericStructTL(value->data, StoredType(value), in);
}
