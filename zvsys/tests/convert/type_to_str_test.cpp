/*
 * Checks how typed values become text, one test for each group of type letters, plus wrong
 * arguments. Values are built as raw bytes with Bytes or BytesOf and go through ToStr, which
 * returns the code, the reported size and, on success, the text. For several types the buffer is
 * judged by a bound worked out beforehand, not by the text this value gives. A short buffer or a
 * size query therefore reports that bound, while success reports the bytes really used, terminator
 * included.
 */
#include <cstring>

#include "convert_test_util.h"
#include "zvsys/zv_time.h"

namespace {

using convert_test::Bytes;
using convert_test::BytesOf;
using convert_test::ToStr;

constexpr ZvErrCode kOk = 0;
constexpr ZvErrCode kBad = zverr::COMMON_WRONG_ARGUMENTS;
constexpr ZvErrCode kSmall = zverr::COMMON_BUFFER_TOO_SMALL;
constexpr ZvErrCode kSizeOnly = zverr::COMMON_REAL_SIZE_RETURNED;
constexpr ZvErrCode kBadString = zverr::COMMON_BAD_STRING;
constexpr ZvErrCode kBadType = zverr::DB_INVALID_TYPE;

TEST(TypeToStr, Integers) {
    const struct {
        const char* type;
        uint32_t n;
        std::vector<unsigned char> value;
        const char* text;
        // The longest text of the type plus its terminator: -128 takes 4 + 1 = 5, and
        // -9223372036854775808 takes 20 + 1 = 21. The last row prints just "7" and still needs 12.
        uint64_t needed;
    } rows[] = {
        {"i", 1, Bytes({0x80}), "-128", 5},
        {"u", 1, Bytes({0xFF}), "255", 4},
        {"i", 2, BytesOf(int16_t{-32768}), "-32768", 7},
        {"u", 2, BytesOf(uint16_t{65535}), "65535", 6},
        {"i4", 4, BytesOf(INT32_MIN), "-2147483648", 12},
        {"u", 4, BytesOf(UINT32_MAX), "4294967295", 11},
        {"i", 8, BytesOf(INT64_MIN), "-9223372036854775808", 21},
        {"u", 8, BytesOf(UINT64_MAX), "18446744073709551615", 21},
        {"i", 4, BytesOf(int32_t{7}), "7", 12},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + r.text);
        const auto exact = ToStr(r.type, r.n, 0, r.value, static_cast<int64_t>(r.needed));
        EXPECT_EQ(exact.rc, kOk);
        EXPECT_EQ(exact.text, r.text);
        EXPECT_EQ(exact.size, std::strlen(r.text) + 1);
        // The buffer must hold the type's largest text, whatever this value needs.
        const auto shorter = ToStr(r.type, r.n, 0, r.value, static_cast<int64_t>(r.needed) - 1);
        EXPECT_EQ(shorter.rc, kSmall);
        EXPECT_EQ(shorter.size, r.needed);
        const auto asked = ToStr(r.type, r.n, 0, r.value, -1);
        EXPECT_EQ(asked.rc, kSizeOnly);
        EXPECT_EQ(asked.size, r.needed);
    }
    EXPECT_EQ(ToStr("i4", 4, 0, BytesOf(int32_t{7}), 5).rc, kSmall);
    // "7" would fit in 5 bytes, but the call asks for the type's full 12.
    EXPECT_EQ(ToStr("i4", 4, 0, BytesOf(int32_t{7}), 5).size, 12u);
    EXPECT_EQ(ToStr("i", 4, 0, BytesOf(int16_t{7})).rc, kBad);  // value size is not n
    EXPECT_EQ(ToStr("i", 3, 0, Bytes({1, 2, 3})).rc, kBadType);
    // The value size is wrong here too, yet the code is the one for the type: the width is checked
    // first.
    EXPECT_EQ(ToStr("u", 16, 0, Bytes({1})).rc, kBadType);
}

