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
    const int w = t.Width();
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
    int lead = 0;  // integer digits from the first non-zero one
    for (int e = w - 1; e >= 0; --e) {
        if (DigitAt(src, t, e) != 0) {
            lead = e + 1;
            break;
        }
    }

    // The text: pad characters, sign, zeros, integer digits, point, fraction.
    int64_t pad = 0, zeros = 0, digits = 0;
    Ch pad_char = Ch(' ');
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
    if (total >= cap) {
        *length = total;
        return fail(zverr::COMMON_BUFFER_TOO_SMALL);
    }
    Ch* o = out;
    for (int64_t i = 0; i < pad; ++i) *o++ = pad_char;
    if (sign) *o++ = sign;
    for (int64_t i = 0; i < zeros; ++i) *o++ = Ch('0');
    for (int64_t e = digits - 1; e >= 0; --e)
        *o++ = static_cast<Ch>(Ch('0') + DigitAt(src, t, static_cast<int>(e)));
    if (point) *o++ = Ch('.');
    for (int64_t e = -1; e >= -fraction; --e)
        *o++ =
            static_cast<Ch>(Ch('0') + (e >= -2 * t.k ? DigitAt(src, t, static_cast<int>(e)) : 0));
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
