/*
 * Checks the arithmetic and text handling behind sending an order, with tables of inputs and
 * expected results and without a window or a connection. Prices are rounded to steps, extended
 * with zeros and bounded by an instrument's limits; texts are formatted, cut to fixed fields and
 * filtered as typed. A sent order is copied to the process-wide g_LastOrderParams and taken back
 * from there into the g_ values of the next order, so the test that does this empties the block
 * when it ends. The last test compares price limits with those of a python3 script and is skipped
 * where python3 does not run.
 */
#include "base/order_send.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "base/app_globals.h"
#include "base/pending_order.h"
#include "ext/records/fut_sess_contents_record.h"
#include "zvtest/scratch_dir.h"

namespace {

// Rounding goes to the nearest multiple of the step: 100.07 / 0.05 is 2001.4, so 2001 steps give
// 100.05. A half goes up, as 105 by 10 gives 110, and a step of 0 leaves the price alone.
TEST(OrderSendArithmetic, StepRoundingAndTheProposal) {
    struct Case {
        double price, step, rounded;
        bool breaks;
    };
    const Case cases[] = {
        {100.07, 0.05, 100.05, true}, {100.08, 0.05, 100.10, true}, {100.05, 0.05, 100.05, false},
        {105, 10, 110, true},         {104, 10, 100, true},         {-7, 5, -5, true},
        {12300, 1, 12300, false},     {0.3, 0.1, 0.3, false},       {5, 0, 5, false},
    };
    for (const Case& c : cases) {
        const double r = RoundToStep(c.price, c.step);
        // Steps such as 0.05 have no exact binary form, so the result is compared with a
        // tolerance.
        EXPECT_NEAR(r, c.rounded, 1e-9) << c.price << " by " << c.step;
        // BreaksStep takes the price and its rounded value, not the step. 0.3 by 0.1 must not
        // count as a break, although neither number is exact in binary.
        EXPECT_EQ(BreaksStep(c.price, r), c.breaks) << c.price << " by " << c.step;
    }
}

// The price is multiplied by ten while it lies short of the band and the next product does not
// pass the far limit. 150 becomes 1500 and stays there, still below 11000, and is reported as
// extended all the same.
TEST(OrderSendArithmetic, AppendedZerosStopAtTheLimitsOrAfterTen) {
    struct Case {
        double price, lower, upper, result;
        bool extended;
    };
    const Case cases[] = {
        {123, 11000, 14000, 12300, true},      // two zeros
        {12300, 11000, 14000, 12300, false},   // inside already
        {150, 11000, 14000, 1500, true},       // 15000 would pass the upper limit
        {1, 1e12, 1e13, 1e10, true},           // ten at most
        {-2, -30, -1, -2, false},              // a negative inside
        {-1, -50, -20, -10, true},             // the mirror: -1 -> -10 (-100 below -50 stops)
    };
    for (const Case& c : cases) {
        // Output argument, set up anew for each case so that no result carries over from the one
        // before.
        bool extended = false;
        EXPECT_DOUBLE_EQ(AppendZeros(c.price, c.lower, c.upper, extended), c.result) << c.price;
        EXPECT_EQ(extended, c.extended) << c.price;
    }
}

// A value counts as whole when int(v + 0.1) matches it closely: 104.9999999 gives 105, while
// 100.05 gives 100 and keeps its own text. 3e9 is whole but beyond a 32-bit int, so it keeps its
// text too.
TEST(OrderSendTexts, IntegralValuesAreRightAlignedInTenCharacters) {
    EXPECT_EQ(IntegralOrText(105, "x"), "       105");
    EXPECT_EQ(IntegralOrText(104.9999999, "x"), "       105");
    EXPECT_EQ(IntegralOrText(100.05, "100.05"), "100.05");
    EXPECT_EQ(IntegralOrText(3e9, "3000000000"), "3000000000");
    // int(v + 0.1) cuts towards zero: a negative whole number is not taken.
    EXPECT_EQ(IntegralOrText(-12, "x"), "x");
}

TEST(OrderSendTexts, ConfirmationFormatAndBoundedDecimals) {
    EXPECT_EQ(BuildConfirmFormat(false, 2), "%.2f    %ld     %s     %s     %s     %s     %s     %s");
    // With the flag set the price gets five decimals, whatever number of decimals is passed.
    EXPECT_EQ(BuildConfirmFormat(true, 0).substr(0, 4), "%.5f");
    // Decimals from the exchange are kept to 0..10.
    EXPECT_EQ(PriceFormat(99), "%.10f");
    EXPECT_EQ(PriceFormat(-3), "%.0f");
    // An empty text still leaves its separators, hence the ten spaces before "c" and the ten after
    // it.
    EXPECT_EQ(BuildConfirmLine(false, 1, 12.3, 3, "001", "Купля", "", "c"),
              "12.3    3     001     Купля          c          ");
    // A huge price is still a bounded text; its field refuses it.
    LastOrderParams o;
    // 1e300 has 301 digits before the point; the false result tells the caller that the field
    // could not take the whole text.
    EXPECT_FALSE(SetOrderField(o.price, FormatPriceText(1e300, 10)));
    EXPECT_TRUE(SetOrderField(o.price, FormatPriceText(123.5, 2)));
    EXPECT_STREQ(o.price, "123.50");
}

TEST(OrderSendBlock, FieldsAreCutToTheirSizesAndTheCopyKeepsIdAndProfit) {
    LastOrderParams o;
    // The third argument narrows the field further, here to three characters, and a cut is
    // reported as false.
    EXPECT_FALSE(SetOrderField(o.client_code, "00123", 3));
    EXPECT_STREQ(o.client_code, "001");
    // Trailing spaces are dropped, and that alone does not count as a cut.
    EXPECT_TRUE(SetOrderField(o.comment, "hedge   "));
    EXPECT_STREQ(o.comment, "hedge");
    EXPECT_FALSE(SetOrderField(o.isin, std::string(40, 'A')));
    // The field keeps 25 characters and the terminating NUL.
    EXPECT_EQ(std::strlen(o.isin), 25u);
    SetOrderField(o.profit, "0");
    o.direction = 1;
    // The id and the profit go into the process-wide copy only; o keeps its own profit "0", as
    // checked below.
    KeepSentOrder(o, 77, "12.5");
    EXPECT_EQ(g_LastOrderParams.isin_id, 77);
    EXPECT_STREQ(g_LastOrderParams.profit, "12.5");
    EXPECT_STREQ(o.profit, "0");

    // The repeated order takes the kept values back.
    SetOrderField(g_LastOrderParams.price, "101.5");
    g_LastOrderParams.amount = 4;
    g_LastOrderParams.order_type = 3;
    RestoreLastOrder(g_LastOrderParams);
    EXPECT_EQ(g_dOrderPrice, 101.5);
    EXPECT_EQ(g_nOrderAmount, 4);
    EXPECT_EQ(g_strOrderComment, "hedge");
    EXPECT_EQ(g_nOrderTypePreset, 3);
    // The block outlives the test, so it is emptied for whatever runs next.
    g_LastOrderParams = {};
}

// The result is the index of the first character that does not belong: in "1.2.3" the second
// point, at 3. A sign is accepted only at the front and only when allowed, so "1-2" fails at 1.
TEST(OrderEntryAids, NumericFilterFindsTheFirstBadCharacter) {
    struct Case {
        const char* text;
        bool integer_only, sign;
        size_t bad;
    };
    // npos means that the whole text is acceptable, the empty text included.
    constexpr size_t ok = std::string::npos;
    const Case cases[] = {
        {"1.2.3", false, true, 3}, {"1.23", false, true, ok}, {"1.2", true, true, 1},
        {"-12", true, true, ok},   {"-12", true, false, 0},  {"+1.5", false, true, ok},
        {"12a4", true, false, 2},  {"1-2", false, true, 1},  {"", true, false, ok},
        // Past 24 characters nothing belongs.
        {"1234567890123456789012345", true, false, 24},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstBadNumericChar(c.text, c.integer_only, c.sign), c.bad) << c.text;
}

// k adds three zeros and m six, in either case and in Latin or Cyrillic. The return value says
// that a suffix was found, even when the number is too large and the text stays as typed.
TEST(OrderEntryAids, QuantitySuffixes) {
    struct Case {
        const char* typed;
        bool suffix;
        const char* result;
        // Index of the letter in the typed text, which puts the caret before the added zeros; -1
        // where nothing was expanded.
        int caret;
    };
    // The pairs on both sides of the size limit: 2146m is expanded and 2147m is not, 2147482K is
    // and 2147483k is not.
    const Case cases[] = {
        {"12k", true, "12000", 2},
        {"3m", true, "3000000", 1},
        {"3\xD0\xBC", true, "3000000", 1},     // Cyrillic м
        {"5\xD0\x9A", true, "5000", 1},        // Cyrillic К
        {"2147m", true, "2147m", -1},          // too large: the filter removes the letter
        {"2146m", true, "2146000000", 4},
        {"2147483k", true, "2147483k", -1},
        {"2147482K", true, "2147482000", 7},
        {"1k2m", true, "1000000", 3},          // M first; "1k2" reads as 1
        {"120", false, "120", -1},
    };
    for (const Case& c : cases) {
        std::string text = c.typed;
        int caret = -1;
        const bool suffix = ApplyQuantitySuffix(text, caret);
        EXPECT_EQ(suffix, c.suffix) << c.typed;
        EXPECT_EQ(text, c.result) << c.typed;
        EXPECT_EQ(caret, c.caret) << c.typed;
    }
}

// The result stays within 1 and 2147483647: 5 - 10 gives 1, and 2147483640 + 10 is capped where
// 32-bit addition would overflow.
TEST(OrderEntryAids, SpinsAndPriceSteps) {
    struct Spin {
        int64_t value, step;
        bool up;
        int32_t result;
    };
    const Spin spins[] = {{5, 10, false, 1},   {5, 10, true, 15},  {0, 0, true, 1},
                          {7, 0, false, 7},    {2147483640, 10, true, 2147483647}};
    for (const Spin& s : spins)
        EXPECT_EQ(SpinQuantity(s.value, s.step, s.up), s.result) << s.value << " " << s.step;

    // The step becomes the nearest multiple of the minimum step but at least one of it, so 2 by 5
    // gives 5 and not 0. A minimum step of 0 changes nothing.
    struct Step {
        double step, min_step, result;
    };
    const Step steps[] = {{7, 5, 5}, {2, 5, 5}, {8, 5, 10}, {10, 5, 10}, {0.03, 0.01, 0.03},
                          {3, 0, 3}};
    for (const Step& s : steps)
        EXPECT_NEAR(PriceStepOfMinStep(s.step, s.min_step), s.result, 1e-9) << s.step;
}

TEST(OrderEntryAids, PriceBoundsOfLimitedAndFreeInstruments) {
    // Without limits the lower bound is one unit of the last decimal, 0.01 for roundto 2, and the
    // upper one is the general maximum.
    FutSessContentsRecord free(nullptr);
    free.roundto = 2;
    double lower = 0, upper = 0;
    PriceBounds(free, free, lower, upper);
    EXPECT_DOUBLE_EQ(lower, 0.01);
    EXPECT_EQ(upper, g_dMaxOrderPrice);

    FutSessContentsRecord limited(nullptr);
    limited.is_limited = 1;
    limited.roundto = 0;
    limited.min_step = 10;
    // The band is laid around this quote: 12500 - 1500 = 11000 and 12500 + 1500 = 14000, both
    // already on the step of 10.
    limited.last_cl_quote = 12500;
    limited.limit_up = 1500;
    limited.limit_down = 1500;
    PriceBounds(limited, limited, lower, upper);
    EXPECT_EQ(lower, 11000);
    EXPECT_EQ(upper, 14000);
}

TEST(OrderEntryAids, BetterOffersAddIn64BitsAndAreCapped) {
    // The levels are deliberately out of order, with 99 last, so the sum may not stop at the first
    // level that fails the comparison. Two of the amounts exceed 32 bits on their own.
    const std::vector<AggrLevel> offers = {
        {100, 3000000000LL}, {101, 3000000000LL}, {102, 5}, {99, 7}};
    // Buying at 101: 99, 100 and 101 are at or below.
    EXPECT_EQ(BetterOffersSum(offers, 101, true, 0, int64_t{1} << 40), 6000000007LL);
    EXPECT_EQ(BetterOffersSum(offers, 101, true, 0, g_nMaxOrderAmount), g_nMaxOrderAmount);
    // Selling at 101 takes the bids at or above it.
    EXPECT_EQ(BetterOffersSum(offers, 101, false, 0, int64_t{1} << 40), 3000000005LL);
    // An inverted price direction exchanges the comparisons.
    EXPECT_EQ(BetterOffersSum(offers, 101, true, 1, int64_t{1} << 40), 3000000005LL);
    // Nothing at the price.
    EXPECT_EQ(BetterOffersSum(offers, 98, true, 0, g_nMaxOrderAmount), 0);
}

}  // namespace

