// The library's log lines: category "zvrepl-cli", each site with its own
// trace switch; every line about a stream ends with the stream's tag.
#pragma once

#include "zvsys/log.h"
#include "zvsys/trace.h"

#define REPL_INFO(...) ZV_TRACE(ZvLogInfoEx, "zvrepl-cli", __VA_ARGS__)
// A line of every message of a stream: off unless the ini turns it on.
#define REPL_INFO_OFF(...) ZV_TRACE_OFF(ZvLogInfoEx, "zvrepl-cli", __VA_ARGS__)
#define REPL_WARN(...) ZV_TRACE(ZvLogWarningEx, "zvrepl-cli", __VA_ARGS__)
#define REPL_ERROR(...) ZV_TRACE(ZvLogErrorEx, "zvrepl-cli", __VA_ARGS__)
#define REPL_ERROR_CODE(code, ...) ZV_TRACE(ZvLogErrorWithCodeEx, code, "zvrepl-cli", __VA_ARGS__)
