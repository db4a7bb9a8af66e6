// The custom scheme "PART" of the money stream on VALMO_PART_REPL.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreatePartScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::part {

inline constexpr char kName[] = "PART";
inline constexpr uint32_t kTableCount = 1;

struct part {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 324;
};

}  // namespace ext::schemes::part
