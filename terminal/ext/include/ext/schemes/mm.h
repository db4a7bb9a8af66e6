// The custom scheme "MM" of the market-maker stream on VALMO_MM_REPL.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateMMScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::mm {

inline constexpr char kName[] = "MM";
inline constexpr uint32_t kTableCount = 3;

struct fut_MM_info {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 136;
};

struct opt_MM_info {
    static constexpr uint32_t kIndex = 1;
    static constexpr uint32_t kRowSize = 148;
};

struct cs_mm_rule {
    static constexpr uint32_t kIndex = 2;
    static constexpr uint32_t kRowSize = 40;
};

}  // namespace ext::schemes::mm
