// The decimal letters d and s, over the decimal family.
#include <cstring>

#include "convert_test_util.h"
#include "zvsys/bcd.h"

namespace {

using convert_test::FromStr;
using convert_test::ToStr;

constexpr ZvErrCode kOk = 0;
constexpr ZvErrCode kBad = zverr::COMMON_WRONG_ARGUMENTS;
constexpr ZvErrCode kSmall = zverr::COMMON_BUFFER_TOO_SMALL;
constexpr ZvErrCode kSizeOnly = zverr::COMMON_REAL_SIZE_RETURNED;

// The typed value (type word and digit bytes) of the text in (p, s).
std::vector<unsigned char> Value(int p, int s, const char* text) {
    ZvBCDII v;
    ZvBCDIIInit(&v, ZV_BCD_TYPE(p, s));
    ZvBCDIIGetFromStr(&v, text);
    const auto* b = reinterpret_cast<const unsigned char*>(&v);
    // Two digits go to a byte behind the 2-byte type word, with one more byte when p or s is odd:
    // (10, 2) gives 2 + 5 + 0 = 7 bytes, (11, 2) gives 8.
    return std::vector<unsigned char>(b, b + 2 + p / 2 + ((p | s) & 1));
}

TEST(DecimalConvert, ToText) {
    const struct {
        const char* type;
        int p, s;
        const char* value;
        const char* text;
        // Bytes the buffer must have, terminator included: p + 3 in these rows, as 10 + 3 = 13,
        // except where the text itself is longer, as -9999900 with 8 characters + 1 = 9.
        uint64_t needed;
    } rows[] = {
        {"d", 10, 2, "12.34", "12.34", 13},
        {"s", 10, 2, "-12.34", "-12.34", 13},
        {"d", 4, 2, "-99.99", "-99.99", 7},
        {"d", 3, 3, "0.5", "0.500", 6},
        {"d", 5, -2, "9999900", "9999900", 8},
        // A negative scale's zeros take more than the precision's room.
        {"d", 5, -2, "-9999900", "-9999900", 9},
        {"d", 63, 0, "1", "1", 66},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const auto v = Value(r.p, r.s, r.value);
        const auto asked = ToStr(r.type, r.p, r.s, v, -1);
        EXPECT_EQ(asked.rc, kSizeOnly);
        EXPECT_EQ(asked.size, r.needed);
        const auto got = ToStr(r.type, r.p, r.s, v, static_cast<int64_t>(r.needed));
        EXPECT_EQ(got.rc, kOk);
        EXPECT_EQ(got.text, r.text);
        // On success the size drops to what the text took: "1" in (63, 0) needs a buffer of 66 but
        // reports 2.
        EXPECT_EQ(got.size, std::strlen(r.text) + 1);
        const auto small = ToStr(r.type, r.p, r.s, v, static_cast<int64_t>(r.needed) - 1);
        EXPECT_EQ(small.rc, kSmall);
        EXPECT_EQ(small.size, r.needed);
    }
    const auto v = Value(10, 2, "1");
    EXPECT_EQ(ToStr("d", 10, 3, v).rc, kBad);  // another type
    // One byte short: 6 where (10, 2) takes 7.
    EXPECT_EQ(ToStr("d", 10, 2, std::vector<unsigned char>(v.begin(), v.end() - 1)).rc, kBad);
    EXPECT_EQ(ToStr("d", 0, 0, {0, 0}).rc, kBad);  // no decimal type
    EXPECT_EQ(ToStr("d", 64, 0, std::vector<unsigned char>(40, 0)).rc, kBad);
    std::vector<unsigned char> nan = v;
    // Byte 2 is the first digit byte, just behind the two-byte type word.
    nan[2] = 101;
    EXPECT_EQ(ToStr("d", 10, 2, nan).rc, kBad);  // the formatter's code for NaN
}

TEST(DecimalConvert, FromText) {
    auto got = FromStr("d", 10, 2, "12.345", 7);
    EXPECT_EQ(got.rc, kOk);  // rounded: still success
    EXPECT_EQ(got.is_null, 0);
    EXPECT_EQ(got.size, 7u);
    EXPECT_EQ(got.bytes, Value(10, 2, "12.35"));
    // Rounds to zero at two places, and the minus sign goes with it.
    EXPECT_EQ(FromStr("s", 10, 2, "-0.001", 7).bytes, Value(10, 2, "0"));
    // (10, 2) leaves 10 - 2 = 8 digits before the point, so nine overflow while the eight of the
    // next check fit.
    EXPECT_EQ(FromStr("d", 10, 2, "123456789", 7).rc, zverr::COMMON_OVERFLOW);
    EXPECT_EQ(FromStr("d", 10, 2, "12345678", 7).rc, kOk);
    EXPECT_EQ(FromStr("d", 10, 2, "abc", 7).rc, kBad);
    EXPECT_EQ(FromStr("d", 10, 2, "", 7).rc, kBad);
    got = FromStr("d", 10, 2, "1", 6);
    EXPECT_EQ(got.rc, kSmall);
    EXPECT_EQ(got.size, 7u);
    EXPECT_EQ(FromStr("d", 10, 2, "1", -1).size, 7u);
    EXPECT_EQ(FromStr("d", 11, 2, "1", -1).size, 8u);

    // The null value is zero of the type.
    got = FromStr("d", 10, 2, "NULL", 8);
    EXPECT_EQ(got.rc, kOk);
    EXPECT_EQ(got.is_null, 1);
    // Size 0 goes with the null value, though the 7 bytes of a zero were written; the eighth byte
    // stays 0xAA.
    EXPECT_EQ(got.size, 0u);
    auto zero = Value(10, 2, "0");
    zero.push_back(0xAA);
    EXPECT_EQ(got.bytes, zero);
    // A null text pointer means the null value too, and its zero still needs all 7 bytes.
    EXPECT_EQ(FromStr("d", 10, 2, nullptr, 6).rc, kSmall);

    // No decimal type: nothing is written.
    for (auto [n, m] : {std::pair{0u, 0}, {64u, 0}, {10u, 63}, {10u, -63}, {266u, 0}}) {
        got = FromStr("d", n, m, "1", 40);
        // 266 is 256 + 10, so a precision cut to its low byte would pass for 10. The null text
        // fails as well: the type is judged before the null value is stored.
        EXPECT_EQ(got.rc, zverr::DB_INVALID_TYPE) << n << " " << m;
        EXPECT_EQ(got.bytes, std::vector<unsigned char>(40, 0xAA));
        EXPECT_EQ(FromStr("d", n, m, "null", 40).rc, zverr::DB_INVALID_TYPE);
    }
}

TEST(DecimalConvert, TextReadsBack) {
    for (const char* text : {"0.00", "-1.50", "12345678.99", "-0.01"}) {
        const auto value = FromStr("d", 10, 2, text, 7);
        ASSERT_EQ(value.rc, kOk);
        // The buffer had exactly the type's 7 bytes, so value.bytes can go straight back as the
        // value.
        EXPECT_EQ(ToStr("d", 10, 2, value.bytes).text, text);
    }
}

}  // namespace
