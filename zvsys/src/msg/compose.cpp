// The compose buffer and the type-letter composer.
#include "zvsys/compose.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "msg/compose_internal.h"
#include "msg/format_token.h"
#include "msg/msg_object.h"
#include "msg/small_copy.h"
#include "zvsys/msg.h"
#include "zvsys/zv_time.h"

using namespace NS_ZvSysMsg;

namespace {

constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;
// Length word that stands for null, so real sizes must stay below it.
constexpr uint32_t kNullLength = 0xFFFFFFFFu;
constexpr uint64_t kMaxTextChars = 4294967280u;

}  // namespace

ZvErrCode NS_ZvSysMsg::ComposeGrow(CZvComposeBuffer* b, uint64_t k) {
    // length never exceeds capacity, so this form cannot wrap as length + k could.
    if (b->capacity - b->length >= k) return 0;
    const uint64_t cap = b->capacity;
    uint64_t grown;
    // Tripling adds 2 * cap of room, which is why it is enough when 2 * cap >= k. Capacity 100 and
    // k = 150 give 300; k = 300 gives 100 + 300 + 512 = 912, and an empty buffer with k = 10 gets
    // 522. The limits keep either sum from wrapping.
    if (2 * cap >= k && cap <= std::numeric_limits<uint64_t>::max() / 3)
        grown = 3 * cap;
    else if (k <= std::numeric_limits<uint64_t>::max() - 512 - cap)
        grown = cap + k + 512;
    else
        return zverr::COMMON_NO_MEMORY;
    void* p = ZvSysParserMemRealloc(b->data, grown);
    // realloc leaves the old block valid when it fails, so data is replaced only after this test
    // and the buffer keeps its contents.
    if (!p) return zverr::COMMON_NO_MEMORY;
    b->data = static_cast<unsigned char*>(p);
    b->capacity = grown;
    return 0;
}

namespace {

// Appends one item: an optional 32-bit length word, then the bytes.
ZvErrCode Append(CZvComposeBuffer* b, const void* bytes, uint64_t size, bool with_length = false,
                 uint32_t length_word = 0) {
    const uint64_t total = size + (with_length ? 4 : 0);
    // In counting mode only the length grows and data is never touched, so a format can be
    // measured without memory.
    if (b->count_only) {
        b->length += total;
        return 0;
    }
    if (ZvErrCode rc = ComposeReserve(b, total)) return rc;
    unsigned char* out = b->data + b->length;
    if (with_length) {
        std::memcpy(out, &length_word, 4);
        out += 4;
    }
    CopyBytes(out, bytes, size);
    b->length += total;
    return 0;
}

ZvErrCode AppendNull(CZvComposeBuffer* b) {
    return Append(b, nullptr, 0, true, kNullLength);
}

// A counted value of `size` bytes: refused past the format's maximum n
// (when given) or past what a 32-bit length can say.
ZvErrCode AppendCounted(CZvComposeBuffer* b, const void* data, uint64_t size, uint32_t n) {
    // n = 0 means that the format sets no maximum; with n = 10, a size of 11 is refused.
    if (n != 0 && size > n) return kBadArgs;
    if (size >= kNullLength) return zverr::COMMON_BUFFER_TOO_LARGE;
    return Append(b, data, size, true, static_cast<uint32_t>(size));
}

ZvErrCode AppendText(CZvComposeBuffer* b, const char* text, uint32_t n) {
    if (!text) return AppendNull(b);
    const uint64_t len = std::strlen(text);
    // The limit applies to the characters without the NUL, while the length word counts it: "abc"
    // passes n = 3 and is stored with the word 4.
    if (len > (n ? n : kMaxTextChars)) return kBadArgs;
    // Matters only for an n above kMaxTextChars, because kMaxTextChars + 1 is still below
    // kNullLength.
    if (len + 1 >= kNullLength) return zverr::COMMON_BUFFER_TOO_LARGE;
    return Append(b, text, len + 1, true, static_cast<uint32_t>(len + 1));
}

ZvErrCode AppendWide(CZvComposeBuffer* b, const char16_t* text, uint32_t n) {
    if (!text) return AppendNull(b);
    uint64_t units = 0;
    while (text[units] != 0) ++units;
    if (units > (n ? n : kMaxTextChars)) return kBadArgs;
    // n limits 16-bit units, but the length word counts bytes: two units and the terminator make
    // 6. The default limit on units therefore does not keep the byte count within 32 bits, and the
    // next check is needed.
    const uint64_t bytes = (units + 1) * 2;
    if (bytes >= kNullLength) return zverr::COMMON_BUFFER_TOO_LARGE;
    return Append(b, text, bytes, true, static_cast<uint32_t>(bytes));
}

ZvErrCode AppendDecimal(CZvComposeBuffer* b, const unsigned char* value, uint32_t n, uint32_t m) {
    const uint64_t size = DecimalSize(n, m);
    const uint16_t type = DecimalTypeWord(n, m);
    // Decimals have no length word and so no null marker. The buffer holds 131 bytes, which
    // DecimalSize must not exceed.
    if (!value) {  // a zero of the format's type
        unsigned char zero[2 + 128 + 1] = {};
        std::memcpy(zero, &type, 2);
        return Append(b, zero, size);
    }
    // A value begins with its 2-byte type word. It has to equal the one derived from n and m, as
    // the number of bytes copied depends on the format and not on the value.
    uint16_t stored;
    std::memcpy(&stored, value, 2);
    if (stored != type) return kBadArgs;
    return Append(b, value, size);
}

// The 9-byte time: the value without its reserved byte.
ZvErrCode AppendTime(CZvComposeBuffer* b, const ZvTIME* time) {
    ZvTIME null_time;
    // A null pointer is written as the null time, so the item always takes 9 bytes: year 2, five
    // single bytes, millisecond 2.
    if (!time) {
        ZvTimeSetNULL(&null_time);
        time = &null_time;
    }
    unsigned char bytes[9];
    std::memcpy(bytes, &time->year, 2);
    bytes[2] = time->month;
    bytes[3] = time->day;
    bytes[4] = time->hour;
    bytes[5] = time->minute;
    bytes[6] = time->second;
    std::memcpy(bytes + 7, &time->millisecond, 2);
    return Append(b, bytes, 9);
}

}  // namespace

