// Exact decimals of the trading service: texts read whole into a decimal
// type, and the sums and comparisons the transactions need, each failing
// rather than rounding.
#pragma once

#include <cstdint>
#include <string>

#include "zvsys/bcd.h"

namespace exchsim::dec {

// The types the rows use: money, prices and coefficients, and the wide type
// sums are made in.
inline constexpr int kMoney = ZV_BCD_TYPE(26, 2);
inline constexpr int kPrice = ZV_BCD_TYPE(16, 5);
inline constexpr int kWide = ZV_BCD_TYPE(40, 10);

// `text` as a value of `type`: false unless the decimal reader takes every
// character of it ("1.2.3", "12a", "-" and "" are refused) and the value
// fits the type without rounding (more digits or more decimals than it
// holds are refused).
bool Parse(const std::string& text, int type, ZvBCDII* out);
ZvBCDII Zero(int type);
ZvBCDII FromInt(int64_t v, int type);
// v x 10^-scale in `type` (toward zero where the type holds fewer decimals).
ZvBCDII FromScaled(int64_t v, int scale, int type);
// v rounded half away from zero to `decimals`, in `type`; false when it
// does not fit the type.
bool Round(const ZvBCDII& v, int decimals, int type, ZvBCDII* out);
// a + b, a - b and a * b in `type` (out may be an operand); false when the
// result does not fit it exactly (or an operand is not a number).
bool Add(const ZvBCDII& a, const ZvBCDII& b, int type, ZvBCDII* out);
bool Sub(const ZvBCDII& a, const ZvBCDII& b, int type, ZvBCDII* out);
bool Mul(const ZvBCDII& a, const ZvBCDII& b, int type, ZvBCDII* out);
// -1, 0 or 1 as a is below, equal to or above b.
int Cmp(const ZvBCDII& a, const ZvBCDII& b);
int Sign(const ZvBCDII& v);
// Whether v is a whole multiple of step (step above zero).
bool IsMultiple(const ZvBCDII& v, const ZvBCDII& step);
// Whether v has no non-zero digit past `decimals`.
bool HasAtMostDecimals(const ZvBCDII& v, int decimals);
// The value's own digits ("12.5", "-3", "0").
std::string Text(const ZvBCDII& v);

}  // namespace exchsim::dec
