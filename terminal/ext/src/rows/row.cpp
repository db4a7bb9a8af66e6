#include "ext/row.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "zvsys/bcd.h"

namespace ext {

namespace {

static_assert(std::endian::native == std::endian::little);

// Exact powers of ten (every one up to 1e22 is a double).
constexpr double kTenPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Eight base-100 bytes, the most significant first (lowest in memory), as
// one integer; any byte value fits every lane.
uint64_t Base100(uint64_t x) {
    x = (x & 0x00FF00FF00FF00FFu) * 100 + ((x >> 8) & 0x00FF00FF00FF00FFu);
    x = (x & 0x0000FFFF0000FFFFu) * 10000 + ((x >> 16) & 0x0000FFFF0000FFFFu);
    return (x & 0xFFFFFFFFu) * 100000000u + (x >> 32);
}

// More than nine bytes (the fees): the library's steps as they stand, an
// integer while it stays within the bound, then doubles.
bool WideDecimalInLine(const unsigned char* digits, int bytes, int scale, double* out) {
    constexpr uint64_t kExact = ((uint64_t{1} << 53) - 255) / 100;
    // The first six bytes at once (less the sign bit): as the library's
    // steps, for no six bytes of any values pass the bound.
    uint64_t head;
    std::memcpy(&head, digits, 8);
    uint64_t whole = Base100((head << 16) & ~uint64_t{0x800000});
    unsigned any = whole != 0 ? 1u : 0u;
    int i = 6;
    for (; i < bytes && whole <= kExact; ++i) {
        any |= digits[i];
        whole = whole * 100 + digits[i];
    }
    double v = static_cast<double>(whole);
    for (; i < bytes; ++i) {
        any |= digits[i];
        v = v * 100 + digits[i];
    }
    if (any == 0) {
        *out = 0.0;
        return true;
    }
    v /= kTenPowers[2 * ((scale + 1) >> 1)];
    *out = (digits[0] & 0x80) != 0 ? -v : v;
    return true;
}

// The decimals of the rows, of any width the library takes and a scale from
// 0 to 21: these the library's conversion (ZvBCDII2DoubleTL) is done here in
// line, to the same bits. False for any other type, a NaN, or a negative
// scale: the library converts those.
//
// The library takes the bytes as base-100 digits, the first byte's top bit
// the sign: v = v * 100 + b from the first, in an integer while it stays
// within (2^53 - 255) / 100 (exact), then in doubles; then divides by
// 100^k, k = (scale + 1) / 2; all zero bytes give +0.0. Up to 2^53 every
// step is exact, so the integer of all the bytes gives the value at once;
// above it (only with eight or nine bytes) the same steps are taken from
// the prefix where the library leaves the integer.
bool DecimalInLine(const unsigned char* digits, int precision, int scale, double* out) {
    if (precision < 1 || precision > 63 || scale < 0 || scale > 21) return false;
    const int bytes = precision / 2 + ((precision | scale) & 1);
    if ((digits[0] & 0x7F) >= 100) return false;
    if (bytes > 9) return WideDecimalInLine(digits, bytes, scale, out);
    uint64_t whole;
    uint64_t eight = 0;  // the first eight bytes, when there are eight or nine
    if (bytes >= 8) {
        uint64_t head;
        std::memcpy(&head, digits, 8);
        eight = Base100(head & ~uint64_t{0x80});  // less the sign bit
        whole = bytes == 9 ? eight * 100 + digits[8] : eight;
    } else {
        whole = digits[0] & 0x7F;
        for (int i = 1; i < bytes; ++i) whole = whole * 100 + digits[i];
    }
    const bool negative = (digits[0] & 0x80) != 0;
    const double power = kTenPowers[2 * ((scale + 1) >> 1)];
    if (whole == 0) {
        *out = 0.0;
        return true;
    }
    double v;
    if (whole <= (uint64_t{1} << 53)) {
        v = static_cast<double>(whole);
    } else {
        // Eight or nine bytes: the first six are always within the bound,
        // so the library leaves the integer after the seventh or eighth.
        constexpr uint64_t kExact = ((uint64_t{1} << 53) - 255) / 100;
        const uint64_t seven = (eight - digits[7]) / 100;
        if (seven > kExact) {
            v = static_cast<double>(seven);
            v = v * 100 + digits[7];
            if (bytes == 9) v = v * 100 + digits[8];
        } else {
            v = static_cast<double>(eight);
            v = v * 100 + digits[8];
        }
    }
    v /= power;
    *out = negative ? -v : v;
    return true;
}

}  // namespace

double ReadField(const void* row, decimal_field field) {
    const auto* at = static_cast<const unsigned char*>(row) + field.offset;
    double out = 0.0;  // a value the library cannot convert leaves 0.0
    // The library reads as many data bytes as the type word claims: read in
    // place when they lie within the field, else from a private zeroed copy,
    // past whose end they never reach.
    const int word = at[0] | (at[1] << 8);
    const int precision = (word >> 8) & 0xFF;
    const int scale = static_cast<int8_t>(word & 0xFF);
    const uint32_t claimed =
        precision == 0 ? 0u : static_cast<uint32_t>(precision / 2 + ((precision | scale) & 1));
    if (claimed + 2 <= field.size()) {
        if (DecimalInLine(at + 2, precision, scale, &out)) return out;
        (void)ZvBCDII2DoubleTL(&out, at + 2, word);
        return out;
    }
    ZvBCDII value{};
    std::memcpy(&value, at, std::min<size_t>(field.size(), sizeof value));
    (void)ZvBCDII2Double(&out, &value);
    return out;
}

}  // namespace ext
