/*
 * Checks the functions that work on ZvTIME values, from the byte layout through arithmetic and
 * comparison to the current time. Most tests walk a table of rows, call the function on each and
 * print the row when the result differs. Expected times are built by T() and compared byte by
 * byte, so a stray reserved byte fails too. Unit numbers mean the same throughout: 0 milliseconds,
 * 1 seconds, 2 minutes, 3 hours, 4 days, and 5 months for ZvTimeAddEx.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "time_test_util.h"

namespace {

constexpr ZvErrCode kBad = zverr::COMMON_WRONG_ARGUMENTS;

TEST(TimeValue, ByteLayout) {
    ZvTIME t = T(2014, 5, 6, 10, 20, 30, 999);
    // Year and millisecond are stored low byte first: 2014 is 0x07DE, 999 is 0x03E7. The 0 at
    // offset 7 is the reserved byte, which puts the millisecond at the even offset 8.
    const unsigned char expected[10] = {0xDE, 0x07, 5, 6, 10, 20, 30, 0, 0xE7, 0x03};
    EXPECT_EQ(std::memcmp(&t, expected, sizeof expected), 0);
}

// A time passes when it is null or a real calendar moment from 1900 through 9999. One millisecond
// is enough to make a value not null, and it is then refused for its year.
TEST(TimeValue, Check) {
    ZvTIME null_with_reserved{};
    null_with_reserved.reserved = 7;  // never read
    const struct {
        ZvTIME t;
        ZvErrCode rc;
    } rows[] = {
        {ZvTIME{}, 0},
        {null_with_reserved, 0},
        {T(0, 0, 0, 0, 0, 0, 1), kBad},  // not null: year 0
        {T(1899, 12, 31), kBad},
        {T(1900, 1, 1), 0},
        {T(9999, 12, 31, 23, 59, 59, 999), 0},
        {T(10000, 1, 1), kBad},
        {T(2014, 0, 1), kBad},
        {T(2014, 13, 1), kBad},
        {T(2014, 1, 0), kBad},
        {T(2014, 4, 31), kBad},
        {T(2013, 2, 29), kBad},
        {T(2012, 2, 29), 0},
        {T(1900, 2, 29), kBad},  // divisible by 100
        {T(2000, 2, 29), 0},     // divisible by 400
        {T(2014, 1, 1, 24), kBad},
        {T(2014, 1, 1, 0, 60), kBad},
        {T(2014, 1, 1, 0, 0, 60), kBad},
        {T(2014, 1, 1, 0, 0, 0, 1000), kBad},
    };
    for (const auto& r : rows) EXPECT_EQ(ZvTimeCheck(&r.t), r.rc) << testing::PrintToString(r.t);
    EXPECT_EQ(ZvTimeCheck(nullptr), kBad);
}

TEST(TimeValue, SpecialValues) {
    ZvTIME t = T(2014, 5, 6, 1, 2, 3, 4);
    // Set beforehand so that the comparison with ZvTIME{} shows the setter clearing this byte too.
    t.reserved = 9;
    EXPECT_EQ(ZvTimeIsNULL(&t), 0);
    ZvTimeSetNULL(&t);
    EXPECT_EQ(t, ZvTIME{});
    EXPECT_EQ(ZvTimeIsNULL(&t), 1);
    t.reserved = 9;
    EXPECT_EQ(ZvTimeIsNULL(&t), 1);

    t.reserved = 9;
    ZvTimeSetMin(&t);
    EXPECT_EQ(t, T(1900, 1, 1));
    ZvTimeSetMax(&t);
    EXPECT_EQ(t, T(9999, 12, 31, 23, 59, 59, 999));

    ZvTimeSetNULL(nullptr);  // setters ignore a null pointer
    ZvTimeSetMinEx(nullptr, 0);
    ZvTimeAddEx(nullptr, 0, 1);
    ZvTimeGetCurrent(nullptr);
}

// The field the unit names and all smaller ones drop to their lowest value, which is 0 for the
// clock fields but 1 for the day. Units 5 and -1 leave the time as it was.
TEST(TimeValue, SetMinEx) {
    const ZvTIME start = T(2014, 5, 6, 10, 20, 30, 45);
    const struct {
        int32_t unit;
        ZvTIME expected;
    } rows[] = {
        {0, T(2014, 5, 6, 10, 20, 30, 0)},
        {1, T(2014, 5, 6, 10, 20, 0, 0)},
        {2, T(2014, 5, 6, 10, 0, 0, 0)},
        {3, T(2014, 5, 6, 0, 0, 0, 0)},
        {4, T(2014, 5, 1, 0, 0, 0, 0)},
        {5, start},
        {-1, start},
    };
    for (const auto& r : rows) {
        ZvTIME t = start;
        ZvTimeSetMinEx(&t, r.unit);
        EXPECT_EQ(t, r.expected) << "unit " << r.unit;
    }
}

// Amounts are signed and carry into the larger fields: INT32_MAX ms is 24 days 20:31:23.647, hence
// January 25. Adding months keeps the day unless the target month is shorter, so January 31 plus
// one month is February 28.
TEST(TimeValue, AddEx) {
    const struct {
        ZvTIME start;
        int32_t unit;
        int32_t amount;
        ZvTIME expected;
    } rows[] = {
        {T(2014, 1, 1), 0, -1, T(2013, 12, 31, 23, 59, 59, 999)},
        {T(2014, 1, 1), 0, INT32_MAX, T(2014, 1, 25, 20, 31, 23, 647)},
        {T(2014, 1, 1), 0, INT32_MIN, T(2013, 12, 7, 3, 28, 36, 352)},
        {T(2014, 5, 6, 10, 20, 30, 45), 1, 86400, T(2014, 5, 7, 10, 20, 30, 45)},
        {T(2014, 3, 1, 1), 3, -25, T(2014, 2, 28, 0)},
        {T(2014, 12, 31, 23, 59), 2, 1, T(2015, 1, 1)},
        {T(2014, 1, 31), 5, 1, T(2014, 2, 28)},
        {T(2014, 1, 15), 5, -13, T(2012, 12, 15)},
        {T(2012, 3, 31, 8), 5, -1, T(2012, 2, 29, 8)},
        {T(1999, 2, 28), 5, 1200, T(2099, 2, 28)},
        {T(2012, 2, 28), 4, 1, T(2012, 2, 29)},
        {T(2012, 1, 1), 4, 366, T(2013, 1, 1)},
        {T(2014, 5, 6, 10, 20, 30, 45), 4, -1, T(2014, 5, 5, 10, 20, 30, 45)},
        {T(1900, 1, 1), 4, 2958464, T(10000, 1, 1)},  // no range check
        {ZvTIME{}, 3, 5, T(0, 0, 0, 5)},              // null: lands near year 0
        // A field out of its range carries what does not fit.
        {T(2014, 1, 1, 0, 0, 0, 5000), 0, 0, T(2014, 1, 1, 0, 0, 5, 0)},
        {T(2014, 5, 6), 6, 1, T(2014, 5, 6)},
        {T(2014, 5, 6), -1, 1, T(2014, 5, 6)},
    };
    for (const auto& r : rows) {
        ZvTIME t = r.start;
        ZvTimeAddEx(&t, r.unit, r.amount);
        EXPECT_EQ(t, r.expected) << testing::PrintToString(r.start) << " unit " << r.unit
                                 << " amount " << r.amount;
    }
}

// Fields are compared from the year down to the one the unit names. The result is the first
// nonzero difference, not just a sign: May against July gives 5 - 7 = -2, whatever the days are.
TEST(TimeValue, CmpAndCmpEx) {
    const ZvTIME a = T(2014, 5, 6, 10, 20, 30, 45);
    EXPECT_EQ(ZvTimeCmp(&a, &a), 0);
    const struct {
        ZvTIME b;
        int32_t unit;
        int32_t expected;  // the first differing field, a's minus b's
    } rows[] = {
        {T(2010, 9, 9), 0, 4},
        {T(2014, 7, 1), 0, -2},
        {T(2014, 5, 6, 10, 20, 30, 40), 0, 5},
        {T(2014, 5, 6, 10, 20, 30, 40), 1, 0},
        {T(2014, 5, 6, 10, 20, 31, 40), 1, -1},
        {T(2014, 5, 6, 10, 59, 59, 999), 3, 0},
        {T(2014, 5, 6, 11, 0), 3, -1},
        {T(2014, 5, 6, 23, 59), 4, 0},
        {T(2014, 5, 9), 4, -3},
        {T(2014, 5, 6, 10, 20, 30, 40), 5, 5},  // other units compare everything
        {T(2014, 5, 6, 10, 20, 30, 40), -1, 5},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(ZvTimeCmpEx(&a, &r.b, r.unit), r.expected)
            << testing::PrintToString(r.b) << " unit " << r.unit;
        if (r.unit == 0) {
            EXPECT_EQ(ZvTimeCmp(&a, &r.b), r.expected);
        }
    }
}

// Two minutes across midnight count as 1 day, because the clock fields are dropped first. The
// whole range is 2958463 * 24 + 23 = 71003135 hours, which fits in 32 bits; sixty times that does
// not.
TEST(TimeValue, DiffEx) {
    const struct {
        ZvTIME a, b;
        int32_t days, hours, minutes, seconds, ms;
    } rows[] = {
        // Each time is cut down to the unit before the difference is taken.
        {T(2014, 1, 2, 0, 1), T(2014, 1, 1, 23, 59), 1, 1, 2, 120, 120000},
        {T(2012, 3, 1), T(2013, 1, 1), -306, -7344, -440640, -26438400, INT32_MIN},
        {T(2014, 5, 6, 10, 20, 30, 45), T(2014, 5, 6, 10, 20, 30, 45), 0, 0, 0, 0, 0},
        {T(2014, 5, 6, 10, 20, 30, 45), T(2014, 5, 6, 10, 20, 29, 999), 0, 0, 0, 1, 46},
        // The whole range: days and hours fit, the rest saturates.
        {T(9999, 12, 31, 23, 59, 59, 999), T(1900, 1, 1), 2958463, 71003135, INT32_MAX, INT32_MAX,
         INT32_MAX},
        {T(1900, 1, 1), T(9999, 12, 31, 23, 59, 59, 999), -2958463, -71003135, INT32_MIN, INT32_MIN,
         INT32_MIN},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.a) + " - " + testing::PrintToString(r.b));
        EXPECT_EQ(ZvTimeDiffEx(&r.a, &r.b, 4), r.days);
        EXPECT_EQ(ZvTimeDiffEx(&r.a, &r.b, 3), r.hours);
        EXPECT_EQ(ZvTimeDiffEx(&r.a, &r.b, 2), r.minutes);
        EXPECT_EQ(ZvTimeDiffEx(&r.a, &r.b, 1), r.seconds);
        EXPECT_EQ(ZvTimeDiffEx(&r.a, &r.b, 0), r.ms);
        // Months are no unit for a difference: the result is 0, the same as for equal times.
        EXPECT_EQ(ZvTimeDiffEx(&r.a, &r.b, 5), 0);
        EXPECT_EQ(ZvTimeDiffEx(&r.a, &r.b, -1), 0);
    }
}

// A millisecond difference past the 32-bit range saturates: it never wraps
// into a difference of the opposite sign.
TEST(TimeValue, MillisecondDifferenceSaturatesAtTheEdge) {
    const ZvTIME base = T(2014, 1, 1);
    const ZvTIME at_max = T(2014, 1, 25, 20, 31, 23, 647);  // base + INT32_MAX ms
    const ZvTIME past_max = T(2014, 1, 25, 20, 31, 23, 648);
    const ZvTIME further = T(2014, 1, 25, 20, 31, 23, 649);
    EXPECT_EQ(ZvTimeDiffEx(&at_max, &base, 0), INT32_MAX);
    EXPECT_EQ(ZvTimeDiffEx(&past_max, &base, 0), INT32_MAX);
    EXPECT_EQ(ZvTimeDiffEx(&base, &at_max, 0), -INT32_MAX);
    // The negative side reaches one further: here INT32_MIN is still the exact difference, and
    // only the next millisecond is cut off.
    EXPECT_EQ(ZvTimeDiffEx(&base, &past_max, 0), INT32_MIN);
    EXPECT_EQ(ZvTimeDiffEx(&base, &further, 0), INT32_MIN);
    // A null time against now is decades of milliseconds: saturated too.
    const ZvTIME null{};
    EXPECT_EQ(ZvTimeDiffEx(&base, &null, 0), INT32_MAX);
    EXPECT_EQ(ZvTimeDiffEx(&null, &base, 0), INT32_MIN);
}

// The difference a - b is taken in the unit, then compared with the amount. Here it is 90 in
// minutes, 1 in hours and 5415 in seconds. A null time sorts before b, and two nulls are equal
// even with an amount of 5.
TEST(TimeValue, DiffCmpEx) {
    const ZvTIME null{};
    const ZvTIME b = T(2014, 5, 6, 9, 0);
    const ZvTIME a = T(2014, 5, 6, 10, 30, 15);
    EXPECT_EQ(ZvTimeDiffCmpEx(&null, &b, 2, 0), -1);
    EXPECT_EQ(ZvTimeDiffCmpEx(&b, &null, 2, 0), 1);
    EXPECT_EQ(ZvTimeDiffCmpEx(&null, &null, 2, 5), 0);
    EXPECT_EQ(ZvTimeDiffCmpEx(&a, &b, 2, 90), 0);  // the seconds are below the unit
    EXPECT_GT(ZvTimeDiffCmpEx(&a, &b, 2, 89), 0);
    EXPECT_LT(ZvTimeDiffCmpEx(&a, &b, 2, 91), 0);
    EXPECT_EQ(ZvTimeDiffCmpEx(&a, &b, 3, 1), 0);
    EXPECT_GT(ZvTimeDiffCmpEx(&a, &b, 1, 5400), 0);  // 15 seconds later
    EXPECT_EQ(ZvTimeDiffCmpEx(&a, &b, 1, 5415), 0);
}

// Weekdays count from Sunday as 0. The days in a year come out one less than the calendar's count,
// so a caller who wants the length must add 1.
TEST(TimeValue, WeekdayAndDaysInYear) {
    const struct {
        ZvTIME t;
        int32_t wday;
    } rows[] = {
        {T(1998, 2, 22), 0}, {T(2014, 5, 6), 2},   {T(1998, 2, 21), 6},
        {T(1900, 1, 1), 1},  {T(9999, 12, 31), 5},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ZvTimeGetWDay(&r.t), r.wday) << testing::PrintToString(r.t);
    EXPECT_EQ(ZvTimeGetDaysInYear(2013), 364);
    EXPECT_EQ(ZvTimeGetDaysInYear(2012), 365);
    EXPECT_EQ(ZvTimeGetDaysInYear(1900), 364);
    EXPECT_EQ(ZvTimeGetDaysInYear(2000), 365);
}

TEST(TimeValue, CurrentIsTheLocalTime) {
    ZvTIME now;
    // Filled with ones so that a field left unwritten shows: 0xFF is no valid month, and the
    // reserved byte must come back as 0.
    std::memset(&now, 0xFF, sizeof now);
    ZvTimeGetCurrent(&now);
    EXPECT_EQ(ZvTimeCheck(&now), 0u);
    EXPECT_EQ(now.reserved, 0);
    const time_t secs = ::time(nullptr);
    tm local{};
    localtime_r(&secs, &local);
    ZvTIME expected = T(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec);
    // The clock is read twice and may tick in between, hence the slack. Unit 1 drops the
    // milliseconds, which expected lacks.
    EXPECT_LE(std::abs(ZvTimeDiffEx(&now, &expected, 1)), 2);
}

}  // namespace
