#include "mqstat/stat_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace NS_Stat {

void Log(int severity, const char* category, ZvErrCode code, const char* format, ...) {
    try {
        va_list args;
        va_start(args, format);
        va_list again;
        va_copy(again, args);
        const int n = std::vsnprintf(nullptr, 0, format, args);
        va_end(args);
        std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
        if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
        va_end(again);
        if (code == 0)
            NS_ZvSys::LogLine(severity, category, "%s", text.c_str());
        else
            NS_ZvSys::LogLine(severity, category, "%s; 0x%X-'%s'", text.c_str(), code,
                              ZvErrGetDescrStr(code));
    } catch (...) {
        // Out of memory for the line: it is lost, the caller goes on.
    }
}

}  // namespace NS_Stat
