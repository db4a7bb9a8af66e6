// The ZvLog exports. Each resolves its handle (holding the log for the
// length of the call) and catches at its edge: no exception leaves the
// library, and the writing calls drop the line builder's result.
#include <new>
#include <string>

#include "log/log_calls.h"
#include "log/log_format.h"
#include "log/log_line.h"
#include "log/log_registry.h"
#include "zvsys/export_guard.h"
#include "zvsys/log.h"

namespace NS_ZvSysLog {

void LogLineV(ZvLogHandle handle, uint32_t severity, const char* category, const char* format,
              va_list args) noexcept {
    try {
        // The reference lives until the end of the if statement, so the log stays alive while the
        // line is built. An unresolved handle drops the line silently, as does an exception.
        if (CZvRcPtr<ZvLogImpl> log = ResolveLog(handle))
            log->TextLine(severity, category, format, args);
    } catch (...) {
    }
}

// The code and its name go in front of the caller's format.
void LogCodeLineV(ZvLogHandle handle, ZvErrCode code, uint32_t severity, const char* category,
                  const char* format, va_list args) noexcept {
    // Appending a null format to the prefix below would be undefined, so the line is dropped
    // first.
    if (format == nullptr) return;
    try {
        char prefix[1024];
        // The prefix is expanded here, on its own, so the caller's args are still unread and match
        // only the caller's format.
        const int n = Format(prefix, sizeof prefix, "zverr %u=0x%X - '%s';", code, code,
                             ZvErrGetDescrStr(code));
        if (n <= 0) return;
        // A length of 1023 means the prefix filled the buffer, so its end gets the cut mark.
        if (static_cast<size_t>(n) == sizeof prefix - 1) MarkCut(prefix + sizeof prefix);
        // No code name holds a '%', so the prefix reads as plain text.
        std::string full(prefix);
        // Nothing is put between the two parts: code 26 with the format "open %s" gives "zverr
        // 26=0x1A - '...';open %s", where the dots stand for the code's name.
        full += format;
        // Goes through LogLineV, so the handle is resolved only now. A failure to allocate `full`
        // is caught below and loses just this line.
        LogLineV(handle, severity, category, full.c_str(), args);
    } catch (...) {
    }
}

}  // namespace NS_ZvSysLog

namespace {

using NS_ZvSysLog::Registry;
using NS_ZvSysLog::ResolveLog;

using NS_ZvSys::Guarded;

// Brings the namespace function into reach of ZV_LOG_FORWARD. Being noexcept, it lets the macro
// reach its va_end every time.
void LogV(ZvLogHandle handle, uint32_t severity, const char* category, const char* format,
          va_list args) noexcept {
    NS_ZvSysLog::LogLineV(handle, severity, category, format, args);
}

void LogWithCodeV(ZvLogHandle handle, ZvErrCode code, uint32_t severity, const char* category,
                  const char* format, va_list args) noexcept {
    NS_ZvSysLog::LogCodeLineV(handle, code, severity, category, format, args);
}

}  // namespace

// Without an options table, integer keys come from the process ini or the built-in defaults.
ZV_API ZvErrCode ZvLogOpen(const char* section) {
    return ZvLogOpenWithOption(section, ZV_INI_PROCESS, nullptr);
}

ZV_API ZvErrCode ZvLogOpenEx(const char* section, ZvIniHandle ini) {
    return ZvLogOpenWithOption(section, ini, nullptr);
}

// The other two open calls for the process log end here. A missing registry is reported as not
// initialized, while ZvLogClose treats the same case as nothing to do.
ZV_API ZvErrCode ZvLogOpenWithOption(const char* section, ZvIniHandle ini,
                                     const ZvLogOption* options) {
    return Guarded([&]() -> ZvErrCode {
        NS_ZvSysLog::LogRegistry* registry = Registry();
        if (registry == nullptr) return zverr::COMMON_NOT_INITIALIZED;
        return registry->Open(section, ini, options);
    });
}

ZV_API void ZvLogClose(void) {
    // The return type is spelled out because a bare `return 0` would make the lambda return int
    // instead of ZvErrCode. The result is dropped, as the export returns void.
    Guarded([&]() -> ZvErrCode {
        if (NS_ZvSysLog::LogRegistry* registry = Registry()) registry->Close();
        return 0;
    });
}

