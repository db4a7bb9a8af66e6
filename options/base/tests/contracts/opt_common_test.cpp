// The traded option contracts document's saved settings and its list's
// rows, cells and colours over stores handed rows: layout documents written
// by the tests, read back and written again (each file checked with
// xmllint).
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/settings.h"
#include "contracts/opt_common_fixture.h"
#include "ext/stream_locker.h"
#include "vireza/opt_common_doc.h"
#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace {

using optcommontest::Common;
using optcommontest::Option;
using Rows = std::vector<futcommon::FilterRow>;

class OptCommonTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        g_bFullIsin = false;
        m_stores = std::make_unique<optcommontest::Stores>();
        // Store order is sort_order: 1, 2, 3, 4.
        m_stores->Put({3, "C3", 0x40, 110});
        m_stores->Put({1, "C1", 0x40, 100});
        m_stores->Put({2, "P2", 0x01, 100, 1});
        m_stores->Put({4, "NONE", 0x10, 90});
    }
    void TearDown() override {
        m_stores.reset();
        ExtTest::TearDown();
    }
    CZvOptSessContentsDataStream* Options() { return m_stores->m_options.get(); }
    tinyxml2::XMLElement* Parse(const std::string& text) {
        EXPECT_EQ(m_xml.Parse(text.c_str()), tinyxml2::XML_SUCCESS) << text;
        return m_xml.RootElement();
    }
    // The document saved to a file xmllint accepts; xmllint's answer to the
    // xpath, trimmed, when one is given.
    std::string SaveAndLint(tinyxml2::XMLDocument& doc, const std::string& xpath = {}) {
        const std::string path = m_dir.Path("layout-" + std::to_string(++m_files) + ".xml");
        EXPECT_EQ(doc.SaveFile(path.c_str()), tinyxml2::XML_SUCCESS);
        std::string out;
        EXPECT_EQ(zvtest::RunProgram({ZV_XMLLINT, "--noout", path}, &out), 0) << out;
        if (xpath.empty()) return {};
        out.clear();
        EXPECT_EQ(zvtest::RunProgram({ZV_XMLLINT, "--xpath", xpath, path}, &out), 0) << out;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }
    std::string SeriesText() {
        ext::CZvDSLockReader<CZvOptSessContentsDataStream> reader(m_stores->m_options);
        return Options()->Series().empty() ? std::string() : Options()->Series()[0].displayText;
    }

    std::unique_ptr<optcommontest::Stores> m_stores;
    tinyxml2::XMLDocument m_xml;
    zvtest::ScratchDir m_dir;
    int m_files = 0;
};

// A saved filter of an earlier day's options: without show-new it is no
// filter (every tradable option is listed); with it, every option of the
// day, visible, in store order. Codes are found by short code and by full
// code; unknown ones and rows without both attributes are dropped.
TEST_F(OptCommonTest, FiltersRestoreByTheDaysOptions) {
    const struct {
        const char* rows;
        int show_new;
        Rows expected;
    } cases[] = {
        {R"(<Row key="OLD1" visible="1"/><Row key="OLD2" visible="0"/>)", 0, {}},
        {R"(<Row key="OLD1" visible="1"/>)", 1, {{1, true}, {2, true}, {3, true}, {4, true}}},
        {R"(<Row key="FULL-C3" visible="0"/><Row key="C1" visible="1"/><Row key="P2"/>)",
         0,
         {{3, false}, {1, true}}},
        {R"(<Row key="FULL-C3" visible="0"/>)", 1, {{3, false}, {1, true}, {2, true}, {4, true}}},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"(<Root><Filters><OptCommonFilters>)") +
                                 R"(<Filter key="OptCommonViewKey#0" showNewInstruments=")" +
                                 std::to_string(c.show_new) + R"(">)" + c.rows +
                                 "</Filter></OptCommonFilters></Filters></Root>";
        COptCommonSettings settings(Options());
        ASSERT_TRUE(settings.RestoreFilters(Parse(text)));
        ASSERT_EQ(settings.Filters().count("OptCommonViewKey#0"), 1u) << c.rows;
        const optcommon::OptCommonFilter& filter = settings.Filters().at("OptCommonViewKey#0");
        EXPECT_EQ(*filter.rows, c.expected) << c.rows;
        EXPECT_EQ(filter.show_new, c.show_new != 0);
        if (c.expected.empty()) {
            EXPECT_EQ(optcommon::BuildRows(filter, Options(), false, false),
                      (std::vector<int32_t>{1, 3}));
        }
    }
    COptCommonSettings settings(Options());
    EXPECT_FALSE(settings.RestoreFilters(Parse("<Root><Filters/></Root>")));
    EXPECT_FALSE(settings.RestoreFilters(nullptr));
}

