/*
 * Computes the state hash from words assembled by shifts, so the result depends neither on the
 * machine's byte order nor on the data's alignment.
 */
#include "state/murmur2.h"

namespace nm_ZvReplClient {

uint32_t MurmurHash2(const void* data, size_t size, uint32_t seed) {
    constexpr uint32_t m = 0x5bd1e995u;
    constexpr int r = 24;
    const auto* p = static_cast<const unsigned char*>(data);
    uint32_t h = seed ^ static_cast<uint32_t>(size);
    while (size >= 4) {
        uint32_t k =
            uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        p += 4;
        size -= 4;
    }
    // Seven bytes leave three here, folded in from the highest down and multiplied once; a size
    // divisible by four skips this step.
    switch (size) {
        case 3:
            h ^= uint32_t{p[2]} << 16;
            [[fallthrough]];
        case 2:
            h ^= uint32_t{p[1]} << 8;
            [[fallthrough]];
        case 1:
            h ^= uint32_t{p[0]};
            h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

}  // namespace nm_ZvReplClient