TEST(TypeToStr, BytesAndBlocks) {
    const auto b = Bytes({0x0A, 0xFF});
    // Plain hex takes two characters a byte and the terminator: 2 x 2 + 1 = 5.
    auto w = ToStr("b", 2, 0, b, 5, ZV_CONVERT_PLAIN_HEX);
    EXPECT_EQ(w.rc, kOk);
    EXPECT_EQ(w.text, "0AFF");
    EXPECT_EQ(w.size, 5u);
    // Spaced hex takes three a byte, the last one's space giving way to the terminator: 2 x 3 = 6.
    // n = 0 sets no limit on the value size.
    w = ToStr("b", 0, 0, b, 6);
    EXPECT_EQ(w.rc, kOk);
    EXPECT_EQ(w.text, "0A FF");
    EXPECT_EQ(w.size, 6u);
    EXPECT_EQ(ToStr("b", 2, 0, b, 5).rc, kSmall);
    EXPECT_EQ(ToStr("b", 2, 0, b, 4, ZV_CONVERT_PLAIN_HEX).rc, kSmall);
    EXPECT_EQ(ToStr("b", 1, 0, b).rc, kBad);  // n below the value size
    // An empty value is valid and needs room for the terminator alone.
    w = ToStr("b", 0, 0, {}, 1);
    EXPECT_EQ(w.rc, kOk);
    EXPECT_EQ(w.text, "");
    EXPECT_EQ(w.size, 1u);

    // z: a 32-bit count, then the bytes.
    const auto z = Bytes({3, 0, 0, 0, 0x01, 0xAB, 0x7F, 0x99});
    // The count is 3, so 0x99 behind it is not printed: 3 x 3 = 9.
    w = ToStr("z", 4, 0, z);
    EXPECT_EQ(w.rc, kOk);
    EXPECT_EQ(w.text, "01 AB 7F");
    EXPECT_EQ(w.size, 9u);
    EXPECT_EQ(ToStr("z", 4, 0, z, -1, ZV_CONVERT_PLAIN_HEX).size, 7u);
    EXPECT_EQ(ToStr("z", 4, 0, Bytes({5, 0, 0, 0, 1, 2, 3, 4})).rc, kBad);  // count past the value
    // Three bytes cannot hold the 32-bit count.
    EXPECT_EQ(ToStr("z", 4, 0, Bytes({0, 0, 0})).rc, kBad);
}

TEST(TypeToStr, Texts) {
    // The text ends at the first zero byte; x and y behind it are ignored, and 3 bytes of buffer
    // are enough.
    auto w = ToStr("c", 5, 0, Bytes({'a', 'b', 0, 'x', 'y', 0}), 3);
    EXPECT_EQ(w.rc, kOk);
    EXPECT_EQ(w.text, "ab");
    EXPECT_EQ(w.size, 3u);
    EXPECT_EQ(ToStr("c", 5, 0, Bytes({'a', 'b', 0, 'x', 'y', 0}), 2).rc, kSmall);
    EXPECT_EQ(ToStr("c", 5, 0, Bytes({'a', 'b', 0}), -1).size, 3u);
    EXPECT_EQ(ToStr("c", 0, 0, Bytes({'a', 'b', 'c'})).rc, kBadString);  // no terminator
    // 3 - 1 = 2 characters exceed n = 1, and this is refused even though the text itself is only
    // "a".
    EXPECT_EQ(ToStr("c", 1, 0, Bytes({'a', 0, 0})).rc, kBad);            // n below size - 1

    w = ToStr("a", 0, 0, Bytes({'Q'}), 2);
    EXPECT_EQ(w.rc, kOk);
    EXPECT_EQ(w.text, "Q");
    // The value must be exactly one byte.
    EXPECT_EQ(ToStr("a", 0, 0, Bytes({'Q', 'R'})).rc, kBad);

    // w: UTF-16 in the ANSI code page (UTF-8 by default).
    const auto ab = Bytes({'a', 0, 'b', 0, 0, 0});
    // The buffer needs two bytes for each of the 3 units, terminator included, although "ab" then
    // uses 3. That is why 5 fails below.
    w = ToStr("w", 2, 0, ab, 6);
    EXPECT_EQ(w.rc, kOk);
    EXPECT_EQ(w.text, "ab");
    EXPECT_EQ(w.size, 3u);
    EXPECT_EQ(ToStr("w", 2, 0, ab, 5).rc, kSmall);
    const auto cyrillic = Bytes({0x16, 0x04, 0x16, 0x04, 0, 0});  // ЖЖ
    w = ToStr("w", 0, 0, cyrillic, 6);
    // Two bytes each in UTF-8: 2 x 2 + 1 = 5 fits the bound of 6.
    EXPECT_EQ(w.text, "ЖЖ");
    // Characters that take three bytes in UTF-8 need more than two a unit.
    const auto cjk = Bytes({0x2D, 0x4E, 0x2D, 0x4E, 0, 0});  // 中中
    // 2 x 3 + 1 = 7 passes the bound of 2 x 3 = 6, so the real length is reported.
    EXPECT_EQ(ToStr("w", 0, 0, cjk, -1).size, 7u);
    EXPECT_EQ(ToStr("w", 0, 0, cjk, 6).rc, kSmall);
    w = ToStr("w", 0, 0, cjk, 7);
    EXPECT_EQ(w.rc, kOk);
    EXPECT_EQ(w.text, "中中");
    EXPECT_EQ(ToStr("w", 0, 0, Bytes({'a', 0, 'b', 0})).rc, kBadString);  // no terminator
    EXPECT_EQ(ToStr("w", 0, 0, Bytes({'a', 0, 0})).rc, kBadString);       // half a unit
    // Three units before the terminator, where n allows one.
    EXPECT_EQ(ToStr("w", 1, 0, Bytes({'a', 0, 'b', 0, 'c', 0, 0, 0})).rc, kBad);
}

