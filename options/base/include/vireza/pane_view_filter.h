// The option board's filter: which options the board shows, in its order.
// An empty filter means no filter (every listed option is a candidate).
// Shared by the board's row model and its filter dialog.
#pragma once

#include <cstdint>
#include <vector>

// One entry of the board's filter.
struct PaneViewFilterEntry {
    int32_t isin_id = 0;
    uint8_t selected = 0;
    friend bool operator==(const PaneViewFilterEntry&, const PaneViewFilterEntry&) = default;
};
using PaneViewFilter = std::vector<PaneViewFilterEntry>;
