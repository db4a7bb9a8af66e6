// The parse state and the type-letter parser. Every length read from the
// bytes is checked against what remains before anything is delivered, and a
// copy into the caller's memory is bounded by the format's maximum.
#include <cstring>

#include "msg/compose_internal.h"
#include "msg/format_token.h"
#include "msg/msg_object.h"
#include "msg/small_copy.h"
#include "zvsys/compose.h"
#include "zvsys/msg.h"
#include "zvsys/zv_time.h"

using namespace NS_ZvSysMsg;

namespace {

constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;
constexpr ZvErrCode kBadBlock = zverr::MSG_BAD_PARSE_BLOCK;
constexpr uint32_t kNullLength = 0xFFFFFFFFu;

uint64_t Remaining(const CZvParseState* s) {
    // A position beyond the size counts as nothing left; a plain subtraction would wrap to a huge
    // number and defeat the bounds checks.
    return s->position <= s->size ? s->size - s->position : 0;
}

// Copies `width` bytes at the position to dest and advances.
ZvErrCode ReadFixed(CZvParseState* s, void* dest, uint64_t width) {
    // On a short read neither dest nor the position changes.
    if (Remaining(s) < width) return kBadBlock;
    CopyBytes(dest, s->data + s->position, width);
    s->position += width;
    return 0;
}

// In kZvParseCopyToArg dest is the target memory itself; in the other modes it is the address of a
// pointer variable. Auto mode therefore looks at what that variable holds.
bool CopiesIntoCallerMemory(int mode, void* dest) {
    if (mode == kZvParseCopyToArg || mode == kZvParseCopyHeld) return true;
    return mode == kZvParseAuto && *static_cast<void**>(dest) != nullptr;
}

// Hands over `len` bytes at src by the delivery mode. A delivery that cannot
// be made (no held address, no allocator, a failed allocation) is skipped.
void Deliver(int mode, ZvParserAlloc alloc, void* dest, const unsigned char* src, uint64_t len) {
    auto** var = static_cast<void**>(dest);
    // Auto is settled per value: a pointer already held is copied into, otherwise the allocator is
    // used if there is one, otherwise the variable is pointed at the source bytes.
    if (mode == kZvParseAuto)
        mode = *var ? kZvParseCopyHeld : alloc ? kZvParseAllocate : kZvParsePointer;
    switch (mode) {
        case kZvParsePointer:
            *var = const_cast<unsigned char*>(src);
            break;
        case kZvParseCopyHeld:
            if (*var) CopyBytes(*var, src, len);
            break;
        case kZvParseAllocate:
            if (!alloc) break;
            *var = alloc(len);
            if (*var) CopyBytes(*var, src, len);
            break;
        case kZvParseCopyToArg:
            CopyBytes(dest, src, len);
            break;
        default:
            break;  // unknown modes deliver nothing
    }
}

// A null value (length word 0xFFFFFFFF) by the delivery mode.
ZvErrCode DeliverNull(int mode, void* dest) {
    auto** var = static_cast<void**>(dest);
    switch (mode) {
        case kZvParseAuto:
            // With memory held there is no way to express null, hence the error; with none held
            // the variable is null already.
            return *var ? kBadArgs : 0;
        case kZvParsePointer:
        case kZvParseAllocate:
            *var = nullptr;
            return 0;
        default:
            return kBadArgs;
    }
}

// c, w, b, z: a length word, then the value.
ZvErrCode ReadCounted(CZvParseState* s, const FormatToken& t, int mode, ZvParserAlloc alloc,
                      void* dest, uint64_t* size_out) {
    if (!dest) return kBadArgs;
    // A copy into the caller's memory needs a maximum to be bounded by.
    if (t.n == 0 && CopiesIntoCallerMemory(mode, dest)) return kBadArgs;
    uint32_t len;
    // From here on the position is past the length word, and it stays there if a later check
    // fails.
    if (ZvErrCode rc = ReadFixed(s, &len, 4)) return rc;
    if (len == kNullLength) {
        if (size_out) *size_out = 0;
        return DeliverNull(mode, dest);
    }
    const uint64_t remaining = Remaining(s);
    const unsigned char* at = s->data + s->position;
    // Must come before the switch, whose terminator checks look at the last bytes of the value.
    // Nothing is skipped afterwards, since the length word was the whole value.
    if (len == 0 && (t.letter == 'c' || t.letter == 'w')) {
        // A text without even its terminating zero is an empty text: hand
        // the caller a terminated one, never the bytes that follow.
        static const unsigned char kEmpty[2] = {0, 0};
        Deliver(mode, alloc, dest, kEmpty, t.letter == 'c' ? 1 : 2);
        return 0;
    }
    switch (t.letter) {
        case 'c':
            // The maximum counts characters without the terminator: with n = 10 a length up to 11
            // passes. The last byte must be zero, so the text delivered is terminated.
            if (len > (t.n ? uint64_t{t.n} + 1 : 0xFFFFFFF1u) || len > remaining) return kBadBlock;
            if (len > 0 && at[len - 1] != 0) return kBadBlock;
            break;
        case 'w':
            // The same limit in bytes, two per unit: with n = 10 up to 22. An odd length cannot be
            // whole units and is refused.
            if (len > (t.n ? (uint64_t{t.n} + 1) * 2 : 0xFFFFFFE2u) || len > remaining ||
                len % 2 != 0)
                return kBadBlock;
            if (len > 0 && (at[len - 1] != 0 || at[len - 2] != 0)) return kBadBlock;
            break;
        case 'b':
            if (t.n && len > t.n) return kBadArgs;
            // Set before the check against the remaining bytes, so a caller can see the announced
            // size even when the block turns out too short. A size over the maximum returns
            // earlier and leaves it untouched.
            if (size_out) *size_out = len;
            if (len > remaining) return kBadBlock;
            break;
        case 'z':
            if (t.n && len > t.n) return kBadArgs;
            if (len > remaining) return kBadBlock;
            // The 4 bytes before the value are the length word just read. A length of 20 delivers
            // 24 bytes, so memory copied into needs room for the maximum plus 4, while the
            // position moves by 20 only.
            Deliver(mode, alloc, dest, at - 4, uint64_t{len} + 4);  // the block with its length
            s->position += len;
            return 0;
    }
    Deliver(mode, alloc, dest, at, len);
    s->position += len;
    return 0;
}

ZvErrCode ReadDecimal(CZvParseState* s, const FormatToken& t, int mode, ZvParserAlloc alloc,
                      void* dest) {
    if (!dest) return kBadArgs;
    // A decimal has no length word: its size follows from the format alone, so copying modes need
    // no separate maximum. The type word at its start must match the one computed from the format.
    const uint64_t size = DecimalSize(t.n, t.m);
    if (Remaining(s) < size) return kBadBlock;
    const unsigned char* at = s->data + s->position;
    if (size >= 2) {
        uint16_t stored;
        std::memcpy(&stored, at, 2);
        if (stored != DecimalTypeWord(t.n, t.m)) return kBadBlock;
    }
    Deliver(mode, alloc, dest, at, size);
    s->position += size;
    return 0;
}

// Reads a time value field by field, each with its own bounds check; the
// reserved byte is left as it was.
ZvErrCode ReadTime(CZvParseState* s, ZvTIME* time) {
    if (!time) return kBadArgs;
    void* const parts[] = {&time->year,   &time->month,  &time->day,        &time->hour,
                           &time->minute, &time->second, &time->millisecond};
    // Nine bytes in all. If they run out midway, the fields read so far keep their new values and
    // the position stays behind them.
    const uint64_t widths[] = {2, 1, 1, 1, 1, 1, 2};
    for (int i = 0; i < 7; ++i)
        if (ZvErrCode rc = ReadFixed(s, parts[i], widths[i])) return rc;
    return 0;
}

}  // namespace

