// Log lines of the message-queue client, under the category "zvmq-cli".
// Each call site says whether its trace switch is on by default. Until the
// trace switches exist, a line whose switch is off by default is not written
// (nothing could turn it on); the sites keep that default for the switches.
#pragma once

#include "util/internal_log.h"
#include "zvsys/errors.h"

namespace NS_ZvMQ {

inline constexpr const char kLogCategory[] = "zvmq-cli";

enum TraceDefault : bool { kTraceOff = false, kTraceOn = true };

// A line that carries an error code: the text, then the code's name.
void LogCode(int severity, ZvErrCode code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace NS_ZvMQ

#define ZVMQ_LOG(severity, trace, ...)                                                \
    do {                                                                              \
        if (trace) NS_ZvSys::LogLine((severity), NS_ZvMQ::kLogCategory, __VA_ARGS__); \
    } while (0)

#define ZVMQ_LOG_CODE(severity, trace, code, ...)                     \
    do {                                                              \
        if (trace) NS_ZvMQ::LogCode((severity), (code), __VA_ARGS__); \
    } while (0)
