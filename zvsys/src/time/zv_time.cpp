// The ZvTime functions. Dates are handled as day numbers (time/calendar.h);
// every sum is formed in 64 bits, so no amount and no field value, however
// far out of range, can overflow.
#include <bit>
#include <cstring>
#include <limits>

#include "time/calendar.h"
#include "time/time_internal.h"

static_assert(std::endian::native == std::endian::little,
              "ZvTIME is stored as it lies in memory: little-endian hosts only");

namespace NS_ZvSys {

ZvTIME TimeFromLocal(const plat::LocalTime& local) {
    // Zeroing first matters for the member between second and millisecond, which no line below
    // sets.
    ZvTIME t{};
    t.year = static_cast<uint16_t>(local.year);
    t.month = static_cast<uint8_t>(local.month);
    t.day = static_cast<uint8_t>(local.day);
    t.hour = static_cast<uint8_t>(local.hour);
    t.minute = static_cast<uint8_t>(local.minute);
    // A leap second such as 23:59:60.250 is stored as 23:59:59.999, because ZvTimeCheck rejects a
    // second of 60. The millisecond is pinned too, so the result does not fall below a time taken
    // earlier in second 59.
    if (local.second >= 60) {
        t.second = 59;
        t.millisecond = 999;
    } else {
        t.second = static_cast<uint8_t>(local.second);
        t.millisecond = static_cast<uint16_t>(local.millisecond);
    }
    return t;
}

}  // namespace NS_ZvSys

