/*
 * Writes the scheme family's log lines, each subject to the trace switch of its severity and
 * format text. The public functions differ in severity, code and default and all pass through
 * Write, which asks the switch, shows the line to the observer and then hands it to the process
 * log. Switches are registered on first use and kept in one map under a mutex.
 */
#include "scheme/scheme_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "util/internal_log.h"
#include "zvsys/log.h"
#include "zvsys/print.h"
#include "zvsys/trace.h"

namespace NS_ZvSysScheme {

namespace {

constexpr const char kCategory[] = "Scheme";
constinit std::atomic<LogObserver> g_observer{nullptr};

// The switch of each call site, by severity and format text. Never
// destroyed: lines may be written while the library unloads.
struct Switches {
    std::mutex lock;
    std::map<std::pair<int, std::string>, ZvTraceSwitch*> by_site;
};

Switches& TheSwitches() {
    static Switches* switches = new Switches;
    return *switches;
}

// The default counts only at the first registration. LogInfo and LogInfoOff with the same text
// would share one switch, with the default of whichever ran first.
ZvTraceSwitch* SwitchOf(int severity, const char* format, bool on_by_default) {
    Switches& s = TheSwitches();
    auto key = std::make_pair(severity, std::string(format));
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (const auto it = s.by_site.find(key); it != s.by_site.end()) return it->second;
    }
    // Registered without the lock: registering may write lines of its own.
    ZvTraceSwitch* sw = trcheckEx_ZvLogCustExvDef(ZV_LOG_PROCESS, static_cast<uint32_t>(severity),
                                                  kCategory, format, on_by_default ? 1 : 0);
    std::lock_guard<std::mutex> guard(s.lock);
    // Another thread may have added the same site meanwhile; emplace then keeps the earlier entry,
    // and both threads use that one.
    return s.by_site.emplace(std::move(key), sw).first->second;
}

bool SwitchedOn(int severity, const char* format, bool on_by_default) {
    try {
        // The switch may be changed by other threads while lines are written, hence the atomic
        // read.
        return __atomic_load_n(SwitchOf(severity, format, on_by_default), __ATOMIC_RELAXED) != 0;
    } catch (...) {
        return on_by_default;  // without a switch, its default
    }
}

void Observe(int severity, const ZvErrCode* code, const char* format, va_list args) {
    // Read once, so that the pointer tested is the one called even if SetLogObserver runs in
    // between.
    const LogObserver observer = g_observer.load();
    if (observer == nullptr) return;
    char text[1024];
    int used = code ? ZvSysSNPrintf(text, sizeof text, "zverr %u=0x%X - '%s';", *code, *code,
                                    ZvErrGetDescrStr(*code))
                    : 0;
    if (used < 0) used = 0;
    // The message follows the code prefix in the same buffer, and is left out if the prefix has
    // filled it.
    if (static_cast<size_t>(used) < sizeof text)
        ZvSysVSNPrintf(text + used, sizeof text - used, format, args);
    observer(severity, text);
}

bool Write(int severity, const ZvErrCode* code, bool on_by_default, const char* format,
           va_list args) {
    if (!SwitchedOn(severity, format, on_by_default)) return false;
    // Formatting uses up a va_list, so the observer gets a copy and the log the original.
    va_list copy;
    va_copy(copy, args);
    Observe(severity, code, format, copy);
    va_end(copy);
    if (code)
        ZvLogCustWithCodeExv(ZV_LOG_PROCESS, *code, static_cast<uint32_t>(severity), kCategory,
                             format, args);
    else
        ZvLogCustExv(ZV_LOG_PROCESS, static_cast<uint32_t>(severity), kCategory, format, args);
    return true;
}

}  // namespace

void LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(NS_ZvSys::kLogError, nullptr, true, format, args);
    va_end(args);
}

void LogErrorWithCode(ZvErrCode code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(NS_ZvSys::kLogError, &code, true, format, args);
    va_end(args);
}

void LogInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(NS_ZvSys::kLogInfo, nullptr, true, format, args);
    va_end(args);
}

// The result lets a caller such as DumpScheme skip everything that would follow a switched-off
// first line.
bool LogInfoOff(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool written = Write(NS_ZvSys::kLogInfo, nullptr, false, format, args);
    va_end(args);
    return written;
}

LogObserver SetLogObserver(LogObserver observer) {
    return g_observer.exchange(observer);
}

}  // namespace NS_ZvSysScheme