namespace {

// The limits of 10,000 random instruments equal, bit for bit, those of an
// independent python3 implementation.
TEST(OrderEntryAids, PriceLimitsEqualAnIndependentImplementation) {
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    // A fixed seed gives the same sequence on each run, so a difference can be reproduced.
    std::mt19937_64 random(7);
    std::vector<FutSessContentsRecord> instruments;
    std::string input;
    char line[256];
    for (int i = 0; i < 10000; ++i) {
        FutSessContentsRecord r(nullptr);
        r.is_limited = random() % 5 != 0;
        r.roundto = static_cast<int32_t>(random() % 7);
        // The steps include 0 and values without an exact binary form, where rounding differences
        // would show.
        const double steps[] = {0, 1, 5, 10, 0.5, 0.05, 0.01, 0.001, 0.25, 0.0001};
        r.min_step = steps[random() % std::size(steps)];
        std::uniform_real_distribution<double> quote(-1000, 200000), band(0, 20000);
        r.last_cl_quote = std::round(quote(random) * 1000) / 1000;
        r.limit_up = std::round(band(random) * 100) / 100;
        r.limit_down = std::round(band(random) * 100) / 100;
        // %a writes doubles in hexadecimal without loss; decimal text with too few digits would
        // give the script other inputs.
        std::snprintf(line, sizeof line, "%d %d %a %a %a %a\n", int(r.is_limited), r.roundto,
                      r.min_step, r.last_cl_quote, r.limit_up, r.limit_down);
        input += line;
        instruments.push_back(r);
    }
    const zvtest::ScratchDir dir("limits");
    const std::string in = dir.Path("limits.in"), out = dir.Path("limits.out");
    {
        FILE* f = std::fopen(in.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fwrite(input.data(), 1, input.size(), f);
        // Closing flushes the buffered text, which has to be on disk before the script reads the
        // file.
        std::fclose(f);
    }
    const std::string command = std::string("python3 ") + ZV_PRICE_LIMIT_SCRIPT + " <" + in + " >" + out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    FILE* f = std::fopen(out.c_str(), "r");
    ASSERT_NE(f, nullptr);
    size_t n = 0, differ = 0;
    // One byte more than the 63 characters that the scan format admits, for the terminating NUL.
    char lower_text[64], upper_text[64];
    while (n < instruments.size() && std::fscanf(f, "%63s %63s", lower_text, upper_text) == 2) {
        const double lower = std::strtod(lower_text, nullptr), upper = std::strtod(upper_text, nullptr);
        const FutSessContentsRecord& r = instruments[n++];
        // Comparing bits allows no tolerance and also tells 0.0 from -0.0.
        if (std::bit_cast<uint64_t>(lower) != std::bit_cast<uint64_t>(GetPriceLimit(r, false)) ||
            std::bit_cast<uint64_t>(upper) != std::bit_cast<uint64_t>(GetPriceLimit(r, true)))
            ++differ;
    }
    std::fclose(f);
    // An output that is short or empty would leave differ at 0, so the number of rows is checked
    // as well.
    EXPECT_EQ(n, instruments.size());
    EXPECT_EQ(differ, 0u);
}

}  // namespace
