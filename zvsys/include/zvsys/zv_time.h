// ZvTIME: the ten-byte time value that travels through the whole system, a
// local wall-clock time without a time zone. All fields zero is the null
// time, which counts as valid. A valid time lies between the smallest,
// 1900-01-01 00:00:00.000, and the largest, 9999-12-31 23:59:59.999, on the
// Gregorian calendar (leap years: divisible by 4 and not by 100, or by 400).
//
// Units, as every ZvTime function takes them: zvtime::MILLISECONDS (0),
// SECONDS (1), MINUTES (2), HOURS (3), DAYS (4), MONTHS (5, for adding only).
//
// The functions keep no state and take no lock. Pointers to times must not
// be null, except that the setters do nothing with a null pointer and
// ZvTimeCheck and ZvTimeGetFromStr refuse one with COMMON:WRONG_ARGUMENTS.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"

// In memory, in files and in records: year at byte 0, month to second at 2 to
// 6, a reserved byte (written 0, never read) at 7, milliseconds at 8; integers
// little-endian. Bodies and blocks carry it in nine bytes, without the
// reserved one.
struct ZvTIME {
    uint16_t year;         // 1900 .. 9999
    uint8_t month;         // 1 .. 12
    uint8_t day;           // 1 .. days of the month
    uint8_t hour;          // 0 .. 23
    uint8_t minute;        // 0 .. 59
    uint8_t second;        // 0 .. 59
    uint8_t reserved;      // 0
    uint16_t millisecond;  // 0 .. 999
};
static_assert(sizeof(ZvTIME) == 10 && alignof(ZvTIME) == 2);
static_assert(offsetof(ZvTIME, year) == 0 && offsetof(ZvTIME, month) == 2 &&
              offsetof(ZvTIME, day) == 3 && offsetof(ZvTIME, hour) == 4 &&
              offsetof(ZvTIME, minute) == 5 && offsetof(ZvTIME, second) == 6 &&
              offsetof(ZvTIME, reserved) == 7 && offsetof(ZvTIME, millisecond) == 8);

namespace zvtime {
enum Unit : int32_t { MILLISECONDS = 0, SECONDS = 1, MINUTES = 2, HOURS = 3, DAYS = 4, MONTHS = 5 };
}

// 0 when the time is null or valid, COMMON:WRONG_ARGUMENTS otherwise.
ZV_API ZvErrCode ZvTimeCheck(const ZvTIME* time);
// 1 when every field but the reserved byte is 0, else 0.
ZV_API int32_t ZvTimeIsNULL(const ZvTIME* time);
ZV_API void ZvTimeSetNULL(ZvTIME* time);  // all ten bytes 0
ZV_API void ZvTimeSetMin(ZvTIME* time);   // 1900-01-01 00:00:00.000
ZV_API void ZvTimeSetMax(ZvTIME* time);   // 9999-12-31 23:59:59.999
// Sets the unit and every smaller unit to its least value: MILLISECONDS
// clears the milliseconds, SECONDS also the second, MINUTES also the minute,
// HOURS also the hour, DAYS also sets the day to 1; other units do nothing.
ZV_API void ZvTimeSetMinEx(ZvTIME* time, int32_t unit);
// The current local time; a leap second is stored as 59.999.
ZV_API void ZvTimeGetCurrent(ZvTIME* time);

// Adds a signed amount of a unit in place. Milliseconds to hours carry into
// the next unit and on into the date; days move through months and years;
// months move the year and cut the day back to the month's last. Months do
// not carry further and days leave the time of day alone. No range check is
// made (adding to the null time gives a value near year 0); an unknown unit
// changes nothing.
ZV_API void ZvTimeAddEx(ZvTIME* time, int32_t unit, int32_t amount);

// Compares year, month, day, hour, minute, second, milliseconds in order; the
// first field that differs gives the result, a's field minus b's.
ZV_API int32_t ZvTimeCmp(const ZvTIME* a, const ZvTIME* b);
// As ZvTimeCmp, ignoring the fields below the unit (SECONDS to DAYS); any
// other unit compares every field.
ZV_API int32_t ZvTimeCmpEx(const ZvTIME* a, const ZvTIME* b, int32_t unit);
// a minus b in the unit (MILLISECONDS to DAYS), each time cut down to the
// unit first: from 23:59 to 00:01 of the next day is 1 day, 1 hour, 2
// minutes. Computed in 64 bits; a result beyond the 32-bit range gives
// INT32_MAX or INT32_MIN. Any other unit gives 0.
ZV_API int32_t ZvTimeDiffEx(const ZvTIME* a, const ZvTIME* b, int32_t unit);
// Compares a with b plus the amount of the unit, as ZvTimeCmpEx with that
// unit. A null time is earlier than any other: null a gives -1, null b 1,
// both null 0.
ZV_API int32_t ZvTimeDiffCmpEx(const ZvTIME* a, const ZvTIME* b, int32_t unit, int32_t amount);
// The weekday of the date: 0 Sunday .. 6 Saturday.
ZV_API int32_t ZvTimeGetWDay(const ZvTIME* time);
// 364 for a common year, 365 for a leap year: one less than its days.
ZV_API int32_t ZvTimeGetDaysInYear(int32_t year);

// Reads "year/month/day[ hour:minute[:second[.milliseconds]]]": blanks and
// tabs may stand before every number and around every separator, at least
// one between the date and the time. The year must be 1000 or more and
// the milliseconds have exactly three digits; the result
// must pass ZvTimeCheck. 0, or COMMON:WRONG_ARGUMENTS for a null or bad
// text, in which case the time holds the fields read before the fault.
ZV_API ZvErrCode ZvTimeGetFromStr(ZvTIME* time, const char* text);
