// The custom scheme "FutTradeRepoDeals" of the repo deal stream on VALMO_FUTTRADE_REPL.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateFutTradeRepoDealsScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_trade_repo_deals {

inline constexpr char kName[] = "FutTradeRepoDeals";
inline constexpr uint32_t kTableCount = 1;

struct multileg_deal {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 252;
};

}  // namespace ext::schemes::fut_trade_repo_deals
