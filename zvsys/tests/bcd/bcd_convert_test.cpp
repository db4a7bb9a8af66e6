// Decimals from and to doubles, integers, packed BCD, DECIMAL and
// SQL_NUMERIC_STRUCT.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bcd_test_util.h"
#include "zvsys/bcd.h"

using bcdtest::Hex;
using bcdtest::Make;
using bcdtest::Text;

namespace {

#define T ZV_BCD_TYPE

// Statuses here are sums of bits: 2 for zero, 4 for negative, and 17 when the value does not fit,
// which also leaves NaN in the target. The sign goes when rounding reaches zero, so -0.004 gives 2
// and not 6.
TEST(BcdDouble, FromDouble) {
    struct Row {
        int p, s;
        double x;
        std::string value;
        uint32_t status;
    } rows[] = {
        {4, 2, 12.345, "12.35", 0},  // 1234.5 exactly halfway after scaling: away from zero
        {4, 2, 12.344, "12.34", 0},
        {4, 2, -12.34, "-12.34", 4},
        {4, 2, 0.004, "0.00", 2},
        {4, 2, -0.004, "0.00", 2},
        {4, 2, 99.995, "NaN", 17},
        {4, 2, 100.0, "NaN", 17},
        {5, 3, 7.5, "7.500", 0},
        {3, 1, 12.25, "12.3", 0},
        {5, -2, 1249.0, "1200", 0},
        {5, -2, 1250.0, "1300", 0},
        {1, 0, 7.0, "7", 0},
        {2, 1, 9.9, "9.9", 0},
        {18, 6, 123456789012.345678, "123456789012.345680", 0},
        {4, 2, std::numeric_limits<double>::infinity(), "NaN", 17},
        {4, 2, std::numeric_limits<double>::quiet_NaN(), "NaN", 17},
        {63, 0, 1e300, "NaN", 17},
    };
    for (const auto& r : rows) {
        ZvBCDII v;
        ZvBCDIIInit(&v, T(r.p, r.s));
        EXPECT_EQ(ZvBCDIIGetFromDouble(&v, r.x), r.status) << r.x;
        EXPECT_EQ(Text(v), r.value) << r.x;
    }
}

TEST(BcdDouble, ToDouble) {
    struct Row {
        int p, s;
        std::string value;
        double x;
        uint32_t status;
    } rows[] = {
        {4, 2, "12.34", 12.34, 0}, {4, 2, "-12.34", -12.34, 4},
        {4, 2, "0", 0.0, 2},       {5, -2, "1200", 1200.0, 0},
        {5, 3, "7.5", 7.5, 0},     {1, 62, "0." + std::string(61, '0') + "1", 1e-62, 0},
    };
    for (const auto& r : rows) {
        const ZvBCDII v = Make(r.p, r.s, r.value);
        // The start value differs from each expected result, so a conversion that writes nothing
        // is noticed. The tolerance is relative and therefore 0 for the zero row, which has to
        // match exactly.
        double x = -1;
        EXPECT_EQ(ZvBCDII2Double(&x, &v), r.status) << r.value;
        EXPECT_NEAR(x, r.x, std::abs(r.x) * 1e-15) << r.value;
    }
    const ZvBCDII nan = Make(4, 2, "NaN");
    double x = 5;
    // NaN has no double counterpart here: the call fails and leaves the target as it was.
    EXPECT_EQ(ZvBCDII2Double(&x, &nan), 176u);
    EXPECT_EQ(x, 5);
}

// The value is the one of the plain steps (v = v * 100 + byte in doubles,
// then one division by the power of ten), bit for bit, across the widths
// where the steps stop being exact and across scales of both signs.
TEST(BcdDouble, ToDoubleMatchesDoubleSteps) {
    const auto steps = [](const uint8_t* d, int p, int s) {
        // k counts the base-100 places after the point, with an odd scale rounded up. Scale 3
        // gives k = 2 and a division by 10^4, as the last byte carries an unused digit; scale -9
        // gives k = -4.
        const int bytes = p / 2 + ((p | s) & 1), k = (s + 1) >> 1;
        double v = 0;
        // Bit 0x80 of the first byte is the sign and must not enter the sum.
        for (int i = 0; i < bytes; ++i) v = v * 100 + (i == 0 ? d[0] & 0x7F : d[i]);
        if (v == 0) return 0.0;  // a zero has no sign
        double pw = 1.0;
        // At most one of these loops runs. A negative k builds a power below 1 by repeated
        // division, and its rounding errors are part of the expected result, so a literal power
        // could differ in the last bit.
        for (int i = 0; i < 2 * k; ++i) pw *= 10;
        for (int i = 0; i < -2 * k; ++i) pw /= 10;
        v /= pw;
        return (d[0] & 0x80) ? -v : v;
    };
    uint32_t seed = 12345;
    // The comma expression first advances the seed, wrapping at 2^32, and then returns its upper
    // half, because the low bits of such a generator repeat after short periods.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (const int p : {1, 7, 15, 16, 17, 18, 19, 20, 31, 40, 60})
        for (const int s : {-9, -2, 0, 3, 8, 17, 30, 62})
            for (int round = 0; round < 200; ++round) {
                uint8_t d[ZV_BCD_MAX_DATA] = {};
                // This is the data size for the type, p / 2 plus one when the precision or the
                // scale is odd.
                const int bytes = p / 2 + ((p | s) & 1);
                // Values below 100 leave bit 0x80 clear, so the sign is set only by the odd rounds
                // further down.
                for (int i = 0; i < bytes; ++i) d[i] = static_cast<uint8_t>(next() % 100);
                // Bytes that are no digit pair still count as their value.
                if (round % 7 == 0 && bytes > 1) d[bytes - 1] = static_cast<uint8_t>(next() % 256);
                if (round % 2) d[0] |= 0x80;
                double x = 0;
                ZvBCDII2DoubleTL(&x, d, T(p, s));
                const double want = steps(d, p, s);
                // Comparing the bytes is stricter than ==, which would take 0.0 and -0.0 as equal.
                EXPECT_EQ(std::memcmp(&x, &want, sizeof x), 0) << p << " " << s << " " << x;
            }
}

// The type has 17 significant digits, and the scale is what the integer digits leave: 1e10 has 11
// of them, so the scale is 6. The scale stops at 62 and -62. At the lower end the type need not
// hold the value: (1, -62) ends at 9e62, far below 1e300.
TEST(BcdDouble, TypeForDouble) {
    EXPECT_EQ(ZvBCDIITypeForDouble(1.0), T(17, 16));
    EXPECT_EQ(ZvBCDIITypeForDouble(-1.0), T(17, 16));
    EXPECT_EQ(ZvBCDIITypeForDouble(1e10), T(17, 6));
    EXPECT_EQ(ZvBCDIITypeForDouble(0.0), T(1, 62));
    EXPECT_EQ(ZvBCDIITypeForDouble(1e300), T(1, -62));
    // The chosen type holds the double's value.
    for (double x : {123.456, 0.001234, 98765432.1, 5e-20}) {
        ZvBCDII v;
        ZvBCDIIInit(&v, ZvBCDIITypeForDouble(x));
        EXPECT_EQ(ZvBCDIIGetFromDouble(&v, x) & ZV_BCD_FAILED, 0u) << x;
        double back;
        ZvBCDII2Double(&back, &v);
        EXPECT_NEAR(back, x, x * 1e-15) << x;
    }
}

// The value is multiplied by 10^n and rounded to an integer, halves away from zero: 15 with n = -1
// is 1.5 and gives 2. Bit 64 reports that digits were lost, so -12.34 with n = 1 gives -123 and
// 68, and a nonzero value that rounds to 0 gives 66.
TEST(BcdInteger, ToInteger) {
    struct Row {
        int p, s;
        std::string value;
        int n;
        int64_t out;
        uint32_t status;
    } rows[] = {
        {4, 2, "12.34", 2, 1234, 0},
        {4, 2, "12.34", 0, 12, 64},
        {4, 2, "-12.34", 1, -123, 68},
        {19, 0, "9223372036854775807", 0, INT64_MAX, 0},
        {19, 0, "9223372036854775808", 0, 77, 17},
        {19, 0, "-9223372036854775808", 0, INT64_MIN, 4},
        {19, 0, "-9223372036854775809", 0, 77, 17},
        {2, 0, "15", -1, 2, 64},
        {2, 1, "1.5", -1, 0, 66},
        {4, 2, "0", 5, 0, 2},
        {4, 2, "NaN", 0, 77, 176},
        {4, 2, "12.34", 40, 77, 17},
        {4, 2, "12.34", -1000000, 0, 66},
        {4, 2, "12.34", 1000000, 77, 17},
        {5, -2, "1200", 0, 1200, 0},
        {5, -2, "1200", -3, 1, 64},
        {20, 0, "9999999999999999999", 0, 77, 17},
    };
    for (const auto& r : rows) {
        const ZvBCDII v = Make(r.p, r.s, r.value);
        // 77 marks an untouched target; the failing rows expect to find it again.
        int64_t out = 77;
        EXPECT_EQ(ZvBCDII2Int64(&out, &v, r.n), r.status) << r.value << " " << r.n;
        EXPECT_EQ(out, r.out) << r.value << " " << r.n;
    }
    struct URow {
        int p, s;
        std::string value;
        int n, mode;
        uint64_t out;
        uint32_t status;
    } urows[] = {
        {20, 0, "18446744073709551615", 0, 0, UINT64_MAX, 0},
        {20, 0, "18446744073709551616", 0, 0, 77, 17},
        {2, 0, "-1", 0, 0, 77, 17},
        {1, 1, "0.5", 0, 0, 1, 64},
        {1, 1, "-0.4", 0, 0, 0, 66},
        {1, 1, "-0.4", 0, 2, 77, 17},
        {21, 1, "1844674407370955161.5", 1, 0, UINT64_MAX, 0},
        {3, 1, "12.5", 0, 4, 12, 64},
    };
    for (const auto& r : urows) {
        const ZvBCDII v = Make(r.p, r.s, r.value);
        uint64_t out = 77;
        EXPECT_EQ(ZvBCDII2UInt64TL(&out, v.data, T(r.p, r.s), r.n, r.mode), r.status) << r.value;
        EXPECT_EQ(out, r.out) << r.value;
    }
    const ZvBCDII v = Make(1, 1, "0.5");
    uint64_t u = 3;
    // Without a mode argument 0.5 becomes 1, the same as in mode 0.
    EXPECT_EQ(ZvBCDII2UInt64(&u, &v, 0), 64u);
    EXPECT_EQ(u, 1u);
}

// The integer is divided by 10^n, the inverse of the direction above. Surplus digits are cut off
// and not rounded: 1239 with n = 3 is 1.239 and becomes 1.23 with status 64. When the cut leaves
// nothing, as for -0.05 in (2, 1), the sign is dropped and the status is 66.
TEST(BcdInteger, FromInteger) {
    struct Row {
        int p, s;
        bool is_signed;
        int64_t v;
        int n;
        std::string value;
        uint32_t status;
    } rows[] = {
        {6, 2, false, 1234, 2, "12.34", 0},
        {6, 2, false, 1234, 0, "1234.00", 0},
        {6, 2, false, 1234, 3, "1.23", 64},
        {6, 2, false, 1239, 3, "1.23", 64},
        {4, 0, false, 12345, 0, "NaN", 17},
        {2, -1, false, 5, -1, "50", 0},
        {6, 2, true, -1234, 2, "-12.34", 4},
        {2, 1, true, -5, 2, "0.0", 66},
        {19, 0, true, INT64_MIN, 0, "-9223372036854775808", 4},
        {4, 2, true, 0, 0, "0.00", 2},
        {4, 2, true, -7, -1000000, "NaN", 17},
        {4, 2, true, -7, 1000000, "0.00", 66},
        {63, 62, false, 7, 62, "0." + std::string(61, '0') + "7", 0},
    };
    for (const auto& r : rows) {
        ZvBCDII v;
        ZvBCDIIInit(&v, T(r.p, r.s));
        const uint32_t st = r.is_signed ? ZvBCDIIGetFromInt64(&v, r.v, r.n)
                                        : ZvBCDIIGetFromUInt64(&v, static_cast<uint64_t>(r.v), r.n);
        EXPECT_EQ(st, r.status) << r.v << " " << r.n;
        EXPECT_EQ(Text(v), r.value) << r.v << " " << r.n;
    }
    // The largest unsigned value does not fit the signed field of the table, so it is checked
    // apart.
    ZvBCDII v;
    ZvBCDIIInit(&v, T(20, 0));
    EXPECT_EQ(ZvBCDIIGetFromUInt64TL(v.data, T(20, 0), UINT64_MAX, 0), 0u);
    EXPECT_EQ(Text(v), "18446744073709551615");
}

// The digit count sits above bit 16, the decimals in the low bits, and 0x8000 marks the signed
// form. Format(6, 2, true) is 0x68002. The decimals must stay below 0x8000 or they would run into
// that mark.
int Format(int digits, int decimals, bool is_signed) {
    return (digits << 16) | decimals | (is_signed ? 0x8000 : 0);
}

TEST(BcdPacked, Write) {
    struct Row {
        int p, s;
        std::string value;
        int format;
        std::string hex;
        ZvErrCode code;
    } rows[] = {
        {4, 2, "12.34", Format(6, 2, false), "00 12 34", 0},
        {4, 2, "12.34", Format(6, 2, true), "80 12 34", 0},
        {4, 2, "-12.34", Format(6, 2, true), "79 87 66", 0},
        {4, 2, "-12.34", Format(6, 2, false), "", zverr::COMMON_OVERFLOW},
        {4, 1, "12.3", Format(5, 2, false), "01 23 00", 0},
        {4, 2, "-0.01", Format(3, 2, true), "79 90", 0},
        {4, 0, "7999", Format(4, 0, true), "F9 99", 0},
        {4, 0, "8999", Format(4, 0, true), "", zverr::COMMON_OVERFLOW},
        {4, 0, "-9999", Format(4, 0, true), "", zverr::COMMON_OVERFLOW},
        {4, 0, "-7999", Format(4, 0, true), "00 01", 0},
        {6, 3, "12.345", Format(6, 2, false), "", zverr::COMMON_OVERFLOW},
        {6, 3, "12.340", Format(6, 2, false), "00 12 34", 0},
        {6, 0, "0", Format(6, 0, true), "80 00 00", 0},
        {4, 0, "-1", Format(4, 0, true), "79 99", 0},
        {4, 0, "1", Format(4, 0, true), "80 01", 0},
        {6, 0, "12345", Format(4, 0, false), "", zverr::COMMON_OVERFLOW},
        {5, -2, "1200", Format(5, 0, false), "01 20 00", 0},
        {4, 3, "0.001", Format(2, 4, false), "10", 0},
        {4, 2, "NaN", Format(4, 2, false), "", zverr::COMMON_WRONG_ARGUMENTS},
        {1, 0, "-7", Format(1, 0, true), "10", 0},
    };
    for (const auto& r : rows) {
        const ZvBCDII v = Make(r.p, r.s, r.value);
        unsigned char out[16];
        // The filler shows which bytes were written: none on failure, and on success none past the
        // (digits + 1) / 2 bytes of the format.
        std::memset(out, 0xEE, sizeof out);
        const int digits = r.format >> 16;
        EXPECT_EQ(ZvBCDII2BCD(out, r.format, &v), r.code) << r.value;
        if (r.code == 0) {
            EXPECT_EQ(Hex(out, (digits + 1) / 2), r.hex) << r.value;
        } else {
            EXPECT_EQ(out[0], 0xEE) << r.value;
        }
        EXPECT_EQ(out[(digits + 1) / 2], 0xEE) << r.value;
    }
}

// Reading undoes the offset of the signed form: 798766 - 800000 gives -12.34. A failed read leaves
// NaN in the target.
TEST(BcdPacked, Read) {
    struct Row {
        std::vector<unsigned char> bcd;
        int format;
        int p, s;
        std::string value;
        ZvErrCode code;
    } rows[] = {
        {{0x1A, 0x23}, Format(4, 0, false), 4, 0, "NaN", zverr::COMMON_WRONG_ARGUMENTS},
        {{0x12, 0x30}, Format(4, 3, false), 4, 2, "1.23", 0},
        {{0x12, 0x35}, Format(4, 3, false), 4, 2, "NaN", zverr::COMMON_OVERFLOW},
        {{0x12, 0x34}, Format(4, 0, false), 3, 0, "NaN", zverr::COMMON_OVERFLOW},
        {{0x79, 0x87, 0x66}, Format(6, 2, true), 4, 2, "-12.34", 0},
        {{0x80, 0x12, 0x34}, Format(6, 2, true), 4, 2, "12.34", 0},
        {{0x00, 0x01}, Format(4, 0, true), 4, 0, "-7999", 0},
        {{0xF9, 0x99}, Format(4, 0, true), 4, 0, "7999", 0},
        {{0x79, 0x90}, Format(3, 2, true), 4, 2, "-0.01", 0},
        {{0x00, 0x00}, Format(4, 0, true), 4, 0, "-8000", 0},
        {{0x80, 0x00}, Format(4, 0, true), 4, 0, "0", 0},
        {{0x00, 0x00}, Format(4, 0, false), 4, 0, "0", 0},
        {{0x01, 0x23, 0x0F}, Format(5, 2, false), 4, 1, "12.3", 0},
        {{0xFA, 0x00}, Format(4, 0, true), 4, 0, "NaN", zverr::COMMON_WRONG_ARGUMENTS},
        {{0x0A, 0x00}, Format(4, 0, true), 4, 0, "NaN", zverr::COMMON_WRONG_ARGUMENTS},
        {{0x10}, Format(1, 0, true), 4, 0, "-7", 0},
        {{0x12}, Format(2, 4, false), 4, 3, "NaN", zverr::COMMON_OVERFLOW},
        {{0x10}, Format(2, 4, false), 4, 3, "0.001", 0},
        {{}, Format(0, 0, true), 4, 0, "0", 0},
    };
    for (const auto& r : rows) {
        ZvBCDII v;
        ZvBCDIIInit(&v, T(r.p, r.s));
        EXPECT_EQ(ZvBCDIIGetFromBCD(&v, r.bcd.data(), r.format), r.code) << Hex(r.bcd.data(), 2);
        EXPECT_EQ(Text(v), r.value) << Hex(r.bcd.data(), static_cast<int>(r.bcd.size()));
    }
}

// Every value of a small type survives a trip through both packed forms.
TEST(BcdPacked, RoundTrip) {
    for (int i = -9999; i <= 9999; ++i) {
        ZvBCDII v, back;
        ZvBCDIIInit(&v, T(4, 2));
        ZvBCDIIInit(&back, T(4, 2));
        // With n = 2 the integer counts hundredths, so the loop visits each value of (4, 2) from
        // -99.99 to 99.99.
        ASSERT_EQ(ZvBCDIIGetFromInt64(&v, i, 2) & ZV_BCD_FAILED, 0u);
        unsigned char out[3];
        // Four signed digits reach 79.99 on either side; the values beyond must be refused.
        const bool fits_signed = i > -8000 && i < 8000;
        // The unsigned format has one more decimal than the type, so 12.34 is written as 12340 and
        // the read has to drop a trailing zero. Its five digits need the three bytes of the
        // buffer.
        const int sf = Format(4, 2, true), uf = Format(5, 3, false);
        if (fits_signed) {
            ASSERT_EQ(ZvBCDII2BCD(out, sf, &v), 0u) << i;
            ASSERT_EQ(ZvBCDIIGetFromBCD(&back, out, sf), 0u) << i;
            ASSERT_EQ(ZvBCDIICmp(&v, &back), 0) << i;
        } else {
            ASSERT_EQ(ZvBCDII2BCD(out, sf, &v), zverr::COMMON_OVERFLOW) << i;
        }
        if (i >= 0) {
            ASSERT_EQ(ZvBCDII2BCD(out, uf, &v), 0u) << i;
            ASSERT_EQ(ZvBCDIIGetFromBCD(&back, out, uf), 0u) << i;
            ASSERT_EQ(ZvBCDIICmp(&v, &back), 0) << i;
        }
    }
}

TEST(BcdRecords, Decimal) {
    ZvBCDII v = Make(4, 2, "-12.34");
    DECIMAL dec;
    std::memset(&dec, 0xAB, sizeof dec);
    EXPECT_EQ(ZvBCDII2DECIMAL(&dec, &v), 4u);
    // The first two bytes keep the filler because the reserved field is not written. Then come
    // scale 2, sign 0x80, a zero high part and 1234 = 0x04D2 with the low byte first.
    const unsigned char expected[16] = {0xAB, 0xAB, 2, 0x80, 0, 0, 0, 0,
                                        0xD2, 0x04, 0, 0,    0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&dec, expected, 16), 0);
    v = Make(4, 1, "12.3");
    EXPECT_EQ(ZvBCDII2DECIMAL(&dec, &v), 0u);
    EXPECT_EQ(dec.scale, 1);
    EXPECT_EQ(dec.sign, 0);
    EXPECT_EQ(dec.Lo64, 123u);
    EXPECT_EQ(dec.Hi32, 0u);
    // The mantissa has 96 bits, up to about 7.9e28. These 30 digits form about 1.2e29 and do not
    // fit, although many 29-digit numbers do.
    v = Make(30, 2, "1234567890123456789012345678.90");
    EXPECT_EQ(ZvBCDII2DECIMAL(&dec, &v), 17u);
    v = Make(29, 0, "79228162514264337593543950335");  // 2^96 - 1
    EXPECT_EQ(ZvBCDII2DECIMAL(&dec, &v), 0u);
    EXPECT_EQ(dec.Hi32, 0xFFFFFFFFu);
    EXPECT_EQ(dec.Lo64, UINT64_MAX);
    v = Make(4, 2, "NaN");
    EXPECT_EQ(ZvBCDII2DECIMAL(&dec, &v), 176u);

