#include "log/log_format.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "zvsys/print.h"

namespace NS_ZvSysLog {

int FormatV(char* buffer, size_t size, const char* format, va_list args) {
    if (buffer == nullptr || size == 0 || format == nullptr) return -1;
    return ZvSysVSNPrintf(buffer, size, format, args);
}

int Format(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = FormatV(buffer, size, format, args);
    va_end(args);
    return n;
}

int PrintV(const char* format, va_list args) {
    if (format == nullptr) return 0;
    return ZvSysVPrintf(format, args);
}

int Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = PrintV(format, args);
    va_end(args);
    return n;
}

std::string TimeText(const ZvTIME& t) {
    char text[32];
    Format(text, sizeof text, "%u/%02u/%02u %02u:%02u:%02u.%03u", unsigned{t.year},
           unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
           unsigned{t.second}, unsigned{t.millisecond});
    return text;
}

}  // namespace NS_ZvSysLog
