/*
 * Decides which switch a trace call site will test. CheckSite screens the arguments, resolves the
 * log and turns a failed registration, exceptions included, into the always-on switch.
 * RegisterSite does the deciding under the log lock: it asks the log's storage first, then the
 * trace ini, and stores the outcome in the region. An ini value of 1 passes the decision to the
 * severity key of the same section, which is looked up and stored the same way.
 */
#include "trace/trace_switch.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "log/log_format.h"
#include "log/log_impl.h"
#include "log/log_registry.h"
#include "trace/trace_storage.h"

ZvTraceSwitch ZvTraceUnregistered = 1;

namespace NS_ZvSysLog {

namespace {

ZvTraceSwitch g_always_on = 1;
ZvTraceSwitch g_always_off = 0;

const char* SeverityKey(uint32_t severity) {
    switch (severity) {
        case 0:
            return "info";
        case 1:
            return "warning";
        case 2:
            return "error";
        default:
            return nullptr;
    }
}

// Atomic because another process may flip the state during the read; relaxed because no other data
// depends on its order.
int32_t LoadState(const int32_t* state) {
    return __atomic_load_n(state, __ATOMIC_RELAXED);
}

// Reads a key of the trace section; a missing one is written with `def`.
// A failed write is reported with `what` and the default is used.
int32_t ReadOrWrite(ZvIniHandle ini, const char* section, const char* key, int32_t def,
                    const char* what, uint32_t severity, std::string_view category,
                    const char* format) {
    // -1 stands for a missing key, so a key that really holds -1 is replaced by the default too.
    const int32_t value = ZvIniCustGetInt(ini, section, key, -1);
    if (value != -1) return value;
    if (const ZvErrCode rc = ZvIniCustWriteInt(ini, section, key, def)) {
        const std::string cat(category);
        ZvLogErrorWithCodeEx(rc, "ZvTrace", "%s;severity %d;category '%s';fmt '%s'", what,
                             static_cast<int>(severity), cat.c_str(), format);
    }
    return def;
}

}  // namespace

ZvTraceSwitch* AlwaysOn() {
    return &g_always_on;
}

ZvTraceSwitch* AlwaysOff() {
    return &g_always_off;
}

bool IsRefusedFormat(const char* format) {
    if (std::strpbrk(format, "=\n\r\t") != nullptr) return true;
    // These words are the severity keys of the same section (see SeverityKey); a format spelled
    // like one would share its entry.
    if (strcasecmp(format, "error") == 0 || strcasecmp(format, "warning") == 0 ||
        strcasecmp(format, "info") == 0)
        return true;
    const char* first = format;
    while (*first == ' ' || *first == '\t') ++first;
    return *first == '\0' || *first == '[';
}

bool TraceSectionName(const std::string& section, std::string_view category, char (&out)[256]) {
    const std::string cat(category);
    const int n = cat.empty()
                      ? Format(out, sizeof out, "%s:trace", section.c_str())
                      : Format(out, sizeof out, "%s:trace%c%s", section.c_str(), ':', cat.c_str());
    // The longest name accepted has 254 characters, one fewer than the buffer could hold; a
    // negative result counts as failure.
    return n >= 0 && n < 255;
}

ZvTraceSwitch* RegisterSite(ZvLogImpl& log, std::string_view category, const char* format,
                            uint32_t severity, bool default_on) {
    CZvLockGuard guard(log.LogLock());
    // Before the open and after the close the site stays on for good.
    if (!log.OpenedLocked()) return nullptr;
    if (log.TracesDisabled()) return default_on ? AlwaysOn() : AlwaysOff();
    TraceStorage* storage = log.Storage();
    if (storage == nullptr) return nullptr;
    const std::string& section = log.Section();

    // A claimed entry settles it, so sites with the same category and format share one switch. An
    // unclaimed one, as preloading leaves it, goes on to Store below, which gives it the site's
    // severity.
    const TraceRegion::Walk site = storage->Find(category, format, section);
    if (site.state != nullptr && TraceRegion::Severity(site.state) != kTraceUnclaimed)
        return site.state;

    char trace_section[256];
    if (!TraceSectionName(section, category, trace_section)) {
        ZvLogCustFatalEx(log.Handle(), "ZvSysLog", "Error in %s (%d)", __FILE_NAME__, __LINE__);
        return nullptr;
    }
    const std::string cat(category);
    const char* word = SeverityKey(severity);
    if (word == nullptr) {
        ZvLogErrorEx("ZvTrace", "Unexpected severity used;severity %d;category '%s';fmt '%s'",
                     static_cast<int>(severity), cat.c_str(), format);
        return nullptr;
    }

    const ZvIniHandle ini = log.TraceIni();
    // A preloaded entry holds the ini's value already.
    const int32_t value = site.state != nullptr
                              ? LoadState(site.state)
                              : ReadOrWrite(ini, trace_section, format, default_on ? 1 : 0,
                                            "Couldn't save initial trace state to the INI",
                                            severity, category, format);
    int32_t state = 0;
    // 0 is off and 2 is on whatever the severity key says; 1 follows that key. With warning=0 in
    // the section, a warning site whose key holds 1 gets state 0, and one whose key holds 2 gets
    // state 1.
    switch (value) {
        case 0:
            state = 0;
            break;
        case 2:
            state = 1;
            break;
        case 1: {
            // The section's severity key decides.
            const TraceRegion::Walk by_severity = storage->Find(category, word, section);
            // The severity defaults to 1, so with an empty ini a default-on site writes 1 for both
            // keys and comes out on.
            const int32_t allowed =
                by_severity.state != nullptr
                    ? LoadState(by_severity.state)
                    : ReadOrWrite(ini, trace_section, word, 1,
                                  "Couldn't save initial severity trace state to the INI", severity,
                                  category, format);
            // Kept as 0 or 1: any other number in the ini (say -2, the end
            // marker) must not reach the region.
            if (by_severity.state == nullptr ||
                TraceRegion::Severity(by_severity.state) == kTraceUnclaimed)
                storage->Store(category, word, section, allowed != 0 ? 1 : 0,
                               static_cast<int32_t>(severity));
            state = allowed != 0 ? 1 : 0;
            break;
        }
        default:
            // Nothing is stored for a bad value, and the null makes CheckSite leave the site on.
            ZvLogErrorEx("ZvTrace", "Bad trace value %d for fmt '%s'", value, format);
            return nullptr;
    }
    // When the entry cannot be kept, Store answers with the fallback switch, which is on, even if
    // the state decided here is 0.
    return storage->Store(category, format, section, state, static_cast<int32_t>(severity));
}

ZvTraceSwitch* CheckSite(ZvLogHandle handle, uint32_t severity, const char* category,
                         const char* format, bool default_on) {
    // Fatal lines (severity 3) cannot be switched off, and without a format there is no key to
    // look up.
    if (severity == 3 || format == nullptr) return AlwaysOn();
    if (category == nullptr) category = "";
    if (IsRefusedFormat(format)) {
        ZvLogCustErrorEx(handle, "ZvTRACE", "Bad format string '%s'", format);
        return AlwaysOn();
    }
    // Building the strings may throw, and a trace check must not fail its caller.
    try {
        CZvRcPtr<ZvLogImpl> log = ResolveLog(handle);
        if (!log) return AlwaysOn();
        ZvTraceSwitch* sw = RegisterSite(*log, category, format, severity, default_on);
        return sw != nullptr ? sw : AlwaysOn();
    } catch (...) {
        return AlwaysOn();
    }
}

}  // namespace NS_ZvSysLog
