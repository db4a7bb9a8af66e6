// The custom scheme "FutOrderBook" of the own orders of the orders-log document while it reads the
// order-book snapshot VALMO_FUTORDERBOOK_REPL. Per table: its index in the scheme, the size of its
// row buffer and each field's offset and type in it (the plain layout the record library gives the
// table), with kFields listing them in scheme order (ext/row.h).
#pragma once

#include <cstdint>
#include <tuple>

#include "ext/row.h"
#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateFutOrderBookScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_order_book {

inline constexpr char kName[] = "FutOrderBook";
inline constexpr uint32_t kTableCount = 2;

struct orders : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 156;
    static constexpr int_field<int64_t> id_ord{"id_ord", 24};
    static constexpr text_field client_code{"client_code", 32, 7};
    static constexpr int_field<int32_t> status{"status", 40};
    static constexpr int_field<int8_t> action{"action", 44};
    static constexpr int_field<int32_t> isin_id{"isin_id", 48};
    static constexpr int_field<int8_t> dir{"dir", 52};
    static constexpr decimal_field price{"price", 53, 16, 5};
    static constexpr int_field<int32_t> amount{"amount", 64};
    static constexpr int_field<int32_t> amount_rest{"amount_rest", 68};
    static constexpr text_field comment{"comment", 72, 20};
    static constexpr int_field<int32_t> ext_id{"ext_id", 96};
    static constexpr text_field login_from{"login_from", 100, 20};
    static constexpr text_field broker_to{"broker_to", 121, 7};
    static constexpr text_field broker_to_vqn{"broker_to_vqn", 129, 7};
    static constexpr time_field date_exp{"date_exp", 138};
    static constexpr text_field broker_from_vqn{"broker_from_vqn", 148, 7};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields, std::tuple(id_ord, client_code, status, action, isin_id, dir, price, amount,
                                amount_rest, comment, ext_id, login_from, broker_to, broker_to_vqn,
                                date_exp, broker_from_vqn));
};

struct info : repl_fields {
    static constexpr uint32_t kIndex = 1;
    static constexpr uint32_t kRowSize = 52;
    static constexpr int_field<int64_t> infoID{"infoID", 24};
    static constexpr int_field<int64_t> logRev{"logRev", 32};
    static constexpr time_field moment{"moment", 40};
    static constexpr auto kFields = std::tuple_cat(kReplFields, std::tuple(infoID, logRev, moment));
};

}  // namespace ext::schemes::fut_order_book
