// The log lines of the scheme family: errors and information in the
// category "Scheme" of the process log. A line "with a code" starts with
// the code and its name: "zverr 32776=0x8008 - 'DB:WRONG_DB_SCHEME';".
#pragma once

#include "zvsys/errors.h"

namespace NS_ZvSysScheme {

void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogErrorWithCode(ZvErrCode code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sees every line of the family as it is logged (severity, text); tests use
// it. Returns the observer it replaces; null removes it.
using LogObserver = void (*)(int severity, const char* text);
LogObserver SetLogObserver(LogObserver observer);

// The trace switch of the scheme dump ("---Scheme '%s'"), off by default.
// It stands here until the log's trace switches can hold it; tests turn it
// on to read the dump.
bool DumpSwitchOn();
void SetDumpSwitch(bool on);

}  // namespace NS_ZvSysScheme
