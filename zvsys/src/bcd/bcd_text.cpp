// Decimals from and to 8-bit and wide text.
#include <algorithm>
#include <cstring>

#include "bcd/bcd_core.h"
#include "bcd/bcd_format.h"
#include "bcd/bcd_medium.h"
#include "bcd/bcd_small.h"
#include "zvsys/bcd.h"

namespace NS_ZvSys::bcd {

namespace {

// Turns decimal text into packed base-100 bytes and back, for 8-bit and 16-bit characters. Parsing
// first scans sign, digits and point, then takes the cheapest path that fits: digit pairs copied
// straight into bytes, up to 38 digits gathered in one integer and rounded by the shared store
// routines, or digits placed singly with their own rounding. Formatting has a quick path for the
// value in its own scale and a general one that rounds a copy, works out padding, sign and point,
// and measures the text before writing it. The exported functions at the end check or look up the
// type and pass on to these two templates.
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

    // The digit of weight 10^e, 0 outside the text. For "123.45", At(2) reads int_digits[0], the
    // 1, and At(-2) reads frac_digits[1], the 5.
    int At(int64_t e) const {
        if (e >= 0) {
            const int64_t i = n_int - 1 - e;
            return i >= 0 ? int_digits[i] - Ch('0') : 0;
        }
        const int64_t i = -e - 1;
        return i < n_frac ? frac_digits[i] - Ch('0') : 0;
    }
};

// Adds one digit at weight 10^e. q counts digit positions from the lowest one in the last byte,
// and an odd q is the tens digit of its byte: with k = 2, e = -1 gives q = 3, the tens of the
// second byte from the end. The digit is added, not stored, so its place must still be 0.
inline void PutDigit(uint8_t* d, const Type& t, int e, int digit) {
    const int q = e + 2 * t.k;
    d[t.d - 1 - (q >> 1)] += static_cast<uint8_t>((q & 1) ? digit * 10 : digit);
}

// Eight digit characters as four base-100 bytes, in a little-endian word.
inline uint32_t PairBytes8(const char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    // All eight characters must be digits; a smaller one would borrow from its neighbour.
    x -= 0x3030303030303030ull;
    // The first character sits in the lowest byte, so each even byte becomes tens * 10 + units:
    // "12345678" gives 12, 34, 56, 78. The odd bytes mix neighbouring pairs, stay at 99 or below,
    // so nothing carries, and are masked off.
    x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFull;
    // The next two steps close the gaps, so the four pairs end up adjacent and in text order.
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
    return static_cast<uint32_t>(x | (x >> 16));
}

// Writes integer and fraction digits that fit the type (scale not negative)
// into its bytes, every other byte 0.
inline void PlaceDigits(uint8_t* d, const Type& t, const char* ints, int n_int, const char* frac,
                        int n_frac) {
    SetZero(d, t);
    // Pair 0 holds tens and units, pair -1 the first two fraction digits. The byte index falls as
    // the pair rises: with 9 bytes and k = 2, pair 0 is byte 6 and pair -1 is byte 7.
    auto index = [&](int pair) { return t.d - 1 - (pair + t.k); };
    // The integer digits from the units up, eight at a time.
    int left = n_int, pair = 0;
    // The last eight digits left cover pairs pair to pair + 3; the highest of these has the lowest
    // address, so the store starts there.
    for (; left >= 8; left -= 8, pair += 4) {
        const uint32_t w = PairBytes8(ints + left - 8);
        std::memcpy(d + index(pair + 3), &w, 4);
    }
    for (; left >= 2; left -= 2, ++pair)
        d[index(pair)] = static_cast<uint8_t>((ints[left - 2] - '0') * 10 + (ints[left - 1] - '0'));
    // With an odd count the first digit stands alone as the units of its byte.
    if (left == 1) d[index(pair)] = static_cast<uint8_t>(ints[0] - '0');
    // The fraction digits from the point down.
    int i = 0;
    pair = -1;
    // Here text order and address order agree, so the store starts at the current pair.
    for (; i + 8 <= n_frac; i += 8, pair -= 4) {
        const uint32_t w = PairBytes8(frac + i);
        std::memcpy(d + index(pair), &w, 4);
    }
    for (; i + 2 <= n_frac; i += 2, --pair)
        d[index(pair)] = static_cast<uint8_t>((frac[i] - '0') * 10 + (frac[i + 1] - '0'));
    // An odd last fraction digit is the tens of its byte: ".5" is stored as 50.
    if (i < n_frac) d[index(pair)] = static_cast<uint8_t>((frac[i] - '0') * 10);
}

// Reads blanks, one sign, digits and at most one point or comma from a zero-terminated text, and
// returns the status word. *end, which must not be null here, is set to the first character not
// used; an exponent is not read, so "1e5" gives 1 and stops at the e.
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
    // Leading zeros prove there is a number but are not counted, so a non-empty integer part
    // starts with a non-zero digit; the fit tests and the leading position below rely on that.
    while (*p == Ch('0')) {
        ++p;
        any = true;
    }
    TextDigits<Ch> td{p, 0, nullptr, 0};
    while (IsDigit(*p)) ++p;
    td.n_int = p - td.int_digits;
    any = any || td.n_int > 0;
    // The point is consumed if a digit stands on either side: "5." and ".5" are numbers, a lone
    // "." is not. A comma counts as a point, so "1,234" is 1.234.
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
    // Without a digit, *end stays behind the blanks and the sign, and the destination becomes NaN.
    if (!any) {
        *end = after_sign;
        SetNaN(d);
        return kBadOperand;
    }
    *end = p;

