// The trcheckEx_ exports (one pair per plain log function: `_` on by
// default, `_0` off) and the trace ini's read and write. Each registers its
// call site and, when the switch is on, writes the line as its plain
// function would. No exception leaves them.
#include <cstdarg>

#include "log/log_calls.h"
#include "log/log_impl.h"
#include "log/log_registry.h"
#include "trace/trace_switch.h"
#include "zvsys/trace.h"

namespace {

using NS_ZvSysLog::CheckSite;

// What one export passes to CheckAndWrite. The ZV_TRACE_PAIR table fills it by position, so
// reordering the fields means reordering the rows. The category is borrowed from the caller for
// the length of the call, and code is read when with_code is set.
struct Line {
    ZvLogHandle log;
    uint32_t severity;
    const char* category;
    bool with_code;
    ZvErrCode code;
};

// Registers the site first, since the switch that decides about writing comes from that
// registration. The switch is returned whether or not a line was written. With noexcept, an
// exception from the calls below would end the process instead of unwinding into the exports'
// callers.
ZvTraceSwitch* CheckAndWrite(const Line& line, const char* format, bool default_on,
                             va_list args) noexcept {
    ZvTraceSwitch* sw = CheckSite(line.log, line.severity, line.category, format, default_on);
    // The value in the switch decides, not default_on, which goes no further than CheckSite.
    // Anything but 0 counts as on, so a preloaded 2 writes too. Relaxed order is enough, because
    // no other data is read on the strength of this value.
    if (__atomic_load_n(sw, __ATOMIC_RELAXED) != 0) {
        if (line.with_code)
            NS_ZvSysLog::LogCodeLineV(line.log, line.code, line.severity, line.category, format,
                                      args);
        else
            NS_ZvSysLog::LogLineV(line.log, line.severity, line.category, format, args);
    }
    return sw;
}

}  // namespace

// One pair of exports: `params` ends with the format; `line` builds the Line.
#define ZV_TRACE_EXPORT(name, params, line, default_on, suffix)            \
    ZV_API ZvTraceSwitch* trcheckEx_##name##suffix params {                \
        va_list args;                                                      \
        va_start(args, format);                                            \
        ZvTraceSwitch* sw = CheckAndWrite(line, format, default_on, args); \
        va_end(args);                                                      \
        return sw;                                                         \
    }
// The fields of Line come last, as variable arguments, because their commas would otherwise split
// them into separate macro parameters; the parentheses around Line{...} keep them together in the
// inner macro. They are expanded inside the export's body, so a row can name the export's own
// parameters, such as category or code. The row ZvLogWarningEx yields trcheckEx_ZvLogWarningEx_
// and trcheckEx_ZvLogWarningEx_0.
#define ZV_TRACE_PAIR(name, params, ...)                        \
    ZV_TRACE_EXPORT(name, params, (Line{__VA_ARGS__}), true, _) \
    ZV_TRACE_EXPORT(name, params, (Line{__VA_ARGS__}), false, _0)

// Used in the rows whose function takes no log handle. In the table, severity is 0 for plain and
// info lines, 1 for warnings and 2 for errors, unless the caller passes it; functions without a
// category parameter use the empty one.
#define ZV_PROCESS ZV_LOG_PROCESS

// clang-format off
ZV_TRACE_PAIR(ZvLog, (const char* format, ...), ZV_PROCESS, 0, "", false, 0)
ZV_TRACE_PAIR(ZvLogInfo, (const char* format, ...), ZV_PROCESS, 0, "", false, 0)
ZV_TRACE_PAIR(ZvLogInfoEx, (const char* category, const char* format, ...),
              ZV_PROCESS, 0, category, false, 0)
ZV_TRACE_PAIR(ZvLogWarning, (const char* format, ...), ZV_PROCESS, 1, "", false, 0)
ZV_TRACE_PAIR(ZvLogWarningEx, (const char* category, const char* format, ...),
              ZV_PROCESS, 1, category, false, 0)
ZV_TRACE_PAIR(ZvLogError, (const char* format, ...), ZV_PROCESS, 2, "", false, 0)
ZV_TRACE_PAIR(ZvLogErrorEx, (const char* category, const char* format, ...),
              ZV_PROCESS, 2, category, false, 0)
ZV_TRACE_PAIR(ZvLogErrorWithCode, (ZvErrCode code, const char* format, ...),
              ZV_PROCESS, 2, "", true, code)
ZV_TRACE_PAIR(ZvLogErrorWithCodeEx, (ZvErrCode code, const char* category, const char* format, ...),
              ZV_PROCESS, 2, category, true, code)
