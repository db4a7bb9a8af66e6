// The instruments window's arithmetic without widgets: the six modes, the
// default size for every setting combination, the children's places, the
// rows of a book in every order and price_dir with limits, the own-order
// rows over the stores' indexes, the texts of every kind (the swap price
// against an independent python3 formula), the sort cycle and the best
// quote; the order actions' reading of a line, gestures and directions,
// the cancellation question, and the strip's grids and label.
#include "instruments/inst_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/format_helpers.h"
#include "base/pending_order.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "ext/records/fut_sess_contents_record.h"
#include "zezize_ru.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace insttest {
namespace {

using namespace instwnd;

TEST(InstRowsTest, SixModes) {
    const struct {
        uint32_t signs;
        bool sell_buy, alt;
        int mode;
    } cases[] = {
        {0, true, false, 0},      {0, true, true, 0},     {0, false, false, 1},
        {0, false, true, 2},      {0x100, true, true, 3}, {0x100, false, false, 4},
        {0x1100, false, true, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetInstrumentMode(c.signs, c.sell_buy, c.alt), c.mode) << c.signs << c.sell_buy;
}

TEST(InstRowsTest, WindowSizeForEverySettingCombination) {
    for (int bits = 0; bits < 16; ++bits) {
        CTradeAppSettings s;
        s.OptionIsinOrderSellBuy = bits & 1;
        s.OptionEnableClaim = (bits >> 1) & 1;
        s.OptionEnableRezerv = (bits >> 2) & 1;
        s.OptionEnableButton = (bits >> 3) & 1;
        int w = 0, h = 0;
        CalcWindowSize(s, 37, w, h);
        // Half as wide only with neither list of orders nor the strip.
        EXPECT_EQ(w, (bits & 7) == 0 ? 225 : 450) << bits;
        // The strip's two rows of 37 and 4 pixels, the button row's 22.
        EXPECT_EQ(h, 250 - ((bits & 4) ? 0 : 78) - ((bits & 8) ? 0 : 22)) << bits;
    }
    CTradeAppSettings s;
    s.OptionEnableRezerv = 0;
    int w = 0, h = 0;
    CalcWindowSize(s, 32, w, h);  // after a layout with 13-pixel text
    EXPECT_EQ(h, 250 - 68);
}

TEST(InstRowsTest, ChildrenPlaces) {
    // 450 x 250, a firm, strip, buttons and flat look, one list.
    LayoutInput in;
    in.width = 450;
    in.height = 250;
    LayoutRects r = MyFormPlaceChildren(in);
    EXPECT_TRUE(r.has_grids && r.has_divider && r.has_buttons);
    EXPECT_EQ(r.strip_row_height, 32);
    EXPECT_EQ(r.combo, (Rect{297, 0, 153, 250}));
    EXPECT_EQ(r.label, (Rect{297, 19, 153, 13}));
    EXPECT_EQ(r.grid470, (Rect{0, 0, 297, 32}));
    EXPECT_EQ(r.grid482, (Rect{0, 34, 450, 32}));
    EXPECT_EQ(r.strip_height, 68);
    EXPECT_EQ(r.claim, (Rect{0, 68, 246, 149}));
    EXPECT_EQ(r.quotes, (Rect{248, 68, 201, 149}));
    EXPECT_EQ(r.divider, (Rect{0, 224, 450, 2}));
    EXPECT_EQ(r.edit481, (Rect{5, 229, 143, 19}));
    EXPECT_EQ(r.delete478, (Rect{153, 229, 143, 19}));
    EXPECT_EQ(r.add480, (Rect{301, 229, 143, 19}));

    // Buttons without the flat look: no divider, the lists end higher.
    in.flat = false;
    r = MyFormPlaceChildren(in);
    EXPECT_FALSE(r.has_divider);
    EXPECT_EQ(r.quotes.h, 250 - 2 - 21 - 68);

    // 300 x 180 without a firm (and so without buttons), two-sided with the
    // bids on the left: the label takes the strip at half height.
    LayoutInput no_firm;
    no_firm.width = 300;
    no_firm.height = 180;
    no_firm.firm = false;
    no_firm.buttons = false;
    no_firm.two_sided = true;
    no_firm.buy_right = false;
    r = MyFormPlaceChildren(no_firm);
    EXPECT_FALSE(r.has_grids || r.has_buttons || r.has_divider);
    EXPECT_EQ(r.label, (Rect{0, 0, 300, 16}));
    EXPECT_EQ(r.strip_height, 18);
    EXPECT_EQ(r.quotes, (Rect{0, 18, 149, 160}));
    EXPECT_EQ(r.claim, (Rect{151, 18, 149, 160}));

    // 300 x 180 with a firm, no strip, only the quotes list.
    LayoutInput bare;
    bare.width = 300;
    bare.height = 180;
    bare.strip = false;
    bare.claim_shown = false;
    r = MyFormPlaceChildren(bare);
    EXPECT_FALSE(r.has_strip);
    EXPECT_EQ(r.quotes, (Rect{0, 0, 300, 180 - 2 - 21 - 10}));
    EXPECT_EQ(r.edit481.x, (300 - 3 * 93) / 4);
}

TEST(InstRowsTest, ColumnsAndTheirLookUps) {
    EXPECT_EQ(QuoteColumns(5).size(), 10u);
    EXPECT_EQ(ClaimColumns(3).size(), 6u);
    EXPECT_EQ(ClaimColumns(0).size(), 4u);
    EXPECT_TRUE(QuoteColumns(6).empty());
    EXPECT_EQ(GetPriceColumn(1, 0), 0);
    EXPECT_EQ(GetPriceColumn(2, 0), 2);
    EXPECT_EQ(GetPriceColumn(4, 0x1100), 5);  // rate
    EXPECT_EQ(GetPriceColumn(4, 0x100), 6);   // swap price
    const struct {
        int mode, kind, column;
    } cases[] = {
        {1, 3, 3},  {2, 3, 4}, {0, 3, -1}, {1, 4, -1}, {1, 0, 0},   {4, 0, -1},
        {4, 22, 5}, {5, 3, 6}, {3, 1, 2},  {2, 1, -1}, {1, 22, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindSupplyColumn(c.mode, c.kind), c.column) << c.mode << " " << c.kind;
}

// Bids 10, 11, 12 (ascending, best last) and offers 15, 14, 13 (descending).
const double kBids[] = {10, 11, 12};
const double kOffers[] = {15, 14, 13};

std::string Rows(const RowMap& m, bool offers_list = false) {
    std::string out;
    const int n = offers_list ? m.OfferRows() : m.QuoteRows();
    for (int r = 0; r < n; ++r) {
        const QuoteRef q = offers_list ? m.OfferAt(r) : m.QuoteAt(r);
        if (!q.valid) return out + "?";
        out += (q.offer ? "s" : "b") +
               std::to_string(int(q.offer ? kOffers[q.level] : kBids[q.level])) + " ";
    }
    EXPECT_FALSE((offers_list ? m.OfferAt(n) : m.QuoteAt(n)).valid);
    return out;
}

TEST(InstRowsTest, RowsOfEveryOrderAndPriceDir) {
    const struct {
        bool ascending, pd;
        int limit;
        const char* rows;
    } one_list[] = {
        {true, false, 0, "b10 b11 b12 s13 s14 s15 "}, {true, false, 10, "b10 b11 b12 s13 s14 s15 "},
        {true, false, 2, "b11 b12 s13 s14 "},         {false, false, 0, "s15 s14 s13 b12 b11 b10 "},
        {false, false, 2, "s14 s13 b12 b11 "},        {true, true, 0, "s13 s14 s15 b10 b11 b12 "},
        {true, true, 2, "s14 s15 b10 b11 "},          {false, true, 0, "b12 b11 b10 s15 s14 s13 "},
        {false, true, 2, "b11 b10 s15 s14 "},
    };
    for (const auto& c : one_list) {
        const RowMap m{3, 3, c.limit, false, c.ascending, c.pd};
        EXPECT_EQ(Rows(m), c.rows) << c.ascending << c.pd << c.limit;
        EXPECT_EQ(m.OfferRows(), 0);
    }
    const struct {
        bool pd;
        int limit;
        const char *bids, *offers;
    } two_sided[] = {
        {false, 0, "b12 b11 b10 ", "s13 s14 s15 "},
        {false, 2, "b12 b11 ", "s13 s14 "},
        {true, 10, "b10 b11 b12 ", "s15 s14 s13 "},
        {true, 1, "b10 ", "s15 "},
    };
    for (const auto& c : two_sided) {
        const RowMap m{3, 3, c.limit, true, true, c.pd};
        EXPECT_EQ(Rows(m), c.bids) << c.pd << c.limit;
        EXPECT_EQ(Rows(m, true), c.offers) << c.pd << c.limit;
    }
    // Twenty levels a side with a limit of ten: the ten best of each.
    RowMap twenty{20, 20, 10, false, true, false};
    EXPECT_EQ(twenty.QuoteRows(), 20);
    EXPECT_EQ(twenty.QuoteAt(0), (QuoteRef{true, false, 10}));
    EXPECT_EQ(twenty.QuoteAt(9), (QuoteRef{true, false, 19}));
    EXPECT_EQ(twenty.QuoteAt(10), (QuoteRef{true, true, 19}));
    EXPECT_EQ(twenty.QuoteAt(19), (QuoteRef{true, true, 10}));
}

TEST(InstRowsTest, SortCycleFromEachOrderUnderBothSettings) {
    const int off[] = {1, 2, 0}, on[] = {2, 0, 1};
    for (int order = 0; order < 3; ++order) {
        EXPECT_EQ(NextSortOrder(order, false), off[order]);
        EXPECT_EQ(NextSortOrder(order, true), on[order]);
    }
    // Three clicks from 0 with the setting off: descending, ascending, then
    // the neutral order with ascending rows.
    int order = 0;
    std::vector<bool> seen;
    for (int i = 0; i < 3; ++i)
        seen.push_back(IsAscending(order = NextSortOrder(order, false), false));
    EXPECT_EQ(seen, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(order, 0);
    EXPECT_FALSE(IsAscending(0, true));
}

TEST(InstRowsTest, OwnOrderLineReversal) {
    EXPECT_TRUE(ClaimListReversed(false, 0, true));
    EXPECT_FALSE(ClaimListReversed(false, 0, false));
    EXPECT_TRUE(ClaimListReversed(false, 1, false));
    EXPECT_TRUE(ClaimListReversed(true, 0, false));
    EXPECT_FALSE(ClaimListReversed(true, 0, true));
    EXPECT_TRUE(ClaimListReversed(true, 1, true));
}

TEST(InstRowsTest, OwnOrderRowsOverTheIndexes) {
    ownorders::order_indexes idx;
    const auto add = [&](const char* firm, int32_t isin, const char* client, double price,
                         int8_t dir, int64_t amount) {
        idx.AddToVolumeIndex({firm, isin, client, price, dir}, amount);
    };
    add("FZ00", 7, "002", 100.5, 1, 3);
    add("FZ00", 7, "001", 100.5, 2, 5);
    add("FZ00", 7, "001", 99.0, 1, 4);
    add("FZ00", 7, "001", 99.0, 1, 1);  // same code and price: one line
    add("FZ00", 8, "001", 50.0, 1, 9);  // another instrument
    add("FZ01", 7, "001", 99.0, 1, 9);  // another firm

    // All codes: one row per price and code, prices ascending, codes in order.
    EXPECT_EQ(GetClaimCount(idx, "FZ00", 7, ""), 3);
    EXPECT_EQ(GetClaimRow(idx, "FZ00", 7, "", 0), (ClaimRow{99.0, "001", 5}));
    EXPECT_EQ(GetClaimRow(idx, "FZ00", 7, "", 1), (ClaimRow{100.5, "001", -5}));
    EXPECT_EQ(GetClaimRow(idx, "FZ00", 7, "", 2), (ClaimRow{100.5, "002", 3}));
    EXPECT_EQ(GetClaimRow(idx, "FZ00", 7, "", 3), ClaimRow{});
    // One code chosen: one row per price of that code.
    EXPECT_EQ(GetClaimCount(idx, "FZ00", 7, "001"), 2);
    EXPECT_EQ(GetClaimRow(idx, "FZ00", 7, "001", 1), (ClaimRow{100.5, "001", -5}));
    EXPECT_EQ(GetClaimRow(idx, "FZ00", 7, "002", 1), ClaimRow{});
    EXPECT_EQ(GetClaimCount(idx, "FZ00", 9, ""), 0);
    EXPECT_EQ(GetClaimCount(idx, "NONE", 7, "001"), 0);
    // Own amounts: absolute, summed over codes or of one code; 0 elsewhere.
    EXPECT_EQ(GetOwnAmountAtPrice(idx, "FZ00", 7, "", 100.5), 2);
    EXPECT_EQ(GetOwnAmountAtPrice(idx, "FZ00", 7, "001", 100.5), 5);
    EXPECT_EQ(GetOwnAmountAtPrice(idx, "FZ00", 7, "", 100.4), 0);
}

FutSessContentsRecord Instrument(uint32_t signs) {
    FutSessContentsRecord r(nullptr);
    r.signs = signs;
    r.roundto = 2;
    return r;
}

TEST(InstRowsTest, TextOfEveryKind) {
    const FutSessContentsRecord plain = Instrument(0);
    CellContext c;
    c.instrument = &plain;
    c.sell_word = "Прод";
    c.money_digits = 3;
    c.contract_value = [](double price) { return price * 2; };
    const auto own = [](double price) -> int64_t { return price == 1234.5 ? 7 : 0; };
    const struct {
        int kind;
        bool offer;
        const char* text;
    } quote[] = {
        {0, false, "1234.50"},  {1, false, "12"},       {3, true, "Прод"}, {3, false, ""},
        {4, false, "2469.000"}, {20, false, "12"},      {20, true, ""},    {21, true, "12"},
        {22, false, ""},        {23, false, "1234.50"}, {24, false, ""},   {27, false, "7"},
        {28, true, ""},         {29, true, "7"},        {31, false, ""},   {2, false, ""},
    };
    for (const auto& q : quote)
        EXPECT_EQ(QuoteCellText(q.kind, 1234.5, 12, q.offer, own, c), q.text) << q.kind;
    // Own amount 0 at a price: an empty cell, not "0".
    EXPECT_EQ(QuoteCellText(27, 1000, 12, false, own, c), "");
    c.triads = true;
    EXPECT_EQ(QuoteCellText(0, 1234567.5, 1, false, own, c), "1 234 567.50");

    // A rate-quoted repo.
    const FutSessContentsRecord repo = Instrument(0x1100);
    CellContext r;
    r.instrument = &repo;
    r.base_price = 100;
    r.base_money = 1000;
    r.days = 7;
    r.year_days = 365;
    EXPECT_EQ(QuoteCellText(22, 7.25, 3, false, nullptr, r), "7.25");
    EXPECT_EQ(QuoteCellText(23, 7.25, 3, false, nullptr, r), "0.13904");
    EXPECT_EQ(QuoteCellText(24, 7.25, 3, false, nullptr, r), "3000.00");
    EXPECT_EQ(QuoteCellText(25, 7.25, 3, true, nullptr, r), "");
    EXPECT_EQ(QuoteCellText(26, 7.25, 3, true, nullptr, r), "3000.00");
    EXPECT_EQ(QuoteCellText(
                  32, 7.25, 3, false, [](double) -> int64_t { return 2; }, r),
              "2000.00");
    EXPECT_EQ(ClaimCellText(24, {7.25, "001", -4}, r), "4000.00");
    EXPECT_EQ(ClaimCellText(1, {7.25, "001", -4}, r), "4");
    EXPECT_EQ(ClaimCellText(2, {7.25, "001", -4}, r), "001");
    EXPECT_EQ(ClaimCellText(27, {7.25, "001", -4}, r), "");
    // A repo that is not rate-quoted: no rate and no sums, the book price as
    // the swap price.
    const FutSessContentsRecord swap = Instrument(0x100);
    r.instrument = &swap;
    EXPECT_EQ(QuoteCellText(22, 7.25, 3, false, nullptr, r), "");
    EXPECT_EQ(QuoteCellText(23, 7.25, 3, false, nullptr, r), "7.25");
    EXPECT_EQ(QuoteCellText(24, 7.25, 3, false, nullptr, r), "");
    // A hostile roundto keeps to ten decimals.
    FutSessContentsRecord wide = Instrument(0);
    wide.roundto = 15;
    EXPECT_EQ(FormatBookPrice(wide, 1), "1.0000000000");
}

TEST(InstRowsTest, SwapPriceAgainstPythonFormula) {
    zvtest::ScratchDir dir;
    const FutSessContentsRecord repo = Instrument(0x1100);
    std::mt19937 random(7);
    std::ostringstream inputs;
    std::vector<std::string> ours;
    for (int i = 0; i < 200; ++i) {
        CellContext c;
        c.instrument = &repo;
        c.base_price = std::uniform_real_distribution<double>(1, 200000)(random);
        c.days = std::uniform_int_distribution<int>(0, 400)(random);
        c.year_days = (i % 2) ? 366 : 365;
        const double price = std::uniform_real_distribution<double>(0, 40)(random);
        char line[200];
        std::snprintf(line, sizeof line, "%.17g %lld %d %.17g\n", c.base_price,
                      static_cast<long long>(c.days), c.year_days, price);
        inputs << line;
        ours.push_back(QuoteCellText(23, price, 1, false, nullptr, c));
    }
    const std::string in = dir.Path("in.txt"), script = dir.Path("swap.py");
    zvtest::WriteFile(in, inputs.str());
    zvtest::WriteFile(script,
                      "import sys\n"
                      "for line in open(sys.argv[1]):\n"
                      "    b, d, y, p = line.split()\n"
                      "    print('%.5f' % (float(b) * int(d) * float(p) / (int(y) * 100.0)))\n");
    std::string output;
    ASSERT_EQ(zvtest::RunProgram({ZV_PYTHON3, script, in}, &output), 0) << output;
    std::istringstream lines(output);
    for (const std::string& text : ours) {
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected));
        EXPECT_EQ(text, expected);
    }
}

TEST(InstRowsTest, BestQuoteOverEitherSideInBothSettings) {
    const struct {
        int nb, ns;
        bool desc;
        int row;
    } cases[] = {
        // Setting off, ascending rows: the best offer, else the best bid.
        {3, 3, false, 3},
        {3, 0, false, 2},
        {0, 3, false, 0},
        // Setting on, descending rows: the best bid, else the best offer.
        {3, 3, true, 3},
        {3, 0, true, 0},
        {0, 3, true, 2},
        {0, 0, true, -1},
    };
    const auto price = [](const QuoteRef& q) {
        return q.offer ? kOffers[q.level] : kBids[q.level];
    };
    for (const auto& c : cases) {
        const RowMap m{c.nb, c.ns, 0, false, !c.desc, false};
        EXPECT_EQ(SelectBestQuoteRow(m, c.desc, price), c.row) << c.nb << c.ns << c.desc;
    }
    // A list sorted against the setting, and one of price_dir 1: the same
    // best offer (13) and best bid (12) found by price.
    const RowMap against{3, 3, 0, false, false, false};  // descending, setting off
    EXPECT_EQ(against.QuoteAt(SelectBestQuoteRow(against, false, price)),
              (QuoteRef{true, true, 2}));
    const RowMap pd{3, 3, 0, false, false, true};  // descending, price_dir 1
    EXPECT_EQ(pd.QuoteAt(SelectBestQuoteRow(pd, true, price)), (QuoteRef{true, false, 2}));
}

// A line's cells as the lists show them: blanks of the triads removed,
// the C locale's point; anything else ends the action.
TEST(InstRowsTest, LineNumbersWithoutTheTriadsBlanks) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } numbers[] = {{"1 234 567.5", true, 1234567.5},
                   {"98 765", true, 98765},
                   {"-12 000.25", true, -12000.25},
                   {"  7 ", true, 7},
                   {"1,5", false, 0},
                   {"", false, 0},
                   {"12a", false, 0},
                   {"nan", false, 0}};
    for (const auto& c : numbers) {
        double v = -1;
        EXPECT_EQ(ReadLineNumber(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    int64_t q = 0;
    EXPECT_TRUE(ReadLineInteger("1 000 000", q));
    EXPECT_EQ(q, 1000000);
    EXPECT_FALSE(ReadLineInteger("10.5", q));
    EXPECT_FALSE(ReadLineInteger("99999999999999999999", q));
}

// The gesture table, then the direction and mode each resolves to on a
// line of direction 1 (a bid) with and without an own order there.
TEST(InstRowsTest, GesturesAndTheDialogsDirection) {
    struct Case {
        int kind;
        bool dbl_counter;
        Gesture g;
    } gestures[] = {{0, false, {1, 0, 1, 1}}, {1, false, {1, 1, 0, 2}}, {2, true, {1, 1, 0, 3}},
                    {2, false, {1, 0, 1, 3}}, {3, false, {1, 0, 0, 0}}, {4, false, {0, 0, 0, 0}}};
    for (const Case& c : gestures) {
        const Gesture g = GestureOf(c.kind, c.dbl_counter);
        EXPECT_EQ(std::tie(g.add, g.counter, g.edit_on_enter, g.source),
                  std::tie(c.g.add, c.g.counter, c.g.edit_on_enter, c.g.source))
            << c.kind << c.dbl_counter;
    }
    const struct {
        int kind;
        bool found, enter_update, enter_counter;
        int direction, add;
    } cases[] = {
        {0, false, false, true, 2, 1},   // Enter, counter orders on: a sell
        {0, false, false, false, 1, 1},  // off: a buy at the bid
        {0, true, true, false, 1, 0},    // an own buy there, OptionEnterUpdate: a change
        {0, true, false, true, 1, 1},    // found without OptionEnterUpdate: the same side
        {1, true, true, false, 2, 1},    // Space always counters
        {3, false, false, false, 2, 1},  // Add on a quote: the opposite side
        {3, true, true, false, 1, 1},    // Add on an own order: the same side, still new
        {4, true, true, true, 1, 0},     // Edit on an own order
        {4, false, false, false, 2, 0},  // Edit without an order: reversed (a button)
        {2, false, false, false, 1, 1},  // double click without counter orders
    };
    for (const auto& c : cases) {
        int direction = 1, add = -1;
        ResolveDirection(GestureOf(c.kind, false), c.found, c.enter_update, c.enter_counter,
                         direction, add);
        EXPECT_EQ(direction, c.direction) << c.kind << c.found << c.enter_update;
        EXPECT_EQ(add, c.add) << c.kind << c.found << c.enter_update;
    }
}

TEST(InstRowsTest, TheCancellationsQuestion) {
    SetResourceModule(&ZezizeRussianTable);
    const std::string all = DeleteAtPriceText("SiH7", "", "с ценой 100");
    EXPECT_EQ(all, "           SiH7\n\n Удалить заявки?\n\n    с ценой 100");
    EXPECT_EQ(DeleteAtPriceText("SiH7", "001", "с ценой 100"),
              "           SiH7\n\n Удалить заявки?\n\n    по коду 001    с ценой 100");
    SetResourceModule(nullptr);
}

TEST(InstRowsTest, StripGrids) {
    const PriceText price = [](double p) { return FormatFixed(p, 2); };
    CTradeDoc::DealTotals t;
    t.sold = 5, t.avg_sell = 110, t.bought = 2, t.avg_buy = 100, t.position = -3,
    t.abs_position = 7;
    // Result: (5*110 - 2*100) / (5 - 2) with the net 2 - 5.
    EXPECT_EQ(DealTotalsValues(t, false, true, price),
              (std::vector<std::string>{"", "5/110.00", "2/100.00", "-3/116.67"}));
    EXPECT_EQ(DealTotalsValues(t, false, false, price),
              (std::vector<std::string>{"", "2/100.00", "5/110.00", "-3/116.67"}));
    EXPECT_EQ(DealTotalsValues(t, true, true, price),
              (std::vector<std::string>{"", "-/-", "-/-", "-/-"}));
    // Equal quantities: 0 and the plain difference.
    CTradeDoc::DealTotals even = t;
    even.bought = 5;
    EXPECT_EQ(DealTotalsValues(even, false, true, price)[3], "0/50.00");
    EXPECT_EQ(std::vector<uint32_t>(Grid470Titles(false).begin(), Grid470Titles(false).end()),
              (std::vector<uint32_t>{2128, 2127, 2129}));
    EXPECT_EQ(std::vector<uint32_t>(Grid482Titles(true).begin(), Grid482Titles(true).end()),
              (std::vector<uint32_t>{2130, 2131, 2132, 2133, 2134}));
    EXPECT_EQ(std::vector<uint32_t>(Grid482Titles(false).begin(), Grid482Titles(false).end()),
              (std::vector<uint32_t>{2134, 2131, 2132, 2133, 2130}));

    ownorders::order_counts orders{2, 30, 1, 4};
    EXPECT_EQ(OrderTotalsValues(t, orders, 101.5, 99, true, price),
              (std::vector<std::string>{"", "2/30", "-3", "7", "101.50/99.00", "1/4"}));
    EXPECT_EQ(OrderTotalsValues(t, orders, 101.5, 99, false, price),
              (std::vector<std::string>{"", "1/4", "-3", "7", "99.00/101.50", "2/30"}));

    // The totals of every code and of one code.
    ownorders::order_indexes idx;
    idx.AddToCountIndex({"FZ00", 7, "001", 100, 2}, 10);
    idx.AddToCountIndex({"FZ00", 7, "002", 101, 2}, 3);
    idx.AddToCountIndex({"FZ00", 7, "002", 99, 1}, 4);
    EXPECT_EQ(GetOrderTotals(idx, "FZ00", 7, ""), (ownorders::order_counts{2, 13, 1, 4}));
    EXPECT_EQ(GetOrderTotals(idx, "FZ00", 7, "002"), (ownorders::order_counts{1, 3, 1, 4}));
    EXPECT_EQ(GetOrderTotals(idx, "FZ00", 7, "003"), ownorders::order_counts{});
    EXPECT_EQ(GetOrderTotals(idx, "FZ01", 7, ""), ownorders::order_counts{});
}

TEST(InstRowsTest, PriceLimitsLabel) {
    FutSessContentsRecord unlimited(nullptr);
    unlimited.is_limited = 0;
    EXPECT_EQ(PriceLimitsText(unlimited), "");
    FutSessContentsRecord limited(nullptr);
    limited.is_limited = 1;
    limited.roundto = 0;
    limited.min_step = 1;
    limited.last_cl_quote = 1000;
    limited.limit_up = 50;
    limited.limit_down = 40;
    EXPECT_EQ(PriceLimitsText(limited),
              limited.FormatPrice(GetPriceLimit(limited, true), false) + " : " +
                  limited.FormatPrice(GetPriceLimit(limited, false), false));
    EXPECT_EQ(PriceLimitsText(limited), "1050 : 960");
}

}  // namespace
}  // namespace insttest