    // The digits fit the type as they stand: straight into the bytes.
    if constexpr (sizeof(Ch) == 1) {
        // Nothing is dropped here, so the mode plays no part. Only one-byte characters qualify, as
        // PairBytes8 loads eight of them at once.
        if (t.s >= 0 && td.n_frac <= t.s && td.n_int <= t.Width()) {
            PlaceDigits(d, t, reinterpret_cast<const char*>(td.int_digits),
                        static_cast<int>(td.n_int), reinterpret_cast<const char*>(td.frac_digits),
                        static_cast<int>(td.n_frac));
            // Tested before the sign is set, so "-0.00" is stored as a plain zero.
            if (AllZero(d, t)) return kStZero;
            if (neg) {
                d[0] |= kSignBit;
                return kStNegative;
            }
            return 0;
        }
    }

    // Up to 38 digits into a type of up to 19 bytes: the digits as one
    // integer, rounded into the type like the result of an operation.
    if (t.d <= kMediumBytes && td.n_int + td.n_frac <= 38) {
        // 19 digits stay below 10^19, which fits 64 bits, so the cheaper 64-bit arithmetic serves
        // as long as it can.
        uint64_t head = 0;  // the first 19 digits
        u128 c = 0;
        int taken = 0;
        auto take = [&](Ch ch) {
            if (taken++ < 19) {
                head = head * 10 + static_cast<unsigned>(ch - Ch('0'));
            } else {
                // The 20th digit moves head into c once; from then on c alone grows. 38 digits
                // stay below 2^128.
                c = (taken == 20 ? static_cast<u128>(head) : c) * 10 +
                    static_cast<unsigned>(ch - Ch('0'));
            }
        };
        for (int64_t i = 0; i < td.n_int; ++i) take(td.int_digits[i]);
        for (int64_t i = 0; i < td.n_frac; ++i) take(td.frac_digits[i]);
        // With 19 digits or fewer the move never happened.
        if (taken <= 19) c = head;
        // "12.345" becomes c = 12345 with e = -3.
        const int e = -static_cast<int>(td.n_frac);
        if (t.d <= kSmallBytes) return StoreExact(d, t, c, e, neg, mode);
        return StoreExactWide(
            d, t, {{static_cast<uint64_t>(c), static_cast<uint64_t>(c >> 64), 0, 0}}, e, neg, mode);
    }

    // Leading digit.
    int64_t e1;
    // e1 is the position of the first non-zero digit: "1234" gives 3, "0.0012" gives -3. A text of
    // zeros alone ends here, without a sign.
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
    // Must come before any PutDigit: a digit at or above Width() has no place in the type.
    if (e1 >= t.Width()) {
        SetNaN(d);
        return kNoFit;
    }

    // Digits at or above the last position of the type go into the bytes;
    // the first one below decides the rounding, the rest only count when not 0.
    SetZero(d, t);
    // cut is the position of the type's last digit. If the whole number lies below it, the loop
    // stores nothing and rounding alone decides between zero and one unit.
    const int cut = -t.s;
    for (int64_t e = e1; e >= cut; --e) {
        const int digit = td.At(e);
        if (digit) PutDigit(d, t, static_cast<int>(e), digit);
    }
    const int r = td.At(cut - 1);
    bool rest = false;
    // Integer digits below the cut exist only for a negative scale; the next loop goes on with the
    // fraction. For "1.2345" at scale 2, r is the 4 and the fraction loop starts at index 3, the
    // 5.
    for (int64_t e = cut - 2; e >= 0 && !rest; --e) rest = td.At(e) != 0;
    for (int64_t i = std::max<int64_t>(0, -static_cast<int64_t>(cut) + 1); i < td.n_frac && !rest;
         ++i)
        rest = td.frac_digits[i] != Ch('0');
    const uint32_t signbits = neg ? kStNegative : 0;
    uint32_t status = signbits;
    if (r != 0 || rest) {
        // RoundsUp is told only whether the dropped part is at least half a unit, which r alone
        // settles; rest matters for whether the result is exact.
        const bool up = RoundsUp(mode, neg, r >= 5);
        if (up && !IncrementAt(d, t, cut)) {
            SetNaN(d);
            return kRoundNoFit;
        }
        // Returning before the sign is set keeps a number rounded away from becoming a negative
        // zero.
        if (!up && AllZero(d, t)) return kRoundedZero;
        status = kStInexact | signbits;
    }
    // The value is not zero here: its leading digit was either stored or seen in r or rest.
    if (neg) d[0] |= kSignBit;
    return status;
}

