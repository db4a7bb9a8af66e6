/*
 * Checks the format-string language that turns C arguments into bytes and back. Composed and
 * ParseIn wrap the variadic calls, so that most tests are tables of format, input, expected bytes,
 * code and position. The compose tests fix the bytes of each letter and what stays in the buffer
 * after a refusal; the parse tests run the same letters through the modes that decide who owns the
 * memory of a result. Later tests cover the token reader, formats decoded repeatedly, and a
 * message body composed and parsed as a whole.
 */
#include "zvsys/compose.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zvsys/bcd.h"
#include "zvsys/msg.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the bytes out, so the result outlives the compose buffer it came from.
Bytes Of(const CZvComposeBuffer& b) {
    return Bytes(b.data, b.data + b.length);
}

// Composes into a fresh buffer and returns the bytes (or the code).
template <class... Args>
Bytes Composed(ZvErrCode* rc, const char* format, Args... args) {
    // The arguments go on through a C variadic call, which does no conversion to what the format
    // expects. Callers must therefore pass the exact width: uint64_t for the size after b, int64_t
    // for i8. After a refusal the returned bytes are those appended before it.
    CZvComposeBuffer b;
    *rc = ZvMsgCompose(&b, format, args...);
    return Of(b);
}

// Gives the tests a variadic front to the va_list parser, with mode and allocator free to choose.
// The state is advanced in place, so successive calls read successive fields.
ZvErrCode ParseIn(CZvParseState* s, int mode, ZvParserAlloc alloc, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const ZvErrCode rc = ZvMsgVParse(s, mode, alloc, format, ap);
    va_end(ap);
    return rc;
}

