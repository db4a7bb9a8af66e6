// Shared pieces of the decimal family: type words, status words and the
// byte grid. Positions are powers of ten (0 the units digit, -1 the first
// decimal); the data bytes of type (p, s) cover the positions -2k .. 2(D-k)-1,
// k = ceil(s / 2), the last byte holding -2k and -2k+1. Bytes above 99 (a
// malformed value) are read without going out of bounds; the first byte is
// always read with its sign bit masked off.
#pragma once

#include <cstdint>
#include <cstring>

namespace NS_ZvSys::bcd {

// Status words.
constexpr uint32_t kStOverflow = 0x01;
constexpr uint32_t kStZero = 0x02;
constexpr uint32_t kStNegative = 0x04;
constexpr uint32_t kStFailed = 0x10;
constexpr uint32_t kStInvalid = 0x20;
constexpr uint32_t kStInexact = 0x40;
constexpr uint32_t kStNaN = 0x80;
constexpr uint32_t kNaNOperand = kStNaN | kStInvalid | kStFailed;       // 176
constexpr uint32_t kNoFit = kStFailed | kStOverflow;                    // 17
constexpr uint32_t kRoundNoFit = kStInexact | kStFailed | kStOverflow;  // 81
constexpr uint32_t kBadOperand = kStInvalid | kStFailed;                // 48
constexpr uint32_t kRoundedZero = kStInexact | kStZero;                 // 66

// Whether a value cut short by a rounding mode moves away from zero: modes
// 1 and 2 round towards plus and minus infinity, 3 away from zero, 4 towards
// zero; any other rounds half up (`half_or_more`: the dropped part is at
// least one half).
inline bool RoundsUp(int mode, bool neg, bool half_or_more) {
    switch (mode) {
        case 1:
            return !neg;
        case 2:
            return neg;
        case 3:
            return true;
        case 4:
            return false;
        default:
            return half_or_more;
    }
}

constexpr uint8_t kNaNByte = 101;
constexpr uint8_t kSignBit = 0x80;
constexpr int kMaxData = 32;

constexpr uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                 100000, 1000000, 10000000, 100000000, 1000000000};

struct Type {
    int p;  // precision: digits
    int s;  // scale: digits after the point
    int d;  // data bytes
    int k;  // the last byte holds the positions -2k and -2k + 1
    int Width() const { return p - s; }
};

inline bool ValidType(int word) {
    const int8_t s = static_cast<int8_t>(word & 0xFF);
    return static_cast<uint16_t>(word - 0x0100) < 0x3F00 && s >= -62 && s <= 62;
}

inline Type TypeOf(int word) {
    Type t;
    t.p = (word >> 8) & 0xFF;
    t.s = static_cast<int8_t>(word & 0xFF);
    t.d = t.p == 0 ? 0 : t.p / 2 + ((t.p | t.s) & 1);
    t.k = (t.s + 1) >> 1;
    return t;
}

inline int MakeType(int p, int s) {
    return ((p & 0xFF) << 8) | (s & 0xFF);
}

// The type word stored in front of a typed value (little-endian).
inline int StoredType(const void* value) {
    const auto* b = static_cast<const uint8_t*>(value);
    return b[0] | (b[1] << 8);
}
inline uint8_t* DataOf(void* value) {
    return static_cast<uint8_t*>(value) + 2;
}
inline const uint8_t* DataOf(const void* value) {
    return static_cast<const uint8_t*>(value) + 2;
}

inline int NormMode(int mode) {
    return static_cast<unsigned>(mode) <= 4 ? mode : 0;
}
inline bool IsNaNFirst(uint8_t first) {
    return (first & 0x7F) >= 100;
}
inline bool IsNeg(const uint8_t* d) {
    return (d[0] & kSignBit) != 0;
}

inline void SetNaN(uint8_t* d) {
    d[0] = kNaNByte;
}
// Clears n (at most 32) bytes with word stores: a memset of a variable
// size this small costs more to start than to do.
inline void ZeroBytes(uint8_t* d, int n) {
    const uint64_t z = 0;
    if (n >= 8) {  // up to four overlapping words (no loop, which would become a memset)
        std::memcpy(d, &z, 8);
        std::memcpy(d + n - 8, &z, 8);
        if (n > 16) {
            std::memcpy(d + 8, &z, 8);
            std::memcpy(d + n - 16, &z, 8);
        }
    } else if (n >= 4) {
        std::memcpy(d, &z, 4);
        std::memcpy(d + n - 4, &z, 4);
    } else if (n >= 2) {
        std::memcpy(d, &z, 2);
        std::memcpy(d + n - 2, &z, 2);
    } else if (n == 1) {
        d[0] = 0;
    }
}
inline void SetZero(uint8_t* d, const Type& t) {
    ZeroBytes(d, t.d);
}

// The byte as read: first byte without its sign bit.
inline unsigned ByteAt(const uint8_t* d, int i) {
    return i == 0 ? d[0] & 0x7F : d[i];
}

inline bool AllZero(const uint8_t* d, const Type& t) {
    if (t.d == 0 || (d[0] & 0x7F) != 0) return t.d == 0;
    for (int i = 1; i < t.d; ++i)
        if (d[i] != 0) return false;
    return true;
}

// The digit at position e, 0 outside the bytes (digits of malformed bytes
// are reduced to 0..9).
inline int DigitAt(const uint8_t* d, const Type& t, int e) {
    const int q = e + 2 * t.k;
    if (q < 0 || q >= 2 * t.d) return 0;
    const unsigned b = ByteAt(d, t.d - 1 - (q >> 1));
    return static_cast<int>((q & 1) ? (b / 10) % 10 : b % 10);
}

// Adds one unit at position e (which lies in the bytes) to the magnitude,
// carrying toward the first byte. False when the carry leaves the type
// (out of the first byte, or past 9 in a one-digit first byte). The sign bit
// is kept.
bool IncrementAt(uint8_t* d, const Type& t, int e);

// Exponent of the leading non-zero digit; false for zero.
bool LeadingExponent(const uint8_t* d, const Type& t, int* e1);

// Rounds the value in place to n decimals by the mode, keeping its type
// (the status words of the family's rounding).
uint32_t RoundBytes(uint8_t* d, const Type& t, int n, int mode);

}  // namespace NS_ZvSys::bcd
