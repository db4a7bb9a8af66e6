/*
 * Checks how texts become typed values, one test for each group of type letters, plus the null
 * value and wrong arguments. Most calls go through FromStr, which hands back the code, the
 * reported size, the null flag and the whole buffer, prefilled with 0xAA so that untouched bytes
 * show. A size of -1 passes no buffer and asks for the size instead. That answer, the size a short
 * buffer reports and the size after success can all differ for the same type, so they are checked
 * separately.
 */
#include <cstring>

#include "convert_test_util.h"
#include "zvsys/zv_time.h"

namespace {

using convert_test::Bytes;
using convert_test::BytesOf;
using convert_test::FromStr;

constexpr ZvErrCode kOk = 0;
constexpr ZvErrCode kBad = zverr::COMMON_WRONG_ARGUMENTS;
constexpr ZvErrCode kSmall = zverr::COMMON_BUFFER_TOO_SMALL;
// The answer to a call with no buffer: a size was reported and nothing converted.
constexpr ZvErrCode kSizeOnly = zverr::COMMON_REAL_SIZE_RETURNED;
constexpr ZvErrCode kBadType = zverr::DB_INVALID_TYPE;
constexpr ZvErrCode kBadTime = zverr::DB_WRONG_ZvTIME_DATA_FORMAT;

// FromStr returns the whole buffer, so a value shorter than it is compared by its first n bytes. n
// must not exceed v.size().
std::vector<unsigned char> Head(const std::vector<unsigned char>& v, size_t n) {
    return std::vector<unsigned char>(v.begin(), v.begin() + static_cast<long>(n));
}

// Integers are read as a C long of 32 bits (as on the system's first
// platform), of which narrow fields keep the low bytes.
TEST(StrToType, Integers) {
    const struct {
        const char* type;
        uint32_t n;
        const char* text;
        // Bytes as stored, low byte first. Out-of-range text stops at the limits of the 32-bit or
        // 64-bit read, and only then are narrow fields cut: 300 is 0x12C, whose low byte is 0x2C =
        // 44. A minus sign on an unsigned type wraps, so -4294967295 gives 2^32 - 4294967295 = 1,
        // but a magnitude past the limit gives the maximum whatever its sign. Reading skips
        // leading blanks, stops at the first character that is no digit, and gives 0 when there
        // was no digit.
        std::vector<unsigned char> value;
    } rows[] = {
        {"u", 4, "4000000000", BytesOf(uint32_t{4000000000u})},
        {"i", 4, "3000000000", BytesOf(INT32_MAX)},
        {"i", 4, "-3000000000", BytesOf(INT32_MIN)},
        {"i", 4, "  -17xyz", BytesOf(int32_t{-17})},
        {"i", 4, "abc", BytesOf(int32_t{0})},
        {"i", 4, "+", BytesOf(int32_t{0})},
        {"u", 1, "300", Bytes({44})},
        {"i", 1, "-1", Bytes({0xFF})},
        {"i", 1, "5000000000", Bytes({0xFF})},   // 2147483647, low byte
        {"u", 1, "-5000000000", Bytes({0x00})},  // -2147483648, low byte
        {"i", 2, "70000", Bytes({0x70, 0x11})},  // 0x11170, low 16 bits
        {"u", 2, "65535", Bytes({0xFF, 0xFF})},
        {"u", 4, "-1", BytesOf(UINT32_MAX)},
        {"u", 4, "-4294967295", BytesOf(uint32_t{1})},
        {"u", 4, "99999999999", BytesOf(UINT32_MAX)},
        {"u", 4, "-99999999999", BytesOf(UINT32_MAX)},
        {"i", 8, "9223372036854775807", BytesOf(INT64_MAX)},
        {"i", 8, "9223372036854775808", BytesOf(INT64_MAX)},
        {"i", 8, "-9223372036854775808", BytesOf(INT64_MIN)},
        {"i", 8, "-99999999999999999999999", BytesOf(INT64_MIN)},
        {"u", 8, "18446744073709551615", BytesOf(UINT64_MAX)},
        {"u", 8, "99999999999999999999999", BytesOf(UINT64_MAX)},
        {"u", 8, "\t\n 42", BytesOf(uint64_t{42})},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.type) + std::to_string(r.n) + " " + r.text);
        // The buffer has exactly n bytes, so got.bytes can be compared with the value as a whole.
        const auto got = FromStr(r.type, r.n, 0, r.text, r.n);
        EXPECT_EQ(got.rc, kOk);
        EXPECT_EQ(got.is_null, 0);
        EXPECT_EQ(got.size, r.n);
        EXPECT_EQ(got.bytes, r.value);
        const auto asked = FromStr(r.type, r.n, 0, r.text, -1);
        EXPECT_EQ(asked.rc, kSizeOnly);
        EXPECT_EQ(asked.size, r.n);
    }
    const auto small = FromStr("i", 8, 0, "1", 7);
    EXPECT_EQ(small.rc, kSmall);
    EXPECT_EQ(small.size, 8u);
    // Widths are checked only when there is a buffer to fill; the size query of the next check
    // accepts 3.
    EXPECT_EQ(FromStr("i", 3, 0, "1").rc, kBadType);
    EXPECT_EQ(FromStr("i", 3, 0, "1", -1).size, 3u);  // n, whatever n is
}

