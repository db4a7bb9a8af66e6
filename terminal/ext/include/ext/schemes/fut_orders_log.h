// The custom scheme "FutOrdersLog" of the orders-log document's own orders once that stream has
// switched to VALMO_FUTTRADE_REPL. Per table: its index in the scheme, the size of its row buffer
// and each field's offset and type in it (the plain layout the record library gives the table),
// with kFields listing them in scheme order (ext/row.h).
#pragma once

#include <cstdint>

#include "ext/schemes/fut_order_book.h"
#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateFutOrdersLogScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_orders_log {

inline constexpr char kName[] = "FutOrdersLog";
inline constexpr uint32_t kTableCount = 1;

// The fields of orders of "FutOrderBook".
using orders_log = fut_order_book::orders;

}  // namespace ext::schemes::fut_orders_log
