// The contract window's order-count limit (OptionIsinLimitOrdersNumber, -1
// for none) as the options change it, and whether the trade document's
// aggregated order book must be subscribed again. The book's depth follows
// the limit's class: A (1 to 5), B (6 to 20), C (21 to 50), D (above 50,
// or no limit); 0, found only in a hand-edited file, has no class. Plain
// C++, no state.
#pragma once

#include <cstdint>

struct OrderLimitChange {
    int32_t value = -1;     // the new setting
    bool recreate = false;  // the setting changed: the contract windows are made again
    bool renew = false;     // the aggregated order book is subscribed again
};

// `old` the current setting; `limited` and `count` the page's items 19 and 20.
OrderLimitChange ChangeOrderLimit(int32_t old, bool limited, int32_t count);
