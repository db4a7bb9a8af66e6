// Decimals from and to 8-bit and wide text.
#include <algorithm>
#include <cstring>

#include "bcd_core.h"
#include "bcd_format.h"
#include "zvsys/bcd.h"

namespace NS_ZvSys::bcd {

namespace {

template <class Ch>
bool IsDigit(Ch c) {
    return c >= Ch('0') && c <= Ch('9');
}

// The digits of a scanned text by position: the integer digits (after the
// leading zeros) and the fraction digits.
template <class Ch>
struct TextDigits {
    const Ch* int_digits;
    int64_t n_int;
    const Ch* frac_digits;
    int64_t n_frac;

    int At(int64_t e) const {
        if (e >= 0) {
            const int64_t i = n_int - 1 - e;
            return i >= 0 ? int_digits[i] - Ch('0') : 0;
        }
        const int64_t i = -e - 1;
        return i < n_frac ? frac_digits[i] - Ch('0') : 0;
    }
};

inline void PutDigit(uint8_t* d, const Type& t, int e, int digit) {
    const int q = e + 2 * t.k;
    d[t.d - 1 - (q >> 1)] += static_cast<uint8_t>((q & 1) ? digit * 10 : digit);
}

template <class Ch>
uint32_t ParseText(uint8_t* d, const Type& t, const Ch* text, int mode, const Ch** end) {
    const Ch* p = text;
    while (*p == Ch(' ') || *p == Ch('\t') || *p == Ch('\n') || *p == Ch('\r')) ++p;
    bool neg = false;
    if (*p == Ch('+') || *p == Ch('-')) {
        neg = *p == Ch('-');
        ++p;
    }
    const Ch* after_sign = p;
    bool any = false;
    while (*p == Ch('0')) {
        ++p;
        any = true;
    }
    TextDigits<Ch> td{p, 0, nullptr, 0};
    while (IsDigit(*p)) ++p;
    td.n_int = p - td.int_digits;
    any = any || td.n_int > 0;
    if (*p == Ch('.') || *p == Ch(',')) {
        const Ch* f = p + 1;
        const Ch* q = f;
        while (IsDigit(*q)) ++q;
        if (any || q > f) {
            td.frac_digits = f;
            td.n_frac = q - f;
            any = true;
            p = q;
        }
    }
    if (!any) {
        *end = after_sign;
        SetNaN(d);
        return kBadOperand;
    }
    *end = p;

    // Leading digit.
    int64_t e1;
    if (td.n_int > 0) {
        e1 = td.n_int - 1;
    } else {
        int64_t i = 0;
        while (i < td.n_frac && td.frac_digits[i] == Ch('0')) ++i;
        if (i == td.n_frac) {
            SetZero(d, t);
            return kStZero;
        }
        e1 = -i - 1;
    }
    if (e1 >= t.Width()) {
        SetNaN(d);
        return kNoFit;
    }

    // Digits at or above the last position of the type go into the bytes;
    // the first one below decides the rounding, the rest only count when not 0.
    SetZero(d, t);
    const int cut = -t.s;
    for (int64_t e = e1; e >= cut; --e) {
        const int digit = td.At(e);
        if (digit) PutDigit(d, t, static_cast<int>(e), digit);
    }
    const int r = td.At(cut - 1);
    bool rest = false;
    for (int64_t e = cut - 2; e >= 0 && !rest; --e) rest = td.At(e) != 0;
    for (int64_t i = std::max<int64_t>(0, -static_cast<int64_t>(cut) + 1); i < td.n_frac && !rest;
         ++i)
        rest = td.frac_digits[i] != Ch('0');
    const uint32_t signbits = neg ? kStNegative : 0;
    uint32_t status = signbits;
    if (r != 0 || rest) {
        bool up;
        switch (mode) {
            case 1:
                up = !neg;
                break;
            case 2:
                up = neg;
                break;
            case 3:
                up = true;
                break;
            case 4:
                up = false;
                break;
            default:
                up = r >= 5;
                break;
        }
        if (up && !IncrementAt(d, t, cut)) {
            SetNaN(d);
            return kRoundNoFit;
        }
        if (!up && AllZero(d, t)) return kRoundedZero;
        status = kStInexact | signbits;
    }
    if (neg) d[0] |= kSignBit;
    return status;
}

// The two digit characters of every byte value (digits of bytes above 99
// reduced to 0..9, as everywhere in the family).
struct PairChars {
    char c[512];
    constexpr PairChars() : c() {
        for (int b = 0; b < 256; ++b) {
            c[2 * b] = static_cast<char>('0' + (b / 10) % 10);
            c[2 * b + 1] = static_cast<char>('0' + b % 10);
        }
    }
};
constexpr PairChars kPairChars;

// Writes the digits at positions from..to (from >= to), '0' outside the
// bytes; returns the end.
template <class Ch>
Ch* EmitDigits(Ch* o, const uint8_t* d, const Type& t, int64_t from, int64_t to) {
    const int64_t low = -2 * t.k, high = 2 * (t.d - t.k) - 1;
    int64_t e = from;
    for (; e >= to && e > high; --e) *o++ = Ch('0');
    auto byte_of = [&](int64_t pos) {
        return ByteAt(d, t.d - 1 - static_cast<int>((pos - low) >> 1));
    };
    if (e >= to && e >= low && ((e - low) & 1) == 0) {  // a low digit first
        *o++ = static_cast<Ch>(kPairChars.c[2 * byte_of(e) + 1]);
        --e;
    }
    for (; e - 1 >= to && e - 1 >= low; e -= 2) {
        const char* pair = &kPairChars.c[2 * byte_of(e)];
        o[0] = static_cast<Ch>(pair[0]);
        o[1] = static_cast<Ch>(pair[1]);
        o += 2;
    }
    if (e >= to && e >= low) {  // a high digit last
        *o++ = static_cast<Ch>(kPairChars.c[2 * byte_of(e)]);
        --e;
    }
    for (; e >= to; --e) *o++ = Ch('0');
    return o;
}

// The digit characters of n data bytes, two per byte.
inline void DigitChars(const uint8_t* d, int n, char* out) {
    // Four bytes at a time: each byte into a 16-bit lane, tens and ones by a
    // multiplication (x * 103 >> 10 is x / 10 below 179), then characters.
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t x;
        std::memcpy(&x, d + i, 4);
        if (i == 0) x &= ~uint32_t{kSignBit};
        if ((x + 0x1C1C1C1Cu) & 0x80808080u) break;  // a byte above 99: one by one
        const uint64_t y = (x & 0xFFull) | ((x & 0xFF00ull) << 8) | ((x & 0xFF0000ull) << 16) |
                           ((x & 0xFF000000ull) << 24);
        const uint64_t tens = ((y * 103) >> 10) & 0x000F000F000F000Full;
        const uint64_t chars = tens | ((y - tens * 10) << 8) | 0x3030303030303030ull;
        std::memcpy(out + 2 * i, &chars, 8);
    }
    for (; i < n; ++i) {
        const char* pair = &kPairChars.c[2 * ByteAt(d, i)];
        out[2 * i] = pair[0];
        out[2 * i + 1] = pair[1];
    }
}

// Copies n characters with whole-word moves, none beyond the n.
inline void CopyExact(char* to, const char* from, int n) {
    if (n >= 8) {
        for (int i = 0; i + 8 < n; i += 8) std::memcpy(to + i, from + i, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (int i = 0; i < n; ++i) to[i] = from[i];
    }
}

template <class Ch>
ZvErrCode Format(Ch* out, size_t cap, const uint8_t* d, int type, int flags, int decimals, int mode,
                 size_t* length) {
    *length = 0;
    auto fail = [&](ZvErrCode code) {
        if (cap > 0) out[0] = 0;
        return code;
    };
    if (!ValidType(type) || IsNaNFirst(d[0])) return fail(zverr::COMMON_WRONG_ARGUMENTS);
    const Type t = TypeOf(type);
    const int c = decimals < 0 ? std::max(t.s, 0) : decimals;
    const int w = t.Width();
    if constexpr (sizeof(Ch) == 1) {
        if ((flags & ~3) == 0 && c == t.s && c >= 0 && w >= 1) {
            // The common text: the value in its own scale, no padding. Every
            // digit of the bytes side by side, then the wanted ones.
            char all[2 * kMaxData + 16];
            DigitChars(d, t.d, all);
            const int units = 2 * (t.d - t.k) - 1;  // index of position 0
            int from = units - (w - 1);
            while (from < units) {  // leading zeros, eight at a time
                const int left = units - from;
                uint64_t z;
                std::memcpy(&z, all + from, 8);
                z ^= 0x3030303030303030ull;
                if (left < 8) z &= (uint64_t{1} << (8 * left)) - 1;
                if (z != 0) {
                    from += __builtin_ctzll(z) >> 3;
                    break;
                }
                from += std::min(8, left);
            }
            const bool zero = AllZero(d, t);
            char sign = 0;
            if (IsNeg(d) && !zero) {
                sign = '-';
            } else if ((flags & 3) == 3 || ((flags & 3) == 1 && !zero)) {
                sign = '+';
            }
            const int ints = units - from + 1;
            const size_t total = (sign ? 1 : 0) + ints + (c > 0 ? 1 + c : 0);
            *length = total;
            if (total >= cap) return fail(zverr::COMMON_BUFFER_TOO_SMALL);
            char* o = reinterpret_cast<char*>(out);
            if (sign) *o++ = sign;
            CopyExact(o, all + from, ints);
            o += ints;
            if (c > 0) {
                *o++ = '.';
                CopyExact(o, all + units + 1, c);
                o += c;
            }
            *o = 0;
            return zverr::COMMON_OK;
        }
    }
    const uint8_t* src = d;
    uint8_t rounded[kMaxData];
    int64_t scale = t.s;  // printed scale
    if (c != t.s && !(c == 0 && t.s < 0)) {
        if (static_cast<int64_t>(t.p) + c - t.s <= 0) return fail(zverr::COMMON_OVERFLOW);
        if (c < t.s) {
            std::memcpy(rounded, d, t.d);
            if (RoundBytes(rounded, t, c, mode) & kStFailed) return fail(zverr::COMMON_OVERFLOW);
            src = rounded;
        }
        scale = c;
    }

    // The integer digits (at most 125), from the first non-zero one.
    Ch int_digits[128];
    int lead = 0;
    const Ch* first = int_digits;
    if (w >= 1) {
        EmitDigits(int_digits, src, t, w - 1, 0);
        while (lead < w && first[lead] == Ch('0')) ++lead;
        first += lead;
        lead = w - lead;
    }
    const bool zero = AllZero(src, t);
    const bool neg = IsNeg(src) && !zero;
    Ch sign = 0;
    if (neg) {
        sign = Ch('-');
    } else if ((flags & 3) == 3 || ((flags & 3) == 1 && !zero)) {
        sign = Ch('+');
    } else if (flags & ZV_BCD_FMT_SPACE_SIGN) {
        sign = Ch(' ');
    }

    // The text: pad characters, sign, zeros, integer digits, point, fraction.
    int64_t pad = 0, zeros = 0, digits = 0;
    const bool space_pad = (flags & ZV_BCD_FMT_SPACE_PAD) != 0;
    if (w < 1) {
        zeros = (flags & ZV_BCD_FMT_NO_LEAD0) ? 0 : 1;
    } else if ((flags & 0x0C) == ZV_BCD_FMT_ZERO_PAD) {
        zeros = w - lead;
        digits = lead;
    } else if (flags & ZV_BCD_FMT_NO_LEAD0) {
        if (lead == 0) {
            pad = space_pad ? (scale >= 1 ? w : w - 1) : 0;
            zeros = scale < 1 ? 1 : 0;
        } else {
            pad = space_pad ? w - lead : 0;
            digits = lead;
        }
    } else if (lead == 0) {
        pad = space_pad ? w - 1 : 0;
        zeros = 1;
    } else {
        pad = space_pad ? w - lead : 0;
        digits = lead;
    }
    bool point;
    int64_t fraction = 0;
    if (scale >= 1) {
        point = true;
        fraction = scale;
    } else if (scale == 0) {
        point = (flags & (ZV_BCD_FMT_POINT0 | ZV_BCD_FMT_POINT_LE0)) != 0;
    } else {
        point = (flags & ZV_BCD_FMT_POINT_LE0) != 0;
    }
    const size_t total =
        static_cast<size_t>(pad + (sign ? 1 : 0) + zeros + digits + (point ? 1 : 0) + fraction);
    *length = total;
    if (total >= cap) return fail(zverr::COMMON_BUFFER_TOO_SMALL);
    Ch* o = out;
    for (int64_t i = 0; i < pad; ++i) *o++ = Ch(' ');
    if (sign) *o++ = sign;
    for (int64_t i = 0; i < zeros; ++i) *o++ = Ch('0');
    for (int64_t i = 0; i < digits; ++i) *o++ = first[i];
    if (point) *o++ = Ch('.');
    if (fraction > 0) o = EmitDigits(o, src, t, -1, -fraction);
    *o = 0;
    return zverr::COMMON_OK;
}

}  // namespace

ZvErrCode FormatText(char* out, size_t cap, const uint8_t* digits, int type, int flags,
                     int decimals, int mode, size_t* length) {
    return Format(out, cap, digits, type, flags, decimals, mode, length);
}

ZvErrCode FormatText(char16_t* out, size_t cap, const uint8_t* digits, int type, int flags,
                     int decimals, int mode, size_t* length) {
    return Format(out, cap, digits, type, flags, decimals, mode, length);
}

}  // namespace NS_ZvSys::bcd

