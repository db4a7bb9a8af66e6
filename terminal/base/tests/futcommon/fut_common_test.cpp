// The traded contracts windows without a window, over stores handed rows:
// the rows by trading period and filter, the totals, the type-ahead find,
// the fading cell colours, and the saved filters and column layouts
// checked with xmllint.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/futcommon/fut_common_doc.h"
#include "base/futcommon/fut_common_rows.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/grid_columns.h"
#include "ext/streams/common_streams.h"
#include "futcommon/futcommon_fixture.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

using namespace futcommon;
using futcommontest::Common;

// Gives each test a session store with five instruments and an empty market store. Tests add the
// market rows they need, so an instrument without a market record is the starting state and not a
// special case.
class FutCommonTest : public exttest::ExtTest {
  protected:
    // The full-code flag is a global that outlives a test, so it is put back before the rows are
    // fed.
    void SetUp() override {
        ExtTest::SetUp();
        g_bFullIsin = false;
        m_sess = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        m_common = storetest::MakeStore<CZvFutCommonDataStream>();
        // Day instruments (0x40), evening ones (0x01), both, neither.
        Instrument(1, "RIZ6", 0x40);
        Instrument(2, "SIZ6", 0x01);
        Instrument(3, "RIH7", 0x41);
        Instrument(4, "NONE", 0x10);
        Instrument(5, "RTSX", 0x40);
    }
    // Both feeding helpers draw record ids from the one counter m_id, so no two records share an
    // id, whichever store they go to. The instrument id is a separate number.
    void Instrument(int32_t id, const char* code, uint32_t signs) {
        futcommontest::FeedInstrument(m_sess, ++m_id, id, code, signs);
    }
    // The order fields are the same for each instrument, so a total over n records is n times 1,
    // 2, 3 and 4. Contracts are ten times the deals, which keeps the two columns apart in a sum.
    void Market(int32_t id, int32_t deals, int32_t pos) {
        futcommontest::FeedMarket(m_common, ++m_id, id, [&](auto& row) {
            row.Set(Common::deal_count, deals)
                .Set(Common::contr_count, deals * 10)
                .Set(Common::pos, pos)
                .Set(Common::orders_sell_qty, 1)
                .Set(Common::orders_sell_amount, 2)
                .Set(Common::orders_buy_qty, 3)
                .Set(Common::orders_buy_amount, 4);
        });
    }
    // The rows are written through the pointer a default filter already holds. An empty list
    // stands for no filter at all.
    static FutCommonFilter Filter(std::vector<FilterRow> rows, bool show_new = false) {
        FutCommonFilter f;
        *f.rows = std::move(rows);
        f.show_new = show_new;
        return f;
    }

    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    ext::ref_ptr<CZvFutCommonDataStream> m_common;
    int64_t m_id = 0;
};

