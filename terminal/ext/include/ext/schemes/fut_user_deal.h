// The custom scheme "FutUserDeal" of the own-deal streams, from scratch and online, on
// VALMO_FUTTRADE_REPL. Per table: its index in the scheme and the size of its row buffer, the plain
// layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateFutUserDealScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_user_deal {

inline constexpr char kName[] = "FutUserDeal";
inline constexpr uint32_t kTableCount = 1;

struct user_deal {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 248;
};

}  // namespace ext::schemes::fut_user_deal
