// The system log: what the library reports when a message must be seen even
// without an open log (a log file that cannot be opened, a fatal line).
// Reports go to syslog(3) under the ident "ZvSysLog"; tests install a sink
// of their own to read them.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace NS_ZvSysLog {

// Takes one report: its severity, category text (never null) and message.
using SystemLogSink = void (*)(uint32_t severity, const char* category, const char* message);

// Installs a sink in place of syslog; null restores syslog.
void SetSystemLogSink(SystemLogSink sink);

// Formats and reports one message (the body of ZvSystemLogExv).
int SystemLogV(uint32_t severity, const char* category, bool print, const char* format,
               va_list args);
int SystemLog(uint32_t severity, const char* category, bool print, const char* format, ...);

}  // namespace NS_ZvSysLog
