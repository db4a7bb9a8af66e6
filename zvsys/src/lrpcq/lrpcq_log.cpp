/*
 * Writes the queues' log lines under one category and turns system errors into text that starts
 * with their number.
 */
#include "lrpcq/lrpcq_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace NS_ZvSys {

void LrpcqLog(int severity, ZvErrCode code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogWithCodeV(severity, "lrpcq", code, code != zverr::OK ? CodeForm::kName : CodeForm::kNone,
                 format, args);
    va_end(args);
}

std::string ErrorText(const std::error_code& ec) {
    return std::to_string(ec.value()) + " " + ec.message();
}

// Reads errno when called, so call it before anything that may change errno.
std::string LastErrorText() {
    return ErrorText(std::error_code(errno, std::system_category()));
}

}  // namespace NS_ZvSys
