// The exports of captured lines (zvsys/log_capture.h). No exception leaves
// them: a failure writes the line the plain way.
#include "zvsys/log_capture.h"

#include <cstdarg>

#include "log/log_format.h"
#include "log/log_registry.h"

ZV_API void* ZvLogCaptureReserve(ZvLogHandle handle, uint32_t severity, const char* category,
                                 const char* format, zvlog::CaptureRender render, size_t bytes,
                                 void** token) {
    if (token == nullptr) return nullptr;
    *token = nullptr;
    try {
        NS_ZvSysLog::LogRegistry* registry = NS_ZvSysLog::Registry();
        if (registry == nullptr) return nullptr;
        NS_ZvSysLog::CapturedLine* line;
        if (handle == ZV_LOG_PROCESS) {
            // The registry holds the process log until the library goes:
            // no reference is taken per line.
            line = registry->ProcessLog().ReserveCapture(severity, category, format, render, bytes);
        } else {
            // Counted in flight, the log outlives the call without the
            // reference: its close waits for the commit.
            CZvRcPtr<NS_ZvSysLog::ZvLogImpl> log = registry->Resolve(handle);
            if (!log) return nullptr;
            line = log->ReserveCapture(severity, category, format, render, bytes);
        }
        if (line == nullptr) return nullptr;
        *token = line;
        return line->Args();
    } catch (...) {
        return nullptr;
    }
}

ZV_API void ZvLogCaptureCommit(void* token) {
    if (auto* line = static_cast<NS_ZvSysLog::CapturedLine*>(token)) line->log->CommitCapture(line);
}

ZV_API int ZvLogFormatMessage(char* out, size_t room, const char* format, ...) {
    if (out == nullptr || room == 0 || format == nullptr) return -1;
    va_list args;
    va_start(args, format);
    const int n = NS_ZvSysLog::FormatV(out, room, format, args);
    va_end(args);
    return n;
}
