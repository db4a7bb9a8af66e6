/*
 * Passes a printf-style line to the process log, handing its variable arguments on as a va_list.
 */
#include "frame/internal_log.h"

#include <cstdarg>

#include "zvsys/log.h"

namespace NS_ZvSys {

void LogLine(int severity, const char* category, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ZvLogCustExv(ZV_LOG_PROCESS, static_cast<uint32_t>(severity), category, format, args);
    va_end(args);
}

}  // namespace NS_ZvSys