namespace {

using NS_ZvSys::DayNumberOf;
using NS_ZvSys::DaysInMonth;
using NS_ZvSys::FloorDiv;

// Years outside 0..65535 arise only from times far out of range; the field
// keeps the low 16 bits, as an unchecked sum into it would.
void StoreDate(ZvTIME& t, int64_t year, int month, int day) {
    // The conversion is modulo 65536: year 65537 is stored as 1, year -1 as 65535.
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint8_t>(month);
    t.day = static_cast<uint8_t>(day);
}

// Goes through the day number and back, so month ends and leap years need no handling here. The
// time of day is left as it is.
void AddDays(ZvTIME& t, int64_t days) {
    const NS_ZvSys::CivilDate d = NS_ZvSys::CivilFromDays(DayNumberOf(t) + days);
    StoreDate(t, d.year, d.month, d.day);
}

void AddMonths(ZvTIME& t, int64_t months) {
    const int64_t index = int64_t{t.month} - 1 + months;  // months since January of t.year
    const int64_t year = t.year + FloorDiv(index, 12);
    // The floored remainder keeps the month in 1..12 for negative sums too: January minus one
    // month gives index -1, a floored quotient of -1, so the year before and month -1 + 12 + 1 =
    // 12.
    const int month = static_cast<int>(index - FloorDiv(index, 12) * 12) + 1;
    const int last = DaysInMonth(year, month);
    // The day is cut to the end of a shorter month: 31 January 2024 plus one month is 29 February.
    // Taking the month off again gives 29 January, so the step cannot be undone.
    StoreDate(t, year, month, t.day > last ? last : t.day);
}

// Milliseconds up to hours: each field takes what fits and carries the rest,
// rounded towards minus infinity, into the next; hours carry into days.
void AddWithCarry(ZvTIME& t, int unit, int64_t amount) {
    // The unit constants index both arrays, so they must count up from 0 in the order
    // milliseconds, seconds, minutes, hours.
    constexpr int64_t kBase[] = {1000, 60, 60, 24};
    int64_t fields[] = {t.millisecond, t.second, t.minute, t.hour};
    int64_t carry = amount;
    for (int u = unit; u <= zvtime::HOURS; ++u) {
        // Adding -1 ms to midnight makes the sum -1, the carry -1 and the field 999. The borrow
        // then leaves 59, 59 and 23 in the next fields and a carry of -1 day.
        const int64_t sum = fields[u] + carry;
        carry = FloorDiv(sum, kBase[u]);
        fields[u] = sum - carry * kBase[u];
        // Larger fields stay as they stand once nothing is carried, even if one of them was out of
        // range before.
        if (carry == 0) break;
    }
    t.millisecond = static_cast<uint16_t>(fields[0]);
    t.second = static_cast<uint8_t>(fields[1]);
    t.minute = static_cast<uint8_t>(fields[2]);
    t.hour = static_cast<uint8_t>(fields[3]);
    // A carry left here has passed through the hours, so it counts whole days.
    if (carry != 0) AddDays(t, carry);
}

// Needed by ZvTimeDiffEx: in milliseconds, 32 bits hold a little under 25 days, and a plain cast
// of a longer span could flip the sign.
int32_t Saturate(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Fields compared for a unit: year to day for DAYS (3 fields) ... all 7.
int FieldsFor(int32_t unit) {
    switch (unit) {
        case zvtime::DAYS:
            return 3;
        case zvtime::HOURS:
            return 4;
        case zvtime::MINUTES:
            return 5;
        case zvtime::SECONDS:
            return 6;
        // MILLISECONDS lands here, and so does MONTHS, which ZvTimeDiffCmpEx can pass on.
        default:
            return 7;
    }
}

// Returns the difference in the first unequal field, from the year down. Its sign gives the order,
// but its size has no unit: March 2024 against December 2023 gives 1, from the years alone.
int32_t Compare(const ZvTIME& a, const ZvTIME& b, int fields) {
    const int32_t diffs[] = {int32_t{a.year} - b.year,
                             int32_t{a.month} - b.month,
                             int32_t{a.day} - b.day,
                             int32_t{a.hour} - b.hour,
                             int32_t{a.minute} - b.minute,
                             int32_t{a.second} - b.second,
                             int32_t{a.millisecond} - b.millisecond};
    for (int i = 0; i < fields; ++i)
        if (diffs[i] != 0) return diffs[i];
    return 0;
}

bool IsNull(const ZvTIME& t) {
    return t.year == 0 && t.month == 0 && t.day == 0 && t.hour == 0 && t.minute == 0 &&
           t.second == 0 && t.millisecond == 0;
}

}  // namespace

ZV_API ZvErrCode ZvTimeCheck(const ZvTIME* time) {
    if (time == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    const ZvTIME& t = *time;
    // The null time is accepted before the range tests, which its month and day of 0 would fail.
    if (IsNull(t)) return zverr::COMMON_OK;
    // The order of the tests matters: DaysInMonth is reached after the month is known to be 1..12.
    const bool valid = t.millisecond < 1000 && t.second < 60 && t.minute < 60 && t.hour < 24 &&
                       t.year >= 1900 && t.year <= 9999 && t.month >= 1 && t.month <= 12 &&
                       t.day >= 1 && t.day <= DaysInMonth(t.year, t.month);
    return valid ? zverr::COMMON_OK : zverr::COMMON_WRONG_ARGUMENTS;
}

ZV_API int32_t ZvTimeIsNULL(const ZvTIME* time) {
    return IsNull(*time) ? 1 : 0;
}

ZV_API void ZvTimeSetNULL(ZvTIME* time) {
    if (time != nullptr) *time = ZvTIME{};
}

ZV_API void ZvTimeSetMin(ZvTIME* time) {
    if (time != nullptr) *time = ZvTIME{1900, 1, 1, 0, 0, 0, 0, 0};
}

ZV_API void ZvTimeSetMax(ZvTIME* time) {
    if (time != nullptr) *time = ZvTIME{9999, 12, 31, 23, 59, 59, 0, 999};
}

// Resets the named unit together with the smaller ones. MINUTES turns 14:25:36.789 into
// 14:00:00.000, and DAYS goes back to midnight on the first of the month. Other units, months
// included, change nothing.
ZV_API void ZvTimeSetMinEx(ZvTIME* time, int32_t unit) {
    if (time == nullptr || unit < zvtime::MILLISECONDS || unit > zvtime::DAYS) return;
    time->millisecond = 0;
    if (unit >= zvtime::SECONDS) time->second = 0;
    if (unit >= zvtime::MINUTES) time->minute = 0;
    if (unit >= zvtime::HOURS) time->hour = 0;
    if (unit >= zvtime::DAYS) time->day = 1;
}

ZV_API void ZvTimeGetCurrent(ZvTIME* time) {
    if (time != nullptr) *time = NS_ZvSys::TimeFromLocal(plat::NowLocal());
}

// A negative amount goes back in time. A unit outside milliseconds to months leaves the time
// unchanged.
ZV_API void ZvTimeAddEx(ZvTIME* time, int32_t unit, int32_t amount) {
    if (time == nullptr) return;
    if (unit >= zvtime::MILLISECONDS && unit <= zvtime::HOURS)
        AddWithCarry(*time, unit, amount);
    else if (unit == zvtime::DAYS)
        AddDays(*time, amount);
    else if (unit == zvtime::MONTHS)
        AddMonths(*time, amount);
}

ZV_API int32_t ZvTimeCmp(const ZvTIME* a, const ZvTIME* b) {
    return Compare(*a, *b, 7);
}

ZV_API int32_t ZvTimeCmpEx(const ZvTIME* a, const ZvTIME* b, int32_t unit) {
    return Compare(*a, *b, FieldsFor(unit));
}

ZV_API int32_t ZvTimeDiffEx(const ZvTIME* a, const ZvTIME* b, int32_t unit) {
    if (unit < zvtime::MILLISECONDS || unit > zvtime::DAYS) return 0;
    // Any two field values lie at most about 2^51 ms apart: 64 bits hold it.
    int64_t v = DayNumberOf(*a) - DayNumberOf(*b);
    // Each step scales the total to the next unit and adds that field's difference, which may be
    // negative. From 1 January 23:50 to 2 January 00:10 the total is 1 day, then 24 - 23 = 1 hour,
    // then 60 - 40 = 20 minutes. Asked in HOURS the answer is 1, since smaller fields are ignored
    // rather than rounded.
    if (unit <= zvtime::HOURS) v = v * 24 + (int64_t{a->hour} - b->hour);
    if (unit <= zvtime::MINUTES) v = v * 60 + (int64_t{a->minute} - b->minute);
    if (unit <= zvtime::SECONDS) v = v * 60 + (int64_t{a->second} - b->second);
    if (unit <= zvtime::MILLISECONDS) v = v * 1000 + (int64_t{a->millisecond} - b->millisecond);
    return Saturate(v);
}

ZV_API int32_t ZvTimeDiffCmpEx(const ZvTIME* a, const ZvTIME* b, int32_t unit, int32_t amount) {
    const bool a_null = IsNull(*a), b_null = IsNull(*b);
    // Null times are settled before any shifting: two nulls are equal, and a null sorts before a
    // real time.
    if (a_null || b_null) return a_null == b_null ? 0 : (a_null ? -1 : 1);
    // The copy keeps the caller's b unchanged. With DAYS and amount 1, 1 January 20:00 becomes 2
    // January 20:00 and equals 2 January 08:00, because the comparison stops at the day.
    ZvTIME shifted = *b;
    ZvTimeAddEx(&shifted, unit, amount);
    return Compare(*a, shifted, FieldsFor(unit));
}

ZV_API int32_t ZvTimeGetWDay(const ZvTIME* time) {
    // 22 February 1998 was a Sunday, so the remainder below counts from Sunday as 0.
    constexpr int64_t kSunday = NS_ZvSys::DaysFromCivil(1998, 2, 22);
    const int64_t days = DayNumberOf(*time) - kSunday;
    // Flooring keeps days before the reference in 0..6: 21 February 1998 is -1 + 7 = 6, Saturday.
    return static_cast<int32_t>(days - FloorDiv(days, 7) * 7);
}

ZV_API int32_t ZvTimeGetDaysInYear(int32_t year) {
    return NS_ZvSys::IsLeapYear(year) ? 365 : 364;
}

ZV_API ZvErrCode ZvTimeGetFromStr(ZvTIME* time, const char* text) {
    if (time == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // Missing text also clears the result, so the caller is not left with an old time beside the
    // error.
    if (text == nullptr) {
        *time = ZvTIME{};
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    return NS_ZvSys::ParseTimeText(std::string_view(text, std::strlen(text)), *time);
}
