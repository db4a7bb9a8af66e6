// The options terminal's scheme "OptTradeOrders" (its default name): the tables of
// "FutTradeOrders" under a name of the caller's choice.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "ext/schemes/fut_trade_orders.h"
#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme under `name` (null: "OptTradeOrders"); the library's code. The
// new handle is the caller's.
ZvErrCode CreateOptTradeOrdersScheme(const char* name, NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::opt_trade_orders {

inline constexpr char kDefaultName[] = "OptTradeOrders";
inline constexpr uint32_t kTableCount = 1;

using fut_trade_orders::orders_log;

}  // namespace ext::schemes::opt_trade_orders
