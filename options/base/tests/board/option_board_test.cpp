// The option board's rows, texts and colours over a stand-in of its stores:
// which options a rebuild takes and in which order, the rows through the
// prefix table against a walk from the first series, folding, the switches'
// rebuild at the next tick, the column and band texts of full and one-sided
// rows, the fading highlight and the central strike.
#include "vireza/option_board.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/futcommon/fut_common_rows.h"
#include "board_stand_in.h"

namespace {

using namespace vireza::board;
using boardtest::kFut;
using boardtest::kFut2;
using boardtest::StandInStores;

// The rows as the walk from the first series gives them.
std::vector<BoardRow> Walk(const COptionBoard& board) {
    // A plain model of the layout to hold the board's indexed rows against: a header per series,
    // followed by its strikes if it is unfolded.
    std::vector<BoardRow> rows;
    for (const std::string& s : board.SeriesOrder()) {
        // A header carries the underlying's id on both sides.
        rows.push_back({s, board.Underlying(s), board.Underlying(s)});
        const auto f = board.Folded().find(s);
        // State 1 means unfolded; 0, or no entry at all, leaves only the header.
        if (f == board.Folded().end() || f->second == 0) continue;
        // The series came from SeriesOrder, so its strikes are taken to exist and the pointer is
        // not checked. In each pair the put comes first and the call second.
        for (const auto& [strike, ids] : *board.StrikesOf(s))
            rows.push_back({std::string(), ids.first, ids.second});
    }
    return rows;
}

// Compares all rows with the walk, then asks for one past the end and for -1, both of which must
// give a blank row.
void ExpectRows(const COptionBoard& board) {
    const std::vector<BoardRow> walk = Walk(board);
    // ASSERT leaves the function on a mismatch, before the loop could read past the end of walk.
    ASSERT_EQ(board.RowCount(), static_cast<int>(walk.size()));
    for (int i = 0; i < board.RowCount(); ++i) {
        const BoardRow row = board.GetRow(i);
        EXPECT_EQ(row.key, walk[i].key) << i;
        EXPECT_EQ(row.put, walk[i].put) << i;
        EXPECT_EQ(row.call, walk[i].call) << i;
    }
    const BoardRow past = board.GetRow(board.RowCount());
    EXPECT_TRUE(past.key.empty());
    EXPECT_EQ(past.put + past.call, 0);
    EXPECT_EQ(board.GetRow(-1).call, 0);
}

// Turns the rows into short texts so that one comparison covers the whole board. A header gives
// its key and a strike row put/call, with 0 for a missing side: 7/0 is put 7 without a call.
std::vector<std::string> Keys(const COptionBoard& board) {
    std::vector<std::string> keys;
    for (int i = 0; i < board.RowCount(); ++i) {
        const BoardRow r = board.GetRow(i);
        keys.push_back(r.IsHeader() ? r.key : std::to_string(r.put) + "/" + std::to_string(r.call));
    }
    return keys;
}

TEST(OptionBoard, RebuildTakesListedOrFilteredOptionsBySeriesInOrder) {
    StandInStores s;
    // B leads because option 1 is met first, not by name. Within B the strikes rise: 90 holds put
    // 7, which took the place of 3, and 110 pairs put 4 with call 1. In A, put 2 and call 5 share
    // strike 100.
    s.Put(1, "B", 110, 0);
    s.Put(2, "A", 100, 1);
    s.Put(3, "B", 90, 1);
    s.Put(4, "B", 110, 1);
    s.Put(5, "A", 100, 0);
    s.Put(6, "C", 50, 0, 0x10);  // not trading: series C has no header
    s.Put(7, "B", 90, 1);        // replaces 3
    COptionBoard board(&s);
    board.RebuildBoard({});
    board.Refresh({});
    EXPECT_EQ(Keys(board), (std::vector<std::string>{"B", "7/0", "4/1", "A", "2/5"}));
    ExpectRows(board);
    EXPECT_EQ(board.Underlying("B"), kFut);

    // Options listed later wait for the next rebuild.
    s.Put(8, "D", 10, 0);
    // Refresh with unchanged switches does not look at the list again, so option 8 stays out.
    board.Refresh({});
    EXPECT_EQ(board.RowCount(), 5);

    // A rebuild to fewer series shows at the next refresh; until then the
    // rows are those of the last one.
    board.SetFilter({{5, 1}});
    board.RebuildBoard({});
    EXPECT_EQ(board.GetRow(3).key, "A");
    EXPECT_EQ(board.GetRow(4).call, 5);
    // The filter leaves option 5 alone, which makes one header and one strike.
    EXPECT_EQ(board.Refresh({}), 2);

    // A filter: only its selected options, in its order; unknown ids none.
    board.SetFilter({{5, 1}, {1, 0}, {4, 1}, {999, 1}, {8, 1}});
    board.RebuildBoard({});
    board.Refresh({});
    // Option 1 is in the filter with a 0 and drops out, so strike 110 keeps only its put, 4/0.
    // Option 8 appears now, as this rebuild comes after it was added.
    EXPECT_EQ(Keys(board), (std::vector<std::string>{"A", "0/5", "B", "4/0", "D", "0/8"}));
    ExpectRows(board);
}

// With both switches off an option needs 0x40, in the session it needs 0x01, and with show_all
// added in the session 0x40 passes again. The bit 0x10 alone is not enough.
TEST(OptionBoard, AcceptanceFollowsTheTradingFlagsAndSwitches) {
    struct Case {
        uint32_t signs;
        Switches now;
        bool shown;
    } const cases[] = {
        {0x40, {false, false}, true}, {0x01, {false, false}, false}, {0x41, {false, true}, true},
        {0x01, {true, false}, true},  {0x40, {true, false}, false},  {0x40, {true, true}, true},
        {0x00, {true, true}, false},  {0x10, {false, false}, false},
    };
    for (const Case& c : cases) {
        StandInStores s;
        s.Put(1, "A", 100, 0, c.signs);
        COptionBoard board(&s);
        // Rebuild and refresh get the same switches, as different ones would make Refresh rebuild
        // by itself.
        board.RebuildBoard(c.now);
        // An accepted option makes two rows, its header and its strike; a refused one leaves no
        // header behind.
        EXPECT_EQ(board.Refresh(c.now), c.shown ? 2 : 0)
            << c.signs << " " << c.now.session << c.now.show_all;
    }
}

TEST(OptionBoard, SwitchChangeRebuildsAtTheNextTickWithNewSeriesUnfolded) {
    StandInStores s;
    s.Put(1, "A", 100, 0, 0x40);
    s.Put(2, "E", 100, 0, 0x01);
    s.Put(3, "E", 105, 1, 0x01);
    COptionBoard board(&s);
    board.RebuildBoard({});
    board.Refresh({});
    EXPECT_EQ(Keys(board), (std::vector<std::string>{"A", "0/1"}));
    board.ToggleAll();  // folds A
    // These switches differ from those of the last rebuild, so Refresh rebuilds without being
    // told. A has only 0x40 and drops out; E comes in unfolded with its header and strikes 100 and
    // 105, three rows.
    EXPECT_EQ(board.Refresh({true, false}), 3);
    EXPECT_EQ(Keys(board), (std::vector<std::string>{"E", "0/2", "3/0"}));
    EXPECT_EQ(board.Snapshot(), (Switches{true, false}));
    // show-all in the session brings A back, still folded.
    EXPECT_EQ(board.Refresh({true, true}), 4);
    // The fold state of A outlived its absence from the board: one header for A and three rows for
    // E make the four.
    EXPECT_EQ(Keys(board), (std::vector<std::string>{"A", "E", "0/2", "3/0"}));
    ExpectRows(board);
}

TEST(OptionBoard, FoldingByRowAndAllMatchesTheWalk) {
    StandInStores s;
    // Thirty options over four series and seven strikes. Series and side both follow i, so A and C
    // hold only calls, B and D only puts. i = 28 falls on strike 0 of A again and replaces i = 0,
    // as 29 does with 1 in B. Each series ends with seven strikes, 32 rows with the headers.
    for (int i = 0; i < 30; ++i)
        s.Put(100 + i, std::string(1, static_cast<char>('A' + i % 4)), 10.0 * (i % 7), i % 2);
    COptionBoard board(&s);
    board.RebuildBoard({});
    board.Refresh({});
    ExpectRows(board);
    for (const auto& [series, state] : board.Folded()) EXPECT_EQ(state, 1) << series;

    // A click on a strike row changes nothing; on a header it inverts.
    EXPECT_FALSE(board.ToggleRow(1));
    EXPECT_TRUE(board.ToggleRow(0));
    // The state can be read at once; the rows are compared after the next Refresh.
    EXPECT_EQ(board.Folded().at("A"), 0);
    board.Refresh({});
    ExpectRows(board);
    // With A folded, row 1 is the header of B and row 2 its first strike, which is what the calls
    // below rely on.
    EXPECT_TRUE(board.GetRow(1).IsHeader());
    // 871/872 only on a header row.
    EXPECT_FALSE(board.SetRowUnfolded(2, false));
    EXPECT_TRUE(board.SetRowUnfolded(1, false));
    EXPECT_TRUE(board.SetRowUnfolded(0, true));
    board.Refresh({});
    ExpectRows(board);
    EXPECT_EQ(board.Folded().at("A"), 1);
    EXPECT_EQ(board.Folded().at("B"), 0);

    // The first * folds every series, the second unfolds them.
    board.ToggleAll();
    // Starts from a mixed state, B folded and the others open. ToggleAll still folds everything
    // first, leaving the four headers.
    EXPECT_EQ(board.Refresh({}), 4);
    ExpectRows(board);
    board.ToggleAll();
    board.Refresh({});
    for (const auto& [series, state] : board.Folded()) EXPECT_EQ(state, 1) << series;
    EXPECT_EQ(board.RowCount(), static_cast<int>(Walk(board).size()));
    ExpectRows(board);
}

TEST(OptionBoard, ColumnTextsOfAFullAndAPutOnlyRow) {
    StandInStores s;
    s.Put(1, "A", 1500, 0);  // call
    s.Put(2, "A", 1500, 1);  // put
    s.Put(3, "A", 1600, 1);  // put only
    // Records are filled through a plain pointer and then handed to a ref_ptr, which owns them
    // from there on.
    auto* fut = new CommonRecord(nullptr);
    fut->best_sell = 1700;
    fut->best_buy = 1690;
    fut->price = 1695.5;
    s.fut_common[kFut] = ext::ref_ptr<CommonRecord>(fut);
    auto* future = new FutSessContentsRecord(nullptr);
    // Sets the decimals of the band text; option prices use the option's own roundto of 2.
    future->roundto = 1;
    s.futures[kFut] = ext::ref_ptr<FutSessContentsRecord>(future);
    OptCommonRecord& c = s.Common(1);
    c.best_sell = 210;
    c.best_buy = 200;
    c.price = 1205.25;
    c.amount = 7;
    c.pos = 40;
    OptCommonRecord& p = s.Common(2);
    p.best_sell = 15;
    p.best_buy = 10;
    s.Common(3).best_sell = 30;
    s.Common(3).best_buy = 20;
    auto* v = new VolatRecord();
    // Enough digits to tell the two roundings apart: 12345.679 with three decimals and 12345.68
    // with two.
    v->volat = 12345.6789;
    v->theor_price = 1234.5;
    s.volat[1] = ext::ref_ptr<VolatRecord>(v);

    COptionBoard board(&s);
    board.RebuildBoard({});
    board.Refresh({});
    const BoardRow full = board.GetRow(1), put_only = board.GetRow(2);
    ASSERT_EQ(full.call, 1);
    ASSERT_EQ(put_only.put, 3);
    ASSERT_EQ(put_only.call, 0);

    TextOptions plain;
    // Together these options group the thousands, show the full isin in place of the short one and
    // cut volatility to two decimals.
    TextOptions grouped{true, true, 2};
    struct Case {
        int column;
        const TextOptions* options;
        std::string full, put_only;
    } const cases[] = {
        {0, &plain, "215.00", ""},  // 1700 - 1500 + 15
        {1, &plain, "200.00", ""},  // 1690 - 1500 + 10
        {2, &plain, "S1", ""},
        {2, &grouped, "FULL1", ""},
        {3, &plain, "210.00", "0"},  // the empty record has no decimals
        {5, &grouped, "1 205.25", "0"},
        {7, &plain, "", ""},
        {8, &plain, "7", "0"},
        {14, &plain, "40", "0"},
        {15, &grouped, "1 234.50", "0"},
        {17, &plain, "12345.679", "0.000"},
        {17, &grouped, "12345.68", "0.00"},
        {19, &plain, "1685.00", ""},  // 1500 + 200 - 15
        {20, &plain, "1500.00", "1600.00"},
        {20, &grouped, "1 500.00", "1 600.00"},
        {21, &plain, "1700.00", ""},  // 1500 + 210 - 10
        {37, &plain, "15.00", "30.00"},
        {36, &plain, "10.00", "20.00"},
        {38, &plain, "S2", "S3"},
        {39, &plain, "0.00", ""},   // 1500 + 200 - 1700: a zero result is shown
        {40, &plain, "20.00", ""},  // 1500 + 210 - 1690
    };
    // Columns that combine both sides, such as 0, 19 and 40, are empty when the call is missing.
    // Plain call columns such as 3 and 8 show a zero from the empty record instead, and the call's
    // name in column 2 stays blank.
    for (const Case& k : cases) {
        EXPECT_EQ(board.CellText(full, k.column, *k.options), k.full) << k.column;
        EXPECT_EQ(board.CellText(put_only, k.column, *k.options), k.put_only) << k.column;
    }
    // A header row: no column texts, the band text with the futures' prices.
    const BoardRow header = board.GetRow(0);
    EXPECT_EQ(board.CellText(header, 3, plain), "");
    EXPECT_EQ(board.HeaderText(header, false), "A прод: 1700.0 куп: 1690.0 посл: 1695.5");
    // The flag groups thousands in the band text as well.
    EXPECT_EQ(board.HeaderText(header, true), "A прод: 1 700.0 куп: 1 690.0 посл: 1 695.5");
    EXPECT_EQ(board.HeaderText(full, false), "");

    // The instrument of a column by its identity.
    EXPECT_EQ(COptionBoard::InstrumentAt(full, 0), 1);
    // Column 19 counts as the call's although it uses the put's price too, and 21 as the put's.
    // The strike column belongs to neither, and a missing side or a header gives 0.
    EXPECT_EQ(COptionBoard::InstrumentAt(full, 19), 1);
    EXPECT_EQ(COptionBoard::InstrumentAt(full, 20), 0);
    EXPECT_EQ(COptionBoard::InstrumentAt(full, 21), 2);
    EXPECT_EQ(COptionBoard::InstrumentAt(put_only, 3), 0);
    EXPECT_EQ(COptionBoard::InstrumentAt(header, 3), 0);
}

TEST(OptionBoard, ChangedCellsFadeOverTenSecondsOfServerTime) {
    StandInStores s;
    s.Put(1, "A", 100, 0);
    s.Put(2, "A", 100, 1);
    COptionBoard board(&s);
    board.RebuildBoard({});
    board.Refresh({});
    const BoardRow row = board.GetRow(1);
    CColorTable colors(OptionColorTableLayout());
    // The usual colours are what a highlight fades towards; black on white keeps the sums easy.
    colors.entries[kStrUsual] = {1, 0x000000, 0xFFFFFF};
    colors.entries[kSellUp] = {1, 0x204060, 0x00FF00};
    const int64_t now = 1'000'000;
    // Change times are stamped as now - offset - age, so the board must apply the offset to arrive
    // at the age.
    const int32_t offset = 3;
    // At age 5 of 10 each channel is half way: text 0x204060 towards 0x000000 gives 0x102030, and
    // background 0x00FF00 towards 0xFFFFFF gives 0x80FF80. A stamp one second ahead counts as
    // fresh, and at 10 the highlight is gone.
    struct Case {
        int age;
        bool lit;
        CellColors expect;
    } const cases[] = {
        {-1, true, {0x204060, 0x00FF00}},
        {0, true, {0x204060, 0x00FF00}},
        {5, true, {0x102030, 0x80FF80}},
        {10, false, {}},
        {11, false, {}},
    };
    for (const Case& c : cases) {
        OptCommonRecord& call = s.Common(1);
        call.trendFlags = ext::kBestSellRose;
        call.mod_time = now - offset - c.age;
        CellColors out;
        // The colours are compared only for a lit cell, so out carries no expectation when the
        // call returns false.
        ASSERT_EQ(board.CellColor(row, 3, colors, now, offset, out), c.lit) << c.age;
        if (c.lit) {
            EXPECT_EQ(out, c.expect) << c.age;
        }
        // The put's sell column is column 37; the call's change does not light it.
        EXPECT_FALSE(board.CellColor(row, 37, colors, now, offset, out)) << c.age;
    }
    // A switched-off entry, a column without highlight, deal columns by deal_time.
    OptCommonRecord& put = s.Common(2);
    // A flat trend still lights the deal columns. With mod_time at 0 only deal_time can account
    // for it.
    put.trendFlags = ext::kTrendFlat;
    put.deal_time = now - offset - 2;
    put.mod_time = 0;
    CellColors out;
    for (int column : {32, 34, 35})
        EXPECT_TRUE(board.CellColor(row, column, colors, now, offset, out));
    // out holds the result for column 35, the last of the loop. The expected background is the
    // entry's own colour blended for an age of 2 seconds.
    EXPECT_EQ(out.back, futcommon::BlendColor(0xFFFFFF, colors.entries[kDealEq].fon, 2));
    EXPECT_FALSE(board.CellColor(row, 33, colors, now, offset, out));
    colors.entries[kDealEq].on = 0;
    EXPECT_FALSE(board.CellColor(row, 35, colors, now, offset, out));
}

TEST(OptionBoard, OnlyTheExactCentralStrikeIsHighlighted) {
    StandInStores s;
    s.Put(1, "A", 100, 0);
    // A strike halfway between its neighbours, so a lookup that rounded would light the wrong row
    // or none.
    s.Put(2, "A", 100.5, 1);
    s.Put(3, "A", 101, 0);
    s.central[kFut] = 100.5;
    COptionBoard board(&s);
    board.RebuildBoard({});
    board.Refresh({});
    CColorTable colors(OptionColorTableLayout());
    CellColors out;
    EXPECT_FALSE(board.CellColor(board.GetRow(1), kStrikeColumn, colors, 0, 0, out));
    ASSERT_TRUE(board.CellColor(board.GetRow(2), kStrikeColumn, colors, 0, 0, out));
    // The text colour is read from the table, while the background is the layout's default for
    // this entry.
    EXPECT_EQ(out, (CellColors{colors.entries[kCentralStrike].text, 0xFF80FF}));
    EXPECT_FALSE(board.CellColor(board.GetRow(3), kStrikeColumn, colors, 0, 0, out));
    // Not faded by any age; off when the entry is off.
    EXPECT_TRUE(board.CellColor(board.GetRow(2), kStrikeColumn, colors, 1'000'000, 0, out));
    colors.entries[kCentralStrike].on = 0;
    EXPECT_FALSE(board.CellColor(board.GetRow(2), kStrikeColumn, colors, 0, 0, out));
}

TEST(OptionBoard, MissingStoresReadAsZeros) {
    // Five empty references: each lookup must still return a record whose fields can be read.
    CBoardStores stores({}, {}, {}, {}, {});
    EXPECT_TRUE(stores.ListedOptions().empty());
    EXPECT_EQ(stores.Option(5)->isin_id, 0);
    EXPECT_EQ(stores.OptCommon(5)->best_sell, 0);
    EXPECT_EQ(stores.FutCommon(5)->price, 0);
    EXPECT_EQ(stores.Volat(5)->volat, 0);
    EXPECT_EQ(stores.Future(5)->roundto, 0);
    COptionBoard board(&stores);
    board.RebuildBoard({});
    EXPECT_EQ(board.Refresh({}), 0);
    // Row 0 of an empty board is past the end and comes back blank.
    EXPECT_EQ(board.GetRow(0).key, "");
}

}  // namespace
