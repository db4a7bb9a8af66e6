/*
 * Holds the two atomic session IDs that transactions load when sending.
 */
#include "ext/session_ids.h"

std::atomic<int32_t> g_nFutSessId{0};
std::atomic<int32_t> g_nOptSessId{0};
