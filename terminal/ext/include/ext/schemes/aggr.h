// The custom scheme "Aggr" of the aggregated order-book streams VALMO_FUTAGGR5_REPL,
// VALMO_FUTAGGR20_REPL, VALMO_FUTAGGR50_REPL and VALMO_AGGR_REPL.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateAggrScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::aggr {

inline constexpr char kName[] = "Aggr";
inline constexpr uint32_t kTableCount = 1;

struct orders_aggr {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 52;
};

}  // namespace ext::schemes::aggr
