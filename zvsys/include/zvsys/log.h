// Logs: the process log (handle -1, opened by ZvLogOpen and its siblings,
// counted) and custom logs (ZvLogCustOpen, one new log per call), each
// configured from one section of an ini file ("zvsyslog" by default).
//
// A line reads: the time prefix (by the key `logtime`), ';', the category,
// ';', the severity word ("warning", "error", "fatal"; empty for info), ';',
// the text, and with `addthreadid` ";TID " and the thread's id:
//   2024-05-01 12:34:56.789;zvmq-cli;error;Connection lost;TID 4242
// A line holds at most 16,383 characters; a longer text is cut and ends
// with "..>". Lines go to the console, the log file (rotated or one per day
// or hour) and, for fatal lines, to the system log (syslog, ident
// "ZvSysLog").
//
// Every function may be called from any thread at any time. A log that is
// not opened prints its first line with a warning and afterwards only error
// and fatal lines on standard output. A closing log waits for the calls in
// progress. The writing functions return nothing; an unknown handle or a
// null format writes nothing.
//
// Log text never carries a secret: pass connect strings and log-in texts
// through the maskers of zvsys/log_mask.h.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/ini.h"
#include "zvsys/rc.h"
#include "zvsys/zv_time.h"

namespace NS_ZvSysLog {
class ZvLogImpl;
}

// A log handle: ZV_LOG_PROCESS for the process log, or a custom log.
typedef NS_ZvSysLog::ZvLogImpl* ZvLogHandle;
#define ZV_LOG_PROCESS (reinterpret_cast<ZvLogHandle>(intptr_t{-1}))

// Severities.
namespace zvlog {
enum Severity : uint32_t { INFO = 0, WARNING = 1, ERROR = 2, FATAL = 3 };
}

// Takes every finished line (at most 16,383 characters, zero-terminated)
// with the log's handle, the line's time and its severity.
typedef ZvErrCode (*ZvLogWriter)(ZvLogHandle log, const ZvTIME* time, uint32_t severity,
                                 const char* line);
// Flushes what the writer keeps.
typedef ZvErrCode (*ZvLogFlusher)(ZvLogHandle log);

// One entry of the options table of ZvLogOpenWithOption; the table ends at
// an entry whose name is null. An entry names an integer key of the section
// (case matters): kind ZV_LOG_OPTION_FORCED makes the value (decimal text)
// the key's value and the ini is not read; any other kind makes it the
// key's default.
struct ZvLogOption {
    const char* name;
    const char* value;
    int32_t kind;
};
static_assert(sizeof(ZvLogOption) == 24);
#define ZV_LOG_OPTION_DEFAULT 0
#define ZV_LOG_OPTION_FORCED 1

// A caller's object that writes a line's text itself (ZvLogCustComposer).
// Compose writes at most `room` characters (no zero byte needed) and
// returns how many, or a negative number on failure.
class ILogComposer : public IRc {
  public:
    virtual int32_t Compose(char* buffer, uint32_t room) = 0;
};

// The process log. Only the first of nested opens reads its arguments; the
// last matching close closes it. A null or empty section is "zvsyslog".
ZV_API ZvErrCode ZvLogOpen(const char* section);
ZV_API ZvErrCode ZvLogOpenEx(const char* section, ZvIniHandle ini);
ZV_API ZvErrCode ZvLogOpenWithOption(const char* section, ZvIniHandle ini,
                                     const ZvLogOption* options);
ZV_API void ZvLogClose(void);
ZV_API int ZvLogIsOpened(void);

// Custom logs. The handle is set to null first; ZvLogCustClose with
// ZV_LOG_PROCESS acts as ZvLogClose, an unknown handle is ignored.
ZV_API ZvErrCode ZvLogCustOpen(ZvLogHandle* handle, const char* section);
ZV_API ZvErrCode ZvLogCustOpenEx(ZvLogHandle* handle, const char* section, ZvIniHandle ini);
ZV_API void ZvLogCustClose(ZvLogHandle handle);

