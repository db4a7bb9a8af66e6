// The custom scheme "VQNIndex" of the index stream on VQN_INDEX_REPL.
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
ZvErrCode CreateVQNIndexScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::vqn_index {

inline constexpr char kName[] = "VQNIndex";
inline constexpr uint32_t kTableCount = 1;

struct vqn_index : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 124;
    static constexpr text_field name{"name", 24, 25};
    static constexpr time_field moment{"moment", 50};
    static constexpr decimal_field value{"value", 60, 18, 4};
    static constexpr decimal_field prev_close_value{"prev_close_value", 71, 18, 4};
    static constexpr decimal_field open_value{"open_value", 82, 18, 4};
    static constexpr decimal_field max_value{"max_value", 93, 18, 4};
    static constexpr decimal_field min_value{"min_value", 104, 18, 4};
    static constexpr decimal_field usd_rate{"usd_rate", 115, 10, 4};
    static constexpr auto kFields =
        std::tuple_cat(kReplFields, std::tuple(name, moment, value, prev_close_value, open_value,
                                               max_value, min_value, usd_rate));
};

}  // namespace ext::schemes::vqn_index
