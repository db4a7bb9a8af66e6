// The custom scheme "FutOrdersLog" of the orders-log document's own orders once that stream has
// switched to VALMO_FUTTRADE_REPL. Per table: its index in the scheme and the size of its row
// buffer, the plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateFutOrdersLogScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_orders_log {

inline constexpr char kName[] = "FutOrdersLog";
inline constexpr uint32_t kTableCount = 1;

struct orders_log {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 156;
};

}  // namespace ext::schemes::fut_orders_log
