// The custom scheme "FutUserDeal" of the own-deal streams, from scratch and online, on
// VALMO_FUTTRADE_REPL. Per table: its index in the scheme, the size of its row buffer and each
// field's offset and type in it (the plain layout the record library gives the table), with kFields
// listing them in scheme order (ext/row.h).
#pragma once

#include <cstdint>
#include <tuple>

#include "ext/row.h"
#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateFutUserDealScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_user_deal {

inline constexpr char kName[] = "FutUserDeal";
inline constexpr uint32_t kTableCount = 1;

struct user_deal : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 248;
    static constexpr int_field<int64_t> id_deal{"id_deal", 24};
    static constexpr int_field<int32_t> isin_id{"isin_id", 32};
    static constexpr decimal_field price{"price", 36, 16, 5};
    static constexpr int_field<int32_t> amount{"amount", 48};
    static constexpr time_field moment{"moment", 52};
    static constexpr text_field code_sell{"code_sell", 62, 7};
    static constexpr text_field code_buy{"code_buy", 70, 7};
    static constexpr int_field<int32_t> ext_id_sell{"ext_id_sell", 80};
    static constexpr text_field comment_sell{"comment_sell", 84, 20};
    static constexpr int_field<int32_t> status_sell{"status_sell", 108};
    static constexpr int_field<int32_t> ext_id_buy{"ext_id_buy", 112};
    static constexpr text_field comment_buy{"comment_buy", 116, 20};
    static constexpr int_field<int32_t> status_buy{"status_buy", 140};
    static constexpr int_field<int32_t> pos{"pos", 144};
    static constexpr int_field<int8_t> nosystem{"nosystem", 148};
    static constexpr int_field<int64_t> id_repo{"id_repo", 152};
    static constexpr text_field login_sell{"login_sell", 160, 20};
    static constexpr text_field login_buy{"login_buy", 181, 20};
    static constexpr decimal_field fee_sell{"fee_sell", 202, 26, 2};
    static constexpr decimal_field fee_buy{"fee_buy", 217, 26, 2};
    static constexpr text_field code_vqn_buy{"code_vqn_buy", 232, 7};
    static constexpr text_field code_vqn_sell{"code_vqn_sell", 240, 7};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields,
        std::tuple(id_deal, isin_id, price, amount, moment, code_sell, code_buy, ext_id_sell,
                   comment_sell, status_sell, ext_id_buy, comment_buy, status_buy, pos, nosystem,
                   id_repo, login_sell, login_buy, fee_sell, fee_buy, code_vqn_buy, code_vqn_sell));
};

}  // namespace ext::schemes::fut_user_deal
