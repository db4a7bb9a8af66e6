// The custom scheme "FutCommon" of the traded-contracts stream on VALMO_FUTCOMMON_REPL.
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
ZvErrCode CreateFutCommonScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_common {

inline constexpr char kName[] = "FutCommon";
inline constexpr uint32_t kTableCount = 1;

struct common : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 232;
    static constexpr int_field<int32_t> isin_id{"isin_id", 24};
    static constexpr decimal_field best_sell{"best_sell", 28, 16, 5};
    static constexpr decimal_field best_buy{"best_buy", 39, 16, 5};
    static constexpr decimal_field price{"price", 50, 16, 5};
    static constexpr decimal_field trend{"trend", 61, 16, 5};
    static constexpr int_field<int32_t> amount{"amount", 72};
    static constexpr time_field deal_time{"deal_time", 76};
    static constexpr decimal_field min_price{"min_price", 86, 16, 5};
    static constexpr decimal_field max_price{"max_price", 97, 16, 5};
    static constexpr decimal_field avr_price{"avr_price", 108, 16, 5};
    static constexpr decimal_field old_kotir{"old_kotir", 119, 16, 5};
    static constexpr int_field<int32_t> deal_count{"deal_count", 132};
    static constexpr int_field<int32_t> contr_count{"contr_count", 136};
    static constexpr decimal_field capital{"capital", 140, 26, 2};
    static constexpr int_field<int32_t> pos{"pos", 156};
    static constexpr time_field mod_time{"mod_time", 160};
    static constexpr decimal_field cur_kotir{"cur_kotir", 170, 16, 5};
    static constexpr decimal_field cur_kotir_real{"cur_kotir_real", 181, 16, 5};
    static constexpr int_field<int32_t> orders_sell_qty{"orders_sell_qty", 192};
    static constexpr int_field<int32_t> orders_sell_amount{"orders_sell_amount", 196};
    static constexpr int_field<int32_t> orders_buy_qty{"orders_buy_qty", 200};
    static constexpr int_field<int32_t> orders_buy_amount{"orders_buy_amount", 204};
    static constexpr decimal_field open_price{"open_price", 208, 16, 5};
    static constexpr decimal_field close_price{"close_price", 219, 16, 5};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields,
        std::tuple(isin_id, best_sell, best_buy, price, trend, amount, deal_time, min_price,
                   max_price, avr_price, old_kotir, deal_count, contr_count, capital, pos, mod_time,
                   cur_kotir, cur_kotir_real, orders_sell_qty, orders_sell_amount, orders_buy_qty,
                   orders_buy_amount, open_price, close_price));
};

}  // namespace ext::schemes::fut_common
