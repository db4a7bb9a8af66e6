// The custom scheme "VQNIndex" of the index stream on VQN_INDEX_REPL.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateVQNIndexScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::vqn_index {

inline constexpr char kName[] = "VQNIndex";
inline constexpr uint32_t kTableCount = 1;

struct vqn_index {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 124;
};

}  // namespace ext::schemes::vqn_index
