// The custom scheme "POS" of the position stream on VALMO_POS_REPL.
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
ZvErrCode CreatePosScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::pos {

inline constexpr char kName[] = "POS";
inline constexpr uint32_t kTableCount = 1;

struct position : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 72;
    static constexpr int_field<int32_t> isin_id{"isin_id", 24};
    static constexpr int_field<int8_t> opt_type{"opt_type", 28};
    static constexpr text_field client_code{"client_code", 29, 7};
    static constexpr int_field<int32_t> open_qty{"open_qty", 40};
    static constexpr int_field<int32_t> buys_qty{"buys_qty", 44};
    static constexpr int_field<int32_t> sells_qty{"sells_qty", 48};
    static constexpr int_field<int32_t> pos{"pos", 52};
    static constexpr decimal_field net_volume_rur{"net_volume_rur", 56, 26, 2};
    static constexpr auto kFields =
        std::tuple_cat(kReplFields, std::tuple(isin_id, opt_type, client_code, open_qty, buys_qty,
                                               sells_qty, pos, net_volume_rur));
};

}  // namespace ext::schemes::pos
