// Log lines of the statistics family, through the library's log seam. A
// line "with a code" carries the code and its name behind the text.
#pragma once

#include "util/internal_log.h"
#include "zvsys/errors.h"

namespace NS_Stat {

inline constexpr char kLogCategory[] = "MQ_stat";
inline constexpr char kRouterLogCategory[] = "MQ_stat_router";

void Log(int severity, const char* category, ZvErrCode code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace NS_Stat