using namespace NS_ZvSys::bcd;

ZV_API uint32_t ZvBCDIIGetFromStrTL(uint8_t* d, int type, const char* text, int mode, char** end) {
    const char* stop = text;
    uint32_t st;
    if (!ValidType(type)) {
        st = kBadOperand;
    } else {
        st = ParseText(d, TypeOf(type), text, NormMode(mode), &stop);
    }
    if (end) *end = const_cast<char*>(stop);
    return st;
}

ZV_API uint32_t ZvBCDIIGetFromStrEx(ZvBCDII* value, const char* text, int mode, char** end) {
    return ZvBCDIIGetFromStrTL(value->data, StoredType(value), text, mode, end);
}

ZV_API uint32_t ZvBCDIIGetFromStr(ZvBCDII* value, const char* text) {
    return ZvBCDIIGetFromStrTL(value->data, StoredType(value), text, 0, nullptr);
}

ZV_API uint32_t ZvBCDIIGetFromWStrTL(uint8_t* d, int type, const char16_t* text, int mode,
                                     char16_t** end) {
    const char16_t* stop = text;
    uint32_t st;
    if (!ValidType(type)) {
        st = kBadOperand;
    } else {
        st = ParseText(d, TypeOf(type), text, NormMode(mode), &stop);
    }
    if (end) *end = const_cast<char16_t*>(stop);
    return st;
}

