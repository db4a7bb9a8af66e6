#include "util/internal_log.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace NS_ZvSys {

namespace {

// The switch of each of the library's own lines, by what identifies a call
// site: severity, category and format text. Never destroyed: lines may be
// written while the library unloads.
struct SeamSwitches {
    std::mutex lock;
    std::map<std::tuple<int, std::string, std::string>, ZvTraceSwitch*> switches;
};

SeamSwitches& Switches() {
    static SeamSwitches* switches = new SeamSwitches;
    return *switches;
}

ZvTraceSwitch* SwitchOf(int severity, const char* category, const char* format) {
    SeamSwitches& s = Switches();
    auto key =
        std::make_tuple(severity, std::string(category ? category : ""), std::string(format));
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (const auto it = s.switches.find(key); it != s.switches.end()) return it->second;
    }
    // Registered without the lock: registering may write lines of its own.
    ZvTraceSwitch* sw = trcheckEx_ZvLogCustExvDef(ZV_LOG_PROCESS, static_cast<uint32_t>(severity),
                                                  category, format, 1);
    std::lock_guard<std::mutex> guard(s.lock);
    return s.switches.emplace(std::move(key), sw).first->second;
}

}  // namespace

void LogWithCodeV(int severity, const char* category, ZvErrCode code, CodeForm form,
                  const char* format, va_list args) {
    try {
        va_list again;
        va_copy(again, args);
        const int n = std::vsnprintf(nullptr, 0, format, args);
        std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
        if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
        va_end(again);
        switch (form) {
            case CodeForm::kNone:
                LogLine(severity, category, "%s", text.c_str());
                break;
            case CodeForm::kName:
                LogLine(severity, category, "%s [%s]", text.c_str(), ZvErrGetDescrStr(code));
                break;
            case CodeForm::kHexAndName:
                LogLine(severity, category, "%s; 0x%X-'%s'", text.c_str(), code,
                        ZvErrGetDescrStr(code));
                break;
        }
    } catch (...) {
        // Out of memory for the line: it is lost, the caller goes on.
    }
}

void LogLine(int severity, const char* category, const char* format, ...) {
    if (format == nullptr) return;
    try {
        if (__atomic_load_n(SwitchOf(severity, category, format), __ATOMIC_RELAXED) == 0) return;
    } catch (...) {
        // Without a switch the line is written.
    }
    va_list args;
    va_start(args, format);
    ZvLogCustExv(ZV_LOG_PROCESS, static_cast<uint32_t>(severity), category, format, args);
    va_end(args);
}

}  // namespace NS_ZvSys
