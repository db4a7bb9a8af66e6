/*
 * Formats a message and hands it to the installed sink, syslog by default, and on request also
 * prints it to stdout. The variadic calls end in SystemLogV; the exported C functions add a
 * barrier that turns exceptions into a 0 result. The sink is a single atomic pointer that is never
 * null, so it can be replaced while other threads report.
 */
#include "log/log_system.h"

#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "log/log_format.h"
#include "log/log_line.h"
#include "zvsys/log.h"

namespace NS_ZvSysLog {

namespace {

// A message holds at most this many characters.
constexpr size_t kMessageSize = 16385;

// Errors and fatal lines share LOG_ERR; 0 and unknown severities count as information.
int PriorityOf(uint32_t severity) {
    switch (severity) {
        case 1:
            return LOG_WARNING;
        case 2:
        case 3:
            return LOG_ERR;
        default:
            return LOG_INFO;
    }
}

std::mutex& SyslogMutex() {
    static std::mutex mutex;
    return mutex;
}

// The event source is registered for each report and dropped after it, so
// that the library leaves the process's own syslog ident alone in between.
void ToSyslog(uint32_t severity, const char* category, const char* message) {
    // openlog and closelog change state of the whole process. Without the lock, one thread's
    // closelog could come between another's openlog and syslog.
    std::lock_guard<std::mutex> guard(SyslogMutex());
    openlog("ZvSysLog", LOG_PID, LOG_USER);
    if (*category != '\0')
        syslog(PriorityOf(severity), "%s: %s", category, message);
    else
        syslog(PriorityOf(severity), "%s", message);
    closelog();
}

std::atomic<SystemLogSink> g_sink{ToSyslog};

}  // namespace

void SetSystemLogSink(SystemLogSink sink) {
    // A report that has already loaded the old sink may still be running in it when this returns.
    g_sink.store(sink ? sink : ToSyslog, std::memory_order_release);
}

int SystemLogV(uint32_t severity, const char* category, bool print, const char* format,
               va_list args) {
    if (format == nullptr) return 0;
    std::unique_ptr<char[]> message(new char[kMessageSize]);
    const int n = FormatV(message.get(), kMessageSize, format, args);
    if (n <= 0) return 0;
    // 16,384 characters fill the buffer, so a message of exactly that length is marked too.
    // MarkCut is given the address one past the buffer's end.
    if (static_cast<size_t>(n) == kMessageSize - 1) MarkCut(message.get() + kMessageSize);
    g_sink.load(std::memory_order_acquire)(severity, category ? category : "", message.get());
    if (print) {
        std::fwrite(message.get(), 1, std::strlen(message.get()), stdout);
        std::fputc('\n', stdout);
    }
    return 1;
}

int SystemLog(uint32_t severity, const char* category, bool print, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int rc = SystemLogV(severity, category, print, format, args);
    va_end(args);
    return rc;
}

}  // namespace NS_ZvSysLog

ZV_API int ZvSystemLogExv(uint32_t severity, const char* category, int print, const char* format,
                          va_list args) {
    // No exception may reach a C caller; a failed allocation, for one, becomes 0, the same result
    // as for a message that was not reported.
    try {
        return NS_ZvSysLog::SystemLogV(severity, category, print != 0, format, args);
    } catch (...) {
        return 0;
    }
}

ZV_API int ZvSystemLogEx(uint32_t severity, const char* category, int print, const char* format,
                         ...) {
    va_list args;
    va_start(args, format);
    const int rc = ZvSystemLogExv(severity, category, print, format, args);
    va_end(args);
    return rc;
}
