// The custom scheme "POS" of the position stream on VALMO_POS_REPL.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreatePosScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::pos {

inline constexpr char kName[] = "POS";
inline constexpr uint32_t kTableCount = 1;

struct position {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 72;
};

}  // namespace ext::schemes::pos
