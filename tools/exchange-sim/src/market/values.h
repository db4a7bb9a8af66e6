// Exact values of the market's data: decimals as integers of a fixed scale
// (5 decimals for prices, 2 for money), and calendar days with the times of
// a trading day.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zvsys/zv_time.h"

namespace exchsim {

// "-12.5" at scale 5 is -1250000. False for anything else than an optional
// '-', digits and at most `scale` decimals after one '.', or more than 18
// digits with the scale's decimals counted (the value then fits 64 bits).
bool ParseScaled(std::string_view text, int scale, int64_t* out);
std::string FormatScaled(int64_t value, int scale);
// Decimal digits only (at most 18), within [min, max].
bool ParseInt(std::string_view text, int64_t min, int64_t max, int64_t* out);

struct Day {
    int year = 2000, month = 1, day = 1;
};
bool operator==(const Day& a, const Day& b);

// The local calendar day now.
Day Today();
Day AddDays(const Day& d, int days);
// The same day `months` later, the last day of the month where it has no such day.
Day AddMonths(const Day& d, int months);
ZvTIME At(const Day& d, int hour, int minute, int second = 0, int millisecond = 0);
// The time as a time field's text.
std::string TimeText(const ZvTIME& t);

}  // namespace exchsim
