// The custom scheme "FutTradeRepoOrders" of the multi-leg own-orders stream on VALMO_FUTTRADE_REPL.
// Per table: its index in the scheme, the size of its row buffer and each
// field's offset and type in it (the plain layout the record library gives
// the table), with kFields listing them in scheme order (ext/row.h).
#pragma once

#include <cstdint>
#include <tuple>

#include "ext/row.h"
#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateFutTradeRepoOrdersScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_trade_repo_orders {

inline constexpr char kName[] = "FutTradeRepoOrders";
inline constexpr uint32_t kTableCount = 1;

struct multileg_orders_log : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 220;
    static constexpr int_field<int64_t> id_ord{"id_ord", 24};
    static constexpr text_field client_code{"client_code", 32, 7};
    static constexpr time_field moment{"moment", 40};
    static constexpr int_field<int32_t> status{"status", 52};
    static constexpr int_field<int8_t> action{"action", 56};
    static constexpr int_field<int32_t> isin_id{"isin_id", 60};
    static constexpr int_field<int8_t> dir{"dir", 64};
    static constexpr decimal_field price{"price", 65, 16, 5};
    static constexpr int_field<int32_t> amount{"amount", 76};
    static constexpr int_field<int32_t> amount_rest{"amount_rest", 80};
    static constexpr text_field comment{"comment", 84, 20};
    static constexpr int_field<int32_t> ext_id{"ext_id", 108};
    static constexpr text_field login_from{"login_from", 112, 20};
    static constexpr text_field broker_to{"broker_to", 133, 7};
    static constexpr text_field broker_to_vqn{"broker_to_vqn", 141, 7};
    static constexpr time_field date_exp{"date_exp", 150};
    static constexpr decimal_field rate_price{"rate_price", 160, 16, 5};
    static constexpr decimal_field swap_price{"swap_price", 171, 16, 5};
    static constexpr int_field<int32_t> duration{"duration", 184};
    static constexpr text_field broker_from_vqn{"broker_from_vqn", 188, 7};
    static constexpr int_field<int8_t> is_gate{"is_gate", 196};
    static constexpr int_field<int64_t> id_deal{"id_deal", 200};
    static constexpr decimal_field deal_price{"deal_price", 208, 16, 5};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields, std::tuple(id_ord, client_code, moment, status, action, isin_id, dir, price,
                                amount, amount_rest, comment, ext_id, login_from, broker_to,
                                broker_to_vqn, date_exp, rate_price, swap_price, duration,
                                broker_from_vqn, is_gate, id_deal, deal_price));
};

}  // namespace ext::schemes::fut_trade_repo_orders
