// The library's own log lines (a failed privilege, a bad setting, ...) go
// through this one seam into the process log.
#pragma once

namespace NS_ZvSys {

enum LogSeverity { kLogInfo = 0, kLogWarning = 1, kLogError = 2, kLogFatal = 3 };

void LogLine(int severity, const char* category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace NS_ZvSys
