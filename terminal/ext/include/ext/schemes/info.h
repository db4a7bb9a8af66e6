// The custom scheme "Info" of the exchange-information store on VALMO_INFO_REPL.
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
ZvErrCode CreateInfoScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::info {

inline constexpr char kName[] = "Info";
inline constexpr uint32_t kTableCount = 2;

struct broker_params : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 68;
    static constexpr text_field broker_code{"broker_code", 24, 7};
    static constexpr text_field code_vcb{"code_vcb", 32, 25};
    static constexpr int_field<int32_t> limit_spot_sell{"limit_spot_sell", 60};
    static constexpr int_field<int32_t> used_limit_spot_sell{"used_limit_spot_sell", 64};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields, std::tuple(broker_code, code_vcb, limit_spot_sell, used_limit_spot_sell));
};

struct client_params : repl_fields {
    static constexpr uint32_t kIndex = 1;
    static constexpr uint32_t kRowSize = 80;
    static constexpr text_field client_code{"client_code", 24, 7};
    static constexpr text_field code_vcb{"code_vcb", 32, 25};
    static constexpr decimal_field coeff_go{"coeff_go", 58, 16, 5};
    static constexpr int_field<int32_t> limit_spot_sell{"limit_spot_sell", 72};
    static constexpr int_field<int32_t> used_limit_spot_sell{"used_limit_spot_sell", 76};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields,
        std::tuple(client_code, code_vcb, coeff_go, limit_spot_sell, used_limit_spot_sell));
};

}  // namespace ext::schemes::info
