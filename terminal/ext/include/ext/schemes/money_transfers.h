// The custom scheme "MoneyTransfers" of the money deposit and withdrawal dialog's own stream on
// VALMO_FUTINFO_REPL. Per table: its index in the scheme, the size of its row buffer and each
// field's offset and type in it (the plain layout the record library gives the table), with kFields
// listing them in scheme order (ext/row.h).
#pragma once

#include <cstdint>
#include <tuple>

#include "ext/row.h"
#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateMoneyTransfersScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::money_transfers {

inline constexpr char kName[] = "MoneyTransfers";
inline constexpr uint32_t kTableCount = 1;

struct money_transfers : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 556;
    static constexpr int_field<int32_t> id{"id", 24};
    static constexpr text_field client_code{"client_code", 28, 7};
    static constexpr decimal_field amount{"amount", 36, 16, 2};
    static constexpr time_field moment{"moment", 46};
    static constexpr int_field<int32_t> state{"state", 56};
    static constexpr time_field moment_accepted{"moment_accepted", 60};
    static constexpr text_field rcv_name{"rcv_name", 70, 200};
    static constexpr text_field tn_account{"tn_account", 271, 20};
    static constexpr text_field bank{"bank", 292, 200};
    static constexpr text_field corr_account{"corr_account", 493, 20};
    static constexpr text_field bic{"bic", 514, 20};
    static constexpr text_field vatin{"vatin", 535, 12};
    static constexpr int_field<int32_t> sess_id{"sess_id", 548};
    static constexpr int_field<int8_t> type{"type", 552};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields, std::tuple(id, client_code, amount, moment, state, moment_accepted, rcv_name,
                                tn_account, bank, corr_account, bic, vatin, sess_id, type));
};

}  // namespace ext::schemes::money_transfers
