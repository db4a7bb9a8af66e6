// The custom scheme "Heartbeat" of the heartbeat store on VALMO_DEALS_REPL.
// Per table: its index in the scheme, the size of its row buffer and each
// field's offset and type in it (the plain layout the record library gives
// the table), with kFields listing them in scheme order (ext/row.h).
#pragma once

#include <cstdint>
#include <tuple>

#include "ext/row.h"
#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateHeartbeatScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::heartbeat {

inline constexpr char kName[] = "Heartbeat";
inline constexpr uint32_t kTableCount = 1;

struct heartbeat : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 36;
    static constexpr time_field server_time{"server_time", 24};
    static constexpr auto kFields = std::tuple_cat(kReplFields, std::tuple(server_time));
};

}  // namespace ext::schemes::heartbeat
