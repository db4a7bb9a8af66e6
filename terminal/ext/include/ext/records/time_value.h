// The dates of rows as the records keep them: time values, signed seconds
// since 1970-01-01 00:00 UTC, of the row's year, month, day, hour, minute
// and second taken as local time, daylight saving decided by the system as
// mktime decides it; milliseconds are dropped. The zone is the one TZ
// names (the system's when TZ is unset) as it was at the first conversion:
// each thread keeps the stretches of time in which the zone kept one offset
// and its last conversions near a change of the offset, and a program that
// changes its zone does it by SetTimeZone, after which every thread
// converts in the new zone.
//
// A date of a year from 1970 on whose month lies outside 1 to 12, day
// outside 1 to 31, hour above 23 or minute or second above 59, or that the
// system cannot convert, throws std::invalid_argument: the row it came in
// is refused. A day past the month's end runs on into the next month.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvsys/zv_time.h"

namespace ext {

// The general rule: 0 for a date before 1970 (the null date among them).
int64_t TimeValueOf(const ZvTIME& date);

// TimeValueOf of each of `count` dates into `values` (a row's dates). A
// date out of range throws, as TimeValueOf does.
void TimeValuesOf(const ZvTIME* dates, size_t count, int64_t* values);

// Sets the process's zone: TZ to `zone` (null unsets it, the system's
// zone), then tzset; the conversions of every thread take it from then on.
// Called while no other thread reads or writes the environment.
void SetTimeZone(const char* zone);

// The market makers' rule: a date before 1970 stands for its time of day on
// 2000-01-01; other dates convert as by the general rule.
int64_t MarketMakerTimeValueOf(const ZvTIME& date);

}  // namespace ext
