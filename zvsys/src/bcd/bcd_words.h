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

#include "bcd/bcd_core.h"

namespace NS_ZvSys::bcd {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kBias = 0x9C9C9C9C9C9C9C9Cull;  // 156 = 256 - 100 in every byte

inline uint64_t Load8(const uint8_t* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return __builtin_bswap64(x);
}

inline void Store8(uint8_t* p, uint64_t x) {
    x = __builtin_bswap64(x);
    std::memcpy(p, &x, 8);
}

// The magnitude of a value of D data bytes as words. Every size has its own
// code, so that counts and shifts are constants.
template <int D>
struct Words {
    static constexpr int kWords = (D + 7) / 8;
    static constexpr int kHead = D - 8 * (kWords - 1);  // bytes of the top word
    static constexpr int kTop = 8 * (kHead - 1);        // shift of the leading byte
    static constexpr uint64_t kHeadMask = ~0ull >> (8 * (8 - kHead));
    uint64_t w[kWords];
};

// Reads the magnitude of a value that is a clean number of its type (every
// byte below 100, the first within the type's width, no digit beyond the
// scale). False for anything else, NaN included, which then takes the
// general path.
template <int D>
[[gnu::always_inline]] inline bool LoadClean(const uint8_t* d, const Type& t, Words<D>& out) {
    using W = Words<D>;
    uint64_t bad = 0;
    for (int k = 0; k < W::kWords - 1; ++k) {
        const uint64_t w = Load8(d + D - 8 * (k + 1));
        out.w[k] = w;
        bad |= (w + 0x1C1C1C1C1C1C1C1Cull) | w;
    }
    uint64_t top;
    if constexpr (D >= 8) {
        top = Load8(d) >> (8 * (8 - W::kHead));
    } else {
        top = 0;
        for (int j = 0; j < D; ++j) top = (top << 8) | d[j];
    }
    top &= ~(uint64_t{kSignBit} << W::kTop);
    out.w[W::kWords - 1] = top;
    bad |= (top + 0x1C1C1C1C1C1C1C1Cull) | top;
    if (bad & 0x8080808080808080ull) return false;
    if ((top >> W::kTop) >= ((t.Width() & 1) ? 10u : 100u)) return false;
    if ((t.s & 1) && (out.w[0] & 0xFF) % 10 != 0) return false;
    return true;
}

// Writes the words back as the value's bytes, with the sign.
template <int D>
[[gnu::always_inline]] inline void StoreWords(uint8_t* d, const Words<D>& v, bool neg) {
    using W = Words<D>;
    uint64_t top = v.w[W::kWords - 1];
    if (neg) top |= uint64_t{kSignBit} << W::kTop;
    for (int k = 0; k < W::kWords - 1; ++k) Store8(d + D - 8 * (k + 1), v.w[k]);
    if constexpr (D >= 8 && W::kHead == 8) {
        Store8(d, top);
    } else if constexpr (D >= 8) {
        // The leading bytes, followed by the first bytes of the next word.
        Store8(d, (top << (8 * (8 - W::kHead))) | (v.w[W::kWords - 2] >> (8 * W::kHead)));
    } else {
        for (int j = D - 1; j >= 0; --j, top >>= 8) d[j] = static_cast<uint8_t>(top);
    }
}

// a += b; false when the sum leaves the bytes (a carry out of the top byte).
template <int D>
[[gnu::always_inline]] inline bool AddWords(Words<D>& a, const Words<D>& b) {
    using W = Words<D>;
    uint64_t carry = 0;
    for (int k = 0; k < W::kWords; ++k) {
        const bool head = k == W::kWords - 1 && W::kHead < 8;
        const uint64_t x = a.w[k] + (head ? kBias & W::kHeadMask : kBias);
        uint64_t s, t2;
        const bool o1 = __builtin_add_overflow(x, b.w[k], &t2);
        const bool o2 = __builtin_add_overflow(t2, carry, &s);
        const uint64_t out = (o1 || o2) ? 1 : 0;
        // Bit 8i: a carry out of byte i.
        const uint64_t carries = ((x ^ b.w[k] ^ s) >> 8) | (out << 56);
        s -= (~carries & kOnes) * 0x9C;
        if (head) {
            if ((carries >> W::kTop) & 1) return false;
            s &= W::kHeadMask;
        }
        a.w[k] = s;
        carry = out;
    }
    return carry == 0;
}

// a -= b, a not below b.
template <int D>
[[gnu::always_inline]] inline void SubWords(Words<D>& a, const Words<D>& b) {
    uint64_t borrow = 0;
    for (int k = 0; k < Words<D>::kWords; ++k) {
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

template <int D>
[[gnu::always_inline]] inline bool Less(const Words<D>& a, const Words<D>& b) {
    for (int k = Words<D>::kWords - 1; k >= 0; --k)
        if (a.w[k] != b.w[k]) return a.w[k] < b.w[k];
    return false;
}

// The sum of two values of one type, written into a third of the same
// type: exact, formed in the bytes themselves. kNotClean when an operand is
// not a clean number; the caller then takes the general path.
constexpr uint32_t kNotClean = 0xFFFFFFFF;

template <int D>
[[gnu::always_inline]] inline uint32_t AddSameTypeBody(uint8_t* r, const uint8_t* a,
                                                       const uint8_t* b, const Type& t,
                                                       bool subtract) {
    Words<D> x, y;
    if (!LoadClean(a, t, x) || !LoadClean(b, t, y)) return kNotClean;
    const bool na = IsNeg(a), nb = IsNeg(b) != subtract;
    bool neg = na;
    if (na == nb) {
        if (!AddWords(x, y) ||
            (x.w[Words<D>::kWords - 1] >> Words<D>::kTop) >= ((t.Width() & 1) ? 10u : 100u)) {
            SetNaN(r);
            return kNoFit;
        }
    } else if (Less(x, y)) {
        SubWords(y, x);
        x = y;
        neg = nb;
    } else {
        SubWords(x, y);
    }
    uint64_t any = 0;
    for (int k = 0; k < Words<D>::kWords; ++k) any |= x.w[k];
    if (any == 0) {
        ZeroBytes(r, D);
        return kStZero;
    }
    StoreWords(r, x, neg);
    return neg ? kStNegative : 0;
}

template <int D>
uint32_t AddSameTypeOfSize(uint8_t* r, const uint8_t* a, const uint8_t* b, const Type& t,
                           bool subtract) {
    return AddSameTypeBody<D>(r, a, b, t, subtract);
}

template <int... Ds>
inline uint32_t AddSameTypeOf(int d, uint8_t* r, const uint8_t* a, const uint8_t* b, const Type& t,
                              bool subtract, std::integer_sequence<int, Ds...>) {
    using Fn = uint32_t (*)(uint8_t*, const uint8_t*, const uint8_t*, const Type&, bool);
    static constexpr Fn kBySize[] = {&AddSameTypeOfSize<Ds + 1>...};
    return kBySize[d - 1](r, a, b, t, subtract);
}

// Dispatch by size (1..32 bytes); the usual sizes of prices and volumes inline.
[[gnu::always_inline]] inline uint32_t AddSameType(uint8_t* r, const uint8_t* a, const uint8_t* b,
                                                   const Type& t, bool subtract) {
    switch (t.d) {
        case 5:
            return AddSameTypeBody<5>(r, a, b, t, subtract);
        case 6:
            return AddSameTypeBody<6>(r, a, b, t, subtract);
        case 7:
            return AddSameTypeBody<7>(r, a, b, t, subtract);
        case 8:
            return AddSameTypeBody<8>(r, a, b, t, subtract);
        case 9:
            return AddSameTypeBody<9>(r, a, b, t, subtract);
        default:
            return AddSameTypeOf(t.d, r, a, b, t, subtract,
                                 std::make_integer_sequence<int, kMaxData>{});
    }
}

}  // namespace NS_ZvSys::bcd
