// Representation of the decimals: initialising, checking, inspecting,
// comparing and hashing values.
#include <algorithm>
#include <cstring>

#include "bcd/bcd_core.h"
#include "zvsys/bcd.h"

namespace NS_ZvSys::bcd {

// Keeps and inspects signed decimals stored as base-100 bytes, most significant first, with the
// sign in the top bit of byte 0 and NaN marked in that byte too. Functions ending in TL take raw
// bytes plus a type code, while their partners use the type stored in the value. The code is
// validated before it is unpacked, because the byte count, scale and width it yields steer the
// indexing. Comparison relies on one form per value, so a zero must carry no sign.
bool IncrementAt(uint8_t* d, const Type& t, int e) {
    const int q = e + 2 * t.k;
    int i = t.d - 1 - (q >> 1);
    // An odd position is the tens digit of its byte, so one unit there is 10: 95 + 10 = 105 leaves
    // 5 and carries 1 into the byte above.
    unsigned add = (q & 1) ? 10 : 1;
    const uint8_t sign = d[0] & kSignBit;
    for (;;) {
        const unsigned b = ByteAt(d, i) + add;
        if (i == 0) {
            // With an odd width the top byte holds a single digit and overflows at 10, not 100. On
            // false, bytes the carry has passed are already wrapped, so d may no longer hold the
            // old value.
            if (b >= ((t.Width() & 1) ? 10u : 100u)) return false;
            d[0] = static_cast<uint8_t>(b | sign);
            return true;
        }
        if (b < 100) {
            d[i] = static_cast<uint8_t>(b);
            return true;
        }
        d[i] = static_cast<uint8_t>(b - 100);
        add = 1;
        --i;
    }
}

bool LeadingExponent(const uint8_t* d, const Type& t, int* e1) {
    for (int i = 0; i < t.d; ++i) {
        const unsigned b = ByteAt(d, i);
        // The lowest byte holds positions -2k and -2k + 1. With k = 1, bytes 12 30 (12.30) give 2
        // * 1 - 2 + 1 = 1, the tens position.
        if (b != 0) {
            *e1 = 2 * (t.d - 1 - i) - 2 * t.k + (b >= 10 ? 1 : 0);
            return true;
        }
    }
    return false;
}

namespace {

// The exact type of a value: 0 for zero and NaN.
int ExactType(const uint8_t* d, const Type& t) {
    if (IsNaNFirst(d[0])) return 0;
    int e1;
    if (!LeadingExponent(d, t, &e1)) return 0;
    // The scan needs no lower bound, as LeadingExponent has just found a non-zero byte.
    int last = t.d - 1;
    while (ByteAt(d, last) == 0) --last;
    const unsigned b = ByteAt(d, last);
    const int e2 = 2 * (t.d - 1 - last) - 2 * t.k + (b % 10 == 0 ? 1 : 0);
    // 12.30 has e1 = 1 and e2 = -1, giving precision 3 and scale 1; 1200 has e1 = 3 and e2 = 2,
    // giving precision 2 and scale -2.
    return MakeType(e1 - e2 + 1, -e2);
}

}  // namespace

}  // namespace NS_ZvSys::bcd

using namespace NS_ZvSys::bcd;

ZV_API void ZvBCDIIInit(ZvBCDII* value, int type) {
    value->type[0] = static_cast<uint8_t>(type & 0xFF);
    value->type[1] = static_cast<uint8_t>((type >> 8) & 0xFF);
    // A new value starts as NaN, and the other data bytes stay unset. The type is stored
    // unchecked, low byte first.
    value->data[0] = kNaNByte;
}

ZV_API uint32_t ZvBCDIICheckTL(const uint8_t* d, int type) {
    if (!ValidType(type)) return kStInvalid;
    const Type t = TypeOf(type);
    if (d[0] == kNaNByte) return kStNaN | kStInvalid;
    if (t.s & 1) {
        const unsigned last = ByteAt(d, t.d - 1);
        // With an odd scale the low digit of the last byte lies beyond the scale and must be 0.
        // The bound of 90 also rejects bytes such as 100, which pass the remainder test.
        if (last > 90 || last % 10 != 0) return kStInvalid;
    }
    const unsigned first = d[0] & 0x7F;
    if (first >= ((t.Width() & 1) ? 10u : 100u)) return kStInvalid;
    for (int i = 1; i < t.d; ++i)
        if (d[i] >= 100) return kStInvalid;
    if (AllZero(d, t)) return IsNeg(d) ? kStInvalid : kStZero;
    return IsNeg(d) ? kStNegative : 0;
}