TEST(StrToType, NullValues) {
    for (const char* text : {"NULL", "Null", "null", "nULl"}) {
        for (const char* type : {"a", "b", "c", "f", "i", "u", "t", "w", "z"}) {
            SCOPED_TRACE(std::string(type) + " " + text);
            // 16 bytes cover the storage of each letter in the list at n = 4, for instance 10 for
            // t and 8 for z.
            const auto got = FromStr(type, 4, 0, text, 16);
            EXPECT_EQ(got.rc, kOk);
            EXPECT_EQ(got.is_null, 1);
            EXPECT_EQ(got.size, 0u);
            const auto asked = FromStr(type, 4, 0, text, -1);
            EXPECT_EQ(asked.rc, kSizeOnly);
            // The null flag is set even when no buffer is passed, so a caller can tell a null
            // value from the query alone.
            EXPECT_EQ(asked.is_null, 1);
            EXPECT_EQ(asked.size, 0u);
        }
    }
    // The null value fills the type's storage; c and w clear the whole buffer.
    EXPECT_EQ(FromStr("i", 4, 0, nullptr, 6).bytes, Bytes({0, 0, 0, 0, 0xAA, 0xAA}));
    EXPECT_EQ(FromStr("t", 0, 0, "null", 12).bytes,
              Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xAA}));
    // z takes a 4-byte count and room for n bytes, rounded up to a multiple of 4: 4 + 5 = 9
    // becomes 12.
    EXPECT_EQ(FromStr("z", 5, 0, "null", 14).bytes,
              Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xAA}));
    EXPECT_EQ(FromStr("c", 2, 0, "null", 7).bytes, std::vector<unsigned char>(7, 0));
    EXPECT_EQ(FromStr("w", 2, 0, "null", 3).bytes, std::vector<unsigned char>(3, 0));
    const auto small = FromStr("f", 0, 0, "null", 7);
    EXPECT_EQ(small.rc, kSmall);
    EXPECT_EQ(small.size, 8u);
    // A buffer that is too small is left untouched, not partly cleared.
    EXPECT_EQ(small.bytes, std::vector<unsigned char>(7, 0xAA));
    // The null word does not excuse a bad type: a wrong width or an unknown letter still fails.
    EXPECT_EQ(FromStr("i", 3, 0, "null").rc, kBadType);
    EXPECT_EQ(FromStr("D", 0, 0, "null").rc, kBadType);
    // Only the word itself.
    EXPECT_EQ(FromStr("i", 4, 0, "nulll", 4).is_null, 0);
    // The integer reader skips blanks, but the null word must start at the first character, so
    // this reads as the number 0.
    EXPECT_EQ(FromStr("i", 4, 0, " null", 4).is_null, 0);
    EXPECT_EQ(FromStr("i", 4, 0, "nul", 4).is_null, 0);
}

