// Format tokens as the Zu composer and parser read them: through the base
// library's token reader, so both composers read a format alike.
#pragma once

#include <cstdint>

#include "zvsys/compose.h"
#include "zvsys/errors.h"

namespace NS_ZvZu {

// The 32-bit length words of the layout bound every counted value.
constexpr uint64_t kLengthLimit = 0xFFFFFFFFu;
// A decimal's precision, as the decimal type allows it.
constexpr uint32_t kMaxPrecision = 63;

struct Token {
    char letter;      // 0 at the end of the format
    uint32_t n;       // width of i/u; maximum of b, c, w, z (0: none); precision of d, s
    uint32_t m;       // scale of d, s
    uint64_t length;  // characters of the format the token takes
};

inline ZvErrCode NextToken(const char* format, Token* t) {
    uint32_t size = 0;
    int32_t precision = 0;
    if (ZvErrCode rc = ZvSysGetNextType(format, &t->length, &size, &precision)) return rc;
    t->letter = t->length ? format[0] : '\0';
    t->n = size;
    t->m = static_cast<uint32_t>(precision);
    return 0;
}

// The packed-BCD format word of a `d` or `s` token; false for a precision
// the decimal type cannot hold or a scale that would reach the sign bit.
inline bool DecimalFormat(const Token& t, int* format) {
    if (t.n == 0 || t.n > kMaxPrecision || t.m > 0x7FFF) return false;
    *format = static_cast<int>((t.n << 16) | t.m | (t.letter == 's' ? 0x8000u : 0u));
    return true;
}

inline uint32_t PackedSize(const Token& t) {
    return (t.n + 1) / 2;
}

}  // namespace NS_ZvZu