    // The scale comes from the target type and not from the record: 1234 read into (6, 2) is 12.34
    // whatever in.scale says.
    DECIMAL in{};
    in.scale = 7;  // not read
    in.Lo64 = 1234;
    ZvBCDII r;
    ZvBCDIIInit(&r, T(6, 2));
    EXPECT_EQ(ZvBCDIIGetFromDECIMAL(&r, &in), 0u);
    EXPECT_EQ(Text(r), "12.34");
    in.sign = 0x80;
    EXPECT_EQ(ZvBCDIIGetFromDECIMAL(&r, &in), 4u);
    EXPECT_EQ(Text(r), "-12.34");
    // Only the exact value 0x80 means negative; 0x81 is taken as positive even though its top bit
    // is set.
    in.sign = 0x81;
    EXPECT_EQ(ZvBCDIIGetFromDECIMAL(&r, &in), 0u);
    in.Lo64 = 0;
    // A signed zero in the record arrives as a plain zero, with status 2 and no negative bit.
    in.sign = 0x80;
    EXPECT_EQ(ZvBCDIIGetFromDECIMAL(&r, &in), 2u);
    EXPECT_EQ(Text(r), "0.00");
    in.Lo64 = 99999;
    ZvBCDIIInit(&r, T(4, 0));
    EXPECT_EQ(ZvBCDIIGetFromDECIMAL(&r, &in), 17u);
    EXPECT_EQ(Text(r), "NaN");
    in.Hi32 = 0xFFFFFFFF;
    in.Lo64 = UINT64_MAX;
    in.sign = 0;
    ZvBCDIIInit(&r, T(29, 1));
    EXPECT_EQ(ZvBCDIIGetFromDECIMALTL(r.data, T(29, 1), &in), 0u);
    EXPECT_EQ(Text(r), "7922816251426433759354395033.5");
}

