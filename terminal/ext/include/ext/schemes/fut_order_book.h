// The custom scheme "FutOrderBook" of the own orders of the orders-log document while it reads the
// order-book snapshot VALMO_FUTORDERBOOK_REPL. Per table: its index in the scheme and the size of
// its row buffer, the plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateFutOrderBookScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_order_book {

inline constexpr char kName[] = "FutOrderBook";
inline constexpr uint32_t kTableCount = 2;

struct orders {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 156;
};

struct info {
    static constexpr uint32_t kIndex = 1;
    static constexpr uint32_t kRowSize = 52;
};

}  // namespace ext::schemes::fut_order_book
