// Calendar arithmetic on day numbers (days since 1970-01-01, proleptic
// Gregorian, any 64-bit year), so that adding days, differences and weekdays
// cost the same for any distance.
//
// A time's fields need not be valid: a month outside 1 to 12 counts as a
// month of no days, month 0 standing before January and 13 and above after
// December, and the day is an offset from the first of the month. For valid
// dates this is the plain calendar; for the rest it is what stepping month
// by month would give, in one step.
#pragma once

#include <cstdint>

#include "zvsys/zv_time.h"

namespace NS_ZvSys {

constexpr bool IsLeapYear(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// 0 for a month outside 1 to 12.
constexpr int DaysInMonth(int64_t year, int64_t month) {
    constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Day number of year-month-day, month 1 to 12, day any offset from the first.
constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;                                    // 0 .. 399
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // from March 1
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct CivilDate {
    int64_t year;
    int month;
    int day;
};

constexpr CivilDate CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;                                       // 0 .. 146096
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0 .. 399
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // 0 .. 365
    const int64_t mp = (5 * doy + 2) / 153;                                     // 0 = March
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2), month, day};
}

// Day number of the time's date, with the rule for bad months above.
constexpr int64_t DayNumberOf(const ZvTIME& t) {
    int64_t first;
    if (t.month == 0)
        first = DaysFromCivil(t.year, 1, 1);
    else if (t.month > 12)
        first = DaysFromCivil(int64_t{t.year} + 1, 1, 1);
    else
        first = DaysFromCivil(t.year, t.month, 1);
    return first + t.day - 1;
}

constexpr int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

static_assert(DaysFromCivil(1970, 1, 1) == 0 && DaysFromCivil(2000, 3, 1) == 11017);
static_assert(CivilFromDays(11016).month == 2 && CivilFromDays(11016).day == 29);
static_assert(DaysFromCivil(2012, 2, 30) == DaysFromCivil(2012, 3, 1));
static_assert(FloorDiv(-1, 1000) == -1 && FloorDiv(-1000, 1000) == -1 && FloorDiv(999, 1000) == 0);

}  // namespace NS_ZvSys
