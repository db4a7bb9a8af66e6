// The local queues' own log lines, category "lrpcq", with the code they
// report, and the texts of system errors for them.
#pragma once

#include <string>
#include <system_error>

#include "util/internal_log.h"
#include "zvsys/errors.h"

namespace NS_ZvSys {

void LrpcqLog(int severity, ZvErrCode code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The text of errno (or of ec) for a "%s" in a log line.
std::string LastErrorText();
std::string ErrorText(const std::error_code& ec);

}  // namespace NS_ZvSys
