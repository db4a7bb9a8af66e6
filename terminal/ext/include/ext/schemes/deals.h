// The custom scheme "Deals" of the all-market deal streams, from scratch and online, on
// VALMO_DEALS_REPL. Per table: its index in the scheme, the size of its row buffer and each field's
// offset and type in it (the plain layout the record library gives the table), with kFields listing
// them in scheme order (ext/row.h).
#pragma once

#include <cstdint>
#include <tuple>

#include "ext/row.h"
#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateDealsScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::deals {

inline constexpr char kName[] = "Deals";
inline constexpr uint32_t kTableCount = 1;

struct deal : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 92;
    static constexpr int_field<int32_t> isin_id{"isin_id", 24};
    static constexpr int_field<int64_t> id_deal{"id_deal", 28};
    static constexpr int_field<int32_t> sess_id{"sess_id", 36};
    static constexpr time_field moment{"moment", 40};
    static constexpr decimal_field price{"price", 50, 16, 5};
    static constexpr int_field<int32_t> amount{"amount", 64};
    static constexpr int_field<int64_t> id_ord_buy{"id_ord_buy", 68};
    static constexpr int_field<int64_t> id_ord_sell{"id_ord_sell", 76};
    static constexpr int_field<int8_t> nosystem{"nosystem", 84};
    static constexpr int_field<int32_t> pos{"pos", 88};
    static constexpr auto kFields =
        std::tuple_cat(kReplFields, std::tuple(isin_id, id_deal, sess_id, moment, price, amount,
                                               id_ord_buy, id_ord_sell, nosystem, pos));
};

}  // namespace ext::schemes::deals