// The reset erases the key's entry: the next save writes no Filter for it.
// Keys go through the XML escaping and come back as they were.
TEST_F(OptCommonTest, ResetFilterIsNotSavedAndKeysAreEscaped) {
    COptCommonSettings settings(Options());
    optcommon::OptCommonFilter kept;
    *kept.rows = {{2, true}, {77, true}, {1, false}};  // 77: no longer in the store
    const std::string odd = "OptCommonViewKey#1\"<&>'";
    settings.SetFilter(odd, kept);
    optcommon::OptCommonFilter reset;
    *reset.rows = {{3, true}};
    settings.SetFilter("OptCommonViewKey#0", reset);
    EXPECT_EQ(settings.Filters().at("OptCommonViewKey#0").rows, reset.rows);  // shared
    reset.rows->clear();                                                      // "Сбросить"
    settings.SetFilter("OptCommonViewKey#0", reset);

    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewElement("Root"));
    settings.SaveFilters(doc.RootElement());
    settings.SaveFilters(doc.RootElement());  // written anew, not doubled
    EXPECT_EQ(SaveAndLint(doc, "count(//OptCommonFilters/Filter)"), "1");
    EXPECT_EQ(SaveAndLint(doc, "count(//OptCommonFilters/Filter/Row)"), "2");

    COptCommonSettings back(Options());
    ASSERT_TRUE(back.RestoreFilters(doc.RootElement()));
    ASSERT_EQ(back.Filters().size(), 1u);
    EXPECT_EQ(back.Filters().begin()->first, odd);
    EXPECT_EQ(*back.Filters().begin()->second.rows, (Rows{{2, true}, {1, false}}));
}

// A layout is kept for a list's key (19 columns) and a board's (41); any
// other key is skipped on reading, and gets only its element on writing.
TEST_F(OptCommonTest, ColumnLayoutsByKind) {
    COptCommonSettings settings(Options());
    for (const auto& [key, count] : {std::pair{"OptCommonViewKey#0", 19},
                                     std::pair{"xOptPaneViewKey#3", 41}, std::pair{"Other#1", 5}}) {
        CColumnLayout layout(count);
        layout.items[count - 1].width = 33;
        settings.SetViewColumns(key, layout);
    }
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* grids = doc.NewElement("Grids");
    doc.InsertEndChild(doc.NewElement("Root"))->InsertEndChild(grids);
    settings.SaveColumns(grids);
    settings.SaveColumns(grids);  // the same elements again
    EXPECT_EQ(SaveAndLint(doc, "count(//OptCommonColumns)"), "3");
    EXPECT_EQ(SaveAndLint(doc, "count(//OptCommonColumns/OptPaneViewKey/Column)"), "41");
    EXPECT_EQ(SaveAndLint(doc, "count(//OptCommonColumns[@key='Other#1']/*)"), "0");

    COptCommonSettings back(Options());
    EXPECT_TRUE(back.RestoreColumns(grids));
    ASSERT_EQ(back.Columns().size(), 2u);
    EXPECT_EQ(back.Columns().at("OptCommonViewKey#0").count, 19);
    EXPECT_EQ(back.Columns().at("OptCommonViewKey#0").items[18].width, 33);
    EXPECT_EQ(back.Columns().at("xOptPaneViewKey#3").count, 41);
    EXPECT_EQ(back.Columns().at("xOptPaneViewKey#3").items[40].width, 33);
    EXPECT_FALSE(back.RestoreColumns(nullptr));
}

// Series texts are written and read only when the store holds such a
// series.
TEST_F(OptCommonTest, ExpandedSeriesOnlyOfTheStoresSeries) {
    const std::string known = SeriesText();
    ASSERT_FALSE(known.empty());
    COptCommonSettings settings(Options());
    settings.SetExpandedSeries("OptPaneViewKey#0", {{known, 1}, {"RIH5 - gone", 1}});
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewElement("Root"));
    settings.SaveExpandedFuts(doc.RootElement());
    EXPECT_EQ(SaveAndLint(doc, "count(//OptExpandedFuts/ExpandedFuts/Row)"), "1");

    COptCommonSettings back(Options());
    ASSERT_TRUE(back.RestoreExpandedFuts(
        Parse(R"(<Root><Filters><OptExpandedFuts><ExpandedFuts key="OptPaneViewKey#0">)"
              R"(<Row key=")" +
              known +
              R"(" expanded="1"/><Row key="RIH5 - gone" expanded="1"/>)"
              R"(</ExpandedFuts></OptExpandedFuts></Filters></Root>)")));
    EXPECT_EQ(back.ExpandedSeries().at("OptPaneViewKey#0"),
              (COptCommonSettings::SeriesMap{{known, 1}}));
}