ZV_API void* ZvSysParserMemAlloc(uint64_t size) {
    // Asking for at least 1 byte means that a null result can only be a failure; malloc(0) may
    // return null.
    return std::malloc(size ? size : 1);
}
ZV_API void ZvSysParserMemFree(void* p) {
    std::free(p);
}
ZV_API void* ZvSysParserMemRealloc(void* p, uint64_t size) {
    // realloc with size 0 may free the block, so here too at least 1 byte is requested.
    return std::realloc(p, size ? size : 1);
}

// Overwrites data without freeing it, so it is meant for a new buffer or one already released by
// ZvMsgFreeCompose.
ZV_API ZvErrCode ZvMsgInitCompose(CZvComposeBuffer* b) {
    if (!b) return kBadArgs;
    b->data = nullptr;
    b->length = b->capacity = 0;
    b->count_only = 0;
    return 0;
}

ZV_API ZvErrCode ZvMsgInitComposeForAppend(CZvComposeBuffer* b, const void* data, uint64_t size) {
    if (ZvMsgInitCompose(b)) return kBadArgs;
    if (!data || size == 0) return 0;
    b->data = static_cast<unsigned char*>(ZvSysParserMemAlloc(size));
    if (!b->data) return zverr::COMMON_NO_MEMORY;
    std::memcpy(b->data, data, size);
    // Setting length to size makes later items follow the copied bytes. No spare room is left, so
    // the first append grows the buffer.
    b->length = b->capacity = size;
    return 0;
}

ZV_API ZvErrCode ZvMsgInitComposeForAppend2(CZvComposeBuffer* b, const void* data, uint64_t size,
                                            uint64_t min_capacity) {
    // Everything is checked and allocated before the buffer is touched: a
    // refused call leaves the caller's buffer, and what it holds, as it was.
    if (!b || (!data && size != 0)) return kBadArgs;
    const uint64_t cap = size > min_capacity ? size : min_capacity;
    auto* bytes = static_cast<unsigned char*>(ZvSysParserMemAlloc(cap));
    if (!bytes) return zverr::COMMON_NO_MEMORY;
    if (data) std::memcpy(bytes, data, size);
    ZvMsgInitCompose(b);
    b->data = bytes;
    b->capacity = cap;
    b->length = size;
    return 0;
}

// Keeps the memory and its capacity for reuse; only the contents are dropped.
ZV_API ZvErrCode ZvMsgResetCompose(CZvComposeBuffer* b) {
    if (!b) return kBadArgs;
    b->length = 0;
    return 0;
}

ZV_API ZvErrCode ZvMsgResetComposeForAppend(CZvComposeBuffer* b, const void* data, uint64_t size) {
    if (!b) return kBadArgs;
    if (!data || size == 0) {
        b->length = 0;
        return 0;
    }
    if (b->capacity < size) {
        void* p = ZvSysParserMemRealloc(b->data, size);
        if (!p) return zverr::COMMON_NO_MEMORY;
        b->data = static_cast<unsigned char*>(p);
        b->capacity = size;
    }
    // data may point into this same buffer, hence memmove. In that case size already fits the
    // capacity, so the realloc above has not moved the bytes.
    std::memmove(b->data, data, size);
    b->length = size;
    return 0;
}

// length and capacity keep their old values, so the buffer must go through ZvMsgInitCompose before
// it is composed into again.
ZV_API ZvErrCode ZvMsgFreeCompose(CZvComposeBuffer* b) {
    if (!b) return kBadArgs;
    ZvSysParserMemFree(b->data);
    b->data = nullptr;
    return 0;
}

ZV_API ZvErrCode ZvMsgVCompose(CZvComposeBuffer* b, const char* format, va_list args) {
    return NS_ZvSysMsg::VCompose(b, format, args);
}

