// The options terminal's scheme "OptCommon" (its default name): the table
// common of "FutCommon" with isin_is_spec in place of the two current
// quote fields.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme under `name` (null: "OptCommon"); the library's code. The
// new handle is the caller's.
ZvErrCode CreateOptCommonScheme(const char* name, NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::opt_common {

inline constexpr char kDefaultName[] = "OptCommon";
inline constexpr uint32_t kTableCount = 1;

struct common {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 212;
};

}  // namespace ext::schemes::opt_common