TEST(TypeToStr, DoublesAndTimes) {
    auto w = ToStr("f", 0, 0, BytesOf(-1234.5), 23);
    EXPECT_EQ(w.rc, kOk);
    // Twelve digits after the point: 19 characters and a terminator, within the 23 bytes asked
    // for.
    EXPECT_EQ(w.text, "-1.234500000000e+03");
    EXPECT_EQ(ToStr("f", 0, 0, BytesOf(1.7e308)).text, "1.700000000000e+308");
    const auto wrong = ToStr("f", 0, 0, BytesOf(1.0f));
    EXPECT_EQ(wrong.rc, kBad);
    // The size is set to the type's 23 even though the 4-byte float is refused as a value.
    EXPECT_EQ(wrong.size, 23u);

    const ZvTIME t = {2014, 5, 6, 10, 20, 30, 0, 45};
    w = ToStr("t", 0, 0, BytesOf(t), 24);
    EXPECT_EQ(w.rc, kOk);
    EXPECT_EQ(w.text, "2014/05/06 10:20:30.045");
    // 23 characters and the terminator.
    EXPECT_EQ(w.size, 24u);
    EXPECT_EQ(ToStr("t", 0, 0, BytesOf(t), 23).rc, kSmall);
    EXPECT_EQ(ToStr("t", 0, 0, BytesOf(ZvTIME{}), 24).text, "0000/00/00 00:00:00.000");
    // A value with fields out of range prints longer: it is measured, not overrun.
    const ZvTIME odd = {65535, 255, 255, 255, 255, 255, 0, 65535};
    const auto asked = ToStr("t", 0, 0, BytesOf(odd), 24);
    EXPECT_EQ(asked.rc, kSmall);
    // Five digits for the year and the milliseconds and three for each field between give 31
    // characters, plus the terminator.
    EXPECT_EQ(asked.size, 32u);
    EXPECT_EQ(ToStr("t", 0, 0, BytesOf(odd), 32).text, "65535/255/255 255:255:255.65535");
    EXPECT_EQ(ToStr("t", 0, 0, Bytes({1, 2, 3})).rc, kBad);
}

TEST(TypeToStr, Arguments) {
    uint64_t size = 10;
    char buf[10];
    const int32_t v = 1;
    EXPECT_EQ(ZvTypeToStr(buf, nullptr, "i", 4, 0, &v, 4, 0), kBad);
    EXPECT_EQ(ZvTypeToStr(buf, &size, nullptr, 4, 0, &v, 4, 0), kBad);
    // A null value pointer is refused when a size of 4 comes with it.
    EXPECT_EQ(ZvTypeToStr(buf, &size, "i", 4, 0, nullptr, 4, 0), kBad);
    // Letters are lower case only. The byte 0xE4 is negative where char is signed and must still
    // be answered as an unknown type.
    for (const char* type : {"", "D", "x", "I", "\xE4"})
        EXPECT_EQ(ZvTypeToStr(buf, &size, type, 4, 0, &v, 4, 0), kBadType) << type;
}

}  // namespace
