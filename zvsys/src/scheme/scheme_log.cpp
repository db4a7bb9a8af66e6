#include "scheme/scheme_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "frame/internal_log.h"

namespace NS_ZvSysScheme {

namespace {

constexpr const char kCategory[] = "Scheme";
constinit std::atomic<LogObserver> g_observer{nullptr};
constinit std::atomic<bool> g_dump_switch{false};

void Write(int severity, const char* prefix, const char* format, va_list args) {
    char text[1024];
    int used = prefix ? std::snprintf(text, sizeof text, "%s", prefix) : 0;
    if (used < 0) used = 0;
    if (static_cast<size_t>(used) < sizeof text)
        std::vsnprintf(text + used, sizeof text - used, format, args);
    if (LogObserver observer = g_observer.load()) observer(severity, text);
    NS_ZvSys::LogLine(severity, kCategory, "%s", text);
}

}  // namespace

void LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(NS_ZvSys::kLogError, nullptr, format, args);
    va_end(args);
}

void LogErrorWithCode(ZvErrCode code, const char* format, ...) {
    char prefix[160];
    std::snprintf(prefix, sizeof prefix, "zverr %u=0x%X - '%s';", code, code,
                  ZvErrGetDescrStr(code));
    va_list args;
    va_start(args, format);
    Write(NS_ZvSys::kLogError, prefix, format, args);
    va_end(args);
}

void LogInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(NS_ZvSys::kLogInfo, nullptr, format, args);
    va_end(args);
}

LogObserver SetLogObserver(LogObserver observer) {
    return g_observer.exchange(observer);
}

bool DumpSwitchOn() {
    return g_dump_switch.load(std::memory_order_relaxed);
}

void SetDumpSwitch(bool on) {
    g_dump_switch.store(on, std::memory_order_relaxed);
}

}  // namespace NS_ZvSysScheme