// The row rule of the list, by the option's signs, the session switch and
// ShowAllInstruments.
TEST_F(OptCommonTest, RowsBySignsAndSessionSwitch) {
    m_stores->Put({5, "BOTH", 0x41, 100});
    const struct {
        bool period, show_all;
        std::vector<int32_t> rows;
    } cases[] = {
        {false, false, {1, 3, 5}},
        {false, true, {1, 3, 5}},
        {true, false, {2, 5}},
        {true, true, {1, 2, 3, 5}},  // never 4: neither 0x01 nor 0x40
    };
    for (const auto& c : cases)
        EXPECT_EQ(optcommon::BuildRows({}, Options(), c.period, c.show_all), c.rows)
            << c.period << c.show_all;
    optcommon::OptCommonFilter filter;
    *filter.rows = {{3, true}, {4, true}, {1, false}, {99, true}};
    EXPECT_EQ(optcommon::BuildRows(filter, Options(), false, false), (std::vector<int32_t>{3}));
}

// Cell texts: prices by the option's decimals and triads, USD 0 while the
// rate is 0, the totals over the rows.
TEST_F(OptCommonTest, CellTextsAndTotals) {
    m_stores->Put({6, "DEC", 0x40, 100, 0, 2, 0.01, 0.65});
    m_stores->Market(6, [](auto& row) {
        row.Set(Common::best_sell, 12345.5).Set(Common::deal_count, 4).Set(Common::pos, 7);
    });
    m_stores->Market(1, [](auto& row) { row.Set(Common::deal_count, 1); });
    const auto record = [&](int32_t id) {
        ext::CZvDSLockReader<CZvOptCommonDataStream> reader(m_stores->m_market);
        return m_stores->m_market->GetIdMap().at(id);
    };
    const auto option = Options()->GetRecord(6);
    optcommon::CellFormat format;
    format.profit_digits = 2;
    EXPECT_EQ(optcommon::CellText(*record(6), *option, 0, format), "DEC");
    EXPECT_EQ(optcommon::CellText(*record(6), *option, 1, format), "12345.50");
    EXPECT_EQ(optcommon::CellText(*record(6), *option, 2, format), "0.00");
    format.usd_rate = 2;
    format.triads = true;
    EXPECT_EQ(optcommon::CellText(*record(6), *option, 1, format), "12 345.50");
    // 12345.5 / 0.01 * 0.65 = 802457.5 over the rate 2.
    EXPECT_EQ(optcommon::CellText(*record(6), *option, 2, format), "401228.75");
    g_bFullIsin = true;
    EXPECT_EQ(optcommon::CellText(*record(6), *option, 0, format), "FULL-DEC");
    g_bFullIsin = false;
    OptCommonRecord empty(nullptr);
    EXPECT_EQ(optcommon::CellText(empty, *option, 0, format), "");

    const futcommon::Totals t = optcommon::SumTotals({6, 1, 3}, m_stores->m_market.get());
    EXPECT_EQ(t.deal_count, 5);
    EXPECT_EQ(t.pos, 7);
    EXPECT_EQ(optcommon::SumTotals({6}, nullptr).deal_count, 0);
}

// The central strike keeps its colours; a changed best sell fades from its
// entry's colour to the usual one over 10 s; a disabled entry paints
// nothing.
TEST_F(OptCommonTest, CentralStrikeAndFadingColours) {
    const CColorTable colors(OptionColorTableLayout());
    OptCommonRecord record(nullptr);
    record.isin_id = 1;
    record.trendFlags = ext::kBestSellRose;
    record.mod_time = 1000;
    const auto central = Options()->GetRecord(1);  // strike 100: nearest to 100
    const auto above = Options()->GetRecord(3);    // strike 110
    uint32_t text = 0, back = 0;
    EXPECT_TRUE(optcommon::CellColors(record, *central, 0, colors, 5000, 0, text, back));
    EXPECT_EQ(back, 0xFF80FFu);
    EXPECT_FALSE(optcommon::CellColors(record, *above, 0, colors, 5000, 0, text, back));
    const struct {
        int64_t now;
        bool own;
        uint32_t back;
    } fading[] = {
        {1000, true, 0x00FF00}, {1005, true, 0x80FF80}, {1010, false, 0}, {999, true, 0x00FF00}};
    for (const auto& f : fading) {
        back = 0;
        EXPECT_EQ(optcommon::CellColors(record, *above, 1, colors, f.now, 0, text, back), f.own)
            << f.now;
        if (f.own) {
            EXPECT_EQ(back, f.back) << f.now;
        }
    }
    // The server time offset moves the clock back.
    EXPECT_TRUE(optcommon::CellColors(record, *above, 1, colors, 1012, 5, text, back));
    EXPECT_FALSE(optcommon::CellColors(record, *above, 3, colors, 1000, 0, text, back));
    CColorTable off = colors;
    off[ColorId::SellUp].on = 0;
    EXPECT_FALSE(optcommon::CellColors(record, *above, 1, off, 1000, 0, text, back));
}

}  // namespace