// Lines of the process log.
ZV_API void ZvLog(const char* format, ...);
ZV_API void ZvLogInfo(const char* format, ...);
ZV_API void ZvLogInfoEx(const char* category, const char* format, ...);
ZV_API void ZvLogWarning(const char* format, ...);
ZV_API void ZvLogWarningEx(const char* category, const char* format, ...);
ZV_API void ZvLogError(const char* format, ...);
ZV_API void ZvLogErrorEx(const char* category, const char* format, ...);
ZV_API void ZvLogFatal(const char* format, ...);
ZV_API void ZvLogFatalEx(const char* category, const char* format, ...);
ZV_API void ZvLogEx(uint32_t severity, const char* category, const char* format, ...);
// The ...WithCode forms put "zverr <code>=0x<CODE> - '<name>';" before the text.
ZV_API void ZvLogErrorWithCode(ZvErrCode code, const char* format, ...);
ZV_API void ZvLogErrorWithCodeEx(ZvErrCode code, const char* category, const char* format, ...);
ZV_API void ZvLogFatalWithCode(ZvErrCode code, const char* format, ...);
ZV_API void ZvLogFatalWithCodeEx(ZvErrCode code, const char* category, const char* format, ...);

// Lines of any log.
ZV_API void ZvLogCust(ZvLogHandle log, const char* format, ...);
ZV_API void ZvLogCustInfo(ZvLogHandle log, const char* format, ...);
ZV_API void ZvLogCustInfoEx(ZvLogHandle log, const char* category, const char* format, ...);
ZV_API void ZvLogCustWarning(ZvLogHandle log, const char* format, ...);
ZV_API void ZvLogCustWarningEx(ZvLogHandle log, const char* category, const char* format, ...);
ZV_API void ZvLogCustError(ZvLogHandle log, const char* format, ...);
ZV_API void ZvLogCustErrorEx(ZvLogHandle log, const char* category, const char* format, ...);
ZV_API void ZvLogCustFatal(ZvLogHandle log, const char* format, ...);
ZV_API void ZvLogCustFatalEx(ZvLogHandle log, const char* category, const char* format, ...);
ZV_API void ZvLogCustEx(ZvLogHandle log, uint32_t severity, const char* category,
                        const char* format, ...);
ZV_API void ZvLogCustExv(ZvLogHandle log, uint32_t severity, const char* category,
                         const char* format, va_list args);
ZV_API void ZvLogCustErrorWithCode(ZvLogHandle log, ZvErrCode code, const char* format, ...);
ZV_API void ZvLogCustErrorWithCodeEx(ZvLogHandle log, ZvErrCode code, const char* category,
                                     const char* format, ...);
ZV_API void ZvLogCustFatalWithCode(ZvLogHandle log, ZvErrCode code, const char* format, ...);
ZV_API void ZvLogCustFatalWithCodeEx(ZvLogHandle log, ZvErrCode code, const char* category,
                                     const char* format, ...);
ZV_API void ZvLogCustWithCodeExv(ZvLogHandle log, ZvErrCode code, uint32_t severity,
                                 const char* category, const char* format, va_list args);

// A line whose text the composer writes. A null composer or an unknown
// handle does nothing.
ZV_API void ZvLogCustComposer(ZvLogHandle log, uint32_t severity, const char* category,
                              ILogComposer* composer);

// Install a writer or flusher in place of the current one and return the
// previous one; null (or an unknown handle) changes nothing and gives null.
// Every open installs the defaults again: install after the open.
ZV_API ZvLogWriter ZvLogCustSetWriter(ZvLogHandle log, ZvLogWriter writer);
ZV_API ZvLogFlusher ZvLogCustSetFlusher(ZvLogHandle log, ZvLogFlusher flusher);

// Flushes the log: 0, LOG:INVALID_LOG_HANDLE, LOG:NOT_OPENED_YET, or the
// flusher's result.
ZV_API ZvErrCode ZvLogCustFlush(ZvLogHandle log);

// One info line about the process: command line (secrets masked), process
// id, affinity, priority class and the machine's affinity.
ZV_API void ZvLogCurrentProcessInfo(void);

// Reports a message to the system log (syslog, ident "ZvSysLog"; severity 1
// a warning, 2 and 3 an error, others information), and with `print` also
// to standard output. Needs no open log and takes no lock. A message longer
// than 16,384 characters is cut and ends with "..>". Returns 1 when a
// message was reported, 0 for an empty one.
ZV_API int ZvSystemLogEx(uint32_t severity, const char* category, int print, const char* format,
                         ...);
ZV_API int ZvSystemLogExv(uint32_t severity, const char* category, int print, const char* format,
                          va_list args);
