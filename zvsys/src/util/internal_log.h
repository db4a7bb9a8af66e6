// The library's own log lines (a failed privilege, a bad setting, ...) go
// through this one seam into the process log. Each line is trace-switched:
// the severity, category and format text identify its switch, registered on
// first use and on by default (see zvsys/trace.h).
//
// LogWithCode is the one formatted helper the families' wrappers share: the
// caller's text, then the code in the family's form. Its lines share the
// switch of their form, not of the caller's format.
#pragma once

#include <cstdarg>

#include "zvsys/errors.h"

namespace NS_ZvSys {

enum LogSeverity { kLogInfo = 0, kLogWarning = 1, kLogError = 2, kLogFatal = 3 };

void LogLine(int severity, const char* category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

enum class CodeForm {
    kNone,        // the text alone
    kName,        // "text [NAME]"
    kHexAndName,  // "text; 0x1F-'NAME'"
};
void LogWithCodeV(int severity, const char* category, ZvErrCode code, CodeForm form,
                  const char* format, va_list args);

}  // namespace NS_ZvSys
