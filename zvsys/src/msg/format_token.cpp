/*
 * Turns type-letter format strings into tokens and remembers the result for each thread. ReadToken
 * reads one token and keeps no state; Decode repeats it until the terminator or the first bad
 * token. DecodeFormat puts a cache of 16 formats in front of that, and needs no lock because each
 * thread has its own. ZvSysGetNextType offers the single-token step to outside callers and
 * bypasses the cache.
 */
#include "msg/format_token.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "zvsys/compose.h"

namespace NS_ZvSysMsg {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// An unsigned decimal number; values past 32 bits stay at 0xFFFFFFFF.
uint32_t ReadNumber(const char* p, uint32_t* digits) {
    uint64_t value = 0;
    uint32_t k = 0;
    for (; IsDigit(p[k]); ++k) {
        value = value * 10 + static_cast<uint64_t>(p[k] - '0');
        // Past the limit the value is pinned to 2^32. The next round then gives at most 2^32 * 10
        // + 9, which fits in 64 bits and is still over the limit, so a long run of digits can
        // neither wrap nor fall back into range.
        if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu + uint64_t{1};
    }
    *digits = k;
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

}  // namespace

// Starts from a one-character token and widens it as size parts are read: "s18.4" gives n 18, m 4
// and length 5. On an error *t may be partly filled and is not to be used.
ZvErrCode ReadToken(const char* format, FormatToken* t) {
    *t = FormatToken{format[0], 0, 0, 1};
    uint32_t digits = 0;
    switch (format[0]) {
        case '\0':
            // The end token takes no characters, so a caller that advances by length stays on the
            // terminator.
            t->length = 0;
            return 0;
        case 'a':
            t->n = 1;
            return 0;
        case 'f':
        case 't':
            // The digits are skipped but still counted in the length, so "f4" is 8 bytes wide and
            // takes two characters.
            ReadNumber(format + 1, &digits);  // ignored
            t->n = format[0] == 'f' ? 8 : 0;
            t->length = 1 + digits;
            return 0;
        case 'i':
        case 'u':
            // Exactly one digit belongs to the token. In "i16" the token is "i1", and the 6 is
            // refused as the next letter.
            switch (format[1]) {
                case '1':
                    t->n = 1;
                    break;
                case '2':
                    t->n = 2;
                    break;
                case '4':
                    t->n = 4;
                    break;
                case '8':
                    t->n = 8;
                    break;
                default:
                    return zverr::COMMON_WRONG_ARGUMENTS;
            }
            t->length = 2;
            return 0;
        case 'b':
        case 'c':
        case 'w':
        case 'z':
            // Without digits ReadNumber gives 0, which means no maximum here.
            t->n = ReadNumber(format + 1, &digits);
            t->length = 1 + digits;
            return 0;
        case 'd':
        case 's': {
            t->n = ReadNumber(format + 1, &digits);
            if (digits == 0 || t->n == 0) return zverr::COMMON_WRONG_ARGUMENTS;
            t->length = 1 + digits;
            // The dot is taken only when a digit follows; in "d10." it is left over and refused as
            // the next token. The character after the dot is read only once the dot is seen, so
            // the read never passes the terminator.
            if (format[t->length] == '.' && IsDigit(format[t->length + 1])) {
                t->m = ReadNumber(format + t->length + 1, &digits);
                t->length += 1 + digits;
            }
            return 0;
        }
        default:
            return zverr::COMMON_WRONG_ARGUMENTS;
    }
}

namespace {

// A format with a bad token is cached too: stop keeps its error beside the tokens that came before
// it.
struct CachedFormat {
    std::string text;
    std::vector<FormatToken> tokens;
    ZvErrCode stop = 0;
    bool used = false;
};

constexpr unsigned kCachedFormats = 16;

struct FormatCache {
    CachedFormat entries[kCachedFormats];
    unsigned next = 0;      // the entry replaced on the next miss
    unsigned last_hit = 0;  // tried first
};

void Decode(const char* format, CachedFormat* e) {
    e->tokens.clear();
    e->stop = 0;
    for (const char* f = format;;) {
        FormatToken t;
        if ((e->stop = ReadToken(f, &t)) != 0 || t.letter == '\0') break;
        e->tokens.push_back(t);
        f += t.length;
    }
}

}  // namespace

// The cache lives on the heap behind a pointer in the initial (static) TLS
// block, so that finding it costs no call; its owner frees it at thread exit.
FormatCache* ThreadFormatCache() {
    static thread_local __attribute__((tls_model("initial-exec"))) FormatCache* t_cache = nullptr;
    if (t_cache) return t_cache;
    static thread_local std::unique_ptr<FormatCache> t_owner;
    t_owner = std::make_unique<FormatCache>();
    t_cache = t_owner.get();
    return t_cache;
}

DecodedFormat DecodeFormat(const char* format) {
    FormatCache* cache_ptr;
    try {
        cache_ptr = ThreadFormatCache();
    } catch (const std::bad_alloc&) {
        return DecodedFormat{nullptr, 0, zverr::COMMON_NO_MEMORY};
    }
    FormatCache& cache = *cache_ptr;
    // The result is a view into the entry's vector, so refilling that entry ends its life.
    auto result = [](const CachedFormat& e) {
        return DecodedFormat{e.tokens.data(), static_cast<uint32_t>(e.tokens.size()), e.stop};
    };
    {
        const CachedFormat& e = cache.entries[cache.last_hit];
        if (e.used && std::strcmp(e.text.c_str(), format) == 0) return result(e);
    }
    for (unsigned i = 0; i < kCachedFormats; ++i) {
        const CachedFormat& e = cache.entries[i];
        if (e.used && std::strcmp(e.text.c_str(), format) == 0) {
            cache.last_hit = i;
            return result(e);
        }
    }
    const unsigned slot = cache.next;
    // Entries are replaced in turn, whether or not they were hit lately: after slot 15 comes slot
    // 0, so the 17th distinct format evicts the first.
    cache.next = (slot + 1) % kCachedFormats;
    CachedFormat& e = cache.entries[slot];
    // Cleared while the entry is refilled: if an allocation fails midway, the new text may sit
    // beside incomplete tokens, and the lookups must not match it.
    e.used = false;
    try {
        e.text.assign(format);
        Decode(format, &e);
    } catch (const std::bad_alloc&) {
        return DecodedFormat{nullptr, 0, zverr::COMMON_NO_MEMORY};
    }
    e.used = true;
    cache.last_hit = slot;
    return result(e);
}

}  // namespace NS_ZvSysMsg

ZV_API ZvErrCode ZvSysGetNextType(const char* format, uint64_t* token_length, uint32_t* size,
                                  int32_t* precision) {
    if (!format || !token_length) return zverr::COMMON_WRONG_ARGUMENTS;
    NS_ZvSysMsg::FormatToken t;
    if (ZvErrCode rc = NS_ZvSysMsg::ReadToken(format, &t)) return rc;
    *token_length = t.length;
    // The precision output receives m, the scale: "d10.2" gives size 10 and precision 2. Both
    // outputs are optional, and the end of the format is reported as success with a token length
    // of 0.
    if (size) *size = t.letter == 't' ? 0 : t.n;
    if (precision)
        *precision = (t.letter == 'd' || t.letter == 's') ? static_cast<int32_t>(t.m) : 0;
    return 0;
}
