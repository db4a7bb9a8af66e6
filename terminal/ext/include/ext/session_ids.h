// The trading sessions the user works in: the futures and the options
// session ids of the chosen day (0 until the start-up has chosen it). The
// start-up sets them on the GUI thread; the transactions read them when they
// compose a body, and other threads may read them at any time.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> g_nFutSessId;
extern std::atomic<int32_t> g_nOptSessId;
