// Readers of the number and time texts that ZvStrToZvType takes. The texts
// come from outside (scripts, queries): each reader stops at the text's
// terminator and never reads past it.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/zv_time.h"

namespace NS_ZvSys {

// Base-10 integers as the C library reads them: leading white space, one
// optional sign, the digits up to the first other character; no digit reads
// as 0. Out-of-range values become the nearest limit of the target: a C
// long of 32 bits (so "5000000000" is 2147483647 even where long is wider),
// an unsigned long of 32 bits (a negative text is negated modulo 2^32, as
// the C library does), and the 64-bit types.
int32_t TextToLong32(const char* text);
uint32_t TextToULong32(const char* text);
int64_t TextToInt64(const char* text);
uint64_t TextToUInt64(const char* text);

// A double as the C library reads it in the "C" locale (the decimal point
// is always a full stop, whatever the program's locale).
double TextToDouble(const char* text);

// A time text: "0000" at the start is the null time; otherwise year, month,
// day[, hour[, minute[, second[, milliseconds]]]], each a run of digits
// ended by any one character, so "2014/05/06 10:20:30.045", "2014-05-06"
// and "2014.05.06T10:20" all read. The day of the month is not checked
// against the month's length. A field out of range (or a year past 16 bits)
// gives DB:WRONG_ZvTIME_DATA_FORMAT and leaves out unchanged.
ZvErrCode ReadTimeText(const char* text, ZvTIME& out);

}  // namespace NS_ZvSys
