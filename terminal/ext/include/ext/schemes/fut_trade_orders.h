// The custom scheme "FutTradeOrders" of the orders-log stream and its from-the-start twin on
// VALMO_FUTTRADE_REPL. Per table: its index in the scheme and the size of its row buffer, the plain
// layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateFutTradeOrdersScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_trade_orders {

inline constexpr char kName[] = "FutTradeOrders";
inline constexpr uint32_t kTableCount = 1;

struct orders_log {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 180;
};

}  // namespace ext::schemes::fut_trade_orders
