// The custom scheme "Heartbeat" of the heartbeat store on VALMO_DEALS_REPL.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateHeartbeatScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::heartbeat {

inline constexpr char kName[] = "Heartbeat";
inline constexpr uint32_t kTableCount = 1;

struct heartbeat {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 36;
};

}  // namespace ext::schemes::heartbeat