TEST_F(FutCommonTest, RowsByPeriodShowAllAndFilter) {
    struct Case {
        const char* what;
        std::vector<FilterRow> filter;  // none: no filter
        bool period, show_all;
        std::vector<int32_t> rows;
    };
    // The day list takes sign 0x40 and the evening list 0x01, so RIH7 with 0x41 is in both and
    // instrument 4 in neither, even with show all. Show all adds the day instruments to the
    // evening. In the filter row, 2 is dropped as evening only, 1 as hidden and 99 as unknown,
    // which leaves 5 and 3 in the filter's order. A filter that hides everything gives no rows; it
    // does not fall back to the unfiltered list.
    const std::vector<Case> cases = {
        {"day", {}, false, false, {1, 3, 5}},
        {"day, show all changes nothing", {}, false, true, {1, 3, 5}},
        {"evening", {}, true, false, {2, 3}},
        {"evening, show all", {}, true, true, {1, 2, 3, 5}},
        {"filter order, hidden rows left out",
         {{5, true}, {2, true}, {1, false}, {3, true}, {99, true}}, false, false, {5, 3}},
        {"every row hidden", {{1, false}, {3, false}}, false, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildRows(Filter(c.filter), m_sess.get(), c.period, c.show_all), c.rows) << c.what;
    // Without a session store there is nothing to list, and the result is empty rather than a
    // crash.
    EXPECT_TRUE(BuildRows(FutCommonFilter(), nullptr, false, false).empty());
}

TEST_F(FutCommonTest, TotalsCountBlankRowsAsZero) {
    EXPECT_EQ(SumTotals({1, 3}, m_common.get()).deal_count, 0);  // no market data yet
    Market(1, 5, 100);
    // Positions are signed, so this one lowers the total: 100 - 40 = 60.
    Market(3, 7, -40);
    const Totals t = SumTotals({1, 3, 5}, m_common.get());  // 5 has no record
    EXPECT_EQ(t.deal_count, 12);
    EXPECT_EQ(t.contr_count, 120);
    EXPECT_EQ(t.pos, 60);
    EXPECT_EQ(t.orders_sell_qty, 2);
    EXPECT_EQ(t.orders_sell_amount, 4);
    EXPECT_EQ(t.orders_buy_qty, 6);
    EXPECT_EQ(t.orders_buy_amount, 8);
    // A null stream sums to zero. A document whose stream could not be created depends on this for
    // its totals row.
    EXPECT_EQ(SumTotals({1}, nullptr).deal_count, 0);
}

TEST_F(FutCommonTest, TypeAheadMovesOnThenStartsAgain) {
    // Instrument 4 is left without a market record on purpose. The result of a find is an index
    // into the rows below, not an instrument id: instrument 5 is found as row 3.
    for (const int32_t id : {1, 2, 3, 5}) Market(id, 1, 1);
    // Row 1 (instrument 4) has no market record: skipped.
    const std::vector<int32_t> rows = {1, 4, 3, 5, 2};
    // The state remembers the last text and where it was found, so the steps depend on their order
    // and must share one state.
    FindState state;
    struct Step {
        const char* text;
        int32_t row;
    };
    // Case is ignored both in matching and in deciding whether the text is the same as before, so
    // "RI" after "ri" goes on from row 0. A miss at the end resets the search, and the next call
    // with the same text finds row 0 again.
    const Step steps[] = {
        {"ri", 0},     // RIZ6
        {"RI", 2},     // the same text again: the next match, RIH7
        {"ri", -1},    // past the last match
        {"ri", 0},     // and from row 0 again
        {"rt", 3},     // a new text starts at row 0
        {"NONE", -1},  // a row without market data is never found
    };
    for (const Step& s : steps)
        EXPECT_EQ(FindRow(s.text, rows, m_common.get(), m_sess.get(), state), s.row) << s.text;
    // With the flag on, the text is matched against the full code instead of the short one. Row 4
    // is instrument 2, SIZ6.
    g_bFullIsin = true;
    EXPECT_EQ(FindRow("full-si", rows, m_common.get(), m_sess.get(), state), 4);
    g_bFullIsin = false;
}

TEST(FutCommonColors, BlendTruncatesAndKeepsLowBytes) {
    // The arguments are the background, the mark colour and the age. The mark's share is (10 -
    // age) / 10, worked out for each colour byte on its own. From age 10 on only the background is
    // left, and at 0 or below the mark has its full strength.
    EXPECT_EQ(BlendColor(0xFFFFFF, 0x00FF00, 10), 0xFFFFFFu);
    EXPECT_EQ(BlendColor(0xFFFFFF, 0x00FF00, 11), 0xFFFFFFu);
    EXPECT_EQ(BlendColor(0xFFFFFF, 0x00FF00, -1), 0x00FF00u);
    EXPECT_EQ(BlendColor(0xFFFFFF, 0x00FF00, 0), 0x00FF00u);
    // 255 + (0 - 255) * 3 / 10 = 255 - 76 (76.5 truncated toward zero).
    EXPECT_EQ(BlendColor(0xFFFFFF, 0x00FF00, 7), 0xB3FFB3u);
    // Here the mark's share is 1 / 10: 255 / 10 is 25, or 0x19, in the low byte.
    EXPECT_EQ(BlendColor(0x000000, 0x0000FF, 9), 0x000019u);  // 25.5 truncated
    EXPECT_EQ(ChangeAge(1000, 1009, 0), 9);
    // The third argument is taken off the difference: 1009 - 1000 - 5 = 4.
    EXPECT_EQ(ChangeAge(1000, 1009, 5), 4);
    // A change later than the present gives a negative age, which the blend treats as brand new.
    EXPECT_EQ(ChangeAge(1000, 990, 0), -10);
    // The age is a signed 32-bit number whatever the times are.
    EXPECT_EQ(ChangeAge(0, 0x100000005LL, 0), 5);
}

TEST(FutCommonColors, HighlightPerColumnMarkEnabledFlagAndAge) {
    CColorTable colors;
    const int64_t now = 1'000'000;
    // The record belongs to no stream; its fields are set by hand. It needs an instrument id other
    // than 0 to be highlighted at all.
    CommonRecord r(nullptr);
    r.isin_id = 7;
    struct Case {
        int column;
        uint32_t marks;
        bool enabled;
        int64_t age;  // of mod_time for Ask/Bid, of deal_time for the rest
        bool highlight;
        uint32_t background;
    };
    // Red sits in the lowest byte and blue in the highest, so 0x0000FF is red and 0x00FFFF yellow.
    const uint32_t white = 0xFFFFFF, green = 0x00FF00, red = 0x0000FF, yellow = 0x00FFFF;
    // Highlight and background are separate answers: with its entry off, a cell reports no
    // highlight yet still gives the mark's colour. Age 9 is the last that shows a trace of the
    // mark, and at 10 both answers are plain. A mark counts only in the columns it belongs to, so
    // a buy mark leaves column 2 white.
    const Case cases[] = {
        {2, ext::kBestSellRose, true, 0, true, green},
        {2, ext::kBestSellFell, true, -5, true, red},  // a change in the future
        {2, ext::kBestSellRose, true, 9, true, BlendColor(white, green, 9)},
        {2, ext::kBestSellRose, true, 10, false, white},
        {2, ext::kBestSellRose, false, 0, false, green},  // entry off: no highlight, same colour
        {2, ext::kBestBuyRose, true, 0, false, white},    // not a mark of Ask
        {4, ext::kBestBuyFell, true, 0, true, red},
        {6, ext::kTrendUp, true, 0, true, green},
        {7, ext::kTrendFlat, true, 0, true, yellow},
        {8, ext::kTrendDown | ext::kTrendFlat, true, 0, true, red},  // the first listed mark
        {3, ext::kTrendUp | ext::kBestSellRose, true, 0, false, white},
        {0, ext::kTrendUp, true, 0, false, white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        for (ColorEntry& e : colors.entries) e.on = c.enabled ? 1 : 0;
        r.trendFlags = c.marks;
        // The time a column should not use is set 100 back, well past the fade. If column 2 read
        // deal_time, or column 6 read mod_time, its fresh rows would come out white and fail.
        r.mod_time = c.column == 2 || c.column == 4 ? now - c.age : now - 100;
        r.deal_time = c.column >= 6 ? now - c.age : now - 100;
        EXPECT_EQ(HasCellHighlight(r, c.column, colors, now, 0), c.highlight);
        EXPECT_EQ(GetCellBkColor(r, c.column, colors, now, 0), c.background);
        // The text stays black whatever the mark, its age or the entry's flag.
        EXPECT_EQ(GetCellTextColor(r, c.column, colors, now, 0), 0u);
    }
    // A record without an instrument (a blank row) is never highlighted.
    r.isin_id = 0;
    // The mark is fresh and the entries are on, so only the missing instrument can keep the cell
    // white.
    r.trendFlags = ext::kTrendUp;
    r.deal_time = now;
    for (ColorEntry& e : colors.entries) e.on = 1;
    EXPECT_FALSE(HasCellHighlight(r, 6, colors, now, 0));
    EXPECT_EQ(GetCellBkColor(r, 6, colors, now, 0), white);
}

// xmllint's answer to an XPath expression over the file.
std::string XPath(const std::string& file, const std::string& expression) {
    std::string out;
    // A failed run is reported with the tool's output. This has to be EXPECT, as gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    EXPECT_EQ(zvtest::RunProgram({ZV_XMLLINT, "--xpath", expression, file}, &out), 0) << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

TEST_F(FutCommonTest, FiltersAndColumnsRoundTripThroughTheLayoutFile) {
    // The settings need the session store because rows are held by instrument id but written by
    // code, and it translates between the two.
    CFutCommonSettings settings(m_sess.get());
    settings.SetViewFilter("FutCommonViewKey#0", Filter({{3, true}, {1, false}, {42, true}}, true));
    settings.SetViewFilter("FutCommonViewKey#1", Filter({{5, false}}));
    settings.SetViewFilter("FutCommonViewKey#2", Filter({{5, true}}));
    settings.SetViewFilter("FutCommonViewKey#2", FutCommonFilter());  // an empty filter erases
    CColumnLayout layout(kColumnCount);
    // One column is hidden and another given its own width, so the checks below can tell a
    // restored layout from a default one.
    layout.items[3].visible = 0;
    layout.items[4].width = 77;
    settings.SetViewColumns("FutCommonViewKey#0", layout);

    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("Root");
    doc.InsertEndChild(root);
    // What stands in the file from before goes.
    root->InsertNewChildElement("Filters")->InsertNewChildElement("FutCommonFilters")->InsertNewChildElement("Old");
    // The filters are saved from the root, under which the Filters element is found, while the
    // columns go straight into the element passed in.
    settings.SaveFilters(root);
    settings.SaveColumns(root->InsertNewChildElement("Grids"));
    zvtest::ScratchDir dir;
    const std::string file = dir.Path("Zezize.ap");
    ASSERT_EQ(doc.SaveFile(file.c_str()), tinyxml2::XML_SUCCESS);

    // Two are left: filter #2 was erased again, and the old element must not be counted beside
    // them.
    EXPECT_EQ(XPath(file, "count(//Filters/FutCommonFilters/*)"), "2");
    // The unknown instrument 42 is not written.
    EXPECT_EQ(XPath(file, "count(//Filters/FutCommonFilters/Filter/Row)"), "3");
    EXPECT_EQ(XPath(file, "string(//Filter[@key='FutCommonViewKey#0']/@showNewInstruments)"), "1");
    // XPath counts from 1, so Row[2] is the second row of the filter, the hidden instrument 1.
    EXPECT_EQ(XPath(file, "string(//Filter[@key='FutCommonViewKey#0']/Row[2]/@key)"), "RIZ6");
    EXPECT_EQ(XPath(file, "string(//Filter[@key='FutCommonViewKey#0']/Row[2]/@visible)"), "0");
    // A column is written even when hidden, so column 3 is among the 21.
    EXPECT_EQ(XPath(file, "count(//Grids/FutCommonColumns[@key='FutCommonViewKey#0']/FutCommonViewKey/Column)"),
              "21");
    EXPECT_EQ(XPath(file, "string(//FutCommonColumns/FutCommonViewKey/Column[@pos='4']/@width)"), "77");

    // Read back: the same filters (show-new appends the session's other
    // instruments, visible), the same layout; written again, the same file.
    CFutCommonSettings again(m_sess.get());
    tinyxml2::XMLDocument read;
    // The file is loaded into a second settings object, so what is checked below can only have
    // come through the file.
    ASSERT_EQ(read.LoadFile(file.c_str()), tinyxml2::XML_SUCCESS);
    ASSERT_TRUE(again.RestoreFilters(read.RootElement()));
    ASSERT_TRUE(again.RestoreColumns(read.RootElement()->FirstChildElement("Grids")));
    ASSERT_EQ(again.Filters().size(), 2u);
    // The saved rows come first in their own order, then 2, 4 and 5. Instrument 4 is appended
    // although it trades in neither period, so restoring does not look at the signs.
    EXPECT_EQ(*again.Filters().at("FutCommonViewKey#0").rows,
              (std::vector<FilterRow>{{3, true}, {1, false}, {2, true}, {4, true}, {5, true}}));
    // This filter was saved without show-new, so nothing is appended to it.
    EXPECT_EQ(*again.Filters().at("FutCommonViewKey#1").rows, (std::vector<FilterRow>{{5, false}}));
    const CColumnLayout& columns = again.Columns().at("FutCommonViewKey#0");
    ASSERT_EQ(columns.count, kColumnCount);
    EXPECT_EQ(columns.items[3].visible, 0);
    EXPECT_EQ(columns.items[4].width, 77);

    tinyxml2::XMLDocument second;
    tinyxml2::XMLElement* root2 = second.NewElement("Root");
    second.InsertEndChild(root2);
    // The restored filter now holds three appended rows, which would be written too. It is set
    // back to the two rows the first file has, so that the files can be compared.
    again.SetViewFilter("FutCommonViewKey#0", Filter({{3, true}, {1, false}}, true));
    again.SaveFilters(root2);
    again.SaveColumns(root2->InsertNewChildElement("Grids"));
    const std::string file2 = dir.Path("again.ap");
    ASSERT_EQ(second.SaveFile(file2.c_str()), tinyxml2::XML_SUCCESS);
    std::string c14n, c14n2;
    // The canonical form evens out differences XML does not count, such as the order and quoting
    // of attributes, so the comparison is about content.
    ASSERT_EQ(zvtest::RunProgram({ZV_XMLLINT, "--c14n", file}, &c14n), 0);
    ASSERT_EQ(zvtest::RunProgram({ZV_XMLLINT, "--c14n", file2}, &c14n2), 0);
    EXPECT_EQ(c14n, c14n2);
}

TEST_F(FutCommonTest, RestoringDropsUnknownCodesAndMalformedRows) {
    tinyxml2::XMLDocument doc;
    // Of the first filter only RIH7 can be kept: GONE is not in the session, RIZ6 has no visible
    // attribute and SIZ6 has one that is not a number. The second filter has no key to be stored
    // under, so it is dropped whole, valid row included.
    ASSERT_EQ(doc.Parse("<Root><Filters><FutCommonFilters>"
                        "<Filter key='k'><Row key='GONE' visible='1'/><Row key='RIZ6'/>"
                        "<Row key='SIZ6' visible='x'/><Row key='RIH7' visible='0'/></Filter>"
                        "<Filter showNewInstruments='1'><Row key='RIZ6' visible='1'/></Filter>"
                        "</FutCommonFilters></Filters></Root>"),
              tinyxml2::XML_SUCCESS);
    CFutCommonSettings settings(m_sess.get());
    ASSERT_TRUE(settings.RestoreFilters(doc.RootElement()));
    ASSERT_EQ(settings.Filters().size(), 1u);
    EXPECT_EQ(*settings.Filters().at("k").rows, (std::vector<FilterRow>{{3, false}}));
    // A missing showNewInstruments reads as off, which is also why no other instruments were
    // appended above.
    EXPECT_FALSE(settings.Filters().at("k").show_new);

    tinyxml2::XMLDocument none;
    ASSERT_EQ(none.Parse("<Root><Filters/></Root>"), tinyxml2::XML_SUCCESS);
    // When the filters' element is missing, the call returns false and also clears what was
    // restored before: filter k is gone afterwards.
    EXPECT_FALSE(settings.RestoreFilters(none.RootElement()));
    EXPECT_TRUE(settings.Filters().empty());
    EXPECT_FALSE(settings.RestoreFilters(nullptr));
}

}  // namespace

namespace {

TEST_F(FutCommonTest, ADocumentWithoutItsStreamKeepsItsSettings) {
    // The layout document is declared outside the inner block because the trade document writes
    // its settings into it when it is destroyed.
    tinyxml2::XMLDocument layout;
    ASSERT_EQ(layout.Parse("<Root><Filters><FutCommonFilters><Filter key='FutCommonViewKey#0'>"
                           "<Row key='RIH7' visible='1'/></Filter></FutCommonFilters></Filters>"
                           "</Root>"),
              tinyxml2::XML_SUCCESS);
    CTradeAppSettings settings;
    settings.layout_document = &layout;
    settings.OptionSaveWindowsOnExit = 1;
    // While this variable is set, creating the stream fails with the given text, which then has to
    // turn up in the log.
    setenv("ZEZIZE_TEST_FAIL_FUTCOMMON_STREAM", "no market data today", 1);
    {
        CFutCommonDoc doc(&settings, nullptr, m_sess.get());
        // The failure is reported to the caller, but the object stays usable: the filter from the
        // layout is already restored, as its count below shows.
        EXPECT_FALSE(doc.OnNewDocument());
        EXPECT_EQ(doc.Stream(), nullptr);
        EXPECT_NE(Log().find("Cannot create CZvFutCommonDataStream. Runtime error : "
                             "'no market data today'"),
                  std::string::npos)
            << Log();
        // Its windows show only the totals row: nothing reads a stream.
        EXPECT_EQ(SumTotals({3}, doc.Stream()).deal_count, 0);
        ASSERT_EQ(doc.Settings().Filters().size(), 1u);
        // Asking for the close must do no harm when there is no stream to close.
        doc.RequestStreamClose();
        // This filter exists only in memory, so finding it in the layout afterwards proves that
        // the document saved its settings on the way out.
        doc.Settings().SetViewFilter("FutCommonViewKey#1", Filter({{1, false}}));
    }
    // The environment belongs to the whole process, so a variable left set would make later tests
    // fail to create the stream as well.
    unsetenv("ZEZIZE_TEST_FAIL_FUTCOMMON_STREAM");
    // The end saved both filters into the layout document.
    tinyxml2::XMLPrinter printer;
    layout.Print(&printer);
    const std::string text = printer.CStr();
    // The first check looks for the filter added after the failure, the second for the row
    // restored from the layout, which saving must not lose.
    EXPECT_NE(text.find("FutCommonViewKey#1"), std::string::npos) << text;
    EXPECT_NE(text.find("key=\"RIH7\""), std::string::npos) << text;
}

}  // namespace