// The two digit characters of every byte value (digits of bytes above 99
// reduced to 0..9, as everywhere in the family).
struct PairChars {
    // Byte value b has its tens character at 2 * b and its units character at 2 * b + 1.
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
    // The positions the bytes cover: 9 bytes with k = 2 reach from -4 to 13.
    const int64_t low = -2 * t.k, high = 2 * (t.d - t.k) - 1;
    int64_t e = from;
    for (; e >= to && e > high; --e) *o++ = Ch('0');
    auto byte_of = [&](int64_t pos) {
        return ByteAt(d, t.d - 1 - static_cast<int>((pos - low) >> 1));
    };
    // An even distance from low means the units digit of a byte. Emitting it alone leaves e on a
    // tens digit, so the loop below can copy whole pairs.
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
    // The range ends in the middle of a byte, so only its tens digit is wanted.
    if (e >= to && e >= low) {  // a high digit last
        *o++ = static_cast<Ch>(kPairChars.c[2 * byte_of(e)]);
        --e;
    }
    // Positions below the bytes, as when more decimals are asked for than the type keeps.
    for (; e >= to; --e) *o++ = Ch('0');
    return o;
}

// Writes the value as zero-terminated text. cap includes the terminator, *length does not. On
// failure the text is empty if cap allows; *length then stays 0, except for a buffer that is too
// small, where it tells the length needed.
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
    // A negative decimals asks for the type's own scale, or no decimals if that scale is negative.
    const int c = decimals < 0 ? std::max(t.s, 0) : decimals;
    const int w = t.Width();
    // Only the two sign bits of the flags may be set here; any other flag takes the general path.
    if ((flags & ~3) == 0 && c == t.s && c >= 0 && w >= 1) {
        // The common text: the value in its own scale, no padding, written
        // byte by byte. The point always lies between two bytes.
        const int top = (w - 1) >> 1;  // digit pair of the highest integer position
        auto byte_of = [&](int pair) { return ByteAt(d, t.d - 1 - (pair + t.k)); };
        int lead_pair = top;
        while (lead_pair >= 0 && byte_of(lead_pair) == 0) --lead_pair;
        int ints = 1;  // "0" for a zero integer part
        if (lead_pair >= 0) {
            // A one-digit first byte holds no more (only a malformed one would).
            ints = std::min(w, 2 * lead_pair + (byte_of(lead_pair) >= 10 ? 2 : 1));
        }
        // A non-zero integer byte already rules out zero, so the full scan is made only when there
        // is none.
        const bool zero = lead_pair < 0 && AllZero(d, t);
        Ch sign = 0;
        if (IsNeg(d) && !zero) {
            sign = Ch('-');
        } else if ((flags & 3) == 3 || ((flags & 3) == 1 && !zero)) {
            sign = Ch('+');
        }
        const size_t total = (sign ? 1 : 0) + ints + (c > 0 ? 1 + c : 0);
        *length = total;
        // *length is set before this test so that the caller learns the size needed.
        if (total >= cap) return fail(zverr::COMMON_BUFFER_TOO_SMALL);
        Ch* o = out;
        if (sign) *o++ = sign;
        auto pair_out = [&](int pair) {
            const char* ch = &kPairChars.c[2 * byte_of(pair)];
            if constexpr (sizeof(Ch) == 1) {
                std::memcpy(o, ch, 2);
            } else {
                o[0] = static_cast<Ch>(ch[0]);
                o[1] = static_cast<Ch>(ch[1]);
            }
            o += 2;
        };
        if (lead_pair < 0) {
            *o++ = Ch('0');
        } else {
            int pair = lead_pair;
            // An odd count starts with the units digit of the first byte: 12345 lies in bytes 1,
            // 23, 45 and prints as "1", "23", "45".
            if (ints & 1) *o++ = static_cast<Ch>(kPairChars.c[2 * byte_of(pair--) + 1]);
            for (; pair >= 0; --pair) pair_out(pair);
        }
        if (c > 0) {
            *o++ = Ch('.');
            // With c = 3, pair -1 gives two digits and the tens digit of pair -2 gives the third.
            for (int pair = -1; pair >= -(c >> 1); --pair) pair_out(pair);
            if (c & 1) *o++ = static_cast<Ch>(kPairChars.c[2 * byte_of(-(c >> 1) - 1)]);
        }
        *o = 0;
        return zverr::COMMON_OK;
    }
    const uint8_t* src = d;
    uint8_t rounded[kMaxData];
    int64_t scale = t.s;  // printed scale
    // A type of negative scale printed with no decimals needs no rounding; EmitDigits supplies its
    // trailing zeros.
    if (c != t.s && !(c == 0 && t.s < 0)) {
        // No digit would be left: precision 4 and scale 6 cut to 2 decimals leaves 4 + 2 - 6 = 0.
        if (static_cast<int64_t>(t.p) + c - t.s <= 0) return fail(zverr::COMMON_OVERFLOW);
        if (c < t.s) {
            // Rounding works on a copy, as the caller's bytes are const. More decimals than the
            // scale need no copy, only zeros at the end.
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
        // lead changes meaning here: first the count of leading zeros, from now on the count of
        // significant integer digits.
        lead = w - lead;
    }
    // Tested on the rounded bytes, so a negative value that rounds to zero prints without a minus.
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
        // The type has no integer positions, so there is nothing to pad.
        zeros = (flags & ZV_BCD_FMT_NO_LEAD0) ? 0 : 1;
    } else if ((flags & 0x0C) == ZV_BCD_FMT_ZERO_PAD) {
        // Zero padding is tested first and so wins over NO_LEAD0. With w = 5 and two significant
        // digits it adds three zeros.
        zeros = w - lead;
        digits = lead;
    } else if (flags & ZV_BCD_FMT_NO_LEAD0) {
        if (lead == 0) {
            // The "0" is dropped only if a fraction follows. With space padding, pad + zeros is w
            // either way, so columns stay aligned.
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
    // The whole length is known before the first character is written, so a buffer that is too
    // small never receives part of a number.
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
    // Positions past the type's last byte come out as "0".
    if (fraction > 0) o = EmitDigits(o, src, t, -1, -fraction);
    *o = 0;
    return zverr::COMMON_OK;
}

}  // namespace

