// The library's own log lines (a failed privilege, a bad setting, ...) go
// through this one seam into the process log. Each line is trace-switched:
// the severity, category and format text identify its switch, registered on
// first use and on by default (see zvsys/trace.h).
#pragma once

namespace NS_ZvSys {

enum LogSeverity { kLogInfo = 0, kLogWarning = 1, kLogError = 2, kLogFatal = 3 };

void LogLine(int severity, const char* category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace NS_ZvSys
