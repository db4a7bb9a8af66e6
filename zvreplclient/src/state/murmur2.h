// MurmurHash2, the 32-bit hash that guards a stream's stored state: one
// pass over the bytes, four at a time (little-endian), then the tail and a
// final mix.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nm_ZvReplClient {

inline constexpr uint32_t kStateHashSeed = 0xE5C9CFACu;

uint32_t MurmurHash2(const void* data, size_t size, uint32_t seed);

}  // namespace nm_ZvReplClient
