// The computing engine of the decimal family. A value is taken out of its
// base-100 bytes into a Num (base 10^8 limbs and a decimal exponent), the
// exact result is formed there, and Store rounds it into the destination's
// type and writes its bytes. Every Num lives on the stack; the limb counts
// are bounded by the largest types (63 digits, scales -62..62).
#pragma once

#include <cstdint>

#include "bcd/bcd_core.h"

namespace NS_ZvSys::bcd {

constexpr uint32_t kBase = 100000000;
constexpr int kMaxLimbs = 40;

// value = (sum of l[i] * 10^(8i)) * 10^e, negative when neg. Limbs are below
// kBase, l[n-1] != 0 (n == 0 is zero), and e is even, so that limbs and the
// byte grid of every type share digit-pair boundaries. Limbs at n and above
// are undefined.
struct Num {
    uint32_t l[kMaxLimbs];
    int n;
    int e;
    bool neg;
};

int DigitCount(uint32_t x);
inline int NumDigits(const Num& v) {
    return v.n == 0 ? 0 : 8 * (v.n - 1) + DigitCount(v.l[v.n - 1]);
}
inline void Trim(Num& v) {
    while (v.n > 0 && v.l[v.n - 1] == 0) --v.n;
}

// Takes the data bytes of type t into v at their own grid (e = -2k); the
// digits are exact, malformed bytes above 99 included.
void Decode(const uint8_t* d, const Type& t, Num& v);

// v from an unsigned integer with exponent e (an odd exponent is made even
// by a factor of 10; |e| is clamped to where nothing changes any more).
void FromUInt(unsigned __int128 x, int e, Num& v);

// v *= m (m <= 10^8); v *= 10^q (q >= 0).
void MulSmall(Num& v, uint32_t m);
void ScalePow10(Num& v, int q);

// Compares magnitudes whose exponents are equal.
int CmpMag(const Num& a, const Num& b);

// Rounds v to `scale` decimals by the mode, checks that it stays below
// 10^width and leaves it at the exponent `grid` (even, at most -scale).
// sticky says that v stands for a value with further non-zero digits below
// its last limb; the caller then keeps v.e below -scale. The result is a
// status word: 2 zero, 17 too large, 81 too large after rounding up, 0 / 4
// exact, 64 / 68 rounded, 66 rounded to zero (v is then zero).
uint32_t RoundTo(Num& v, int scale, int grid, int width, int mode, bool sticky);

// Writes v, at the exponent -2k of t and fitting t, into its bytes.
void Encode(const Num& v, const Type& t, uint8_t* d);

// RoundTo into t, then the bytes: NaN on failure, zero without sign on a
// zero result.
uint32_t Store(uint8_t* d, const Type& t, Num& v, int mode, bool sticky);

// The arithmetic of the family (types already checked).
uint32_t AddBytes(uint8_t* r, const Type& tr, const uint8_t* a, const Type& ta, const uint8_t* b,
                  const Type& tb, int mode, bool subtract);
uint32_t MulBytes(uint8_t* r, const Type& tr, const uint8_t* a, const Type& ta, const uint8_t* b,
                  const Type& tb, int mode);
uint32_t DivBytes(uint8_t* r, const Type& tr, const uint8_t* a, const Type& ta, const uint8_t* b,
                  const Type& tb, int mode);

}  // namespace NS_ZvSys::bcd
