// The pending order without a window: the no-price marker through the
// process-wide values, the copies of two dialogs, the expiry range, the
// price and integer fields' limits and the cascade.
#include "base/pending_order.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "base/app_globals.h"
#include "ext/records/fut_sess_contents_record.h"

namespace {

// The tests write to process-wide values, so the fixture takes a copy of them before each test and
// publishes it afterwards.
class PendingOrderTest : public ::testing::Test {
  protected:
    void SetUp() override { m_saved = PendingOrder::Take(); }
    void TearDown() override { m_saved.Publish(); }
    PendingOrder m_saved;
};

TEST_F(PendingOrderTest, NoPriceSurvivesTheValuesBitForBit) {
    // The exponent bits are zero, so the marker is a subnormal number. Code that flushes such
    // numbers to zero would lose it, which is why the exact bits are checked.
    EXPECT_EQ(std::bit_cast<uint64_t>(NO_PRICE), 0x800C396C98F8D898ull);
    EXPECT_EQ(NO_PRICE, -1.6999999999999997e-308);
    EXPECT_FALSE(IsNoPrice(-1.7e-308));  // the decimal literal is another double
    EXPECT_FALSE(IsNoPrice(0.0));
    g_dOrderPrice = NO_PRICE;
    PendingOrder copy = PendingOrder::Take();
    // Overwritten in between, so that the marker can only come back from the copy.
    g_dOrderPrice = 5;
    copy.Publish();
    uint64_t bits = 0;
    // Reads the stored bytes themselves, without a floating-point comparison in between.
    std::memcpy(&bits, &g_dOrderPrice, sizeof bits);
    EXPECT_EQ(bits, kNoPriceBits);
    EXPECT_TRUE(IsNoPrice(g_dOrderPrice));
}

// Take() copies the g_ values and Publish() writes a copy back, so changes in one copy reach
// neither the other copy nor the globals until it is published.
TEST_F(PendingOrderTest, TwoCopiesKeepTheirOwnValuesAndCancelKeepsClientAndProfit) {
    g_dOrderPrice = 100;
    g_nOrderAmount = 3;
    g_strOrderClientCode = "007";
    g_strOrderProfit = "1.5";
    PendingOrder first = PendingOrder::Take();
    PendingOrder second = PendingOrder::Take();
    first.price = 101;
    second.price = 99;
    second.amount = 8;
    first.Publish();
    EXPECT_EQ(g_dOrderPrice, 101);
    // The first copy publishes the amount it took, 3; the 8 set in the second is not visible yet.
    EXPECT_EQ(g_nOrderAmount, 3);
    second.expiry = "20280229";
    second.comment = "c";
    second.firm = "FZ01";
    // Clears price, amount, expiry, comment and firm in this copy only; the globals follow with
    // Publish().
    second.ClearEntered();
    second.Publish();
    EXPECT_EQ(g_dOrderPrice, 0);
    EXPECT_EQ(g_nOrderAmount, 0);
    EXPECT_EQ(g_strOrderExpiry, "");
    EXPECT_EQ(g_strOrderComment, "");
    EXPECT_EQ(g_strOrderFirm, "");
    EXPECT_EQ(g_strOrderClientCode, "007");
    EXPECT_EQ(g_strOrderProfit, "1.5");
}

// The upper bound is the same day a year later, with 29 February moved back to the 28th when the
// next year has none. 28 February 2027 stays on the 28th, although 2028 has a 29th.
TEST(PendingOrderDates, ExpiryRangeAndTexts) {
    EXPECT_EQ(ExpiryUpperBound({2028, 2, 29}), (OrderDate{2029, 2, 28}));
    EXPECT_EQ(ExpiryUpperBound({2027, 3, 1}), (OrderDate{2028, 3, 1}));
    EXPECT_EQ(ExpiryUpperBound({2027, 2, 28}), (OrderDate{2028, 2, 28}));
    EXPECT_EQ(ExpiryText({2029, 2, 28}), "20290228");
    OrderDate d;
    EXPECT_TRUE(ParseExpiryText("20280229", d));
    EXPECT_EQ(d, (OrderDate{2028, 2, 29}));
    // In turn: 29 February outside a leap year, seven digits, eight characters with dashes, month
    // 13, day 0 and no text.
    for (const char* bad : {"20270229", "2028022", "2028-2-1", "20281301", "20280100", ""})
        EXPECT_FALSE(ParseExpiryText(bad, d)) << bad;
}

// A comma serves as the decimal point and outer spaces are ignored, so " 7,5 " is 7.5. Exponents,
// "nan", a second point and a double sign are refused.
TEST(PendingOrderFields, PriceAndIntegerLimits) {
    const struct {
        const char* text;
        int32_t roundto;
        bool ok;
        double value;
    } prices[] = {
        {"123.45", 2, true, 123.45},     {" 7,5 ", 1, true, 7.5},
        {"9999999999.99", 2, true, 9999999999.99},
        {"9999999999.999", 2, false, 0}, {"-9999999999", 0, true, -9999999999.0},
        {"10000000000", 15, false, 0},   {"1e5", 2, false, 0},
        {"abc", 2, false, 0},            {"", 2, false, 0},
        {"1.2.3", 2, false, 0},          {"nan", 2, false, 0},
        {"+5", 0, true, 5},              {"+-5", 0, false, 0},
    };
    for (const auto& c : prices) {
        double v = -1;
        EXPECT_EQ(ParseOrderPrice(c.text, c.roundto, v), c.ok) << c.text;
        // The output is compared only after success; its content after a refusal is not fixed
        // here.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    // Both bounds are inclusive, and a number too long for 64 bits is refused and not wrapped into
    // the range.
    int64_t n = 0;
    EXPECT_TRUE(ParseOrderInteger("2147483647", 1, g_nMaxOrderAmount, n));
    EXPECT_EQ(n, 2147483647);
    EXPECT_FALSE(ParseOrderInteger("2147483648", 1, g_nMaxOrderAmount, n));
    EXPECT_FALSE(ParseOrderInteger("0", 1, g_nMaxOrderAmount, n));
    EXPECT_FALSE(ParseOrderInteger("12x", 0, 100, n));
    EXPECT_FALSE(ParseOrderInteger("99999999999999999999999", 0, 100, n));
}

TEST(PendingOrderFields, PriceLimitsKeepToWholeStepsInsideTheBand) {
    FutSessContentsRecord r(nullptr);
    // A record that is not marked as limited gets the wide band of plus and minus 1e15.
    EXPECT_EQ(GetPriceLimit(r, true), 1e15);
    EXPECT_EQ(GetPriceLimit(r, false), -1e15);
    r.is_limited = 1;
    r.roundto = 2;
    r.min_step = 0.05;
    // The quote is off the step on purpose: 105.03 / 0.05 is 2100.6, cut to 2100 steps, and 95.03
    // / 0.05 is 1900.6, raised to 1901. Both limits thus move inwards.
    r.last_cl_quote = 100.03;
    r.limit_up = 5;
    r.limit_down = 5;
    EXPECT_DOUBLE_EQ(GetPriceLimit(r, true), 105.0);  // 105.03 down to a step
    EXPECT_DOUBLE_EQ(GetPriceLimit(r, false), 95.05);  // 95.03 up to a step
    r.roundto = 0;
    r.min_step = 0;  // raised to one unit
    r.last_cl_quote = 1000;
    // 1000 + 10.5 = 1010.5, which goes down to 1010 with a step of one.
    r.limit_up = 10.5;
    EXPECT_DOUBLE_EQ(GetPriceLimit(r, true), 1010);
}

// The shift is 22 for each window after the first and starts over after fifteen: count 15 gives 14
// * 22 = 308, count 16 gives 0. Each axis turns by itself at the middle of the work area, here 500
// and 400, so x = 100 shifts right while y = 700 shifts up.
TEST(PendingOrderCascade, WrapsAfterFifteenAndTurnsAtTheMiddle) {
    const CascadeArea work{0, 0, 1000, 800};
    int32_t dx = 0, dy = 0;
    const struct {
        int32_t count, x, y, dx, dy;
    } cases[] = {
        {1, 900, 700, 0, 0},      {2, 900, 700, -22, -22}, {15, 900, 700, -308, -308},
        {16, 900, 700, 0, 0},     {17, 900, 700, -22, -22}, {3, 100, 700, 44, -44},
        {3, 100, 100, 44, 44},
    };
    for (const auto& c : cases) {
        CascadeOffset(c.count, c.x, c.y, work, dx, dy);
        EXPECT_EQ(dx, c.dx) << c.count;
        EXPECT_EQ(dy, c.dy) << c.count;
    }
}

}  // namespace
