// The one place where the log family formats user text. Every log line,
// printed message and system-log report goes through these functions, which
// use the library's own printing engine (zvsys/print.h: the standard
// conversions plus times, byte dumps, decimals and error codes). The library's
// own lines keep to the standard conversions, so the compiler can check their
// arguments; the text helpers below give the engine's time and system-error
// forms for them.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "util/errno_text.h"
#include "zvsys/zv_time.h"

namespace NS_ZvSysLog {

// Formats into buffer (size >= 1): at most size - 1 characters and always a
// terminating zero. Returns the characters written, after any cut; negative
// when the format cannot be used.
int FormatV(char* buffer, size_t size, const char* format, va_list args);
int Format(char* buffer, size_t size, const char* format, ...);

// Formats and writes the text to standard output as it stands (no line end
// is added). Returns the characters written.
int PrintV(const char* format, va_list args);
int Print(const char* format, ...);

// Error numbers as text (util/errno_text.h): 13-'Permission denied'.
using NS_ZvSys::ErrnoText;
using NS_ZvSys::SystemErrorText;
// A time with all seven parts, as the engine's "%.7t" prints it:
// 2024/05/01 12:34:56.789.
std::string TimeText(const ZvTIME& time);

}  // namespace NS_ZvSysLog