TEST(StrToType, Times) {
    const struct {
        const char* text;
        ZvErrCode rc;
        // The seventh field has no place in the text and stays 0; the eighth holds the
        // milliseconds. Fields are checked one by one, so 2014/02/31 passes because 31 is a
        // possible day, whatever the month. A text starting with 0000 gives the all-zero time, and
        // what follows is ignored. 70000 fails because the year must fit 16 bits, and the month of
        // twenty digits must fail rather than wrap into range.
        ZvTIME t;
    } rows[] = {
        {"2014/05/06 10:20:30.045", kOk, {2014, 5, 6, 10, 20, 30, 0, 45}},
        {"2014-05-06", kOk, {2014, 5, 6, 0, 0, 0, 0, 0}},
        {"2014.05.06T10:20", kOk, {2014, 5, 6, 10, 20, 0, 0, 0}},
        {"2014/02/31", kOk, {2014, 2, 31, 0, 0, 0, 0, 0}},
        {"2014/05/06 ", kOk, {2014, 5, 6, 0, 0, 0, 0, 0}},
        {"0000-00-00", kOk, {}},
        {"0000garbage", kOk, {}},
        {"2014/13/01", kBadTime, {}},
        {"2014/00/01", kBadTime, {}},
        {"2014/05/32", kBadTime, {}},
        {"2014/05/00", kBadTime, {}},
        {"2014/05/06 24", kBadTime, {}},
        {"2014/05/06 10:60", kBadTime, {}},
        {"2014/05/06 10:20:60", kBadTime, {}},
        {"2014/05/06 10:20:30.1000", kBadTime, {}},
        {"2014/05", kBadTime, {}},
        {"2014/05/", kBadTime, {}},
        {"2014", kBadTime, {}},
        {"", kBadTime, {}},
        {"70000/01/01", kBadTime, {}},
        {"2014/99999999999999999999/01", kBadTime, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const auto got = FromStr("t", 0, 0, r.text, 10);
        EXPECT_EQ(got.rc, r.rc);
        if (r.rc == kOk) {
            EXPECT_EQ(got.size, 10u);
            EXPECT_EQ(got.bytes, BytesOf(r.t));
        } else {
            // A rejected text leaves the buffer as it was, even when its first fields were good.
            EXPECT_EQ(got.bytes, std::vector<unsigned char>(10, 0xAA));
        }
    }
    EXPECT_EQ(FromStr("t", 0, 0, "2014/05/06", 9).rc, kSmall);
    EXPECT_EQ(FromStr("t", 0, 0, "2014/05/06", -1).size, 10u);
}

TEST(StrToType, TimesReadBackWhatTheyPrint) {
    const ZvTIME t = {1999, 12, 31, 23, 59, 58, 0, 7};
    // 23 characters, 1999/12/31 23:59:58.007, and the terminator.
    uint64_t size = 24;
    char text[24];
    ASSERT_EQ(ZvTypeToStr(text, &size, "t", 0, 0, &t, sizeof t, 0), kOk);
    const auto got = FromStr("t", 0, 0, text, 10);
    EXPECT_EQ(got.rc, kOk);
    EXPECT_EQ(got.bytes, BytesOf(t));
}

TEST(StrToType, BytesAndBlocks) {
    // With the plain flag two digits make a byte, so an odd count is refused.
    auto got = FromStr("b", 4, 0, "ABC", 8, ZV_CONVERT_PLAIN_HEX);
    EXPECT_EQ(got.rc, kBad);
    got = FromStr("b", 4, 0, "1A", 8);
    EXPECT_EQ(got.rc, kOk);
    EXPECT_EQ(got.size, 2u);
    // Without the flag, adjacent digits are separate bytes: 1A gives 01 and 0A, not 1A.
    EXPECT_EQ(Head(got.bytes, 2), Bytes({0x01, 0x0A}));
    got = FromStr("b", 4, 0, "0aFFx1", 3, ZV_CONVERT_PLAIN_HEX);
    EXPECT_EQ(got.rc, kOk);
    EXPECT_EQ(got.size, 3u);
    EXPECT_EQ(got.bytes, Bytes({0x0A, 0xFF, 0x01}));  // x is no digit: 0
    got = FromStr("b", 4, 0, "0a0b0c", 2, ZV_CONVERT_PLAIN_HEX);
    EXPECT_EQ(got.rc, kSmall);
    EXPECT_EQ(got.size, 3u);
    // With no buffer the answer is n = 7, not the 3 bytes this text would take.
    EXPECT_EQ(FromStr("b", 7, 0, "0a0b0c", -1).size, 7u);  // n

    got = FromStr("z", 4, 0, "0AFF", 8, ZV_CONVERT_PLAIN_HEX);
    EXPECT_EQ(got.rc, kOk);
    EXPECT_EQ(got.size, 6u);
    // The count 2 as 32 bits, low byte first, then the two bytes: 4 + 2 = 6.
    EXPECT_EQ(Head(got.bytes, 6), Bytes({2, 0, 0, 0, 0x0A, 0xFF}));
    got = FromStr("z", 4, 0, "0AFF", 7);
    EXPECT_EQ(got.rc, kSmall);
    EXPECT_EQ(got.size, 8u);
    // The query counts 4 + 4 / 2 = 6 even without the flag, while the call above, with 7 bytes, is
    // told 8.
    EXPECT_EQ(FromStr("z", 4, 0, "0AFF", -1).size, 6u);
    EXPECT_EQ(FromStr("z", 4, 0, "0AF", 8, ZV_CONVERT_PLAIN_HEX).rc, kBad);
}

TEST(StrToType, TextsAndCharacters) {
    auto got = FromStr("c", 10, 0, "hello", 6);
    EXPECT_EQ(got.rc, kOk);
    EXPECT_EQ(got.size, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.bytes.data())), "hello");
    got = FromStr("c", 10, 0, "hello", 5);
    EXPECT_EQ(got.rc, kSmall);
    EXPECT_EQ(got.size, 6u);
    // Text length plus terminator; n = 10 plays no part.
    EXPECT_EQ(FromStr("c", 10, 0, "hello", -1).size, 6u);

    got = FromStr("a", 0, 0, "xyz", 1);
    EXPECT_EQ(got.rc, kOk);
    // One character is kept and no terminator is added, so a single byte is enough.
    EXPECT_EQ(got.bytes, Bytes({'x'}));
    // A buffer of size 0 is not a size query: the pointer is not null, so the call fails as too
    // small.
    EXPECT_EQ(FromStr("a", 0, 0, "xyz", 0).rc, kSmall);

    // w: from the ANSI code page (UTF-8 by default) to UTF-16 with its terminator.
    got = FromStr("w", 10, 0, "aЖ", 8);
    EXPECT_EQ(got.rc, kOk);
    EXPECT_EQ(got.size, 6u);
    // Ж is U+0416, stored as 16 04.
    EXPECT_EQ(Head(got.bytes, 6), Bytes({'a', 0, 0x16, 0x04, 0, 0}));
    got = FromStr("w", 10, 0, "aЖ", 7);  // needs 2 x 3 bytes + 2
    EXPECT_EQ(got.rc, kSmall);
    EXPECT_EQ(got.size, 7u);  // left as it was
    // One 2-byte unit for each of the 3 UTF-8 bytes, plus the terminator, though only 6 bytes get
    // written.
    EXPECT_EQ(FromStr("w", 10, 0, "aЖ", -1).size, 8u);
}

