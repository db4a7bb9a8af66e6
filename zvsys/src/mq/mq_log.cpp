/*
 * Packs printf-style arguments into a va_list and logs them with the error code's name.
 */
#include "mq/mq_log.h"

#include <cstdarg>
#include <cstdio>

namespace NS_ZvMQ {

void LogCode(int severity, ZvErrCode code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    NS_ZvSys::LogWithCodeV(severity, kLogCategory, code, NS_ZvSys::CodeForm::kName, format, args);
    va_end(args);
}

}  // namespace NS_ZvMQ
