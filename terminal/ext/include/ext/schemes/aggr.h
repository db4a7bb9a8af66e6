// The custom scheme "Aggr" of the aggregated order-book streams VALMO_FUTAGGR5_REPL,
// VALMO_FUTAGGR20_REPL, VALMO_FUTAGGR50_REPL and VALMO_AGGR_REPL.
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
ZvErrCode CreateAggrScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::aggr {

inline constexpr char kName[] = "Aggr";
inline constexpr uint32_t kTableCount = 1;

struct orders_aggr : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 52;
    static constexpr int_field<int32_t> isin_id{"isin_id", 24};
    static constexpr decimal_field price{"price", 28, 16, 5};
    static constexpr int_field<int64_t> volume{"volume", 40};
    static constexpr int_field<int8_t> dir{"dir", 48};
    static constexpr auto kFields =
        std::tuple_cat(kReplFields, std::tuple(isin_id, price, volume, dir));
};

}  // namespace ext::schemes::aggr
