// Arithmetic, rounding and copying of decimals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bcd_test_util.h"
#include "zvsys/bcd.h"

using bcdtest::Make;
using bcdtest::Text;

namespace {

// The type word that the TL calls take beside the raw bytes.
#define T ZV_BCD_TYPE

struct Operand {
    // p is the number of digits and s how many of them follow the point. A negative s makes the
    // last digit count tens, hundreds and so on: with s = -2 the value 1200 is held as 12
    // hundreds.
    int p, s;
    std::string text;
};

// Failure texts print the operation as its number, 0 for kAdd up to 4 for kMod, so a change of
// order changes how they read.
enum Op { kAdd, kSub, kMul, kDiv, kMod };

struct ArithRow {
    Op op;
    Operand a, b;
    // The rounding modes as the rows show them: 0 rounds to nearest with halves away from zero, 1
    // rounds up, 2 rounds down, 3 rounds away from zero and 4 cuts off. So 1/300 at two decimals
    // gives 0.01 in modes 1 and 3, and 0.00 in modes 0 and 2.
    int rp, rs, mode;
    std::string result;
    uint32_t status;
};

// The operands bring their own types, while the result is bare bytes whose type is tr; that lets a
// row ask for a result type unlike either operand's.
uint32_t RunOp(Op op, uint8_t* r, int tr, const ZvBCDII& a, const ZvBCDII& b, int mode) {
    const int ta = ZvBCDIIGetType(&a), tb = ZvBCDIIGetType(&b);
    switch (op) {
        case kAdd:
            return ZvBCDIIAddTL(r, tr, a.data, ta, b.data, tb, mode);
        case kSub:
            return ZvBCDIISubTL(r, tr, a.data, ta, b.data, tb, mode);
        case kMul:
            return ZvBCDIIMulTL(r, tr, a.data, ta, b.data, tb, mode);
        case kDiv:
            return ZvBCDIIDivTL(r, tr, a.data, ta, b.data, tb, mode);
        default:
            return ZvBCDIIModTL(r, tr, a.data, ta, b.data, tb, mode);
    }
}

TEST(BcdArithmetic, WorkedExamples) {
    // The square of this number is 10^60 - 2 * 10^30 + 1, hence the expected 29 nines, an 8, 29
    // zeros and a 1: a 60-digit product that must come out exact.
    const std::string nines30(30, '9');
    // For a numeric result the status is a sum: 2 for zero, 4 for a negative value, 64 when
    // rounding lost something. So -6.175 kept as -6.18 gives 68, and a tiny negative quotient
    // rounded to 0.00 gives 66 with no sign. In the first row 99.994 + 0.001 = 99.995 rounds to
    // 100.00, one digit too many for (4, 2), and gives 81; 99 + 1 overflows without rounding and
    // gives 17. Remainders take the sign of the dividend: -7 and 2 give -1, 7 and -2 give 1.
    const ArithRow rows[] = {
        {kAdd, {5, 3, "99.994"}, {4, 3, "0.001"}, 4, 2, 0, "NaN", 81},
        {kAdd, {2, 0, "99"}, {1, 0, "1"}, 2, 0, 0, "NaN", 17},
        {kSub, {2, 1, "1.5"}, {3, 2, "1.50"}, 4, 2, 0, "0.00", 2},
        {kAdd, {2, 1, "-1.5"}, {3, 2, "1.50"}, 4, 2, 0, "0.00", 2},
        {kAdd, {7, 5, "0.00938"}, {13, 4, "8932051.2115"}, 14, 6, 0, "8932051.220880", 0},
        {kDiv, {1, 0, "1"}, {1, 0, "3"}, 4, 2, 0, "0.33", 64},
        {kDiv, {1, 0, "2"}, {1, 0, "3"}, 4, 2, 0, "0.67", 64},
        {kDiv, {1, 0, "2"}, {1, 0, "0"}, 4, 2, 0, "NaN", 17},
        {kDiv, {1, 0, "0"}, {1, 0, "3"}, 4, 2, 0, "0.00", 2},
        {kDiv, {1, 0, "1"}, {3, 0, "300"}, 3, 2, 0, "0.00", 66},
        {kDiv, {1, 0, "2"}, {3, 0, "300"}, 3, 2, 0, "0.01", 64},
        {kDiv, {1, 0, "1"}, {3, 0, "300"}, 3, 2, 3, "0.01", 64},
        {kDiv, {1, 0, "-1"}, {3, 0, "300"}, 3, 2, 3, "-0.01", 68},
        {kDiv, {1, 0, "1"}, {3, 0, "300"}, 3, 2, 1, "0.01", 64},
        {kDiv, {1, 0, "-1"}, {3, 0, "300"}, 3, 2, 1, "0.00", 66},
        {kDiv, {1, 0, "1"}, {3, 0, "300"}, 3, 2, 2, "0.00", 66},
        {kDiv, {1, 0, "-1"}, {3, 0, "300"}, 3, 2, 2, "-0.01", 68},
        {kDiv, {1, 0, "2"}, {2, 0, "30"}, 3, 1, 0, "0.1", 64},
        {kDiv, {1, 0, "-1"}, {2, 0, "30"}, 3, 1, 0, "0.0", 66},
        {kDiv, {5, 0, "99999"}, {1, 0, "1"}, 4, 0, 0, "NaN", 17},
        {kDiv, {4, 1, "999.5"}, {1, 0, "1"}, 3, 0, 0, "NaN", 81},
        {kDiv,
         {30, 0, "1" + std::string(29, '0')},
         {30, 29, "3." + std::string(29, '0')},
         63,
         20,
         0,
         std::string(29, '3') + "." + std::string(20, '3'),
         64},
        {kMod, {1, 0, "-7"}, {1, 0, "2"}, 2, 0, 0, "-1", 4},
        {kMod, {1, 0, "7"}, {1, 0, "-2"}, 2, 0, 0, "1", 0},
        {kMod, {1, 0, "2"}, {1, 0, "0"}, 2, 0, 0, "NaN", 17},
        {kMod, {32, 0, "1" + std::string(31, '0')}, {1, 0, "3"}, 2, 0, 0, "1", 0},
        {kMod, {4, 2, "10.25"}, {3, 1, "0.5"}, 4, 2, 0, "0.25", 0},
        {kMul,
         {30, 0, nines30},
         {30, 0, nines30},
         63,
         0,
         0,
         std::string(29, '9') + "8" + std::string(29, '0') + "1",
         0},
        {kMul, {4, 2, "12.34"}, {4, 2, "-0.5"}, 4, 2, 0, "-6.17", 4},
        {kMul, {4, 2, "12.35"}, {4, 2, "-0.5"}, 4, 2, 0, "-6.18", 68},
        {kMul, {4, 2, "12.35"}, {4, 2, "-0.5"}, 4, 2, 4, "-6.17", 68},
        {kMul, {4, 2, "0.01"}, {4, 2, "0.01"}, 4, 2, 0, "0.00", 66},
        {kMul, {4, 2, "0.01"}, {4, 2, "0.01"}, 4, 2, 3, "0.01", 64},
        {kMul, {4, 2, "0"}, {4, 2, "NaN"}, 4, 2, 0, "NaN", 176},
        {kMul, {4, 2, "0"}, {4, 2, "12"}, 4, 2, 0, "0.00", 2},
        {kMul, {5, -2, "1200"}, {5, 3, "0.005"}, 3, 0, 0, "6", 0},
        {kAdd,
         {63, -62, "1" + std::string(62, '0')},
         {63, 62, "0." + std::string(61, '0') + "1"},
         63,
         0,
         0,
         "1" + std::string(62, '0'),
         64},
        {kAdd, {63, -62, "1" + std::string(63, '0')}, {1, 0, "1"}, 63, 0, 0, "NaN", 17},
        {kAdd, {63, -62, "0"}, {63, 62, "0." + std::string(61, '0') + "1"}, 1, 0, 3, "1", 64},
        {kSub, {3, 0, "100"}, {4, 3, "0.001"}, 5, 2, 4, "99.99", 64},
        {kSub, {3, 0, "100"}, {4, 3, "0.001"}, 5, 2, 0, "100.00", 64},
        {kAdd, {4, 2, "NaN"}, {4, 2, "1"}, 4, 2, 0, "NaN", 176},
    };
    for (const auto& r : rows) {
        const ZvBCDII a = Make(r.a.p, r.a.s, r.a.text), b = Make(r.b.p, r.b.s, r.b.text);
        ZvBCDII res;
        ZvBCDIIInit(&res, T(r.rp, r.rs));
        // Junk over the initialised bytes, so that a byte the operation fails to write shows up in
        // the result.
        std::memset(res.data, 0x55, sizeof res.data);
        const uint32_t st = RunOp(r.op, res.data, T(r.rp, r.rs), a, b, r.mode);
        const std::string what = std::to_string(r.op) + " " + r.a.text + " " + r.b.text;
        EXPECT_EQ(st, r.status) << what;
        EXPECT_EQ(Text(res.data, r.rp, r.rs), r.result) << what;
        // 0x30 covers the bits 16 and 32, both set in the answers for a NaN operand (176) and for
        // a bad type word (48). A numeric result must raise neither when its bytes are checked
        // again.
        if (r.result != "NaN") {
            EXPECT_EQ(ZvBCDIICheckTL(res.data, T(r.rp, r.rs)) & 0x30, 0u) << what;
        }
    }
}

// A failed remainder step leaves the result as it was.
TEST(BcdArithmetic, RemainderFailuresKeepTheResult) {
    // A NaN divisor, a quotient of 10^35 and a NaN dividend.
    const struct {
        Operand a, b;
    } rows[] = {
        {{4, 2, "7"}, {4, 2, "NaN"}},
        {{31, 0, "1" + std::string(30, '0')}, {5, 5, "0.00001"}},
        {{4, 2, "NaN"}, {4, 2, "2"}},
    };
    for (const auto& r : rows) {
        const ZvBCDII a = Make(r.a.p, r.a.s, r.a.text), b = Make(r.b.p, r.b.s, r.b.text);
        // Made anew for each row, so that a result spoiled by one row cannot be blamed on the
        // next.
        ZvBCDII res = Make(6, 2, "1234.56");
        // This form answers 17 even for NaN operands, where the TL additions and multiplications
        // above answer 176.
        EXPECT_EQ(ZvBCDIIMod(&res, &a, &b), 17u) << r.a.text;
        EXPECT_EQ(Text(res), "1234.56");
    }
}

TEST(BcdArithmetic, TypedFormsUseTheDestinationType) {
    const ZvBCDII a = Make(6, 3, "12.345"), b = Make(4, 2, "0.01");
    ZvBCDII r;
    // No call below names a result type; it is taken from r, so each new Init changes the
    // rounding. At two decimals 12.355 becomes 12.36, 12.335 becomes 12.34 and 0.12345 becomes
    // 0.12.
    ZvBCDIIInit(&r, T(4, 2));
    EXPECT_EQ(ZvBCDIIAdd(&r, &a, &b), 64u);
    EXPECT_EQ(Text(r), "12.36");
    EXPECT_EQ(ZvBCDIISub(&r, &a, &b), 64u);
    EXPECT_EQ(Text(r), "12.34");
    EXPECT_EQ(ZvBCDIIMul(&r, &a, &b), 64u);
    EXPECT_EQ(Text(r), "0.12");
    // The Ex forms add a mode: the same 0.12345 rounds away from zero to 0.13.
    EXPECT_EQ(ZvBCDIIMulEx(&r, &a, &b, 3), 64u);
    EXPECT_EQ(Text(r), "0.13");
    // Three decimals hold 1234.5 exactly, so the status is 0; with none, mode 4 below cuts it to
    // 1234 and reports 64.
    ZvBCDIIInit(&r, T(8, 3));
    EXPECT_EQ(ZvBCDIIDiv(&r, &a, &b), 0u);
    EXPECT_EQ(Text(r), "1234.500");
    ZvBCDIIInit(&r, T(4, 0));
    EXPECT_EQ(ZvBCDIIDivEx(&r, &a, &b, 4), 64u);
    EXPECT_EQ(Text(r), "1234");
    ZvBCDIIInit(&r, T(4, 3));
    EXPECT_EQ(ZvBCDIIMod(&r, &a, &b), 0u);
    EXPECT_EQ(Text(r), "0.005");
}

// The destination may be either operand, also with another type.
TEST(BcdArithmetic, DestinationMayBeAnOperand) {
    ZvBCDII a = Make(6, 3, "12.345");
    const ZvBCDII b = Make(6, 3, "-2.5");
    // The exact product is -30.8625. The first operand must be read in full before its bytes are
    // overwritten.
    EXPECT_EQ(ZvBCDIIMulTL(a.data, T(6, 3), a.data, T(6, 3), b.data, T(6, 3), 0), 68u);
    EXPECT_EQ(Text(a.data, 6, 3), "-30.863");
    ZvBCDII c = Make(63, 10, "123456789.5");
    // Twice 123456789.5 is 246913579, too long for four digits. The bytes no longer hold the
    // operand after this call, so c is made again.
    EXPECT_EQ(ZvBCDIIAddTL(c.data, T(4, 0), c.data, T(63, 10), c.data, T(63, 10), 0), 17u);
    c = Make(63, 10, "1234.5");
    // 1234.5 + 1234.5 is exactly 2469, so mode 4 has nothing to cut and the status is 0.
    EXPECT_EQ(ZvBCDIIAddTL(c.data, T(5, 0), c.data, T(63, 10), c.data, T(63, 10), 4), 0u);
    EXPECT_EQ(Text(c.data, 5, 0), "2469");
    ZvBCDII d = Make(6, 3, "12.345");
    // Here the destination is the divisor: -2.5 / 12.345 is about -0.2025, kept as -0.2.
    EXPECT_EQ(ZvBCDIIDivTL(d.data, T(2, 1), b.data, T(6, 3), d.data, T(6, 3), 0), 68u);
    EXPECT_EQ(Text(d.data, 2, 1), "-0.2");
}

// Rounding keeps the value's type, so 12.345 rounded to two decimals reads 12.350. The type also
// limits the outcome: (4, 3) has one digit before the point, so 5.000 rounded to tens would be 10
// and turns into NaN, while 4.999 goes to 0.000.
TEST(BcdRounding, RoundInPlace) {
    struct Row {
        struct {
            int p, s;
            const char* text;
        } v;
        // Negative decimals round before the point: -1 to tens, -2 to hundreds. More decimals than
        // the type has change nothing, and the unknown mode 99 acts like mode 0.
        int decimals, mode;
        const char* result;
        uint32_t status;
    } rows[] = {
        {{6, 3, "12.345"}, 2, 0, "12.350", 64},   {{6, 3, "12.345"}, 2, 4, "12.340", 64},
        {{6, 3, "12.345"}, -1, 0, "10.000", 64},  {{6, 3, "12.345"}, -1, 1, "20.000", 64},
        {{6, 3, "-12.345"}, 2, 0, "-12.350", 68}, {{6, 3, "12.345"}, 5, 0, "12.345", 0},
        {{5, 3, "99.995"}, 2, 0, "NaN", 81},      {{4, 3, "0.004"}, 2, 0, "0.000", 66},
        {{4, 3, "0.005"}, 2, 0, "0.010", 64},     {{4, 3, "0.004"}, -5, 1, "NaN", 21},
        {{4, 3, "0.004"}, -5, 0, "0.000", 66},    {{4, 3, "0.6"}, -1, 3, "NaN", 17},
        {{4, 3, "-0.004"}, 2, 2, "-0.010", 68},   {{4, 3, "-0.004"}, -5, 2, "NaN", 21},
        {{4, 3, "-0.004"}, -5, 1, "0.000", 66},   {{4, 3, "5.000"}, -1, 0, "NaN", 17},
        {{4, 3, "4.999"}, -1, 0, "0.000", 66},    {{4, 3, "0"}, 0, 3, "0.000", 2},
        {{4, 3, "NaN"}, 0, 0, "NaN", 176},        {{6, 3, "12.345"}, 2, 99, "12.350", 64},
        {{6, 3, "12.305"}, 1, 4, "12.300", 64},   {{6, 3, "12.305"}, 1, 3, "12.400", 64},
        {{5, -1, "1250"}, -2, 0, "1300", 64},     {{5, -1, "1250"}, -3, 4, "1000", 64},
        {{6, 3, "0.001"}, 2, 4, "0.000", 66},
    };
    for (const auto& r : rows) {
        ZvBCDII v = Make(r.v.p, r.v.s, r.v.text);
        EXPECT_EQ(ZvBCDIIRound(&v, r.decimals, r.mode), r.status)
            << r.v.text << " " << r.decimals << " " << r.mode;
        EXPECT_EQ(Text(v), r.result) << r.v.text << " " << r.decimals << " " << r.mode;
    }
}

// The target type decides what is lost: 123.45 has three digits before the point and (4, 2) has
// room for two, hence NaN. 99.995 fits only in a mode that does not round it up to 100.00, as mode
// 2 shows with 99.99.
TEST(BcdRounding, CopyIntoAnotherType) {
    struct Row {
        struct {
            int p, s;
            const char* text;
        } v;
        int p, s, mode;
        const char* result;
        uint32_t status;
    } rows[] = {
        {{6, 3, "12.345"}, 4, 2, 0, "12.35", 64},  {{6, 3, "12.345"}, 4, 2, 4, "12.34", 64},
        {{6, 3, "12.345"}, 8, 4, 0, "12.3450", 0}, {{5, 2, "123.45"}, 4, 2, 0, "NaN", 17},
        {{6, 3, "NaN"}, 4, 2, 0, "NaN", 176},      {{6, 3, "-0.004"}, 4, 2, 0, "0.00", 66},
        {{6, 3, "-0.005"}, 4, 2, 0, "-0.01", 68},  {{6, 3, "99.995"}, 4, 2, 0, "NaN", 81},
        {{6, 3, "99.995"}, 4, 2, 2, "99.99", 64},  {{5, -2, "1200"}, 4, 0, 0, "1200", 0},
        {{6, 0, "1250"}, 5, -2, 0, "1300", 64},    {{6, 0, "1250"}, 5, -2, 2, "1200", 64},
        {{6, 0, "-1250"}, 5, -2, 2, "-1300", 68},  {{6, 0, "0"}, 5, -2, 2, "0", 2},
    };
    for (const auto& r : rows) {
        const ZvBCDII v = Make(r.v.p, r.v.s, r.v.text);
        ZvBCDII d;
        ZvBCDIIInit(&d, T(r.p, r.s));
        EXPECT_EQ(ZvBCDIICopyTL(d.data, T(r.p, r.s), v.data, T(r.v.p, r.v.s), r.mode), r.status)
            << r.v.text;
        EXPECT_EQ(Text(d), r.result) << r.v.text;
    }
    ZvBCDII v = Make(6, 3, "12.345");
    ZvBCDII d;
    ZvBCDIIInit(&d, T(4, 2));
    // Without a mode the copy rounds as in mode 0.
    EXPECT_EQ(ZvBCDIICopy(&d, &v), 64u);
    EXPECT_EQ(Text(d), "12.35");
    // In place, into a shorter type.
    EXPECT_EQ(ZvBCDIICopyTL(v.data, T(4, 2), v.data, T(6, 3), 0), 64u);
    // The call was given only v's bytes, so v itself does not know the new type and Text has to be
    // told.
    EXPECT_EQ(Text(v.data, 4, 2), "12.35");
}

// A type word that is not valid is refused, whatever the bytes say.
TEST(BcdArithmetic, InvalidTypeWordsAreRefused) {
    const ZvBCDII a = Make(4, 2, "1");
    ZvBCDII r = Make(4, 2, "5");
    // 48 is the answer whichever word is bad: an operand's here, then the destination's, the
    // rounded value's and the copy source's.
    EXPECT_EQ(ZvBCDIIAddTL(r.data, T(4, 2), a.data, 0x4000, a.data, T(4, 2), 0), 48u);
    EXPECT_EQ(r.data[0], 101);
    // Made again, because the check after the next call must find 5.00 untouched.
    r = Make(4, 2, "5");
    EXPECT_EQ(ZvBCDIIAddTL(r.data, 0xFF00, a.data, T(4, 2), a.data, T(4, 2), 0), 48u);
    EXPECT_EQ(Text(r), "5.00");  // a destination of no valid type is not written
    EXPECT_EQ(ZvBCDIIRoundTL(r.data, 0x0080, 0, 0), 48u);
    EXPECT_EQ(ZvBCDIICopyTL(r.data, T(4, 2), a.data, 0x0000, 0), 48u);
}

}  // namespace
