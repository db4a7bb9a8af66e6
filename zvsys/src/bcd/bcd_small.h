// The fast path for values of at most 9 data bytes (18 digits: prices,
// money and volumes): the bytes become one 64-bit integer, products and
// scaled dividends one 128-bit integer, and the rounding is a single
// division by a power of ten. Results are exactly those of the general
// engine; any case that does not fit here goes there.
#pragma once

#include <cstdint>
#include <cstring>

#include "bcd/bcd_core.h"

namespace NS_ZvSys::bcd {

using u128 = unsigned __int128;

constexpr int kSmallBytes = 9;

// 10^i for i = 0 .. N - 1 as integers of type T.
template <class T, int N>
struct Pow10Table {
    T v[N];
    constexpr Pow10Table() : v() {
        v[0] = 1;
        for (int i = 1; i < N; ++i) v[i] = v[i - 1] * 10;
    }
};
// 128-bit, i = 0..38.
inline constexpr Pow10Table<u128, 39> kPow10x;
// 64-bit, i = 0..19: a value scaled by one of them is a single 64 x 64-bit
// multiplication.
inline constexpr Pow10Table<uint64_t, 20> kPow10u;

// c * 10^i (0 <= i <= 19) without overflow.
inline u128 ScaleUp(uint64_t c, int i) {
    return static_cast<u128>(c) * kPow10u.v[i];
}

// A value c * 10^e.
struct Small {
    uint64_t c;
    int e;
    bool neg;
};

// Eight base-100 bytes (the first of lower address most significant),
// loaded little-endian, as their value; exact for any bytes.
inline uint64_t Value8(uint64_t x) {
    x = (x & 0x00FF00FF00FF00FFull) * 100 + ((x >> 8) & 0x00FF00FF00FF00FFull);
    x = (x & 0x0000FFFF0000FFFFull) * 10000 + ((x >> 16) & 0x0000FFFF0000FFFFull);
    return (x & 0xFFFFFFFFull) * 100000000 + (x >> 32);
}

// The bytes of a type of at most 9 data bytes (not NaN) as c * 10^(-2k).
inline Small LoadSmall(const uint8_t* d, const Type& t) {
    Small v;
    v.e = -2 * t.k;
    v.neg = (d[0] & kSignBit) != 0;
    const int n = t.d;
    uint64_t x;
    if (n >= 8) {
        std::memcpy(&x, d + n - 8, 8);
        if (n == 8) {
            x &= ~uint64_t{kSignBit};
            v.c = Value8(x);
        } else {
            v.c = Value8(x) + (d[0] & 0x7Full) * 10000000000000000ull;
        }
    } else if (n >= 4) {
        // Two 4-byte loads, the last four bytes and the first n - 4 below
        // them, with leading zero bytes in front.
        uint32_t head, tail;
        std::memcpy(&head, d, 4);
        std::memcpy(&tail, d + n - 4, 4);
        const int shift = 8 * (8 - n);  // 8 to 32
        x = (uint64_t{tail} << 32) | ((uint64_t{head} << shift) & 0xFFFFFFFFull);
        x &= ~(uint64_t{kSignBit} << shift);
        v.c = Value8(x);
    } else {
        // Fewer bytes: leading zero bytes in front.
        x = 0;
        for (int j = 0; j < n; ++j)
            x |= uint64_t{j == 0 ? d[0] & 0x7Fu : d[j]} << (8 * (8 - n + j));
        v.c = Value8(x);
    }
    return v;
}

// A number below 10^8 as four base-100 bytes, ready for a little-endian store.
inline uint32_t Bytes4(uint32_t x) {
    const uint32_t hi = x / 10000, lo = x - hi * 10000;
    const uint32_t h1 = hi / 100, l1 = lo / 100;
    return h1 | ((hi - h1 * 100) << 8) | (l1 << 16) | ((lo - l1 * 100) << 24);
}

// A number below 10^16 as eight base-100 bytes, ready for a little-endian
// store. The four groups of four digits go two to a word, one in each 32-bit
// half, and both halves are split by 100 with one multiplication
// (x * 5243 >> 19 is x / 100 for every x below 10^4).
inline uint64_t Bytes8(uint64_t x) {
    const uint64_t hi = x / 100000000, lo = x - hi * 100000000;
    const uint64_t g0 = hi / 10000, g1 = hi - g0 * 10000;
    const uint64_t g2 = lo / 10000, g3 = lo - g2 * 10000;
    // The two digits of each half: the quotient in its low byte, the rest above.
    const auto split = [](uint64_t v) {
        const uint64_t q = ((v * 5243) >> 19) & 0x0000007F0000007Full;
        return q | ((v - q * 100) << 8);
    };
    return split(g0 | (g2 << 32)) | (split(g1 | (g3 << 32)) << 16);
}

// Writes c (below 10^(2D)) into the D bytes, with the sign.
inline void StoreSmall(uint8_t* d, const Type& t, uint64_t c, bool neg) {
    const int n = t.d;
    uint64_t rest;  // what the leading n % 4 bytes (or n < 4 bytes) hold
    int lead;
    if (n >= 8) {
        const uint64_t top = c / 10000000000000000ull;
        const uint64_t w = Bytes8(c - top * 10000000000000000ull);
        std::memcpy(d + n - 8, &w, 8);
        rest = top;
        lead = n - 8;
    } else if (n >= 4) {
        const uint64_t hi = c / 100000000;
        const uint32_t lo = static_cast<uint32_t>(c - hi * 100000000);
        const uint32_t w0 = Bytes4(lo);
        std::memcpy(d + n - 4, &w0, 4);
        rest = hi;
        lead = n - 4;
    } else {
        rest = c;
        lead = n;
    }
    for (int j = lead - 1; j >= 0; --j) {
        const uint64_t q = rest / 100;
        d[j] = static_cast<uint8_t>(rest - q * 100);
        rest = q;
    }
    if (neg) d[0] |= kSignBit;
}

// q = x / d and the remainder, for x / d below 2^64.
inline uint64_t Div128By64(u128 x, uint64_t d, uint64_t* rem) {
#if defined(__x86_64__)
    uint64_t q, r;
    __asm__("divq %4"
            : "=a"(q), "=d"(r)
            : "a"(static_cast<uint64_t>(x)), "d"(static_cast<uint64_t>(x >> 64)), "rm"(d));
    *rem = r;
    return q;
#else
    const u128 q = x / d;
    *rem = static_cast<uint64_t>(x - q * d);
    return static_cast<uint64_t>(q);
#endif
}

// Division of a two-word number by a power of ten with a precomputed
// reciprocal (Moeller and Granlund, "Improved division by invariant
// integers", 2011): two multiplications in place of the processor's divide,
// which costs tens of cycles.
struct Pow10Divisor {
    uint64_t d;  // 10^j shifted left until its top bit is set
    uint64_t v;  // floor((2^128 - 1) / d) - 2^64
    int shift;
};

constexpr Pow10Divisor MakeDivisor(int j) {
    uint64_t p = 1;
    for (int i = 0; i < j; ++i) p *= 10;
    const int shift = __builtin_clzll(p);
    const uint64_t d = p << shift;
    const u128 all = ~static_cast<u128>(0);
    return {d, static_cast<uint64_t>(all / d - (static_cast<u128>(1) << 64)), shift};
}

struct Pow10Divisors {
    Pow10Divisor by[20];
    constexpr Pow10Divisors() : by() {
        for (int j = 1; j < 20; ++j) by[j] = MakeDivisor(j);
    }
};
inline constexpr Pow10Divisors kPow10Div;

// u / 10^j (1 <= j <= 19) and the remainder, for u / 10^j below 2^64.
inline uint64_t DivPow10(u128 u, int j, uint64_t* rem) {
    const Pow10Divisor& dv = kPow10Div.by[j];
    uint64_t u1 = static_cast<uint64_t>(u >> 64), u0 = static_cast<uint64_t>(u);
    if (dv.shift) {
        u1 = (u1 << dv.shift) | (u0 >> (64 - dv.shift));
        u0 <<= dv.shift;
    }
    const u128 q = static_cast<u128>(dv.v) * u1 + ((static_cast<u128>(u1) << 64) | u0);
    uint64_t q1 = static_cast<uint64_t>(q >> 64) + 1;
    const uint64_t q0 = static_cast<uint64_t>(q);
    uint64_t r = u0 - q1 * dv.d;
    if (r > q0) {
        --q1;
        r += dv.d;
    }
    if (r >= dv.d) {
        ++q1;
        r -= dv.d;
    }
    *rem = r >> dv.shift;
    return q1;
}

// Where the dropped part lies: 0 nothing, 1 below half a unit, 2 at half,
// 3 above.
inline int FracClass(u128 rem, u128 unit) {
    if (rem == 0) return 0;
    const u128 twice = rem * 2;
    return twice < unit ? 1 : (twice == unit ? 2 : 3);
}

// Rounds q (the value in units of the last digit of t, the dropped part
// described by frac) by the mode and writes it with store(d, t, digits,
// neg). The status word of the family. Q is the quotient's width: uint64_t
// (FinishSmall) or u128 (FinishMedium).
template <class Q, class Store>
[[gnu::always_inline]] inline uint32_t FinishWith(uint8_t* d, const Type& t, Q q, int frac,
                                                  bool neg, int mode, Store store) {
    const Q limit = static_cast<Q>(kPow10x.v[t.p]);
    if (q >= limit) {
        SetNaN(d);
        return kNoFit;
    }
    uint32_t status = neg ? kStNegative : 0;
    if (frac != 0) {
        const bool up = RoundsUp(mode, neg, frac >= 2);
        if (up && ++q >= limit) {
            SetNaN(d);
            return kRoundNoFit;
        }
        if (q == 0) {
            SetZero(d, t);
            return kRoundedZero;
        }
        status |= kStInexact;
    } else if (q == 0) {
        SetZero(d, t);
        return kStZero;
    }
    store(d, t, (t.s & 1) ? q * 10 : q, neg);
    return status;
}

[[gnu::always_inline]] inline uint32_t FinishSmall(uint8_t* d, const Type& t, uint64_t q, int frac,
                                                   bool neg, int mode) {
    return FinishWith<uint64_t>(d, t, q, frac, neg, mode, StoreSmall);
}

// c * 10^e (c < 2^128) into t by the mode.
[[gnu::always_inline]] inline uint32_t StoreExact(uint8_t* d, const Type& t, u128 c, int e,
                                                  bool neg, int mode) {
    if (c == 0) {
        SetZero(d, t);
        return kStZero;
    }
    const int j = -t.s - e;  // digits below the last digit of t
    if (j <= 0) {
        // Exact: c * 10^-j must stay below 10^p.
        if (t.p + j <= 0 || c >= kPow10x.v[t.p + j]) {
            SetNaN(d);
            return kNoFit;
        }
        return FinishSmall(d, t, static_cast<uint64_t>(c * kPow10x.v[-j]), 0, neg, mode);
    }
    if (j > 38) return FinishSmall(d, t, 0, 1, neg, mode);  // c < 10^39 <= half a unit
    const u128 unit = kPow10x.v[j];
    uint64_t q;
    u128 rem;
    if (j <= 19 && (c >> 64) < static_cast<uint64_t>(unit)) {
        uint64_t r;
        q = DivPow10(c, j, &r);
        rem = r;
    } else {
        const u128 qq = c / unit;
        if (qq >> 64) {
            SetNaN(d);
            return kNoFit;
        }
        q = static_cast<uint64_t>(qq);
        rem = c - qq * unit;
    }
    return FinishSmall(d, t, q, FracClass(rem, unit), neg, mode);
}

// The operations on operands and a destination of at most 9 bytes each;
// kNotSmall for anything else (NaN included), which the general engine takes.
constexpr uint32_t kNotSmall = 0xFFFFFFFE;

inline bool AllSmall(const Type& tr, const uint8_t* a, const Type& ta, const uint8_t* b,
                     const Type& tb) {
    return ta.d <= kSmallBytes && tb.d <= kSmallBytes && tr.d <= kSmallBytes && !IsNaNFirst(a[0]) &&
           !IsNaNFirst(b[0]);
}

[[gnu::always_inline]] inline uint32_t SmallAdd(uint8_t* r, const Type& tr, const uint8_t* a,
                                                const Type& ta, const uint8_t* b, const Type& tb,
                                                int mode, bool subtract) {
    if (!AllSmall(tr, a, ta, b, tb)) return kNotSmall;
    const Small x = LoadSmall(a, ta), y = LoadSmall(b, tb);
    const int g = x.e < y.e ? x.e : y.e;
    if (x.e - g > 19 || y.e - g > 19) return kNotSmall;
    const u128 cx = ScaleUp(x.c, x.e - g), cy = ScaleUp(y.c, y.e - g);
    const bool ny = y.neg != subtract;
    if (x.neg == ny) return StoreExact(r, tr, cx + cy, g, x.neg, mode);
    if (cx == cy) {
        SetZero(r, tr);
        return kStZero;
    }
    return cx > cy ? StoreExact(r, tr, cx - cy, g, x.neg, mode)
                   : StoreExact(r, tr, cy - cx, g, ny, mode);
}

[[gnu::always_inline]] inline uint32_t SmallMul(uint8_t* r, const Type& tr, const uint8_t* a,
                                                const Type& ta, const uint8_t* b, const Type& tb,
                                                int mode) {
    if (!AllSmall(tr, a, ta, b, tb)) return kNotSmall;
    const Small x = LoadSmall(a, ta), y = LoadSmall(b, tb);
    return StoreExact(r, tr, static_cast<u128>(x.c) * y.c, x.e + y.e, x.neg != y.neg, mode);
}

[[gnu::always_inline]] inline uint32_t SmallDiv(uint8_t* r, const Type& tr, const uint8_t* a,
                                                const Type& ta, const uint8_t* b, const Type& tb,
                                                int mode) {
    if (!AllSmall(tr, a, ta, b, tb)) return kNotSmall;
    const Small x = LoadSmall(a, ta), y = LoadSmall(b, tb);
    const int sh = x.e - y.e + tr.s;  // q = floor(x.c * 10^sh / y.c)
    if (sh > 19) return kNotSmall;
    if (y.c == 0) {
        SetNaN(r);
        return kNoFit;
    }
    if (x.c == 0) {
        SetZero(r, tr);
        return kStZero;
    }
    const bool neg = x.neg != y.neg;
    uint64_t q = 0;
    int frac = 1;  // a quotient below a tenth of a unit unless found otherwise
    if (sh >= 0) {
        const u128 u = ScaleUp(x.c, sh);
        if ((u >> 64) >= y.c) {  // q >= 2^64: far beyond 18 digits
            SetNaN(r);
            return kNoFit;
        }
        uint64_t rem;
        q = Div128By64(u, y.c, &rem);
        frac = FracClass(rem, y.c);
    } else if (-sh <= 19) {
        const u128 v = ScaleUp(y.c, -sh);
        if (v <= x.c) {
            const uint64_t v64 = static_cast<uint64_t>(v);
            q = x.c / v64;
            frac = FracClass(x.c - q * v64, v);
        } else {
            frac = FracClass(x.c, v);
        }
    }
    return FinishSmall(r, tr, q, frac, neg, mode);
}

}  // namespace NS_ZvSys::bcd
