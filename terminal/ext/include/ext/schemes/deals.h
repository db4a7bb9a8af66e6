// The custom scheme "Deals" of the all-market deal streams, from scratch and online, on
// VALMO_DEALS_REPL. Per table: its index in the scheme and the size of its row buffer, the plain
// layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateDealsScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::deals {

inline constexpr char kName[] = "Deals";
inline constexpr uint32_t kTableCount = 1;

struct deal {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 92;
};

}  // namespace ext::schemes::deals
