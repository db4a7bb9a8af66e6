// The type-letter rules as compile-time functions, for the library's own code
// (records, schemes, composers) that lays out fields in bulk. Every byte value
// is handled: a byte that is no type letter gives alignment 0.
#pragma once

#include <cstdint>

namespace NS_ZvSys {

struct TypeStorage {
    uint64_t size = 0;
    uint64_t align = 0;  // 0: no such type
};

constexpr bool IsIntegerWidth(uint64_t n) {
    return n == 1 || n == 2 || n == 4 || n == 8;
}

// Only bit 0 of the scale counts: it says whether the digits fill a half byte more.
constexpr uint64_t DecimalStorageSize(uint32_t n, uint32_t m) {
    const uint32_t p = n & 0xFF;
    return p == 0 ? 0 : 2 + p / 2 + ((p | m) & 1);
}

// Size and alignment of (letter, n, m). For i and u with a bad width the size
// is n and the alignment 0.
constexpr TypeStorage StorageOf(char letter, uint32_t n, uint32_t m) {
    switch (letter) {
        case 'a':
            return {1, 1};
        case 'b':
            return {n, 1};
        case 'c':
            return {uint64_t{n} + 1, 1};
        case 'd':
        case 's':
            return {DecimalStorageSize(n, m), 1};
        case 'f':
            return {8, 4};
        case 'i':
        case 'u':
            return {n, IsIntegerWidth(n) ? (n == 8 ? 4u : n) : 0u};
        case 't':
            return {10, 2};
        case 'w':
            return {2 * uint64_t{n} + 2, 2};
        case 'z':
            return {(uint64_t{n} + 4 + 3) & ~uint64_t{3}, 4};
        default:
            return {};
    }
}

// Alignment of the letter with the width n (which matters only for i and u);
// 0 for no type.
constexpr uint64_t AlignOf(char letter, uint64_t n) {
    if (letter == 'i' || letter == 'u') return IsIntegerWidth(n) ? (n == 8 ? 4 : n) : 0;
    return StorageOf(letter, 0, 0).align;
}

}  // namespace NS_ZvSys