// Integers are little-endian, and a text's length word counts its zero: "ab" gives 3, and two wide
// characters give (2 + 1) * 2 = 6. A null text or byte run is the word 0xFFFFFFFF with nothing
// after it. The z argument starts with its own length word, so 4 + 2 bytes are copied. A time has
// 10 bytes in memory and 9 in the stream, because byte 7 (0xEE here) is skipped.
TEST(Compose, ByteForms) {
    ZvErrCode rc;
    const unsigned char d10_2[] = {2, 10, 0x12, 0x34, 0, 0, 0x5C};
    const unsigned char time[10] = {0xEA, 0x07, 12, 13, 19, 45, 30, 0xEE, 0x2C, 0x01};
    struct {
        const char* what;
        Bytes got, expected;
    } cases[] = {
        {"u4c", Composed(&rc, "u4c", 7, "ab"), {7, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0}},
        {"c3", Composed(&rc, "c3", "abc"), {4, 0, 0, 0, 'a', 'b', 'c', 0}},
        {"null c", Composed(&rc, "c", static_cast<const char*>(nullptr)), {0xFF, 0xFF, 0xFF, 0xFF}},
        {"b4u1", Composed(&rc, "b4u1", nullptr, uint64_t{0}, 5), {0xFF, 0xFF, 0xFF, 0xFF, 5}},
        {"d10.2 null", Composed(&rc, "d10.2", nullptr), {2, 10, 0, 0, 0, 0, 0}},
        {"d10.2", Composed(&rc, "d10.2", d10_2), Bytes(d10_2, d10_2 + 7)},
        {"t null", Composed(&rc, "t", nullptr), Bytes(9, 0)},
        {"t", Composed(&rc, "t", time), {0xEA, 0x07, 12, 13, 19, 45, 30, 0x2C, 0x01}},
        {"a i1 i2 i8",
         Composed(&rc, "ai1i2i8", 'x', -1, -2, int64_t{-1}),
         {'x', 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"w2", Composed(&rc, "w2", u"Да"), {6, 0, 0, 0, 0x14, 0x04, 0x30, 0x04, 0, 0}},
        {"z2", Composed(&rc, "z2", "\x02\x00\x00\x00hi"), {2, 0, 0, 0, 'h', 'i'}},
        {"f", Composed(&rc, "f", 1.0), {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
    };
    for (const auto& k : cases) EXPECT_EQ(k.got, k.expected) << k.what;
}

TEST(Compose, NullDecimalIsTheDecimalFamilysZero) {
    const struct {
        int precision, scale;
    } types[] = {{1, 0}, {10, 2}, {10, 3}, {18, 5}, {38, 10}, {63, 0}};
    for (const auto& t : types) {
        ZvBCDII zero;
        // The type has to be set before the zero: precision and scale are part of the composed
        // bytes, and a decimal whose type differs from the format is refused.
        ZvBCDIIInit(&zero, ZV_BCD_TYPE(t.precision, t.scale));
        ZvBCDIISetZero(&zero);
        const std::string format =
            "d" + std::to_string(t.precision) + "." + std::to_string(t.scale);
        ZvErrCode rc_null, rc_zero;
        const Bytes from_null = Composed(&rc_null, format.c_str(), nullptr);
        const Bytes from_zero = Composed(&rc_zero, format.c_str(), &zero);
        EXPECT_EQ(rc_null, 0u) << format;
        EXPECT_EQ(rc_zero, 0u) << format;
        EXPECT_EQ(from_null, from_zero) << format;
    }
}

TEST(Compose, RefusalsKeepWhatWasAppended) {
    const unsigned char d10_3[] = {3, 10, 0, 0, 0, 0, 0, 0};
    ZvErrCode rc;
    // The order of these members matters. Braced initialisers are evaluated left to right, so
    // "got" runs the compose and sets the shared rc before the next member copies it. With rc
    // placed first, each row would hold the code of the row before.
    struct {
        const char* what;
        Bytes got;
        ZvErrCode rc, expected_rc;
        size_t length_after;
    } cases[] = {
        {"c2 too long", Composed(&rc, "c2", "abc"), rc, zverr::COMMON_WRONG_ARGUMENTS, 0},
        {"u4q", Composed(&rc, "u4q", 1), rc, zverr::COMMON_WRONG_ARGUMENTS, 4},
        {"i3", Composed(&rc, "i3", 1), rc, zverr::COMMON_WRONG_ARGUMENTS, 0},
        {"d0", Composed(&rc, "d0", nullptr), rc, zverr::COMMON_WRONG_ARGUMENTS, 0},
        {"b null with size", Composed(&rc, "b", nullptr, uint64_t{3}), rc,
         zverr::COMMON_WRONG_ARGUMENTS, 0},
        {"b2 too long", Composed(&rc, "b2", "abc", uint64_t{3}), rc, zverr::COMMON_WRONG_ARGUMENTS,
         0},
        {"other decimal type", Composed(&rc, "u1d10.2", 1, d10_3), rc,
         zverr::COMMON_WRONG_ARGUMENTS, 1},
    };
    // Items finished before the refusal stay: "u4q" keeps 4 bytes and "u1d10.2" keeps 1. The
    // refused item itself leaves nothing, not even its length word, so "c2" with three characters
    // ends at 0.
    for (const auto& k : cases) {
        EXPECT_EQ(k.rc, k.expected_rc) << k.what;
        EXPECT_EQ(k.got.size(), k.length_after) << k.what;
    }
    EXPECT_EQ(ZvMsgCompose(nullptr, "a", 1), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(Compose, GrowthAndCountOnly) {
    CZvComposeBuffer b;
    ASSERT_EQ(ZvMsgInitComposeForAppend2(&b, nullptr, 0, 1000), 0u);
    std::vector<char> big(1001, 'x');
    ASSERT_EQ(ZvMsgCompose(&b, "b", big.data(), uint64_t{big.size()}), 0u);
    // The item needs 4 + 1001 = 1005 bytes. The check pins the exact capacity reached with a
    // growth step of 1000, not merely that the item fits.
    EXPECT_EQ(b.capacity, 3000u);

    CZvComposeBuffer count;
    // Counting runs the same format but stores nothing, so the data pointer stays null. The sum is
    // 4 for u4, 4 + 6 for "hello" with its zero, and 4 + 2 for the two bytes.
    count.count_only = 1;
    ASSERT_EQ(ZvMsgCompose(&count, "u4c5b", 1, "hello", "xy", uint64_t{2}), 0u);
    EXPECT_EQ(count.length, 4u + 10 + 6);
    EXPECT_EQ(count.data, nullptr);
}

TEST(Compose, AppendInitialisersAndReset) {
    CZvComposeBuffer b;
    ASSERT_EQ(ZvMsgInitComposeForAppend(&b, "abc", 3), 0u);
    // The buffer starts exactly full, so the next single byte forces it to grow and the first
    // three must survive that.
    EXPECT_EQ(b.capacity, 3u);
    ASSERT_EQ(ZvMsgCompose(&b, "u1", 'd'), 0u);
    EXPECT_EQ(Of(b), (Bytes{'a', 'b', 'c', 'd'}));
    ASSERT_EQ(ZvMsgResetComposeForAppend(&b, "0123456789", 10), 0u);
    EXPECT_EQ(Of(b).size(), 10u);
    // A refused initialisation leaves the buffer and its bytes as they were.
    EXPECT_EQ(ZvMsgInitComposeForAppend2(&b, nullptr, 2, 0), zverr::COMMON_WRONG_ARGUMENTS);
    // Null data with a size of 2 is the refused input; the check comes before the old contents are
    // given up.
    EXPECT_EQ(Of(b), (Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    ZvMsgFreeCompose(&b);
    EXPECT_EQ(b.data, nullptr);
}

// The variable passed is a pointer, and the mode decides what happens to it. Auto copies when the
// pointer already holds memory, allocates when it is null and an allocator is given, and otherwise
// points into the input. The last choice avoids a copy but ties the text to the input's lifetime.
TEST(Parse, TextInEveryMode) {
    const unsigned char bytes[] = {3, 0, 0, 0, 'a', 'b', 0};
    struct {
        int mode;
        bool allocator;
        bool held;
    } cases[] = {{kZvParsePointer, false, false}, {kZvParseCopyHeld, false, true},
                 {kZvParseAllocate, true, false}, {kZvParseAuto, false, false},
                 {kZvParseAuto, false, true},     {kZvParseAuto, true, false}};
    for (const auto& k : cases) {
        CZvParseState s(bytes, sizeof bytes);
        // Two characters, the maximum of "c2", plus the zero.
        char held[3] = {};
        char* var = k.held ? held : nullptr;
        ASSERT_EQ(ParseIn(&s, k.mode, k.allocator ? ZvSysParserMemAlloc : nullptr, "c2", &var), 0u)
            << k.mode;
        EXPECT_STREQ(var, "ab") << k.mode;
        EXPECT_EQ(s.position, 7u);
        const bool points_in = var == reinterpret_cast<const char*>(bytes + 4);
        EXPECT_EQ(points_in, !k.held && !k.allocator) << k.mode;
        if (k.allocator && !k.held) ZvSysParserMemFree(var);
    }
    char arg[3] = {};
    CZvParseState s(bytes, sizeof bytes);
    // This mode takes the destination itself and not the address of a pointer to it, which is why
    // it is not a row of the table.
    ASSERT_EQ(ParseIn(&s, kZvParseCopyToArg, nullptr, "c2", arg), 0u);
    EXPECT_STREQ(arg, "ab");
}

// The position shows how far a refused item got. Once a length word has been read it stays
// consumed, giving 4; a missing length word or a short fixed-width item leaves 0. The huge length
// is one below the null mark, so it counts as a real length, and adding it to position 4 in 32
// bits would wrap round to 2.
TEST(Parse, MalformedBytesAreRefusedWithoutReadingPastThem) {
    struct {
        const char* what;
        Bytes bytes;
        const char* format;
        ZvErrCode rc;
        uint64_t position_after;
    } cases[] = {
        {"text without NUL", {3, 0, 0, 0, 'a', 'b', 'c'}, "c", zverr::MSG_BAD_PARSE_BLOCK, 4},
        {"length past the end", {9, 0, 0, 0, 'a', 0}, "c", zverr::MSG_BAD_PARSE_BLOCK, 4},
        {"text over its maximum",
         {4, 0, 0, 0, 'a', 'b', 'c', 0},
         "c2",
         zverr::MSG_BAD_PARSE_BLOCK,
         4},
        {"i4 with 3 bytes", {1, 2, 3}, "i4", zverr::MSG_BAD_PARSE_BLOCK, 0},
        {"no length word", {1, 2}, "c", zverr::MSG_BAD_PARSE_BLOCK, 0},
        {"odd wide text", {3, 0, 0, 0, 'a', 0, 0}, "w", zverr::MSG_BAD_PARSE_BLOCK, 4},
        {"wide text without 0", {2, 0, 0, 0, 'a', 0}, "w", zverr::MSG_BAD_PARSE_BLOCK, 4},
        {"bytes over maximum", {3, 0, 0, 0, 1, 2, 3}, "b2", zverr::COMMON_WRONG_ARGUMENTS, 4},
        {"decimal of another type", {3, 10, 0, 0, 0, 0, 0}, "d10.2", zverr::MSG_BAD_PARSE_BLOCK, 0},
        {"short decimal", {2, 10, 0}, "d10.2", zverr::MSG_BAD_PARSE_BLOCK, 0},
        {"huge length", {0xFE, 0xFF, 0xFF, 0xFF, 0}, "b", zverr::MSG_BAD_PARSE_BLOCK, 4},
    };
    for (const auto& k : cases) {
        CZvParseState s(k.bytes.data(), k.bytes.size());
        void* p = nullptr;
        uint64_t size = 0;
        // The b letter consumes two arguments, a pointer and a size. The number of arguments has
        // to match the format, hence the two calls.
        const ZvErrCode rc = k.format[0] == 'b'
                                 ? ParseIn(&s, kZvParsePointer, nullptr, k.format, &p, &size)
                                 : ParseIn(&s, kZvParsePointer, nullptr, k.format, &p);
        EXPECT_EQ(rc, k.rc) << k.what;
        EXPECT_EQ(s.position, k.position_after) << k.what;
    }
}

// A peer may send a text whose length word is 0: no bytes, not even the
// terminating zero. Every mode hands the caller an empty, terminated text and
// the next field is read from where it lies.
TEST(Parse, ZeroLengthTextsAreEmptyInEveryMode) {
    const unsigned char bytes[] = {0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0};
    for (int mode : {kZvParsePointer, kZvParseCopyHeld, kZvParseAllocate, kZvParseCopyToArg}) {
        CZvParseState s(bytes, sizeof bytes);
        // Filled with 'x' so that a mode which copies nothing and forgets the terminating zero is
        // caught.
        char held[4] = {'x', 'x', 'x', 'x'};
        char16_t wheld[4] = {u'x', u'x', u'x', u'x'};
        char* text = mode == kZvParseCopyHeld ? held : nullptr;
        char16_t* wide = mode == kZvParseCopyHeld ? wheld : nullptr;
        uint32_t after = 0;
        if (mode == kZvParseCopyToArg) {
            ASSERT_EQ(ParseIn(&s, mode, nullptr, "c3w3i4", held, wheld, &after), 0u);
            text = held;
            wide = wheld;
        } else {
            ASSERT_EQ(ParseIn(&s, mode, ZvSysParserMemAlloc, "c3w3i4", &text, &wide, &after), 0u)
                << mode;
        }
        ASSERT_NE(text, nullptr) << mode;
        ASSERT_NE(wide, nullptr) << mode;
        EXPECT_EQ(text[0], 0) << mode;
        // The wide text would begin at offset 8, where the bytes of the number 7 lie. Pointing
        // there would give a text starting with character 7, so even the pointer mode has to
        // supply an empty text from somewhere else.
        EXPECT_EQ(wide[0], 0) << mode;
        EXPECT_EQ(after, 7u) << mode;
        EXPECT_EQ(s.position, sizeof bytes);
        if (mode == kZvParseAllocate) {
            ZvSysParserMemFree(text);
            ZvSysParserMemFree(wide);
        }
    }
}

// Null can be reported only by setting the caller's pointer to null. Modes that copy into caller
// memory have no way to say it and refuse, and so does auto once the pointer holds memory. Pointer
// and allocate modes overwrite whatever the pointer held. The 7 is not a mode at all.
TEST(Parse, NullValuesByMode) {
    const unsigned char null_text[] = {0xFF, 0xFF, 0xFF, 0xFF};
    struct {
        int mode;
        bool held;
        ZvErrCode rc;
    } cases[] = {{kZvParseAuto, false, 0},
                 {kZvParseAuto, true, zverr::COMMON_WRONG_ARGUMENTS},
                 {kZvParsePointer, true, 0},
                 {kZvParseAllocate, true, 0},
                 {kZvParseCopyHeld, true, zverr::COMMON_WRONG_ARGUMENTS},
                 {kZvParseCopyToArg, false, zverr::COMMON_WRONG_ARGUMENTS},
                 {7, false, zverr::COMMON_WRONG_ARGUMENTS}};
    for (const auto& k : cases) {
        CZvParseState s(null_text, sizeof null_text);
        char held[4];
        char* var = k.held ? held : nullptr;
        EXPECT_EQ(ParseIn(&s, k.mode, ZvSysParserMemAlloc, "c3", &var), k.rc) << k.mode;
        if (k.rc == 0) {
            EXPECT_EQ(var, nullptr) << k.mode;
        }
    }
}

TEST(Parse, CopiesIntoCallerMemoryNeedAMaximum) {
    const unsigned char bytes[] = {3, 0, 0, 0, 'a', 'b', 0};
    char dest[64];
    // The format's maximum is the only bound on such a copy, since the destination's size is never
    // passed. Without one the call is refused although this text would fit in 64 bytes.
    for (const char* format : {"c", "w", "z"}) {
        CZvParseState s(bytes, sizeof bytes);
        EXPECT_EQ(ParseIn(&s, kZvParseCopyToArg, nullptr, format, dest),
                  zverr::COMMON_WRONG_ARGUMENTS)
            << format;
    }
    CZvParseState s(bytes, sizeof bytes);
    uint64_t size = 0;
    EXPECT_EQ(ParseIn(&s, kZvParseCopyToArg, nullptr, "b", dest, &size),
              zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(Parse, CountedBlocksAndBytes) {
    const unsigned char bytes[] = {2, 0, 0, 0, 'h', 'i', 2, 0, 0, 0, 'y', 'o'};
    CZvParseState s(bytes, sizeof bytes);
    // The copy includes the length word, so "z4" can fill 4 + 4 = 8 bytes.
    unsigned char block[8] = {};
    char raw[4] = {};
    char* raw_var = raw;
    uint64_t size = 0;
    ASSERT_EQ(ParseIn(&s, kZvParseCopyToArg, nullptr, "z4", block), 0u);
    EXPECT_EQ(Bytes(block, block + 6), (Bytes{2, 0, 0, 0, 'h', 'i'}));  // with its length word
    ASSERT_EQ(ParseIn(&s, kZvParseCopyHeld, nullptr, "b4", &raw_var, &size), 0u);
    EXPECT_EQ(size, 2u);
    // Bytes from b get no terminating zero; the size is the only thing that tells where they end.
    EXPECT_EQ(std::string(raw, 2), "yo");
}

TEST(Parse, FixedWidthTimeAndDecimal) {
    CZvComposeBuffer b;
    const unsigned char time[10] = {0xEA, 0x07, 12, 13, 19, 45, 30, 0, 0x2C, 0x01};
    const unsigned char dec[7] = {2, 10, 1, 2, 3, 4, 5};
    ASSERT_EQ(ZvMsgCompose(&b, "u2i8ftd10.2", 65535, int64_t{-5}, 2.5, time, dec), 0u);
    CZvParseState s(b.data, b.length);
    uint16_t u2 = 0;
    int64_t i8 = 0;
    double f = 0;
    unsigned char got_time[10];
    // The stream has no byte for index 7, so the pattern shows whether parsing writes there. It is
    // set to 0 further down to match the source before the full comparison.
    std::memset(got_time, 0xAA, sizeof got_time);
    unsigned char got_dec[7] = {};
    ASSERT_EQ(
        ParseIn(&s, kZvParseCopyToArg, nullptr, "u2i8ftd10.2", &u2, &i8, &f, got_time, got_dec),
        0u);
    EXPECT_EQ(u2, 65535);
    EXPECT_EQ(i8, -5);
    EXPECT_EQ(f, 2.5);
    EXPECT_EQ(got_time[7], 0xAA);  // the reserved byte is left alone
    got_time[7] = 0;
    EXPECT_EQ(std::memcmp(got_time, time, 10), 0);
    EXPECT_EQ(std::memcmp(got_dec, dec, 7), 0);
    EXPECT_EQ(s.position, s.size);
    // The state is already at its end here, so the code also shows that a null destination is
    // detected before the lack of bytes.
    EXPECT_EQ(ParseIn(&s, kZvParseCopyToArg, nullptr, "t", nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ParseIn(&s, kZvParseCopyToArg, nullptr, "u1", nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(Parse, StateChecks) {
    CZvParseState empty;
    char c;
    EXPECT_EQ(ParseIn(&empty, kZvParseCopyToArg, nullptr, "a", &c), zverr::COMMON_WRONG_ARGUMENTS);
    const unsigned char bytes[] = {1, 2, 3};
    CZvParseState s(bytes, 3);
    EXPECT_EQ(ZvMsgParseSetCurrentIndex(&s, 4), zverr::COMMON_WRONG_ARGUMENTS);
    // The index may equal the size, which means nothing is left to read; one more is refused.
    EXPECT_EQ(ZvMsgParseSetCurrentIndex(&s, 3), 0u);
    CZvComposeBuffer b;
    s.position = 1;
    // Appends what lies between the position and the end, without a length word, and moves the
    // state to the end.
    ASSERT_EQ(ZvMsgComposeFromParser(&b, &s), 0u);
    EXPECT_EQ(Of(b), (Bytes{2, 3}));
    EXPECT_EQ(s.position, 3u);
}

// The length is how many characters the item takes, so a caller can step to the next one. Letters
// with a fixed width report it without digits (f gives 8, a gives 1). Digits after t are consumed
// but ignored, and a dot with no digits after it is left unread, so "s18." takes 3. A number too
// large for 32 bits becomes 0xFFFFFFFF instead of wrapping.
TEST(TokenReader, Table) {
    struct {
        const char* format;
        ZvErrCode rc;
        uint64_t length;
        uint32_t size;
        int32_t precision;
    } cases[] = {
        {"d10.2u4", 0, 5, 10, 2},
        {"i3", zverr::COMMON_WRONG_ARGUMENTS, 0, 0, 0},
        {"t12x", 0, 3, 0, 0},
        {"", 0, 0, 0, 0},
        {"c25i4", 0, 3, 25, 0},
        {"b", 0, 1, 0, 0},
        {"u8", 0, 2, 8, 0},
        {"f", 0, 1, 8, 0},
        {"a", 0, 1, 1, 0},
        {"d", zverr::COMMON_WRONG_ARGUMENTS, 0, 0, 0},
        {"s18.", 0, 3, 18, 0},
        {"q", zverr::COMMON_WRONG_ARGUMENTS, 0, 0, 0},
        {"c99999999999", 0, 12, 0xFFFFFFFF, 0},
    };
    for (const auto& k : cases) {
        uint64_t length = 0;
        uint32_t size = 0;
        int32_t precision = 0;
        EXPECT_EQ(ZvSysGetNextType(k.format, &length, &size, &precision), k.rc) << k.format;
        if (k.rc) continue;
        EXPECT_EQ(length, k.length) << k.format;
        EXPECT_EQ(size, k.size) << k.format;
        EXPECT_EQ(precision, k.precision) << k.format;
    }
    uint64_t length;
    EXPECT_EQ(ZvSysGetNextType(nullptr, &length, nullptr, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(Compose, ManyFormatsAndAFormatRewrittenInPlace) {
    // Decoded formats are kept per thread: more formats than are kept, used
    // in turn, and a format whose text changes at the same address must
    // each compose by their own letters.
    for (int round = 0; round < 3; ++round) {
        for (int width = 0; width < 40; ++width) {
            // The formats differ just in the maximum of c, from 2 to 41. A text one character over
            // that maximum must be refused, so a decoded format mistaken for its neighbour would
            // show up here.
            const std::string format = "i4c" + std::to_string(width + 2) + "i2";
            ZvErrCode rc = 1;
            const Bytes got = Composed(&rc, format.c_str(), 7, "ab", 9);
            ASSERT_EQ(rc, 0u) << format;
            ASSERT_EQ(got, (Bytes{7, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0, 9, 0})) << format;
            ZvErrCode too_long = 0;
            Composed(&too_long, format.c_str(), 7, std::string(width + 3, 'x').c_str(), 9);
            EXPECT_EQ(too_long, zverr::COMMON_WRONG_ARGUMENTS) << format;
        }
    }
    char format[8] = "i4";
    ZvErrCode rc = 1;
    EXPECT_EQ(Composed(&rc, format, 1), (Bytes{1, 0, 0, 0}));
    // The same address now holds other text. A lookup by address alone would still compose one i4
    // and give four bytes.
    std::strcpy(format, "i1i1");
    EXPECT_EQ(Composed(&rc, format, 1, 2), (Bytes{1, 2}));
    std::strcpy(format, "i1q");  // the first item stays, the bad letter is refused
    EXPECT_EQ(Composed(&rc, format, 5), (Bytes{5}));
    EXPECT_EQ(rc, zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(Body, ComposeAndParseThroughAMessage) {
    CZvMsgPtr m;
    ASSERT_EQ(ZvMsgCreateMessage(m.Put()), 0u);
    EXPECT_EQ(ZvMsgParseBodyCopy(m, "i4", nullptr), zverr::COMMON_WRONG_ARGUMENTS);  // no body
    ASSERT_EQ(ZvMsgComposeBody(m, "c10i4", "order", 42), 0u);
    // The maximum of 10 characters plus the zero.
    char text[11] = {};
    int32_t value = 0;
    ASSERT_EQ(ZvMsgParseBodyCopy(m, "c10i4", text, &value), 0u);
    EXPECT_STREQ(text, "order");
    EXPECT_EQ(value, 42);
    const char* p = nullptr;
    ASSERT_EQ(ZvMsgParseBodyGetPointer(m, "c", &p), 0u);
    EXPECT_STREQ(p, "order");
    // A failed compose leaves the body as it was; an empty format clears it.
    EXPECT_EQ(ZvMsgComposeBody(m, "c2", "too long"), zverr::COMMON_WRONG_ARGUMENTS);
    uint64_t size = 0;
    ZvMsgGetBodySize(m, &size);
    // The size is still that of the first body: 4 + 6 for "order" and 4 for the number.
    EXPECT_EQ(size, 14u);
    ASSERT_EQ(ZvMsgComposeBody(m, ""), 0u);
    // Starts as a non-null pointer, so the null checked below must have been written by the call.
    const void* body = &size;
    ZvMsgGetBody(m, &body, &size);
    EXPECT_EQ(body, nullptr);
}

}  // namespace
