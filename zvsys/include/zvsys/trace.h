// Trace switches: every place that logs (a call site) has a switch of its
// own, so that single lines can be turned on or off per process without
// rebuilding. Write a switched log call with the macros below:
//
//   ZV_TRACE(ZvLogErrorEx, "zvmq-cli", "Connection lost;code %d", code);
//   ZV_TRACE_OFF(ZvLogCustInfoEx, log, "zvmq-cli", "Frame %u read", id);
//
// ZV_TRACE sites are on by default, ZV_TRACE_OFF sites off. The first call
// registers the site with its log (the trcheckEx_ exports, which also write
// that first line when the switch is on); every later call tests the switch
// and calls the plain function only when it is on. A site that is off costs
// one test, and its arguments are not evaluated.
//
// A switch is identified by (category, format text, log section) and its
// state comes from the log's trace ini: the section "<log section>:trace:
// <category>" ("<log section>:trace" with no category) holds the format
// texts as keys with 0 (off), 1 (on when the severity key "info", "warning"
// or "error" of the same section allows it) or 2 (on). A site's state is
// read from the ini once, when it registers; while the program runs the
// states live in a shared-memory region of the process (see the trace
// storage), where another process may flip them and the sites obey at their
// next call.
//
// Fatal lines have no switch. Formats that can't be ini keys (with '=', a
// line break or a tab, starting with '[', blank, or "info", "warning",
// "error") are refused: their sites always log, after one "Bad format
// string" line. Sites reached before their log is opened, or while
// `traceini` is "NUL", are decided for the process's lifetime: on, or off
// for ZV_TRACE_OFF sites while traces are disabled.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/log.h"

// A switch: 0 off, anything else on. Sites read it without a lock.
typedef int32_t ZvTraceSwitch;

// The switch of a site that has not registered yet: holds 1, never given
// out by a registration.
ZV_API ZvTraceSwitch ZvTraceUnregistered;

// Registration exports, by plain function; the suffix _ registers the site
// as on by default, _0 as off. Each takes the arguments of its plain
// function, returns the site's switch (never null) and writes the line when
// the switch is on.
// The formats are the printing engine's (zvsys/print.h), not printf's: %t,
// %r, %R and the others are not known to the compiler's printf checks.
#define ZV_TRACE_DECLARE_PAIR(name, ...)                        \
    ZV_API ZvTraceSwitch* trcheckEx_##name##_(__VA_ARGS__, ...); \
    ZV_API ZvTraceSwitch* trcheckEx_##name##_0(__VA_ARGS__, ...)

ZV_TRACE_DECLARE_PAIR(ZvLog, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogInfo, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogInfoEx, const char* category, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogWarning, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogWarningEx, const char* category, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogError, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogErrorEx, const char* category, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogErrorWithCode, ZvErrCode code, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogErrorWithCodeEx, ZvErrCode code, const char* category,
                      const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogEx, uint32_t severity, const char* category, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogCust, ZvLogHandle log, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogCustInfo, ZvLogHandle log, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogCustInfoEx, ZvLogHandle log, const char* category, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogCustWarning, ZvLogHandle log, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogCustWarningEx, ZvLogHandle log, const char* category,
                      const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogCustError, ZvLogHandle log, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogCustErrorEx, ZvLogHandle log, const char* category, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogCustErrorWithCode, ZvLogHandle log, ZvErrCode code, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogCustErrorWithCodeEx, ZvLogHandle log, ZvErrCode code,
                      const char* category, const char* format);
ZV_TRACE_DECLARE_PAIR(ZvLogCustEx, ZvLogHandle log, uint32_t severity, const char* category,
                      const char* format);

// The argument-list forms only register: the caller logs with ZvLogCustExv.
ZV_API ZvTraceSwitch* trcheckEx_ZvLogCustExv_(ZvLogHandle log, uint32_t severity,
                                              const char* category, const char* format);
ZV_API ZvTraceSwitch* trcheckEx_ZvLogCustExv_0(ZvLogHandle log, uint32_t severity,
                                               const char* category, const char* format);

// The registration behind every form: `def` non-zero registers as on by
// default. Severity 3 (fatal) gives an always-on switch at once.
ZV_CPP_API ZvTraceSwitch* trcheckEx_ZvLogCustExvDef(ZvLogHandle log, uint32_t severity,
                                                    const char* category, const char* format,
                                                    uint32_t def);

// A key of the log's trace ini (the configuration ini when the log has none
// of its own), read with the default -1; -1 also for an unknown handle and
// while traces are disabled.
ZV_API int trread_int_ZvLogCust(ZvLogHandle log, const char* section, const char* key);
// Writes a key of the trace ini: COMMON:OBJECT_NOT_INITED for an unknown
// handle, 0 without writing while traces are disabled. Sites already
// registered keep their state; the value counts for later registrations
// and later runs.
ZV_API ZvErrCode trwrite_int_ZvLogCust(ZvLogHandle log, const char* section, const char* key,
                                       int32_t value);

// A switched call of `fn` (one of the plain functions above), on by default.
#define ZV_TRACE(fn, ...) ZV_TRACE_SITE_(trcheckEx_##fn##_, fn, __VA_ARGS__)
// The same, off by default.
#define ZV_TRACE_OFF(fn, ...) ZV_TRACE_SITE_(trcheckEx_##fn##_0, fn, __VA_ARGS__)
// A switched ZvLogCustExv(log, severity, category, format, args).
#define ZV_TRACE_V(log, severity, category, format, args) \
    ZV_TRACE_SITE_V_(trcheckEx_ZvLogCustExv_, log, severity, category, format, args)
#define ZV_TRACE_V_OFF(log, severity, category, format, args) \
    ZV_TRACE_SITE_V_(trcheckEx_ZvLogCustExv_0, log, severity, category, format, args)

// The site: its switch pointer starts at ZvTraceUnregistered (1), so the
// common path is one load and one test.
#define ZV_TRACE_SITE_(check, fn, ...)                                                          \
    do {                                                                                        \
        static ZvTraceSwitch* zv_trace_site_ = &ZvTraceUnregistered;                            \
        ZvTraceSwitch* const zv_trace_sw_ = __atomic_load_n(&zv_trace_site_, __ATOMIC_ACQUIRE); \
        if (__atomic_load_n(zv_trace_sw_, __ATOMIC_RELAXED) != 0) {                             \
            if (zv_trace_sw_ != &ZvTraceUnregistered)                                           \
                fn(__VA_ARGS__);                                                                \
            else                                                                                \
                __atomic_store_n(&zv_trace_site_, check(__VA_ARGS__), __ATOMIC_RELEASE);        \
        }                                                                                       \
    } while (0)

#define ZV_TRACE_SITE_V_(check, log, severity, category, format, args)                    \
    do {                                                                                  \
        static ZvTraceSwitch* zv_trace_site_ = &ZvTraceUnregistered;                      \
        ZvTraceSwitch* zv_trace_sw_ = __atomic_load_n(&zv_trace_site_, __ATOMIC_ACQUIRE); \
        if (__atomic_load_n(zv_trace_sw_, __ATOMIC_RELAXED) != 0) {                       \
            if (zv_trace_sw_ == &ZvTraceUnregistered) {                                   \
                zv_trace_sw_ = check((log), (severity), (category), (format));            \
                __atomic_store_n(&zv_trace_site_, zv_trace_sw_, __ATOMIC_RELEASE);        \
            }                                                                             \
            if (__atomic_load_n(zv_trace_sw_, __ATOMIC_RELAXED) != 0)                     \
                ZvLogCustExv((log), (severity), (category), (format), (args));            \
        }                                                                                 \
    } while (0)