ZV_TRACE_PAIR(ZvLogEx, (uint32_t severity, const char* category, const char* format, ...),
              ZV_PROCESS, severity, category, false, 0)
ZV_TRACE_PAIR(ZvLogCust, (ZvLogHandle log, const char* format, ...), log, 0, "", false, 0)
ZV_TRACE_PAIR(ZvLogCustInfo, (ZvLogHandle log, const char* format, ...), log, 0, "", false, 0)
ZV_TRACE_PAIR(ZvLogCustInfoEx, (ZvLogHandle log, const char* category, const char* format, ...),
              log, 0, category, false, 0)
ZV_TRACE_PAIR(ZvLogCustWarning, (ZvLogHandle log, const char* format, ...), log, 1, "", false, 0)
ZV_TRACE_PAIR(ZvLogCustWarningEx,
              (ZvLogHandle log, const char* category, const char* format, ...),
              log, 1, category, false, 0)
ZV_TRACE_PAIR(ZvLogCustError, (ZvLogHandle log, const char* format, ...), log, 2, "", false, 0)
ZV_TRACE_PAIR(ZvLogCustErrorEx, (ZvLogHandle log, const char* category, const char* format, ...),
              log, 2, category, false, 0)
ZV_TRACE_PAIR(ZvLogCustErrorWithCode, (ZvLogHandle log, ZvErrCode code, const char* format, ...),
              log, 2, "", true, code)
ZV_TRACE_PAIR(ZvLogCustErrorWithCodeEx,
              (ZvLogHandle log, ZvErrCode code, const char* category, const char* format, ...),
              log, 2, category, true, code)
ZV_TRACE_PAIR(ZvLogCustEx,
              (ZvLogHandle log, uint32_t severity, const char* category, const char* format, ...),
              log, severity, category, false, 0)
// clang-format on

ZV_API ZvTraceSwitch* trcheckEx_ZvLogCustExv_(ZvLogHandle log, uint32_t severity,
                                              const char* category, const char* format) {
    // Registers the site without writing a line: the format comes without its arguments here.
    return CheckSite(log, severity, category, format, true);
}

ZV_API ZvTraceSwitch* trcheckEx_ZvLogCustExv_0(ZvLogHandle log, uint32_t severity,
                                               const char* category, const char* format) {
    return CheckSite(log, severity, category, format, false);
}

ZV_CPP_API ZvTraceSwitch* trcheckEx_ZvLogCustExvDef(ZvLogHandle log, uint32_t severity,
                                                    const char* category, const char* format,
                                                    uint32_t def) {
    // Any non-zero def registers the site as on by default.
    return CheckSite(log, severity, category, format, def != 0);
}

// Returns -1 for an unknown log, for disabled traces, for an exception and, as the default handed
// to the ini, for a missing key. A caller cannot tell these apart, nor from a stored -1.
ZV_API int trread_int_ZvLogCust(ZvLogHandle handle, const char* section, const char* key) {
    try {
        CZvRcPtr<NS_ZvSysLog::ZvLogImpl> log = NS_ZvSysLog::ResolveLog(handle);
        if (!log) return -1;
        // Declared after the counted pointer, so it is destroyed first: the lock is released while
        // the reference still keeps the log alive. The ini is read before either goes.
        CZvLockGuard guard(log->LogLock());
        if (log->TracesDisabled()) return -1;
        return ZvIniCustGetInt(log->TraceIni(), section, key, -1);
    } catch (...) {
        return -1;
    }
}

ZV_API ZvErrCode trwrite_int_ZvLogCust(ZvLogHandle handle, const char* section, const char* key,
                                       int32_t value) {
    try {
        CZvRcPtr<NS_ZvSysLog::ZvLogImpl> log = NS_ZvSysLog::ResolveLog(handle);
        // Unlike the read, the write tells its caller why it failed, here that the handle leads to
        // no log.
        if (!log) return zverr::COMMON_OBJECT_NOT_INITED;
        CZvLockGuard guard(log->LogLock());
        // With traces disabled the value is dropped and the call still reports success.
        if (log->TracesDisabled()) return zverr::COMMON_OK;
        return ZvIniCustWriteInt(log->TraceIni(), section, key, value);
    } catch (const std::bad_alloc&) {
        // Must stand before the catch-all, which would otherwise report a lack of memory as an
        // internal error.
        return zverr::COMMON_NO_MEMORY;
    } catch (...) {
        return zverr::COMMON_INTERNAL_ERROR;
    }
}
