// Checks for fuzz targets whose readers hand out pointers into the bytes they
// read: what they give must lie inside those bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzcheck {

// n bytes at p lie inside body[0, size) (a null p only with n == 0).
inline bool Inside(const void* p, uint64_t n, const unsigned char* body, uint64_t size) {
    if (!p) return n == 0;
    const auto* b = static_cast<const unsigned char*>(p);
    return b >= body && n <= size && b - body <= static_cast<ptrdiff_t>(size - n);
}

// The text starts inside body[0, size) and its zero is there too (null: true).
inline bool TextInside(const char* text, const unsigned char* body, uint64_t size) {
    if (!text) return true;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    if (t < body || t >= body + size) return false;
    return std::memchr(t, 0, static_cast<size_t>(body + size - t)) != nullptr;
}

}  // namespace fuzzcheck
