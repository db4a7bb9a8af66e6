// Representation, checks, queries, comparison and hash keys of decimals.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bcd_test_util.h"
#include "zvsys/bcd.h"

using bcdtest::Hex;
using bcdtest::Make;
using bcdtest::Text;

namespace {

// The word keeps the precision in its high byte and the scale as a signed low byte, so T(4, 2) is
// 0x0402 and T(5, -2) is 0x05FE.
#define T ZV_BCD_TYPE

// A data byte holds two decimal digits as a number from 0 to 99, paired outwards from the point.
// In (6, 2), -123.45 splits into 1, 23, 45, and the sign is bit 0x80 of the first byte: 81 17 2D.
// An odd scale leaves the low digit of the last byte unused, so 1.2 in (3, 1) is 1, 20, or 01 14.
TEST(BcdRepresentation, ByteGridIsAnchoredAtThePoint) {
    struct Row {
        int p, s;
        const char* text;
        const char* hex;
    } rows[] = {
        {4, 2, "12.34", "0C 22"}, {5, 3, "7.5", "07 32 00"}, {5, -2, "1200", "00 00 0C"},
        {3, 1, "1.2", "01 14"},   {2, 2, "0.99", "63"},      {6, 2, "-123.45", "81 17 2D"},
        {1, -1, "90", "5A"},      {4, 2, "0", "00 00"},
    };
    for (const auto& r : rows) {
        ZvBCDII v;
        ZvBCDIIInit(&v, T(r.p, r.s));
        EXPECT_EQ(ZvBCDIIGetFromStr(&v, r.text) & ZV_BCD_FAILED, 0u) << r.text;
        EXPECT_EQ(Hex(v.data, bcdtest::DataBytes(r.p, r.s)), r.hex) << r.text;
        EXPECT_EQ(Hex(Make(r.p, r.s, r.text).data, bcdtest::DataBytes(r.p, r.s)), r.hex);
    }
    // An odd precision or an odd scale adds one byte to p / 2: 31 + 1 in both cases.
    EXPECT_EQ(bcdtest::DataBytes(63, 0), 32);
    EXPECT_EQ(bcdtest::DataBytes(62, 1), 32);
    ZvBCDII v;
    ZvBCDIIInit(&v, T(12, 3));
    EXPECT_EQ(v.type[0], 3);
    EXPECT_EQ(v.type[1], 12);
    EXPECT_EQ(ZvBCDIIGetType(&v), T(12, 3));
}

// A valid word has a precision of 1 to 63 and a scale of -62 to 62. 0x3F3E and 0x01C2 sit on those
// limits, while 0x3F3F (scale 63) and 0x01C1 (scale -63) lie just outside.
TEST(BcdRepresentation, TypeWords) {
    EXPECT_EQ(ZvBCDIICheckTypeTL(0x3F3E), 1);
    EXPECT_EQ(ZvBCDIICheckTypeTL(0x01C2), 1);
    EXPECT_EQ(ZvBCDIICheckTypeTL(0x0100), 1);
    for (int bad : {0x0000, 0x4000, 0x3F3F, 0x01C1, 0x0005, 0xFF00}) {
        EXPECT_EQ(ZvBCDIICheckTypeTL(bad), 0) << std::hex << bad;
    }
}

// The status is 0 for a positive value, 4 for a negative one, 2 for zero, 160 for NaN and 32 for
// bytes that form no value. A zero with the sign bit is invalid, and so is a digit in an unused
// place: in (3, 1) the last byte may be 30 but not 35. In (3, 0) the first byte has room for one
// digit, so 9 passes and 10 does not.
TEST(BcdRepresentation, CheckClassifiesValues) {
    struct Row {
        int p, s;
        std::vector<uint8_t> bytes;
        uint32_t status;
    } rows[] = {
        {4, 2, {0x0C, 0x22}, 0},  {4, 2, {0x8C, 0x22}, 4},   {4, 2, {0x00, 0x00}, 2},
        {4, 2, {0x80, 0x00}, 32}, {4, 2, {0x65, 0x00}, 160}, {4, 2, {0xE5, 0x00}, 32},
        {4, 2, {0x0C, 0x64}, 32}, {3, 1, {0x0C, 0x1E}, 0},   {3, 1, {0x0C, 0x23}, 32},
        {1, -1, {0x0A}, 0},       {1, -1, {0x01}, 32},       {3, 0, {0x0A, 0x01}, 32},
        {3, 0, {0x09, 0x01}, 0},  {4, 2, {0x64, 0x00}, 32},  {3, 1, {0x0C, 0x64}, 32},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(ZvBCDIICheckTL(r.bytes.data(), T(r.p, r.s)), r.status)
            << Hex(r.bytes.data(), static_cast<int>(r.bytes.size()));
    }
    const uint8_t any[2] = {0x0C, 0x22};
    EXPECT_EQ(ZvBCDIICheckTL(any, 0x4002), 32u);  // precision 64

    ZvBCDII v;
    ZvBCDIIInit(&v, T(4, 2));
    // A freshly initialized decimal is NaN until a value is stored in it.
    EXPECT_EQ(ZvBCDIICheck(&v), 160u);
    EXPECT_EQ(ZvBCDIIIsNAN(&v), 1);
    // The NaN query ignores the sign bit, so 0xE5 still counts as NaN, but the full check accepts
    // only the plain 0x65.
    v.data[0] = 0xE5;
    EXPECT_EQ(ZvBCDIIIsNAN(&v), 1);
    EXPECT_EQ(ZvBCDIICheck(&v), 32u);
    v.data[0] = 99;
    v.data[1] = 0x22;
    EXPECT_EQ(ZvBCDIIIsNANTL(v.data), 0);
    ZvBCDIISetNAN(&v);
    EXPECT_EQ(v.data[0], 101);
    EXPECT_EQ(v.data[1], 0x22);  // nothing else is touched
}

// The maximum is p nines, the last of them at the scale: (5, -2) gives 9999900 and (2, 2) gives
// 0.99. The minimum is the same number with a sign.
TEST(BcdRepresentation, ZeroMaxAndMin) {
    struct Row {
        int p, s;
        std::string max;
    } rows[] = {
        {4, 2, "99.99"}, {5, 3, "99.999"}, {5, -2, "9999900"}, {2, 2, "0.99"},
        {1, 1, "0.9"},   {2, 1, "9.9"},    {1, -1, "90"},      {63, 0, std::string(63, '9')}};
    for (const auto& r : rows) {
        ZvBCDII v;
        ZvBCDIIInit(&v, T(r.p, r.s));
        ZvBCDIISetMax(&v);
        EXPECT_EQ(Text(v), r.max);
        EXPECT_EQ(ZvBCDIICheck(&v), 0u) << r.max;
        ZvBCDIISetMin(&v);
        EXPECT_EQ(Text(v), std::string("-") + r.max);
        EXPECT_EQ(ZvBCDIICheck(&v), 4u);
        // Status 2 also proves that the sign left by the minimum is gone, since a signed zero
        // would give 32.
        ZvBCDIISetZero(&v);
        EXPECT_EQ(ZvBCDIICheck(&v), 2u);
    }
}

// Negation returns the status of its result. Zero keeps a clear sign bit, because 80 00 would no
// longer pass the check, and NaN stays as it is with 176, the NaN status 160 plus 16.
TEST(BcdRepresentation, NegateNeverSignsZero) {
    ZvBCDII v = Make(2, 1, "1.5");
    EXPECT_EQ(ZvBCDIINeg(&v), 4u);
    EXPECT_EQ(Text(v), "-1.5");
    EXPECT_EQ(ZvBCDIINeg(&v), 0u);
    EXPECT_EQ(Text(v), "1.5");
    v = Make(2, 1, "0");
    EXPECT_EQ(ZvBCDIINeg(&v), 2u);
    EXPECT_EQ(v.data[0], 0);
    v = Make(2, 1, "NaN");
    EXPECT_EQ(ZvBCDIINeg(&v), 176u);
    EXPECT_EQ(v.data[0], 101);
}

// Positions are powers of ten: 0 is the units digit, -1 the tenths, 2 the hundreds. A position
// outside the stored digits reads as 0, however far away it is.
TEST(BcdRepresentation, SignAndDigits) {
    const ZvBCDII v = Make(6, 2, "123.45");
    const int pos[] = {-2, -1, 0, 1, 2, 3, -3, 100, -100};
    const int dig[] = {5, 4, 3, 2, 1, 0, 0, 0, 0};
    for (size_t i = 0; i < std::size(pos); ++i) EXPECT_EQ(ZvBCDIIGetDigit(&v, pos[i]), dig[i]);
    const ZvBCDII neg = Make(6, 2, "-123.45");
    // The hundreds digit shares its byte with the sign bit, 0x81, so the sign has to be masked off
    // before the digit is taken.
    EXPECT_EQ(ZvBCDIIGetDigit(&neg, 2), 1);
    EXPECT_EQ(ZvBCDIISign(&neg), -1);
    EXPECT_EQ(ZvBCDIISign(&v), 1);
    const ZvBCDII zero = Make(6, 2, "0");
    EXPECT_EQ(ZvBCDIISign(&zero), 0);
    const ZvBCDII nan = Make(6, 2, "NaN");
    // NaN has no sign of its own and reports 1, so the sign alone does not tell it from a positive
    // number.
    EXPECT_EQ(ZvBCDIISign(&nan), 1);
}

// The exact type is the smallest that holds the value, with zeros dropped at both ends: 1200 needs
// (2, -2). The usable type raises a negative scale to 0 and the precision to at least the scale,
// so 1200 becomes (4, 0) and 0.05 goes from (1, 2) to (2, 2). Zero and NaN have no exact type and
// use (1, 0).
TEST(BcdRepresentation, ValueTypes) {
    struct Row {
        int p, s;
        const char* text;
        int exact, usable;
    } rows[] = {
        {6, 3, "12.34", T(4, 2), T(4, 2)},  {6, 0, "1200", T(2, -2), T(4, 0)},
        {6, -1, "1200", T(2, -2), T(4, 0)}, {6, -2, "1200", T(2, -2), T(4, 0)},
        {6, 3, "0.05", T(1, 2), T(2, 2)},   {6, 3, "0", 0, T(1, 0)},
        {6, 3, "NaN", 0, T(1, 0)},          {6, 3, "-100.5", T(4, 1), T(4, 1)},
        {63, 62, "0.1", T(1, 1), T(1, 1)},
    };
    for (const auto& r : rows) {
        const ZvBCDII v = Make(r.p, r.s, r.text);
        EXPECT_EQ(ZvBCDIIGetValueTypeEx(&v), r.exact) << r.text;
        EXPECT_EQ(ZvBCDIIGetValueType(&v), r.usable) << r.text;
    }
}

// The value is round when no digit after the nth decimal is nonzero. A negative n moves the limit
// left of the point, so 12.34 at -1 fails because its units digit is 2. Zero and NaN count as
// round.
TEST(BcdRepresentation, IsRound) {
    struct Row {
        int p, s;
        const char* text;
        int n, round;
    } rows[] = {{6, 2, "12.30", 1, 1},  {6, 2, "12.34", 1, 0}, {6, 0, "1200", 0, 1},
                {6, 2, "12.34", -1, 0}, {6, 2, "0", 0, 1},     {6, 2, "NaN", 0, 1},
                {6, 2, "12.34", 5, 1},  {6, 3, "0.001", 2, 0}};
    for (const auto& r : rows) {
        const ZvBCDII v = Make(r.p, r.s, r.text);
        EXPECT_EQ(ZvBCDIIIsRound(&v, r.n), r.round) << r.text << " " << r.n;
    }
}

// Operands of different types compare by value, so 1200 in (5, -2) equals 1200.0 in (6, 1). The
// rows pairing scales 62 and -62 have digits too far apart for one type to hold both operands.
TEST(BcdRepresentation, CompareByValue) {
    struct Row {
        int pa, sa;
        std::string a;
        int pb, sb;
        std::string b;
        int cmp;
    } rows[] = {
        {2, 1, "1.5", 3, 2, "1.50", 0},
        {3, 2, "-1.5", 3, 2, "-1.49", -1},
        {2, 1, "-1.5", 2, 1, "1.5", -1},
        {3, 0, "100", 4, 2, "99.99", 1},
        {5, -2, "1200", 6, 1, "1200.0", 0},
        {5, -2, "1200", 6, 1, "1200.1", -1},
        {4, 2, "-0.01", 10, 8, "-0.01", 0},
        {4, 2, "0", 63, -62, "0", 0},
        {63, 62, "0.1", 63, -62, "1" + std::string(62, '0'), -1},
        {63, -62, "-1" + std::string(62, '0'), 1, 0, "-1", -1},
        {4, 2, "12.34", 4, 2, "12.35", -1},
        {4, 2, "-12.34", 4, 2, "-12.35", 1},
    };
    for (const auto& r : rows) {
        const ZvBCDII a = Make(r.pa, r.sa, r.a), b = Make(r.pb, r.sb, r.b);
        EXPECT_EQ(ZvBCDIICmp(&a, &b), r.cmp) << r.a << " " << r.b;
        EXPECT_EQ(ZvBCDIICmp(&b, &a), -r.cmp) << r.a << " " << r.b;
        // The fast comparison takes one type for both operands, so it can only run where the types
        // agree.
        if (r.pa == r.pb && r.sa == r.sb) {
            EXPECT_EQ(ZvBCDIIFastCmpTL(a.data, b.data, T(r.pa, r.sa)), r.cmp);
        }
    }
}

// Zero maps to 2^63 and a negated value to the two's complement of the key, which puts negatives
// below it. The top hex digit drops from F by one for each leading zero byte: 1 is 01 00 in (4, 2)
// and gets F, but has three zero bytes before it in (10, 2) and gets C. Keys therefore compare
// only within one type.
TEST(BcdRepresentation, HashKeys) {
    struct Row {
        int p, s;
        const char* text;
        uint64_t key;
    } rows[] = {
        {4, 2, "0", 0x8000000000000000ull},
        {4, 2, "1", 0xF02386F26FC10001ull},
        {4, 2, "-1", 0x0FDC790D903EFFFFull},
        {4, 2, "12.34", 0xF82BD72A24874001ull},
        {10, 2, "12.34", 0xC82BD72A24874001ull},
        {10, 2, "1", 0xC02386F26FC10001ull},
        {63, 0, "1", 0x8000000000000001ull},
        {4, 2, "0.01", 0xE02386F26FC10001ull},
        {10, 8, "0.01", 0xE02386F26FC10001ull},
        {40, 2, "123456789012345678901234567890", 0xB82BDC545D6B4B81ull},
    };
    for (const auto& r : rows) {
        const ZvBCDII v = Make(r.p, r.s, r.text);
        EXPECT_EQ(ZvBCDIICalcHash(&v), r.key) << r.p << "," << r.s << " " << r.text;
    }
}

// Keys of one type never decrease as the value grows.
TEST(BcdRepresentation, HashKeysOrderLikeValues) {
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 rng(17);
    for (int type : {T(4, 2), T(18, 6), T(40, 2), T(63, -10), T(9, 12), T(5, -3)}) {
        // The cast restores the sign of the scale: the low byte of T(63, -10) is 0xF6, which would
        // otherwise read as 246.
        const int p = type >> 8, s = static_cast<int8_t>(type & 0xFF);
        std::vector<ZvBCDII> values;
        for (int i = 0; i < 400; ++i) {
            std::string digits(p, '0');
            // Only the digits between the two ends are random, which varies the zeros on both
            // sides and so the magnitude. Since from is below p, p - from is at least 1 and the
            // remainder is defined.
            const int from = static_cast<int>(rng() % p),
                      to = from + static_cast<int>(rng() % (p - from));
            for (int j = from; j <= to; ++j) digits[j] = static_cast<char>('0' + rng() % 10);
            values.push_back(Make(p, s, bcdtest::TextOfDigits(p, s, digits, rng() % 2)));
        }
        std::sort(values.begin(), values.end(),
                  [](const ZvBCDII& a, const ZvBCDII& b) { return ZvBCDIICmp(&a, &b) < 0; });
        // Neighbours are enough once the values are sorted. Equal keys are allowed, because a
        // 64-bit key cannot tell apart all values of the wide types.
        for (size_t i = 1; i < values.size(); ++i) {
            EXPECT_LE(ZvBCDIICalcHash(&values[i - 1]), ZvBCDIICalcHash(&values[i]))
                << Text(values[i - 1]) << " " << Text(values[i]);
        }
    }
}

}  // namespace
