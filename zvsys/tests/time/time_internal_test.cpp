/*
 * Checks the conversion from a platform local time and the adding of days against results worked
 * out separately. StepDays is a slow reference that walks one month per step, and random dates,
 * valid or not, go through both it and ZvTimeAddEx. The generator has a fixed seed, so a failure
 * repeats.
 */
#include "time/time_internal.h"

#include <gtest/gtest.h>

#include <random>

#include "time/calendar.h"
#include "time_test_util.h"

namespace {

TEST(TimeInternal, LocalTimeWithLeapSecond) {
    // Second 60 becomes the last millisecond of second 59, and its own 250 ms are dropped.
    plat::LocalTime local{2016, 12, 31, 23, 59, 60, 250, 6};
    EXPECT_EQ(NS_ZvSys::TimeFromLocal(local), T(2016, 12, 31, 23, 59, 59, 999));
    local.second = 59;
    EXPECT_EQ(NS_ZvSys::TimeFromLocal(local), T(2016, 12, 31, 23, 59, 59, 250));
}

// Adding days is defined as stepping month by month (a month outside 1..12
// having no days). The day-number form must give the same for any fields,
// valid or not.
ZvTIME StepDays(ZvTIME t, int64_t amount) {
    // Signed and wide, because day + amount can fall far below zero.
    int64_t year = t.year, month = t.month, day = t.day + amount;
    while (day <= 0) {
        if (month <= 1) {
            month = 12;
            --year;
        } else {
            --month;
        }
        day += NS_ZvSys::DaysInMonth(year, month);
    }
    while (day > NS_ZvSys::DaysInMonth(year, month)) {
        day -= NS_ZvSys::DaysInMonth(year, month);
        if (month >= 12) {
            month = 1;
            ++year;
        } else {
            ++month;
        }
    }
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint8_t>(month);
    t.day = static_cast<uint8_t>(day);
    return t;
}

TEST(TimeInternal, AddDaysEqualsMonthByMonthStepping) {
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // Months run from 0 to 15 and days from 0 to 39, which brings in invalid dates too.
        ZvTIME t = T(static_cast<int>(1 + rng() % 12000), static_cast<int>(rng() % 16),
                     static_cast<int>(rng() % 40), 5, 6, 7, 8);
        if (i % 10 == 0) t = T(0, 0, 0, 5, 6, 7, 8);
        const int32_t amount = static_cast<int32_t>(rng() % 4001) - 2000;
        ZvTIME added = t;
        ZvTimeAddEx(&added, zvtime::DAYS, amount);
        EXPECT_EQ(added, StepDays(t, amount)) << testing::PrintToString(t) << " + " << amount;
    }
}

}  // namespace
