// The fast path for values of at most 19 data bytes (38 digits): the bytes
// become one 128-bit integer, products and scaled dividends a 256-bit one,
// and the rounding divides by powers of ten with the processor's 128-by-64
// division. Results are exactly those of the general engine; whatever does
// not fit (a divisor above 2^64, scales far apart) goes there.
#pragma once

#include <cstdint>
#include <cstring>

#include "bcd/bcd_core.h"
#include "bcd/bcd_small.h"

namespace NS_ZvSys::bcd {

constexpr int kMediumBytes = 19;
constexpr uint64_t k1e16 = 10000000000000000ull;

// A 256-bit number, least significant word first.
struct U256 {
    uint64_t w[4];
    bool High() const { return (w[2] | w[3]) != 0; }  // at or above 2^128
    u128 Low() const { return (static_cast<u128>(w[1]) << 64) | w[0]; }
    bool Zero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
};

inline U256 Mul128(u128 a, u128 b) {
    const uint64_t a0 = static_cast<uint64_t>(a), a1 = static_cast<uint64_t>(a >> 64);
    const uint64_t b0 = static_cast<uint64_t>(b), b1 = static_cast<uint64_t>(b >> 64);
    const u128 p00 = static_cast<u128>(a0) * b0, p01 = static_cast<u128>(a0) * b1;
    const u128 p10 = static_cast<u128>(a1) * b0, p11 = static_cast<u128>(a1) * b1;
    const u128 mid = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
    const u128 high = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
    return {{static_cast<uint64_t>(p00), static_cast<uint64_t>(mid), static_cast<uint64_t>(high),
             static_cast<uint64_t>(high >> 64)}};
}

// x /= d (d below 2^64), the remainder returned.
inline uint64_t DivWords(U256& x, uint64_t d) {
    uint64_t r = 0;
    for (int i = 3; i >= 0; --i) {
        if (r == 0 && x.w[i] < d) {
            r = x.w[i];
            x.w[i] = 0;
            continue;
        }
        x.w[i] = Div128By64((static_cast<u128>(r) << 64) | x.w[i], d, &r);
    }
    return r;
}

// x /= 10^j (1 <= j <= 19), the remainder returned.
inline uint64_t DivWordsPow10(U256& x, int j) {
    const uint64_t d = static_cast<uint64_t>(kPow10x.v[j]);
    uint64_t r = 0;
    for (int i = 3; i >= 0; --i) {
        if (r == 0 && x.w[i] < d) {
            r = x.w[i];
            x.w[i] = 0;
            continue;
        }
        x.w[i] = DivPow10((static_cast<u128>(r) << 64) | x.w[i], j, &r);
    }
    return r;
}

// x /= 10^j (j >= 1); frac receives where the dropped part lies (FracClass).
inline void DropDigits(U256& x, int j, int* frac) {
    bool sticky = false;
    while (j > 19) {
        sticky = DivWordsPow10(x, 19) != 0 || sticky;
        j -= 19;
    }
    const uint64_t r = DivWordsPow10(x, j);
    const uint64_t half = static_cast<uint64_t>(kPow10x.v[j - 1]) * 5;
    if (r == 0 && !sticky) {
        *frac = 0;
    } else if (r != half) {
        *frac = r < half ? 1 : 3;
    } else {
        *frac = sticky ? 3 : 2;
    }
}

// The value of count (1..8) bytes at p, the first of them the value's first
// data byte when first is set (its sign bit masked).
inline uint64_t ValueOfBytes(const uint8_t* p, int count, bool first) {
    uint64_t x;
    if (count == 8) {
        std::memcpy(&x, p, 8);
    } else {
        x = 0;
        for (int j = 0; j < count; ++j) x |= uint64_t{p[j]} << (8 * (8 - count + j));
    }
    if (first) x &= ~(uint64_t{kSignBit} << (8 * (8 - count)));
    return Value8(x);
}

// The bytes of a type of at most 19 data bytes (not NaN) as c * 10^(-2k).
inline u128 LoadMedium(const uint8_t* d, const Type& t) {
    const int n = t.d;
    if (n <= 8) return ValueOfBytes(d, n, true);
    const u128 low = ValueOfBytes(d + n - 8, 8, false);
    if (n <= 16) return static_cast<u128>(ValueOfBytes(d, n - 8, true)) * k1e16 + low;
    const u128 mid = ValueOfBytes(d + n - 16, 8, false);
    const u128 head = ValueOfBytes(d, n - 16, true);
    return (head * k1e16 + mid) * k1e16 + low;
}

// Writes the last count (1..8) bytes of x's eight at p.
inline void PutBytes(uint8_t* p, int count, uint64_t x) {
    const uint64_t b = Bytes8(x);
    if (count == 8) {
        std::memcpy(p, &b, 8);
    } else {
        for (int j = 0; j < count; ++j) p[j] = static_cast<uint8_t>(b >> (8 * (8 - count + j)));
    }
}

// Writes c (below 10^(2D)) into the D (at most 19) bytes, with the sign.
inline void StoreMedium(uint8_t* d, const Type& t, u128 c, bool neg) {
    const int n = t.d;
    if (n <= 9) {
        StoreSmall(d, t, static_cast<uint64_t>(c), neg);
        return;
    }
    // c = (top * 10^16 + mid) * 10^16 + low
    const uint64_t hi = static_cast<uint64_t>(c >> 64);
    const uint64_t q1 = hi / k1e16;
    uint64_t low;
    const uint64_t q0 =
        DivPow10((static_cast<u128>(hi - q1 * k1e16) << 64) | static_cast<uint64_t>(c), 16, &low);
    const u128 rest = (static_cast<u128>(q1) << 64) | q0;  // below 10^22
    PutBytes(d + n - 8, 8, low);
    if (n <= 16) {
        PutBytes(d, n - 8, static_cast<uint64_t>(rest));
    } else {
        uint64_t mid;
        const uint64_t top = DivPow10(rest, 16, &mid);
        PutBytes(d + n - 16, 8, mid);
        PutBytes(d, n - 16, top);
    }
    if (neg) d[0] |= kSignBit;
}

// As FinishSmall, for a quotient below 2^128 and types up to 19 bytes.
inline uint32_t FinishMedium(uint8_t* d, const Type& t, u128 q, int frac, bool neg, int mode) {
    return FinishWith<u128>(d, t, q, frac, neg, mode, StoreMedium);
}

// x * 10^e into t (at most 19 bytes) by the mode.
inline uint32_t StoreExactWide(uint8_t* d, const Type& t, U256 x, int e, bool neg, int mode) {
    if (x.Zero()) {
        SetZero(d, t);
        return kStZero;
    }
    const int j = -t.s - e;  // digits below the last digit of t
    if (j <= 0) {
        if (x.High() || t.p + j <= 0 || x.Low() >= kPow10x.v[t.p + j]) {
            SetNaN(d);
            return kNoFit;
        }
        return FinishMedium(d, t, x.Low() * kPow10x.v[-j], 0, neg, mode);
    }
    int frac;
    DropDigits(x, j, &frac);
    if (x.High()) {
        SetNaN(d);
        return kNoFit;
    }
    return FinishMedium(d, t, x.Low(), frac, neg, mode);
}

// The operations on operands and a destination of at most 19 bytes each;
// kNotSmall for anything else.
inline bool AllMedium(const Type& tr, const uint8_t* a, const Type& ta, const uint8_t* b,
                      const Type& tb) {
    return ta.d <= kMediumBytes && tb.d <= kMediumBytes && tr.d <= kMediumBytes &&
           !IsNaNFirst(a[0]) && !IsNaNFirst(b[0]);
}

inline uint32_t MediumAdd(uint8_t* r, const Type& tr, const uint8_t* a, const Type& ta,
                          const uint8_t* b, const Type& tb, int mode, bool subtract) {
    if (!AllMedium(tr, a, ta, b, tb)) return kNotSmall;
    const int ex = -2 * ta.k, ey = -2 * tb.k;
    const int g = ex < ey ? ex : ey;
    if (ex - g > 38 || ey - g > 38) return kNotSmall;
    const u128 x = LoadMedium(a, ta), y = LoadMedium(b, tb);
    // Terms below 10^38 (a malformed value may reach beyond): sums stay below 2^128.
    if (x >= kPow10x.v[38 - (ex - g)] || y >= kPow10x.v[38 - (ey - g)]) return kNotSmall;
    const u128 cx = x * kPow10x.v[ex - g], cy = y * kPow10x.v[ey - g];
    const bool nx = IsNeg(a), ny = IsNeg(b) != subtract;
    u128 sum;
    bool neg = nx;
    if (nx == ny) {
        sum = cx + cy;
    } else if (cx >= cy) {
        sum = cx - cy;
    } else {
        sum = cy - cx;
        neg = ny;
    }
    return StoreExactWide(r, tr,
                          {{static_cast<uint64_t>(sum), static_cast<uint64_t>(sum >> 64), 0, 0}}, g,
                          neg, mode);
}

inline uint32_t MediumMul(uint8_t* r, const Type& tr, const uint8_t* a, const Type& ta,
                          const uint8_t* b, const Type& tb, int mode) {
    if (!AllMedium(tr, a, ta, b, tb)) return kNotSmall;
    const U256 p = Mul128(LoadMedium(a, ta), LoadMedium(b, tb));
    return StoreExactWide(r, tr, p, -2 * ta.k - 2 * tb.k, IsNeg(a) != IsNeg(b), mode);
}

inline uint32_t MediumDiv(uint8_t* r, const Type& tr, const uint8_t* a, const Type& ta,
                          const uint8_t* b, const Type& tb, int mode) {
    if (!AllMedium(tr, a, ta, b, tb)) return kNotSmall;
    const int sh = -2 * ta.k + 2 * tb.k + tr.s;  // q = floor(x * 10^sh / y)
    if (sh < 0 || sh > 38) return kNotSmall;
    const u128 y = LoadMedium(b, tb);
    if (y >> 64) return kNotSmall;
    if (y == 0) {
        SetNaN(r);
        return kNoFit;
    }
    const u128 x = LoadMedium(a, ta);
    if (x == 0) {
        SetZero(r, tr);
        return kStZero;
    }
    U256 u = Mul128(x, kPow10x.v[sh]);
    const uint64_t rem = DivWords(u, static_cast<uint64_t>(y));
    if (u.High()) {  // q >= 2^128: far beyond 38 digits
        SetNaN(r);
        return kNoFit;
    }
    return FinishMedium(r, tr, u.Low(), FracClass(rem, y), IsNeg(a) != IsNeg(b), mode);
}

}  // namespace NS_ZvSys::bcd
