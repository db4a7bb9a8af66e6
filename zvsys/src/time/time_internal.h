// Internals of the time values, visible to the library's own code and tests.
#pragma once

#include <string_view>

#include "plat/clock.h"
#include "zvsys/zv_time.h"

namespace NS_ZvSys {

// The platform's local time as a time value; a leap second (60 or more)
// becomes 59.999.
ZvTIME TimeFromLocal(const plat::LocalTime& local);

// ZvTimeGetFromStr over a text of known length: reads nothing outside it.
ZvErrCode ParseTimeText(std::string_view text, ZvTIME& out);

}  // namespace NS_ZvSys
