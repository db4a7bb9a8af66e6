// The log lines of the scheme family: errors and information in the
// category "Scheme" of the process log, formatted by the library's printing
// engine (zvsys/print.h). Every format text is a call site with its own
// trace switch (zvsys/trace.h), registered on its first line. A line "with
// a code" starts with the code and its name:
// "zverr 32776=0x8008 - 'DB:WRONG_DB_SCHEME';".
#pragma once

#include "zvsys/errors.h"

namespace NS_ZvSysScheme {

// Switches on by default.
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogErrorWithCode(ZvErrCode code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Takes the engine's own conversions too (%P), so it is not printf-checked.
void LogInfo(const char* format, ...);
// An information line whose switch is off by default; true when its switch
// is on (and the line written).
bool LogInfoOff(const char* format, ...);

// Sees every line of the family that is written (severity, text); tests use
// it. Returns the observer it replaces; null removes it.
using LogObserver = void (*)(int severity, const char* text);
LogObserver SetLogObserver(LogObserver observer);

}  // namespace NS_ZvSysScheme
