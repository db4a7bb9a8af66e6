#include "mq/mq_log.h"

#include <cstdarg>
#include <cstdio>

namespace NS_ZvMQ {

void LogCode(int severity, ZvErrCode code, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    NS_ZvSys::LogLine(severity, kLogCategory, "%s [%s]", text, ZvErrGetDescrStr(code));
}

}  // namespace NS_ZvMQ