ZV_API ZvErrCode ZvMsgInitParse(CZvParseState* s, const void* data, uint64_t size) {
    if (!s) return kBadArgs;
    *s = CZvParseState(data, size);
    return 0;
}

ZV_API ZvErrCode ZvMsgParseGetCurrentIndex(CZvParseState* s, uint64_t* position) {
    if (!s || !position) return kBadArgs;
    *position = s->position;
    return 0;
}

ZV_API ZvErrCode ZvMsgParseSetCurrentIndex(CZvParseState* s, uint64_t position) {
    if (!s) return kBadArgs;
    // A position equal to the size is allowed and means that everything has been read.
    if (position > s->size) return kBadArgs;  // never past the bytes
    s->position = position;
    return 0;
}

ZV_API ZvErrCode ZvMsgResetParse(CZvParseState* s) {
    if (!s) return kBadArgs;
    s->position = 0;
    return 0;
}

// The state needs no cleanup here, so the call succeeds for any argument, null included.
ZV_API ZvErrCode ZvMsgFreeParse(CZvParseState*) {
    return 0;
}

ZV_API ZvErrCode ZvMsgVParse(CZvParseState* s, int mode, ZvParserAlloc alloc, const char* format,
                             va_list args) {
    return NS_ZvSysMsg::VParse(s, mode, alloc, format, args);
}