ZV_API uint32_t ZvBCDIICheck(const ZvBCDII* value) {
    return ZvBCDIICheckTL(value->data, StoredType(value));
}

ZV_API int ZvBCDIICheckTypeTL(int type) {
    return ValidType(type) ? 1 : 0;
}

ZV_API int ZvBCDIIIsNANTL(const uint8_t* d) {
    return IsNaNFirst(d[0]) ? 1 : 0;
}

ZV_API int ZvBCDIIIsNAN(const ZvBCDII* value) {
    // A value whose type is broken is no number either.
    return !ValidType(StoredType(value)) || IsNaNFirst(value->data[0]) ? 1 : 0;
}

ZV_API void ZvBCDIISetNANTL(uint8_t* d) {
    SetNaN(d);
}

ZV_API void ZvBCDIISetNAN(ZvBCDII* value) {
    if (ValidType(StoredType(value))) SetNaN(value->data);
}

ZV_API void ZvBCDIISetZeroTL(uint8_t* d, int type) {
    if (ValidType(type)) SetZero(d, TypeOf(type));
}

ZV_API void ZvBCDIISetZero(ZvBCDII* value) {
    ZvBCDIISetZeroTL(value->data, StoredType(value));
}

ZV_API void ZvBCDIISetMaxTL(uint8_t* d, int type) {
    if (!ValidType(type)) return;
    const Type t = TypeOf(type);
    std::memset(d, 99, t.d);
    if (t.Width() & 1) d[0] = 9;
    if (t.s & 1) d[t.d - 1] = 90;
}

ZV_API void ZvBCDIISetMax(ZvBCDII* value) {
    ZvBCDIISetMaxTL(value->data, StoredType(value));
}

ZV_API void ZvBCDIISetMinTL(uint8_t* d, int type) {
    // Checked here as well, since SetMaxTL would return without writing and the sign bit would
    // then land on old data.
    if (!ValidType(type)) return;
    ZvBCDIISetMaxTL(d, type);
    d[0] |= kSignBit;
}

ZV_API void ZvBCDIISetMin(ZvBCDII* value) {
    ZvBCDIISetMinTL(value->data, StoredType(value));
}

ZV_API int ZvBCDIIGetType(const ZvBCDII* value) {
    return StoredType(value);
}

ZV_API int ZvBCDIIGetValueTypeExTL(const uint8_t* d, int type) {
    if (!ValidType(type)) return 0;
    return ExactType(d, TypeOf(type));
}

ZV_API int ZvBCDIIGetValueTypeEx(const ZvBCDII* value) {
    return ZvBCDIIGetValueTypeExTL(value->data, StoredType(value));
}

ZV_API int ZvBCDIIGetValueTypeTL(const uint8_t* d, int type) {
    const int ex = ZvBCDIIGetValueTypeExTL(d, type);
    if (ex == 0) return MakeType(1, 0);
    const int p = ex >> 8;
    const int s = static_cast<int8_t>(ex & 0xFF);
    // Widens the exact type until 0 <= scale <= precision: 1200 goes from (2, -2) to (4, 0), and
    // 0.05 from (1, 2) to (2, 2).
    if (s < 0) return MakeType(p - s, 0);
    if (p < s) return MakeType(s, s);
    return ex;
}

ZV_API int ZvBCDIIGetValueType(const ZvBCDII* value) {
    return ZvBCDIIGetValueTypeTL(value->data, StoredType(value));
}

ZV_API int ZvBCDIISignTL(const uint8_t* d, int type) {
    if (!ValidType(type)) return 0;
    if (IsNeg(d)) return -1;
    return AllZero(d, TypeOf(type)) ? 0 : 1;
}

ZV_API int ZvBCDIISign(const ZvBCDII* value) {
    return ZvBCDIISignTL(value->data, StoredType(value));
}

ZV_API uint32_t ZvBCDIINegTL(uint8_t* d, int type) {
    if (!ValidType(type)) return kBadOperand;
    if (IsNaNFirst(d[0])) return kNaNOperand;
    if (AllZero(d, TypeOf(type))) {
        d[0] &= 0x7F;  // zero never carries a sign
        return kStZero;
    }
    d[0] ^= kSignBit;
    return IsNeg(d) ? kStNegative : 0;
}

ZV_API uint32_t ZvBCDIINeg(ZvBCDII* value) {
    return ZvBCDIINegTL(value->data, StoredType(value));
}

ZV_API int ZvBCDIIGetDigitTL(const uint8_t* d, int type, int position) {
    if (!ValidType(type)) return 0;
    const Type t = TypeOf(type);
    if (position >= t.Width() || position < -t.s) return 0;
    return DigitAt(d, t, position);
}

