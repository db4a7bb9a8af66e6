// Byte helpers of the replication server's messages and frames
// (little-endian), shared by its sources.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zvsys/msg.h"

namespace zvexch::wire {

// A text field of a message (up to its first zero), empty when missing.
inline std::string Text(ZvMsg* msg, const char* name) {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(msg, name, &data, &size) != 0 || data == nullptr) return {};
    const auto* p = static_cast<const char*>(data);
    return std::string(p, strnlen(p, size));
}

inline int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutBytes(std::vector<uint8_t>& b, const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
}
// A tagged field: fixed size when `fixed`, else length-prefixed.
inline void PutField(std::vector<uint8_t>& b, uint16_t id, const void* p, size_t n, bool fixed) {
    Put16(b, id);
    if (!fixed) Put32(b, static_cast<uint32_t>(n));
    PutBytes(b, p, n);
}

// The 16 bytes of "Zv_Repl_Chan": channel id, session, counter.
struct ChanValue {
    uint8_t bytes[16];
    ChanValue(uint64_t id, uint32_t session, uint32_t counter) {
        std::memcpy(bytes, &id, 8);
        std::memcpy(bytes + 8, &session, 4);
        std::memcpy(bytes + 12, &counter, 4);
    }
};

}  // namespace zvexch::wire