ZV_API uint32_t ZvBCDIIGetFromWStrEx(ZvBCDII* value, const char16_t* text, int mode,
                                     char16_t** end) {
    return ZvBCDIIGetFromWStrTL(value->data, StoredType(value), text, mode, end);
}

ZV_API uint32_t ZvBCDIIGetFromWStr(ZvBCDII* value, const char16_t* text) {
    return ZvBCDIIGetFromWStrTL(value->data, StoredType(value), text, 0, nullptr);
}

ZV_API ZvErrCode ZvBCDIIFormatTL(char* buffer, const uint8_t* d, int type, int flags, int decimals,
                                 int mode) {
    size_t length;
    return Format(buffer, SIZE_MAX, d, type, flags, decimals, mode, &length);
}

ZV_API ZvErrCode ZvBCDIIFormat(char* buffer, const ZvBCDII* value, int decimals, int flags) {
    return ZvBCDIIFormatTL(buffer, value->data, StoredType(value), flags, decimals, 0);
}

ZV_API ZvErrCode ZvBCDIIWFormatTL(char16_t* buffer, const uint8_t* d, int type, int flags,
                                  int decimals, int mode) {
    size_t length;
    return Format(buffer, SIZE_MAX, d, type, flags, decimals, mode, &length);
}

ZV_API ZvErrCode ZvBCDIIWFormat(char16_t* buffer, const ZvBCDII* value, int decimals, int flags) {
    return ZvBCDIIWFormatTL(buffer, value->data, StoredType(value), flags, decimals, 0);
}