TEST(StrToType, Doubles) {
    const struct {
        const char* text;
        // Only a point separates decimals, so "1,5" stops at the comma and gives 1.
        double v;
    } rows[] = {{"1.5", 1.5}, {"-2.5e3", -2500.0}, {"  42", 42.0}, {"abc", 0.0}, {"1,5", 1.0}};
    for (const auto& r : rows) {
        const auto got = FromStr("f", 0, 0, r.text, 8);
        EXPECT_EQ(got.rc, kOk);
        EXPECT_EQ(got.bytes, BytesOf(r.v)) << r.text;
    }
    EXPECT_EQ(FromStr("f", 0, 0, "1", 7).rc, kSmall);
    EXPECT_EQ(FromStr("f", 0, 0, "1", -1).size, 8u);
}

TEST(StrToType, Arguments) {
    uint64_t size = 8;
    int32_t is_null = 0;
    char buf[8];
    EXPECT_EQ(ZvStrToZvType(buf, nullptr, &is_null, "i", 4, 0, "1", 0), kBad);
    EXPECT_EQ(ZvStrToZvType(buf, &size, &is_null, nullptr, 4, 0, "1", 0), kBad);
    EXPECT_EQ(ZvStrToZvType(buf, &size, nullptr, "i", 4, 0, "1", 0), kBad);
    for (const char* type : {"", "D", "x", "I"}) {
        // Set again on each pass, because the query below leaves it at 0.
        size = 8;
        EXPECT_EQ(ZvStrToZvType(buf, &size, &is_null, type, 4, 0, "1", 0), kBadType) << type;
        // Without a buffer an unknown letter is no error: the call reports size 0.
        EXPECT_EQ(ZvStrToZvType(nullptr, &size, &is_null, type, 4, 0, "1", 0), kSizeOnly);
        EXPECT_EQ(size, 0u);
    }
}

}  // namespace
