// The token reader of type-letter formats, shared by the composer, the
// parser and the composer objects.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"

namespace NS_ZvSysMsg {

struct FormatToken {
    char letter;      // 0 at the end of the format
    uint32_t n;       // width of a, i, u, f; maximum of b, c, w, z (0: none); precision of d, s
    uint32_t m;       // scale of d, s
    uint32_t length;  // characters of the format the token takes
};

// Reads the token at format; COMMON:WRONG_ARGUMENTS for a letter outside
// the grammar or a bad size part.
ZvErrCode ReadToken(const char* format, FormatToken* token);

// A format read once: its tokens up to the end or to the first bad one,
// and what reading stopped with (0 at the end of the format).
struct DecodedFormat {
    const FormatToken* tokens;
    uint32_t count;
    ZvErrCode stop;
};

// The decoded tokens of a format, from a small per-thread cache keyed by the
// format's text (formats are few and constant, so a hit is the rule). The
// result stays valid until the calling thread decodes its next format.
DecodedFormat DecodeFormat(const char* format);

// Bytes of a decimal of precision n and scale m as it lies in memory.
inline uint64_t DecimalSize(uint32_t n, uint32_t m) {
    const uint32_t p = n & 0xFF;
    if (p == 0) return 0;
    return 2 + p / 2 + (((n | m) & 1) ? 1 : 0);
}

inline uint16_t DecimalTypeWord(uint32_t n, uint32_t m) {
    return static_cast<uint16_t>(((n & 0xFF) << 8) | (m & 0xFF));
}

}  // namespace NS_ZvSysMsg