// Decodes the format first, then appends one item per token in order. Items appended before a
// failure stay in the buffer, and the caller must discard them if they are unwanted.
ZvErrCode NS_ZvSysMsg::VCompose(CZvComposeBuffer* b, const char* format, va_list args) {
    if (!b || !format) return kBadArgs;
    va_list ap;
    // Reading from a copy leaves the caller's args where they were.
    va_copy(ap, args);
    ZvErrCode rc = 0;
    const DecodedFormat decoded = DecodeFormat(format);
    for (uint32_t k = 0; rc == 0; ++k) {
        // The tokens before the point where decoding stopped are composed first; only then does
        // the decoder's own result, error or success, become the return value.
        if (k == decoded.count) {
            rc = decoded.stop;
            break;
        }
        const FormatToken& t = decoded.tokens[k];
        switch (t.letter) {
            case 'a': {
                const unsigned char v = static_cast<unsigned char>(va_arg(ap, int));
                rc = Append(b, &v, 1);
                break;
            }
            case 'i':
            case 'u': {
                if (t.n == 8) {
                    const uint64_t v = va_arg(ap, uint64_t);
                    rc = Append(b, &v, 8);
                } else {
                    // Arguments narrower than int are promoted by the variadic call, so they are
                    // fetched as int and cut to n bytes: 70000 with n = 2 is stored as 4464.
                    const uint32_t v = static_cast<uint32_t>(va_arg(ap, int));
                    rc = Append(b, &v, t.n);  // the low bytes, little-endian
                }
                break;
            }
            case 'f': {
                const double v = va_arg(ap, double);
                rc = Append(b, &v, 8);
                break;
            }
            case 'c':
                rc = AppendText(b, va_arg(ap, const char*), t.n);
                break;
            case 'w':
                rc = AppendWide(b, va_arg(ap, const char16_t*), t.n);
                break;
            case 'b': {
                // Both arguments are taken even when data is null, or later tokens would read the
                // wrong ones. The size must be passed as a 64-bit value. Null with size 0 becomes
                // the null marker, while a non-null pointer with size 0 becomes an empty item.
                const void* data = va_arg(ap, const void*);
                const uint64_t size = va_arg(ap, uint64_t);
                if (!data)
                    rc = size ? kBadArgs : AppendNull(b);
                else
                    rc = AppendCounted(b, data, size, t.n);
                break;
            }
            case 'z': {
                const auto* block = va_arg(ap, const unsigned char*);
                if (!block) {
                    rc = AppendNull(b);
                } else {
                    uint32_t size;
                    // The argument points at a 4-byte length followed by that many bytes; memcpy
                    // spares it any alignment requirement.
                    std::memcpy(&size, block, 4);
                    rc = AppendCounted(b, block + 4, size, t.n);
                }
                break;
            }
            case 'd':
            case 's':
                rc = AppendDecimal(b, va_arg(ap, const unsigned char*), t.n, t.m);
                break;
            case 't':
                rc = AppendTime(b, va_arg(ap, const ZvTIME*));
                break;
        }
    }
    va_end(ap);
    return rc;
}

ZV_API ZvErrCode ZvMsgCompose(CZvComposeBuffer* b, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const ZvErrCode rc = ZvMsgVCompose(b, format, ap);
    va_end(ap);
    return rc;
}

ZV_API ZvErrCode ZvMsgComposeFromParser(CZvComposeBuffer* b, CZvParseState* state) {
    if (!b || !state) return kBadArgs;
    if (state->position >= state->size) return 0;
    if (!state->data) return kBadArgs;
    const uint64_t unread = state->size - state->position;
    // The unread bytes are added as they are, without a length word: size 20 and position 8 append
    // 12 bytes. The position moves only after success, so a failed call can be repeated.
    if (ZvErrCode rc = Append(b, state->data + state->position, unread)) return rc;
    state->position = state->size;
    return 0;
}

ZV_API ZvErrCode ZvMsgComposeBodyV(ZvMsg* msg, const char* format, va_list args) {
    if (!msg) return kBadArgs;
    // Composed in a per-thread buffer kept from call to call (a large one is
    // given back after use), then copied once into the message.
    static thread_local __attribute__((tls_model("initial-exec"))) CZvComposeBuffer temp;
    constexpr uint64_t kKeptCapacity = 64 * 1024;
    // Drops what the previous call on this thread left behind, including the items of a failed
    // one.
    temp.length = 0;
    ZvErrCode rc = VCompose(&temp, format, args);
    // Nothing composed leaves no body, as a fresh buffer would.
    if (rc == 0) rc = SetStandardField(msg, kBody, temp.length ? temp.data : nullptr, temp.length);
    // ZvMsgFreeCompose clears only the pointer. Without the init after it, the next call would
    // find a capacity with no memory behind it.
    if (temp.capacity > kKeptCapacity) {
        ZvMsgFreeCompose(&temp);
        ZvMsgInitCompose(&temp);
    }
    return rc;
}

ZV_API ZvErrCode ZvMsgComposeBody(ZvMsg* msg, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const ZvErrCode rc = ZvMsgComposeBodyV(msg, format, ap);
    va_end(ap);
    return rc;
}