// Gives code outside this unit access to the template, which is local to it.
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

// Parses into bare data bytes of the given type. For an invalid type d is left untouched and *end
// is the start of the text. end may be null.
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

// The type is read from value itself, so it must be set before the call.
ZV_API uint32_t ZvBCDIIGetFromStrEx(ZvBCDII* value, const char* text, int mode, char** end) {
    return ZvBCDIIGetFromStrTL(value->data, StoredType(value), text, mode, end);
}

// Uses mode 0 and does not report where reading stopped: "12abc" gives 12 with no sign of the
// rest.
ZV_API uint32_t ZvBCDIIGetFromStr(ZvBCDII* value, const char* text) {
    return ZvBCDIIGetFromStrTL(value->data, StoredType(value), text, 0, nullptr);
}

// As the 8-bit form, but wide text skips the direct byte path in ParseText and goes through the
// integer or digit-by-digit one.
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

// Format is given no real capacity, so buffer must have room for the whole text, padding and
// terminator included. Even a failure writes a terminator to buffer[0].
ZV_API ZvErrCode ZvBCDIIFormatTL(char* buffer, const uint8_t* d, int type, int flags, int decimals,
                                 int mode) {
    size_t length;
    return Format(buffer, SIZE_MAX, d, type, flags, decimals, mode, &length);
}

// Note the order: decimals before flags here, flags before decimals in the TL form.
ZV_API ZvErrCode ZvBCDIIFormat(char* buffer, const ZvBCDII* value, int decimals, int flags) {
    return ZvBCDIIFormatTL(buffer, value->data, StoredType(value), flags, decimals, 0);
}

// buffer needs room for the whole text in char16_t units, plus the terminator.
ZV_API ZvErrCode ZvBCDIIWFormatTL(char16_t* buffer, const uint8_t* d, int type, int flags,
                                  int decimals, int mode) {
    size_t length;
    return Format(buffer, SIZE_MAX, d, type, flags, decimals, mode, &length);
}

ZV_API ZvErrCode ZvBCDIIWFormat(char16_t* buffer, const ZvBCDII* value, int decimals, int flags) {
    return ZvBCDIIWFormatTL(buffer, value->data, StoredType(value), flags, decimals, 0);
}
