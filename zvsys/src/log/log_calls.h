// The bodies of the writing exports, for the library's other entries into
// a log (the trace switches): resolve the handle, build the line, drop the
// result. They never throw.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "zvsys/log.h"

namespace NS_ZvSysLog {

void LogLineV(ZvLogHandle handle, uint32_t severity, const char* category, const char* format,
              va_list args) noexcept;
// With "zverr <code>=0x<CODE> - '<name>';" before the caller's text.
void LogCodeLineV(ZvLogHandle handle, ZvErrCode code, uint32_t severity, const char* category,
                  const char* format, va_list args) noexcept;

}  // namespace NS_ZvSysLog
