#include "lrpcq/lrpcq_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace NS_ZvSys {

void LrpcqLog(int severity, ZvErrCode code, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (code != zverr::OK)
        LogLine(severity, "lrpcq", "%s [%s]", text, ZvErrGetDescrStr(code));
    else
        LogLine(severity, "lrpcq", "%s", text);
}

std::string ErrorText(const std::error_code& ec) {
    return std::to_string(ec.value()) + " " + ec.message();
}

std::string LastErrorText() {
    return ErrorText(std::error_code(errno, std::system_category()));
}

}  // namespace NS_ZvSys
