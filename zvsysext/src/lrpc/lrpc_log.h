// Log lines of the shared-memory calls, each site with its own switch.
#pragma once

#include "zvsys/trace.h"

namespace NS_ZvLRPC {
constexpr const char* kLogCategory = "zvlrpc";
}

#define ZV_LRPC_ERROR(code, ...) \
    ZV_TRACE(ZvLogErrorWithCodeEx, (code), NS_ZvLRPC::kLogCategory, __VA_ARGS__)
#define ZV_LRPC_WARNING(...) ZV_TRACE(ZvLogWarningEx, NS_ZvLRPC::kLogCategory, __VA_ARGS__)
#define ZV_LRPC_INFO(...) ZV_TRACE(ZvLogInfoEx, NS_ZvLRPC::kLogCategory, __VA_ARGS__)
#define ZV_LRPC_TRACE(...) ZV_TRACE_OFF(ZvLogInfoEx, NS_ZvLRPC::kLogCategory, __VA_ARGS__)
