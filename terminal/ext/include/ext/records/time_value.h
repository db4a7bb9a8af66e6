// The dates of rows as the records keep them: time values, signed seconds
// since 1970-01-01 00:00 UTC, of the row's year, month, day, hour, minute
// and second taken as local time (TZ), daylight saving decided by the
// system as mktime decides it; milliseconds are dropped. While TZ is unset
// each thread keeps its last conversions: the system's zone counts as it was
// when a date was first converted (TZ, when set, is read for every
// conversion, once for all the dates of a row).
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

// TimeValueOf of each of `count` dates into `values`, TZ read once for all
// (a row's dates). A date out of range throws, as TimeValueOf does.
void TimeValuesOf(const ZvTIME* dates, size_t count, int64_t* values);

// The market makers' rule: a date before 1970 stands for its time of day on
// 2000-01-01; other dates convert as by the general rule.
int64_t MarketMakerTimeValueOf(const ZvTIME& date);

}  // namespace ext