// Answers 0 alike for a log that cannot be resolved, one that is not open and an exception, so 0
// does not tell why.
ZV_API int ZvLogIsOpened(void) {
    try {
        CZvRcPtr<NS_ZvSysLog::ZvLogImpl> log = ResolveLog(ZV_LOG_PROCESS);
        return log && log->IsOpened() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Custom logs have no variant with an options table: both open calls end in CustOpen, which takes
// just the section and the ini.
ZV_API ZvErrCode ZvLogCustOpen(ZvLogHandle* handle, const char* section) {
    return ZvLogCustOpenEx(handle, section, ZV_INI_PROCESS);
}

ZV_API ZvErrCode ZvLogCustOpenEx(ZvLogHandle* handle, const char* section, ZvIniHandle ini) {
    return Guarded([&]() -> ZvErrCode {
        NS_ZvSysLog::LogRegistry* registry = Registry();
        if (registry == nullptr) return zverr::COMMON_NOT_INITIALIZED;
        return registry->CustOpen(handle, section, ini);
    });
}

// Without a registry this does nothing, and the caller gets no word of it.
ZV_API void ZvLogCustClose(ZvLogHandle handle) {
    Guarded([&]() -> ZvErrCode {
        if (NS_ZvSysLog::LogRegistry* registry = Registry()) registry->CustClose(handle);
        return 0;
    });
}

// A macro because va_start must stand in the variadic function itself. It names `format` directly,
// so every function using it must call its last named parameter exactly that. The do/while makes
// it a single statement.
#define ZV_LOG_FORWARD(handle, severity, category)            \
    do {                                                      \
        va_list args;                                         \
        va_start(args, format);                               \
        LogV((handle), (severity), (category), format, args); \
        va_end(args);                                         \
    } while (0)

// Same rule about the parameter name `format`; the line takes the path that puts the error code in
// front.
#define ZV_LOG_FORWARD_CODE(handle, code, severity, category)                 \
    do {                                                                      \
        va_list args;                                                         \
        va_start(args, format);                                               \
        LogWithCodeV((handle), (code), (severity), (category), format, args); \
        va_end(args);                                                         \
    } while (0)

// Does the same as ZvLogInfo: INFO severity and an empty category.
ZV_API void ZvLog(const char* format, ...) {
    ZV_LOG_FORWARD(ZV_LOG_PROCESS, zvlog::INFO, "");
}
ZV_API void ZvLogInfo(const char* format, ...) {
    ZV_LOG_FORWARD(ZV_LOG_PROCESS, zvlog::INFO, "");
}
ZV_API void ZvLogInfoEx(const char* category, const char* format, ...) {
    ZV_LOG_FORWARD(ZV_LOG_PROCESS, zvlog::INFO, category);
}
ZV_API void ZvLogWarning(const char* format, ...) {
    ZV_LOG_FORWARD(ZV_LOG_PROCESS, zvlog::WARNING, "");
}
ZV_API void ZvLogWarningEx(const char* category, const char* format, ...) {
    ZV_LOG_FORWARD(ZV_LOG_PROCESS, zvlog::WARNING, category);
}
ZV_API void ZvLogError(const char* format, ...) {
    ZV_LOG_FORWARD(ZV_LOG_PROCESS, zvlog::ERROR, "");
}
ZV_API void ZvLogErrorEx(const char* category, const char* format, ...) {
    ZV_LOG_FORWARD(ZV_LOG_PROCESS, zvlog::ERROR, category);
}
ZV_API void ZvLogFatal(const char* format, ...) {
    ZV_LOG_FORWARD(ZV_LOG_PROCESS, zvlog::FATAL, "");
}
ZV_API void ZvLogFatalEx(const char* category, const char* format, ...) {
    ZV_LOG_FORWARD(ZV_LOG_PROCESS, zvlog::FATAL, category);
}
// The severity is passed on unchecked, so callers may give values other than the four used by the
// named calls.
ZV_API void ZvLogEx(uint32_t severity, const char* category, const char* format, ...) {
    ZV_LOG_FORWARD(ZV_LOG_PROCESS, severity, category);
}
// `code` only shapes the text in front of the message. The severity is fixed by the export, so
// even a code of 0 is logged as an error.
ZV_API void ZvLogErrorWithCode(ZvErrCode code, const char* format, ...) {
    ZV_LOG_FORWARD_CODE(ZV_LOG_PROCESS, code, zvlog::ERROR, "");
}
ZV_API void ZvLogErrorWithCodeEx(ZvErrCode code, const char* category, const char* format, ...) {
    ZV_LOG_FORWARD_CODE(ZV_LOG_PROCESS, code, zvlog::ERROR, category);
}
ZV_API void ZvLogFatalWithCode(ZvErrCode code, const char* format, ...) {
    ZV_LOG_FORWARD_CODE(ZV_LOG_PROCESS, code, zvlog::FATAL, "");
}
ZV_API void ZvLogFatalWithCodeEx(ZvErrCode code, const char* category, const char* format, ...) {
    ZV_LOG_FORWARD_CODE(ZV_LOG_PROCESS, code, zvlog::FATAL, category);
}

// The ZvLogCust calls differ from those above only in the handle: ZvLogCustInfo with
// ZV_LOG_PROCESS writes the same line as ZvLogInfo.
ZV_API void ZvLogCust(ZvLogHandle log, const char* format, ...) {
    ZV_LOG_FORWARD(log, zvlog::INFO, "");
}
ZV_API void ZvLogCustInfo(ZvLogHandle log, const char* format, ...) {
    ZV_LOG_FORWARD(log, zvlog::INFO, "");
}
ZV_API void ZvLogCustInfoEx(ZvLogHandle log, const char* category, const char* format, ...) {
    ZV_LOG_FORWARD(log, zvlog::INFO, category);
}
ZV_API void ZvLogCustWarning(ZvLogHandle log, const char* format, ...) {
    ZV_LOG_FORWARD(log, zvlog::WARNING, "");
}
ZV_API void ZvLogCustWarningEx(ZvLogHandle log, const char* category, const char* format, ...) {
    ZV_LOG_FORWARD(log, zvlog::WARNING, category);
}
ZV_API void ZvLogCustError(ZvLogHandle log, const char* format, ...) {
    ZV_LOG_FORWARD(log, zvlog::ERROR, "");
}
ZV_API void ZvLogCustErrorEx(ZvLogHandle log, const char* category, const char* format, ...) {
    ZV_LOG_FORWARD(log, zvlog::ERROR, category);
}
ZV_API void ZvLogCustFatal(ZvLogHandle log, const char* format, ...) {
    ZV_LOG_FORWARD(log, zvlog::FATAL, "");
}
ZV_API void ZvLogCustFatalEx(ZvLogHandle log, const char* category, const char* format, ...) {
    ZV_LOG_FORWARD(log, zvlog::FATAL, category);
}
ZV_API void ZvLogCustEx(ZvLogHandle log, uint32_t severity, const char* category,
                        const char* format, ...) {
    ZV_LOG_FORWARD(log, severity, category);
}
// For callers that are variadic themselves. They keep their own va_start and va_end, and must not
// read `args` again after the call, since its state is then undetermined; a second use needs a
// va_copy made beforehand.
ZV_API void ZvLogCustExv(ZvLogHandle log, uint32_t severity, const char* category,
                         const char* format, va_list args) {
    LogV(log, severity, category, format, args);
}
ZV_API void ZvLogCustErrorWithCode(ZvLogHandle log, ZvErrCode code, const char* format, ...) {
    ZV_LOG_FORWARD_CODE(log, code, zvlog::ERROR, "");
}
ZV_API void ZvLogCustErrorWithCodeEx(ZvLogHandle log, ZvErrCode code, const char* category,
                                     const char* format, ...) {
    ZV_LOG_FORWARD_CODE(log, code, zvlog::ERROR, category);
}
ZV_API void ZvLogCustFatalWithCode(ZvLogHandle log, ZvErrCode code, const char* format, ...) {
    ZV_LOG_FORWARD_CODE(log, code, zvlog::FATAL, "");
}
ZV_API void ZvLogCustFatalWithCodeEx(ZvLogHandle log, ZvErrCode code, const char* category,
                                     const char* format, ...) {
    ZV_LOG_FORWARD_CODE(log, code, zvlog::FATAL, category);
}
// The same rules for `args` hold here. It is the only code-carrying export that lets the caller
// choose the severity.
ZV_API void ZvLogCustWithCodeExv(ZvLogHandle log, ZvErrCode code, uint32_t severity,
                                 const char* category, const char* format, va_list args) {
    LogWithCodeV(log, code, severity, category, format, args);
}

ZV_API void ZvLogCustComposer(ZvLogHandle handle, uint32_t severity, const char* category,
                              ILogComposer* composer) {
    // Checked before the handle is resolved, so a null composer is ignored whatever the handle is.
    if (composer == nullptr) return;
    Guarded([&]() -> ZvErrCode {
        CZvRcPtr<NS_ZvSysLog::ZvLogImpl> log = ResolveLog(handle);
        // An unresolved handle gives 0, but neither this nor ComposerLine's code reaches the
        // caller: the export returns void.
        return log ? log->ComposerLine(severity, category, composer) : 0;
    });
}

// Null comes back for an unresolved handle and for an exception, so a caller cannot tell these two
// apart.
ZV_API ZvLogWriter ZvLogCustSetWriter(ZvLogHandle handle, ZvLogWriter writer) {
    try {
        CZvRcPtr<NS_ZvSysLog::ZvLogImpl> log = ResolveLog(handle);
        return log ? log->SetWriter(writer) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

// Works like ZvLogCustSetWriter, null results included. The two are set by separate calls, so a
// replacement pair is not installed in one step.
ZV_API ZvLogFlusher ZvLogCustSetFlusher(ZvLogHandle handle, ZvLogFlusher flusher) {
    try {
        CZvRcPtr<NS_ZvSysLog::ZvLogImpl> log = ResolveLog(handle);
        return log ? log->SetFlusher(flusher) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

ZV_API ZvErrCode ZvLogCustFlush(ZvLogHandle handle) {
    return Guarded([&]() -> ZvErrCode {
        CZvRcPtr<NS_ZvSysLog::ZvLogImpl> log = ResolveLog(handle);
        // Unlike the writing calls, a flush reports a bad handle, so its caller can learn that
        // nothing was flushed.
        if (!log) return zverr::LOG_INVALID_LOG_HANDLE;
        return log->Flush();
    });
}
