// The custom scheme "FutTradeRepoDeals" of the repo deal stream on VALMO_FUTTRADE_REPL.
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
ZvErrCode CreateFutTradeRepoDealsScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_trade_repo_deals {

inline constexpr char kName[] = "FutTradeRepoDeals";
inline constexpr uint32_t kTableCount = 1;

struct multileg_deal : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 252;
    static constexpr int_field<int64_t> id_deal{"id_deal", 24};
    static constexpr int_field<int32_t> isin_id{"isin_id", 32};
    static constexpr int_field<int32_t> isin_id_rd{"isin_id_rd", 36};
    static constexpr int_field<int32_t> isin_id_rb{"isin_id_rb", 40};
    static constexpr int_field<int32_t> isin_id_repo{"isin_id_repo", 44};
    static constexpr decimal_field price{"price", 48, 16, 5};
    static constexpr int_field<int32_t> amount{"amount", 60};
    static constexpr time_field moment{"moment", 64};
    static constexpr text_field code_sell{"code_sell", 74, 7};
    static constexpr text_field code_buy{"code_buy", 82, 7};
    static constexpr text_field comment_sell{"comment_sell", 90, 20};
    static constexpr int_field<int32_t> status_sell{"status_sell", 112};
    static constexpr text_field comment_buy{"comment_buy", 116, 20};
    static constexpr int_field<int32_t> status_buy{"status_buy", 140};
    static constexpr int_field<int8_t> nosystem{"nosystem", 144};
    static constexpr int_field<int64_t> id_deal_rd{"id_deal_rd", 148};
    static constexpr int_field<int64_t> id_deal_rb{"id_deal_rb", 156};
    static constexpr decimal_field rate_price{"rate_price", 164, 16, 5};
    static constexpr decimal_field swap_price{"swap_price", 175, 16, 5};
    static constexpr int_field<int32_t> duration{"duration", 188};
    static constexpr text_field login_sell{"login_sell", 192, 20};
    static constexpr text_field login_buy{"login_buy", 213, 20};
    static constexpr text_field code_vqn_buy{"code_vqn_buy", 234, 7};
    static constexpr text_field code_vqn_sell{"code_vqn_sell", 242, 7};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields,
        std::tuple(id_deal, isin_id, isin_id_rd, isin_id_rb, isin_id_repo, price, amount, moment,
                   code_sell, code_buy, comment_sell, status_sell, comment_buy, status_buy,
                   nosystem, id_deal_rd, id_deal_rb, rate_price, swap_price, duration, login_sell,
                   login_buy, code_vqn_buy, code_vqn_sell));
};

}  // namespace ext::schemes::fut_trade_repo_deals
