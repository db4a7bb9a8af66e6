/*
 * Passes a printf-style statistics message on to the library's log, asking for the code and its
 * name only when the code is not 0.
 */
#include "mqstat/stat_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace NS_Stat {

void Log(int severity, const char* category, ZvErrCode code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    NS_ZvSys::LogWithCodeV(severity, category, code,
                           code == 0 ? NS_ZvSys::CodeForm::kNone : NS_ZvSys::CodeForm::kHexAndName,
                           format, args);
    va_end(args);
}

}  // namespace NS_Stat
