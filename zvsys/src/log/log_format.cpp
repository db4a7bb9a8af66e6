#include "log/log_format.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace NS_ZvSysLog {

int FormatV(char* buffer, size_t size, const char* format, va_list args) {
    if (buffer == nullptr || size == 0 || format == nullptr) return -1;
    const int n = std::vsnprintf(buffer, size, format, args);
    if (n < 0) {
        buffer[0] = '\0';
        return n;
    }
    return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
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
    char small[512];
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    if (n <= 0) {
        va_end(again);
        return n < 0 ? 0 : n;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        std::fwrite(small, 1, static_cast<size_t>(n), stdout);
    } else {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, again);
        std::fwrite(big.data(), 1, static_cast<size_t>(n), stdout);
    }
    va_end(again);
    return n;
}

int Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = PrintV(format, args);
    va_end(args);
    return n;
}

std::string ErrnoText(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

std::string SystemErrorText(int error) {
    return std::to_string(error) + "-'" + ErrnoText(error) + "'";
}

std::string TimeText(const ZvTIME& t) {
    char text[32];
    Format(text, sizeof text, "%u/%02u/%02u %02u:%02u:%02u.%03u", unsigned{t.year},
           unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
           unsigned{t.second}, unsigned{t.millisecond});
    return text;
}

}  // namespace NS_ZvSysLog