TEST(BcdRecords, SqlNumeric) {
    ZvBCDII v = Make(4, 2, "-12.34");
    SQL_NUMERIC_STRUCT num;
    std::memset(&num, 0xAB, sizeof num);
    EXPECT_EQ(ZvBCDII2SqlNumericStruct(&num, &v), 4u);
    // The record holds precision, scale, a sign that is 0 for negative, and 16 mantissa bytes with
    // the lowest first. The bytes left out of the initializer are zero, so the comparison also
    // proves that the filler was cleared from the unused mantissa.
    unsigned char expected[19] = {4, 2, 0, 0xD2, 0x04};
    EXPECT_EQ(std::memcmp(&num, expected, 19), 0) << Hex(reinterpret_cast<uint8_t*>(&num), 19);

    v = Make(38, 0, std::string(38, '9'));
    EXPECT_EQ(ZvBCDII2SqlNumericStruct(&num, &v), 0u);
    unsigned __int128 m = 0;
    // The mantissa is put together from its highest byte down. 10^38 is below 2^128, so both sides
    // of the comparison fit in 128 bits.
    for (int i = 15; i >= 0; --i) m = (m << 8) | num.val[i];
    unsigned __int128 want = 1;
    for (int i = 0; i < 38; ++i) want *= 10;
    EXPECT_TRUE(m == want - 1);
    EXPECT_EQ(num.sign, 1);
    // Thirty-nine nines exceed 2^128, and the call fails before it writes to the record.
    v = Make(39, 0, std::string(39, '9'));
    std::memset(&num, 0xAB, sizeof num);
    EXPECT_EQ(ZvBCDII2SqlNumericStruct(&num, &v), 17u);
    EXPECT_EQ(num.precision, 0xAB);  // unchanged
    // A negative scale is stored as it is, so the mantissa of 1200 is 12 and not 1200.
    v = Make(5, -2, "1200");
    EXPECT_EQ(ZvBCDII2SqlNumericStructTL(&num, v.data, T(5, -2)), 0u);
    EXPECT_EQ(num.scale, -2);
    EXPECT_EQ(num.val[0], 12);

    SQL_NUMERIC_STRUCT in{};
    in.precision = 1;  // not read
    in.scale = 9;      // not read
    in.val[0] = 0xD2;
    in.val[1] = 0x04;
    ZvBCDII r;
    ZvBCDIIInit(&r, T(6, 2));
    EXPECT_EQ(ZvBCDIIGetFromSqlNumericStruct(&r, &in), 4u);  // sign 0: negative
    EXPECT_EQ(Text(r), "-12.34");
    in.sign = 1;
    EXPECT_EQ(ZvBCDIIGetFromSqlNumericStruct(&r, &in), 0u);
    EXPECT_EQ(Text(r), "12.34");
    // All bits set is 2^128 - 1, a number of 39 digits: one too many for (38, 0), and an exact fit
    // for (39, 0).
    std::memset(in.val, 0xFF, 16);
    ZvBCDIIInit(&r, T(38, 0));
    EXPECT_EQ(ZvBCDIIGetFromSqlNumericStruct(&r, &in), 17u);
    ZvBCDIIInit(&r, T(39, 0));
    EXPECT_EQ(ZvBCDIIGetFromSqlNumericStruct(&r, &in), 0u);
    EXPECT_EQ(Text(r), "340282366920938463463374607431768211455");
}

}  // namespace