// Walks the decoded format and takes the destinations from the argument list in the same order.
// The first error ends the walk; values delivered before it stay delivered and the position is not
// rewound.
ZvErrCode NS_ZvSysMsg::VParse(CZvParseState* s, int mode, ZvParserAlloc alloc, const char* format,
                              va_list args) {
    if (!s || !format || !s->data) return kBadArgs;
    va_list ap;
    // Working on a copy leaves the caller's list where it was.
    va_copy(ap, args);
    ZvErrCode rc = 0;
    const DecodedFormat decoded = DecodeFormat(format);
    for (uint32_t k = 0; rc == 0; ++k) {
        if (k == decoded.count) {
            // The decoder's own verdict comes last, so the tokens ahead of a bad spot in the
            // format are still parsed first.
            rc = decoded.stop;
            break;
        }
        const FormatToken& t = decoded.tokens[k];
        switch (t.letter) {
            case 'a':
            case 'i':
            case 'u':
            case 'f': {
                // Fixed-width values are written straight to the destination whatever the mode;
                // t.n is the width in bytes.
                void* dest = va_arg(ap, void*);
                rc = dest ? ReadFixed(s, dest, t.n) : kBadArgs;
                break;
            }
            case 't':
                rc = ReadTime(s, va_arg(ap, ZvTIME*));
                break;
            // The only letter that takes two arguments: the destination, then where to put the
            // size, which may be null.
            case 'b': {
                void* dest = va_arg(ap, void*);
                auto* size = va_arg(ap, uint64_t*);
                rc = ReadCounted(s, t, mode, alloc, dest, size);
                break;
            }
            case 'c':
            case 'w':
            case 'z':
                rc = ReadCounted(s, t, mode, alloc, va_arg(ap, void*), nullptr);
                break;
            case 'd':
            case 's':
                rc = ReadDecimal(s, t, mode, alloc, va_arg(ap, void*));
                break;
        }
    }
    va_end(ap);
    return rc;
}

// Relies on the enclosing function naming its parameters state and format, and supplies that
// function's return.
#define ZV_PARSE_FORWARD(mode, alloc)                                 \
    va_list ap;                                                       \
    va_start(ap, format);                                             \
    const ZvErrCode rc = ZvMsgVParse(state, mode, alloc, format, ap); \
    va_end(ap);                                                       \
    return rc

ZV_API ZvErrCode ZvMsgParse(CZvParseState* state, ZvParserAlloc alloc, const char* format, ...) {
    ZV_PARSE_FORWARD(kZvParseAuto, alloc);
}
ZV_API ZvErrCode ZvMsgParseAllocCopy(CZvParseState* state, ZvParserAlloc alloc, const char* format,
                                     ...) {
    ZV_PARSE_FORWARD(kZvParseAllocate, alloc);
}
// Each c, w, b, z, d or s argument is the address of a pointer to the target memory; c, w, b and z
// also need a maximum in the format.
ZV_API ZvErrCode ZvMsgParseCopy(CZvParseState* state, const char* format, ...) {
    ZV_PARSE_FORWARD(kZvParseCopyHeld, nullptr);
}
ZV_API ZvErrCode ZvMsgParseGetPointer(CZvParseState* state, const char* format, ...) {
    ZV_PARSE_FORWARD(kZvParsePointer, nullptr);
}
#undef ZV_PARSE_FORWARD

namespace {

ZvErrCode ParseBody(ZvMsg* msg, int mode, const char* format, va_list args) {
    if (!msg || !msg->body) return kBadArgs;
    // A fresh state per call: each call reads from the start of the body, so a second call sees
    // the same values again.
    CZvParseState state(msg->body, msg->body_size);
    return VParse(&state, mode, nullptr, format, args);
}

}  // namespace

ZV_API ZvErrCode ZvMsgParseBodyCopyV(ZvMsg* msg, const char* format, va_list args) {
    return ParseBody(msg, kZvParseCopyToArg, format, args);
}

ZV_API ZvErrCode ZvMsgParseBodyCopy(ZvMsg* msg, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const ZvErrCode rc = ParseBody(msg, kZvParseCopyToArg, format, ap);
    va_end(ap);
    return rc;
}

// Non-empty values come back as addresses inside the message body and are usable only as long as
// that body is.
ZV_API ZvErrCode ZvMsgParseBodyGetPointer(ZvMsg* msg, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const ZvErrCode rc = ParseBody(msg, kZvParsePointer, format, ap);
    va_end(ap);
    return rc;
}
