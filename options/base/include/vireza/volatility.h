// The scheme "Volatility" of the replication stream VALMO_VOLAT_REPL: one
// table volat, per option and session the exchange's volatility,
// theoretical price and theoretical price limit. Laid out as the other
// custom schemes (ext/schemes/), with its fields' offsets in the row buffer.
#pragma once

#include <cstdint>
#include <tuple>

#include "ext/row.h"
#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme "Volatility"; the library's code. The new handle is the
// caller's.
ZvErrCode CreateVolatilityScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace vireza::schemes::volatility {

inline constexpr char kName[] = "Volatility";
inline constexpr uint32_t kTableCount = 1;

struct volat : ext::repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 68;
    static constexpr ext::int_field<int32_t> isin_id{"isin_id", 24};
    static constexpr ext::int_field<int32_t> sess_id{"sess_id", 28};
    static constexpr ext::decimal_field volat_{"volat", 32, 16, 5};
    static constexpr ext::decimal_field theor_price{"theor_price", 43, 16, 5};
    static constexpr ext::decimal_field theor_price_limit{"theor_price_limit", 54, 16, 5};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields, std::tuple(isin_id, sess_id, volat_, theor_price, theor_price_limit));
};

}  // namespace vireza::schemes::volatility
