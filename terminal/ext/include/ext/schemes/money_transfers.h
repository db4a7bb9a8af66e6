// The custom scheme "MoneyTransfers" of the money deposit and withdrawal dialog's own stream on
// VALMO_FUTINFO_REPL. Per table: its index in the scheme and the size of its row buffer, the plain
// layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateMoneyTransfersScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::money_transfers {

inline constexpr char kName[] = "MoneyTransfers";
inline constexpr uint32_t kTableCount = 1;

struct money_transfers {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 556;
};

}  // namespace ext::schemes::money_transfers
