// Registering call sites: the algorithm behind the trcheckEx_ exports. A
// registration decides a site's switch once: the state of its entry in the
// log's trace storage, read from the trace ini (and written there with the
// site's default) when the storage does not know it yet.
//
// Locks: RegisterSite takes the log lock, and inside it the storage's
// region lock. It may write lines of its own (to the same log or the
// process log) while it holds the log lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace NS_ZvSysLog {

class ZvLogImpl;

// The process-wide switches holding 1 and 0.
ZvTraceSwitch* AlwaysOn();
ZvTraceSwitch* AlwaysOff();

// Formats that cannot be ini keys: with '=', a line feed, a carriage return
// or a tab; "error", "warning" or "info" in any case; blank, or starting
// with '[' after blanks.
bool IsRefusedFormat(const char* format);

// The trace section of a log section and category: "zvsyslog:trace:cat",
// or "zvsyslog:trace" for an empty category. False for a name of 255
// characters or more.
bool TraceSectionName(const std::string& section, std::string_view category, char (&out)[256]);

// The whole registration of a trcheckEx_ export: never null. Writes the
// "Bad format string" line for a refused format.
ZvTraceSwitch* CheckSite(ZvLogHandle handle, uint32_t severity, const char* category,
                         const char* format, bool default_on);

// Registers with a resolved log; null when the registration failed.
ZvTraceSwitch* RegisterSite(ZvLogImpl& log, std::string_view category, const char* format,
                            uint32_t severity, bool default_on);

}  // namespace NS_ZvSysLog
