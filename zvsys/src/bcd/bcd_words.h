// Base-100 bytes eight at a time. The magnitude of a value is read into
// 64-bit words, each holding eight of its bytes with the byte of lower
// address in the higher bits (w[0] the least significant word, the top word
// holding the leading 1..8 bytes), so that sums and differences of two values
// of one type run word by word: every byte is biased so that a byte sum of
// 100 or more carries out of it in the machine addition, and the bias is
// taken back from the bytes that did not carry.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "bcd_core.h"

namespace NS_ZvSys::bcd {

struct Words {
    uint64_t w[4];
    int nw;    // words in use
    int head;  // bytes in the top word (1..8)
};

constexpr uint64_t kOnes = 0x0101010101010101ull;

inline uint64_t Load8(const uint8_t* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return __builtin_bswap64(x);
}

inline void Store8(uint8_t* p, uint64_t x) {
    x = __builtin_bswap64(x);
    std::memcpy(p, &x, 8);
}

// Reads the magnitude of a value that is a clean number of its type (every
// byte below 100, the first within the type's width, no digit beyond the
// scale). False for anything else, NaN included, which then takes the
// general path.
inline bool LoadClean(const uint8_t* d, const Type& t, Words& out) {
    const int nw = (t.d + 7) >> 3;
    const int head = t.d - 8 * (nw - 1);
    out.nw = nw;
    out.head = head;
    uint64_t bad = 0;
    for (int k = 0; k < nw - 1; ++k) {
        const uint64_t w = Load8(d + t.d - 8 * (k + 1));
        out.w[k] = w;
        bad |= (w + 0x1C1C1C1C1C1C1C1Cull) | w;
    }
    uint64_t top;
    if (t.d >= 8) {
        top = Load8(d) >> (8 * (8 - head));
    } else {
        top = 0;
        for (int j = 0; j < t.d; ++j) top = (top << 8) | d[j];
    }
    top &= ~(uint64_t{kSignBit} << (8 * (head - 1)));
    out.w[nw - 1] = top;
    bad |= (top + 0x1C1C1C1C1C1C1C1Cull) | top;
    if (bad & 0x8080808080808080ull) return false;
    if ((top >> (8 * (head - 1))) >= ((t.Width() & 1) ? 10u : 100u)) return false;
    if ((t.s & 1) && (out.w[0] & 0xFF) % 10 != 0) return false;
    return true;
}

// Writes the words back as the value's bytes, with the sign.
inline void StoreWords(uint8_t* d, const Type& t, const Words& v, bool neg) {
    const int nw = v.nw, head = v.head;
    uint64_t top = v.w[nw - 1];
    if (neg) top |= uint64_t{kSignBit} << (8 * (head - 1));
    for (int k = 0; k < nw - 1; ++k) Store8(d + t.d - 8 * (k + 1), v.w[k]);
    if (t.d >= 8) {
        // The leading bytes, followed by the first bytes of the next word.
        const uint64_t first =
            head == 8 ? top : (top << (8 * (8 - head))) | (v.w[nw - 2] >> (8 * head));
        Store8(d, first);
    } else {
        for (int j = t.d - 1; j >= 0; --j, top >>= 8) d[j] = static_cast<uint8_t>(top);
    }
}

// a += b; false when the sum leaves the bytes (a carry out of the top byte).
inline bool AddWords(Words& a, const Words& b) {
    uint64_t carry = 0;
    for (int k = 0; k < a.nw; ++k) {
        const uint64_t bias = k == a.nw - 1 && a.head < 8
                                  ? 0x9C9C9C9C9C9C9C9Cull >> (8 * (8 - a.head))
                                  : 0x9C9C9C9C9C9C9C9Cull;
        const uint64_t x = a.w[k] + bias;
        uint64_t s, t2;
        const bool o1 = __builtin_add_overflow(x, b.w[k], &t2);
        const bool o2 = __builtin_add_overflow(t2, carry, &s);
        const uint64_t out = (o1 || o2) ? 1 : 0;
        // Bit 8i: a carry out of byte i.
        const uint64_t carries = ((x ^ b.w[k] ^ s) >> 8) | (out << 56);
        s -= (~carries & kOnes) * 0x9C;
        if (k == a.nw - 1 && a.head < 8) {
            if ((carries >> (8 * (a.head - 1))) & 1) return false;
            s &= ~0ull >> (8 * (8 - a.head));
        }
        a.w[k] = s;
        carry = out;
    }
    return carry == 0;
}

// a -= b, a not below b.
inline void SubWords(Words& a, const Words& b) {
    uint64_t borrow = 0;
    for (int k = 0; k < a.nw; ++k) {
        uint64_t s, t2;
        const bool o1 = __builtin_sub_overflow(a.w[k], b.w[k], &t2);
        const bool o2 = __builtin_sub_overflow(t2, borrow, &s);
        const uint64_t out = (o1 || o2) ? 1 : 0;
        const uint64_t borrows = ((a.w[k] ^ b.w[k] ^ s) >> 8) | (out << 56);
        s -= (borrows & kOnes) * 0x9C;
        a.w[k] = s;
        borrow = out;
    }
}

inline int CmpWords(const Words& a, const Words& b) {
    for (int k = a.nw - 1; k >= 0; --k)
        if (a.w[k] != b.w[k]) return a.w[k] < b.w[k] ? -1 : 1;
    return 0;
}

inline bool ZeroWords(const Words& a) {
    uint64_t any = 0;
    for (int k = 0; k < a.nw; ++k) any |= a.w[k];
    return any == 0;
}

// The sum of two values of one type of at most 8 bytes, written into a third
// of the same type: the whole magnitude is one word. kNotClean when an
// operand is not a clean number; the caller then takes the general path.
constexpr uint32_t kNotClean = 0xFFFFFFFF;

inline uint32_t AddOneWord(uint8_t* r, const uint8_t* a, const uint8_t* b, const Type& t,
                           bool subtract) {
    const int n = t.d;
    const int top = 8 * (n - 1);
    uint64_t x, y;
    if (n == 8) {
        x = Load8(a);
        y = Load8(b);
    } else {
        x = y = 0;
        for (int j = 0; j < n; ++j) {
            x = (x << 8) | a[j];
            y = (y << 8) | b[j];
        }
    }
    const uint64_t sign = uint64_t{kSignBit} << top;
    const bool na = (x & sign) != 0, nb = ((y & sign) != 0) != subtract;
    x &= ~sign;
    y &= ~sign;
    const uint64_t limit = (t.Width() & 1) ? 10 : 100;
    if (((x + 0x1C1C1C1C1C1C1C1Cull) | x | (y + 0x1C1C1C1C1C1C1C1Cull) | y) &
            0x8080808080808080ull ||
        (x >> top) >= limit || (y >> top) >= limit ||
        ((t.s & 1) && ((x & 0xFF) % 10 != 0 || (y & 0xFF) % 10 != 0)))
        return kNotClean;
    uint64_t s;
    bool neg = na;
    if (na == nb) {
        const uint64_t bias = 0x9C9C9C9C9C9C9C9Cull >> (8 * (8 - n));
        const uint64_t biased = x + bias;
        s = biased + y;
        const uint64_t out = s < biased ? 1 : 0;  // only for 8 bytes
        const uint64_t carries = ((biased ^ y ^ s) >> 8) | (out << 56);
        s -= (~carries & kOnes) * 0x9C;
        if ((carries >> top) & 1) {
            SetNaN(r);
            return kNoFit;
        }
        if (n < 8) s &= ~0ull >> (8 * (8 - n));
        if ((s >> top) >= limit) {
            SetNaN(r);
            return kNoFit;
        }
    } else {
        if (x < y) {
            std::swap(x, y);
            neg = nb;
        }
        s = x - y;
        s -= (((x ^ y ^ s) >> 8) & kOnes) * 0x9C;
    }
    if (s == 0) {
        ZeroBytes(r, n);
        return kStZero;
    }
    if (neg) s |= sign;
    if (n == 8) {
        Store8(r, s);
    } else {
        for (int j = n - 1; j >= 0; --j, s >>= 8) r[j] = static_cast<uint8_t>(s);
    }
    return neg ? kStNegative : 0;
}

}  // namespace NS_ZvSys::bcd
