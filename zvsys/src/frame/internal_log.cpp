#include "frame/internal_log.h"

#include <cstdarg>
#include <cstdio>

namespace NS_ZvSys {

void LogLine(int severity, const char* category, const char* format, ...) {
    static const char* const kWords[] = {"INFO", "WARNING", "ERROR", "FATAL"};
    const char* word = severity >= 0 && severity <= 3 ? kWords[severity] : "";
    std::fprintf(stderr, "%s [%s] ", word, category ? category : "");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

}  // namespace NS_ZvSys
