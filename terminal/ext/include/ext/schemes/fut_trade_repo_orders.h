// The custom scheme "FutTradeRepoOrders" of the multi-leg own-orders stream on VALMO_FUTTRADE_REPL.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateFutTradeRepoOrdersScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_trade_repo_orders {

inline constexpr char kName[] = "FutTradeRepoOrders";
inline constexpr uint32_t kTableCount = 1;

struct multileg_orders_log {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 220;
};

}  // namespace ext::schemes::fut_trade_repo_orders