ZV_API int ZvBCDIIGetDigit(const ZvBCDII* value, int position) {
    return ZvBCDIIGetDigitTL(value->data, StoredType(value), position);
}

ZV_API int ZvBCDIIIsRoundTL(const uint8_t* d, int type, int n) {
    if (!ValidType(type) || n < 0) return 0;
    if (IsNaNFirst(d[0])) return 1;
    const Type t = TypeOf(type);
    // Looks at the stored positions below -n: for n = 2, a 5 at position -3 makes 1.235 not round.
    for (int e = -2 * t.k; e < -n && e < 2 * (t.d - t.k); ++e)
        if (DigitAt(d, t, e) != 0) return 0;
    return 1;
}

ZV_API int ZvBCDIIIsRound(const ZvBCDII* value, int n) {
    return ZvBCDIIIsRoundTL(value->data, StoredType(value), n);
}

ZV_API uint64_t ZvBCDIICalcHashTL(const uint8_t* d, int type) {
    constexpr uint64_t kZeroKey = 0x8000000000000000ull;
    if (!ValidType(type)) return kZeroKey;
    const Type t = TypeOf(type);
    int e1;
    if (!LeadingExponent(d, t, &e1)) return kZeroKey;
    const int h = t.Width();
    // The count is relative to the type's width, so hashes are comparable only between types of
    // equal width.
    int z = h - 1 - e1;  // zero positions above the leading digit, inside the type
    if (z > 15) z = 15;
    if (z < 0) z = 0;  // only a malformed value leads outside its type
    const int top = h - 1 - z;
    uint64_t m = 0;
    for (int i = 0; i <= 16; ++i) m = m * 10 + static_cast<uint64_t>(DigitAt(d, t, top - i));
    // From an odd top the 17 digits end in the middle of a byte; dropping the last one keeps whole
    // bytes.
    if (top & 1) m -= m % 10;
    // Seventeen digits stay below 2^59, leaving five bits for 31 - z, which is at least 16 and so
    // sets the top bit. Fewer leading zeros give a larger key.
    const uint64_t key = (static_cast<uint64_t>(31 - z) << 59) | m;
    // Negatives are inverted to fall below kZeroKey in reverse order; the + 1 keeps a tiny
    // positive value with m = 0 above it.
    return IsNeg(d) ? ~key : key + 1;
}

ZV_API uint64_t ZvBCDIICalcHash(const ZvBCDII* value) {
    return ZvBCDIICalcHashTL(value->data, StoredType(value));
}

ZV_API int ZvBCDIIFastCmpTL(const uint8_t* a, const uint8_t* b, int type) {
    if (!ValidType(type)) return 0;
    const bool na = IsNeg(a), nb = IsNeg(b);
    if (na != nb) return na ? -1 : 1;
    // Byte order is magnitude order here, and the sign bits are equal by now. For negatives the
    // result flips: -5 against -3 compares greater in bytes, so -1 is returned.
    const int c = std::memcmp(a, b, TypeOf(type).d);
    const int r = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return na ? -r : r;
}

ZV_API int ZvBCDIICmpTL(const uint8_t* a, int type_a, const uint8_t* b, int type_b) {
    if ((type_a & 0xFFFF) == (type_b & 0xFFFF)) return ZvBCDIIFastCmpTL(a, b, type_a);
    if (!ValidType(type_a) || !ValidType(type_b)) return 0;
    const bool na = IsNeg(a), nb = IsNeg(b);
    if (na != nb) return na ? -1 : 1;
    const Type ta = TypeOf(type_a), tb = TypeOf(type_b);
    // Digit pairs by their index j (positions 2j and 2j + 1), from the top.
    const int top = std::max(ta.d - ta.k, tb.d - tb.k) - 1;
    const int bottom = std::min(-ta.k, -tb.k);
    for (int j = top; j >= bottom; --j) {
        // Aligns the two by position, with pairs outside a type read as 0. Thus 1.5 as bytes 1 50
        // (k = 1) equals 1 50 0 (k = 2).
        const int ia = ta.d - 1 - (j + ta.k), ib = tb.d - 1 - (j + tb.k);
        const unsigned ba = ia >= 0 && ia < ta.d ? ByteAt(a, ia) : 0;
        const unsigned bb = ib >= 0 && ib < tb.d ? ByteAt(b, ib) : 0;
        if (ba != bb) {
            const int r = ba < bb ? -1 : 1;
            return na ? -r : r;
        }
    }
    return 0;
}

ZV_API int ZvBCDIICmp(const ZvBCDII* a, const ZvBCDII* b) {
    return ZvBCDIICmpTL(a->data, StoredType(a), b->data, StoredType(b));
}
