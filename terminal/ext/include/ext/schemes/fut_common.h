// The custom scheme "FutCommon" of the traded-contracts stream on VALMO_FUTCOMMON_REPL.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateFutCommonScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_common {

inline constexpr char kName[] = "FutCommon";
inline constexpr uint32_t kTableCount = 1;

struct common {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 232;
};

}  // namespace ext::schemes::fut_common
