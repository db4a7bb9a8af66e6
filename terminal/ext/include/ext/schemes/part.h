// The custom scheme "PART" of the money stream on VALMO_PART_REPL.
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
ZvErrCode CreatePartScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::part {

inline constexpr char kName[] = "PART";
inline constexpr uint32_t kTableCount = 1;

struct part : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 324;
    static constexpr text_field client_code{"client_code", 24, 7};
    static constexpr decimal_field coeff_go{"coeff_go", 32, 16, 5};
    static constexpr decimal_field coeff_liquidity{"coeff_liquidity", 43, 16, 5};
    static constexpr decimal_field money_old{"money_old", 54, 26, 2};
    static constexpr decimal_field money_amount{"money_amount", 69, 26, 2};
    static constexpr decimal_field money_free{"money_free", 84, 26, 2};
    static constexpr decimal_field money_blocked{"money_blocked", 99, 26, 2};
    static constexpr decimal_field pledge_old{"pledge_old", 114, 26, 2};
    static constexpr decimal_field pledge_amount{"pledge_amount", 129, 26, 2};
    static constexpr decimal_field pledge_free{"pledge_free", 144, 26, 2};
    static constexpr decimal_field pledge_blocked{"pledge_blocked", 159, 26, 2};
    static constexpr decimal_field vm_reserve{"vm_reserve", 174, 26, 2};
    static constexpr decimal_field vm_intercl{"vm_intercl", 189, 26, 2};
    static constexpr decimal_field fee{"fee", 204, 26, 2};
    static constexpr decimal_field fee_reserve{"fee_reserve", 219, 26, 2};
    static constexpr decimal_field limit_spot_buy{"limit_spot_buy", 234, 26, 2};
    static constexpr decimal_field limit_spot_buy_used{"limit_spot_buy_used", 249, 26, 2};
    static constexpr int_field<int8_t> is_auto_update_limit{"is_auto_update_limit", 264};
    static constexpr int_field<int8_t> is_auto_update_spot_limit{"is_auto_update_spot_limit", 265};
    static constexpr int_field<int8_t> no_fut_discount{"no_fut_discount", 266};
    static constexpr int_field<int8_t> limits_set{"limits_set", 267};
    static constexpr decimal_field premium{"premium", 268, 26, 2};
    static constexpr decimal_field balance_money{"balance_money", 283, 26, 2};
    static constexpr decimal_field money_pledge_amount{"money_pledge_amount", 298, 26, 2};
    static constexpr int_field<int32_t> num_clr_2delivery{"num_clr_2delivery", 316};
    static constexpr int_field<int8_t> calc_exp_extra_risk{"calc_exp_extra_risk", 320};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields,
        std::tuple(client_code, coeff_go, coeff_liquidity, money_old, money_amount, money_free,
                   money_blocked, pledge_old, pledge_amount, pledge_free, pledge_blocked,
                   vm_reserve, vm_intercl, fee, fee_reserve, limit_spot_buy, limit_spot_buy_used,
                   is_auto_update_limit, is_auto_update_spot_limit, no_fut_discount, limits_set,
                   premium, balance_money, money_pledge_amount, num_clr_2delivery,
                   calc_exp_extra_risk));
};

}  // namespace ext::schemes::part
