// The repo deals views offscreen over a trade document handed repo deals
// without a connection: newest first within the row limit, the columns with
// and without client codes, the multi-leg cells, the firm's own deals by
// client code with the choice kept across a restart, the instrument combo
// keeping its choice when refilled and following the current instrument,
// the off-system switch, and the two layouts in the layout file read back
// by xmllint.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <QCoreApplication>

#include "base/selections/combo_selections.h"
#include "gui/qt_ui_poster.h"
#include "zvtest/deadline.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "deal_views_fixture.h"
#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace dealviewstest {
namespace {

constexpr int64_t kNoon = 1781006400;  // 2026-06-09 12:00:00 UTC

class RepoDealsViewTest : public DealViewsTest {
  protected:
    void SetUp() override {
        DealViewsTest::SetUp();
        // The calendar spread of Si: near leg 101, far leg 104.
        PutInstruments({{104, "SiH7", 0, 0, Date(2027, 3, 15)},
                        {103, "SiZ6SiH7", 0x100, 0, Date(2027, 3, 15), 101, 104},
                        {105, "SiZ6SiM7", 0x100, 0, Date(2027, 6, 15), 101, 104}});
        m_selections = std::make_unique<CComboSelections>(m_fut_info);
        DealViewsContext().selections = m_selections.get();
        DealViewsContext().poster = &m_poster;
    }
    void TearDown() override {
        m_views.clear();
        DealViewsContext().selections = nullptr;
        m_selections.reset();
        DealViewsTest::TearDown();
    }
    std::unique_ptr<CComboSelections> m_selections;
    CQtUiPoster m_poster;
};

TEST_F(RepoDealsViewTest, NewestFirstWithinTheLimitAndTheCells) {
    for (int64_t id = 1; id <= 5; ++id)
        AddRepoDeal({id, 103, 95000 + static_cast<double>(id), 2, "FZ00", "001", "FA00", "007",
                     "R", kNoon + id, 12.25, 7.25});
    const struct {
        int firms;
        int32_t option, limit;
        int columns, rows;
    } cases[] = {{1, 1, 3, 10, 3}, {1, 0, 3, 10, 5}, {0, 1, 0, 8, 5}, {0, 1, 200000, 8, 5}};
    for (const auto& c : cases) {
        g_nFirmCount = c.firms;
        m_settings.OptionLimitDealCount = c.option;
        m_settings.LimitDealCount = c.limit;
        CRepoDealsView& view = Open<CRepoDealsView>();
        EXPECT_EQ(view.List()->GetColumnCount(), c.columns) << c.firms;
        ASSERT_EQ(view.ItemCount(), c.rows) << c.option << " " << c.limit;
        // Row 0 is the newest deal; its time column sits last but one.
        EXPECT_EQ(view.CellText(0, c.columns - 2), "12:00:05");
        EXPECT_EQ(view.CellText(c.rows - 1, c.columns - 2),
                  c.rows == 3 ? "12:00:03" : "12:00:01");
        m_views.clear();
    }
    g_nFirmCount = 1;
    m_settings.OptionLimitDealCount = 0;
    CRepoDealsView& view = Open<CRepoDealsView>();
    // Summ: quantity times the near leg's value of the price; the price in
    // the near leg's format; the rate and swap price by the spread's digits.
    EXPECT_EQ(Row(view, 0, 10),
              (std::vector<std::string>{"SiZ6SiH7", "190010.00", "95005", "2", "7.25000", "12",
                                        "", "001", "12:00:05", "R"}));
    view.OnDivideOnTriads();
    EXPECT_EQ(view.CellText(0, 1), "190 010.00");
    view.OnDivideOnTriads();
}

TEST_F(RepoDealsViewTest, OwnDealsByClientCodeKeptAcrossARestart) {
    AddRepoDeal({1, 103, 100, 1, "FZ00", "001", "FA00", "007"});
    AddRepoDeal({2, 103, 100, 1, "FA00", "008", "FZ00", "002"});  // the seller only is ours
    AddRepoDeal({3, 105, 100, 1, "FA00", "008", "FB00", "009"});  // none of ours
    // One code: no client combo, every deal of the firm.
    g_nFirmCount = 1;
    {
        COwnRepoDealsView& view = Open<COwnRepoDealsView>();
        EXPECT_EQ(view.ClientCombo(), nullptr);
        ASSERT_EQ(view.ItemCount(), 2);
        EXPECT_EQ(view.CellText(0, 6), "002");
        EXPECT_EQ(view.CellText(0, 7), "");
        EXPECT_EQ(view.CellText(1, 6), "");
        EXPECT_EQ(view.CellText(1, 7), "001");
        m_views.clear();
    }
    // Several codes: the choice limits the rows and returns after a restart.
    g_nFirmCount = 2;
    {
        COwnRepoDealsView& view = Open<COwnRepoDealsView>();
        ASSERT_NE(view.ClientCombo(), nullptr);
        EXPECT_EQ(view.ItemCount(), 2);
        view.ClientCombo()->SelectSourceItem(1);  // "001 first"
        ASSERT_EQ(view.ItemCount(), 1);
        EXPECT_EQ(view.CellText(0, 7), "001");
        m_views.clear();
    }
    COwnRepoDealsView& view = Open<COwnRepoDealsView>();
    EXPECT_EQ(view.ClientCombo()->GetSelectedText(), "001 first");
    EXPECT_EQ(view.ItemCount(), 1);
    view.ClientCombo()->SelectSourceItem(0);
    EXPECT_EQ(view.ItemCount(), 2);
    // Another firm has no choice of its own.
    g_szFirmCode.Set("FA00");
    view.UpdateView();
    EXPECT_EQ(view.ClientCombo()->GetSelectedText(), LoadResString(1432));
    EXPECT_EQ(view.ItemCount(), 3);
}

TEST_F(RepoDealsViewTest, InstrumentComboKeepsItsChoiceAndFollowsTheCurrentInstrument) {
    AddRepoDeal({1, 103, 100, 1, "FZ00", "001", "FA00", "007"});
    AddRepoDeal({2, 105, 100, 1, "FZ00", "001", "FA00", "007"});
    CRepoDealsView& market = Open<CRepoDealsView>();
    COwnRepoDealsView& own = Open<COwnRepoDealsView>();
    // Multi-leg instruments only, after " All contracts".
    ASSERT_EQ(market.IsinCombo()->count(), 3);
    EXPECT_EQ(market.IsinCombo()->itemText(0).toStdString(), LoadResString(1431));
    EXPECT_EQ(market.ItemCount(), 2);

    own.IsinCombo()->setCurrentIndex(own.IsinCombo()->findData(105));
    own.OnAuctionChange();
    EXPECT_EQ(own.CurrentIsin(), 105);
    EXPECT_EQ(own.ItemCount(), 1);
    // The full-code switch refills the combos and keeps the choice.
    g_bFullIsin.store(true);
    own.FillInstrumentCombo(false);
    EXPECT_EQ(own.CurrentIsin(), 105);
    EXPECT_EQ(own.IsinCombo()->currentText().toStdString(), "SiZ6SiM7-full");
    EXPECT_EQ(own.ItemCount(), 1);

    // The market view follows the current instrument (0x0405), posted to
    // the target it registered.
    ASSERT_TRUE(m_poster.Exists(ui_target::repo_deals_view));
    m_poster.Post(ui_target::repo_deals_view, CDealsViewBase::kWmCurrentIsinChanged, 103, 0);
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return market.CurrentIsin() == 103;
    }));
    // Not refilled yet: the item found by the short code.
    EXPECT_EQ(market.IsinCombo()->currentText().toStdString(), "SiZ6SiH7");
    ASSERT_EQ(market.ItemCount(), 1);
    market.FillInstrumentCombo(false);
    EXPECT_EQ(market.CurrentIsin(), 103);
    EXPECT_EQ(market.IsinCombo()->currentText().toStdString(), "SiZ6SiH7-full");
    QorControls::SendMessage(&market, CDealsViewBase::kWmCurrentIsinChanged,
                             static_cast<uintptr_t>(-1), 0);
    EXPECT_EQ(market.ItemCount(), 2);
}

// An off-system repo deal reaches the views only with ShowNoSystemDeals 11;
// the refresh message clears only the view's own flag.
TEST_F(RepoDealsViewTest, OffSystemDealsByTheSwitch) {
    for (const int32_t show : {7, 11}) {
        m_settings.ShowNoSystemDeals = show;
        m_doc = std::make_unique<CTradeDoc>(m_settings);
        DealViewsContext().trade_doc = m_doc.get();
        AddRepoDeal({1, 103, 100, 1, "FZ00", "001", "FA00", "007", "NR"});
        AddRepoDeal({2, 103, 100, 1, "FZ00", "001", "FA00", "007", "R"});
        CRepoDealsView& market = Open<CRepoDealsView>();
        COwnRepoDealsView& own = Open<COwnRepoDealsView>();
        const int rows = show == 11 ? 2 : 1;
        EXPECT_EQ(market.ItemCount(), rows) << show;
        EXPECT_EQ(own.ItemCount(), rows) << show;
        if (show == 11) {
            EXPECT_EQ(market.CellText(1, 9), "NR");
        }
        AddRepoDeal({3, 103, 100, 1, "FZ00", "001", "FA00", "007", "NR"});
        QorControls::SendMessage(&market, 0x0A01, 0, 0);
        const CTradeDoc::RepoChanges left = m_doc->TakeRepoChanges();
        EXPECT_FALSE(left.all);
        EXPECT_EQ(left.own, show == 11);
        EXPECT_TRUE(left.non_system);
        m_views.clear();
    }
}

// Both layouts under Grids, written to a file and read back by xmllint; 8
// columns without client codes.
TEST_F(RepoDealsViewTest, LayoutsGoToTheLayoutFile) {
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("Root");
    doc.InsertEndChild(root);
    tinyxml2::XMLElement* grids = doc.NewElement("Grids");
    root->InsertEndChild(grids);
    EXPECT_FALSE(CRepoDealsView::RestoreColumns(grids));
    EXPECT_FALSE(COwnRepoDealsView::RestoreColumns(nullptr));
    for (int firms : {1, 0}) {
        g_nFirmCount = firms;
        CRepoDealsView::RestoreColumns(nullptr);
        g_layoutRepoDeals.items[1].width = 70 + firms;
        CRepoDealsView::SaveColumns(grids);
    }
    COwnRepoDealsView::RestoreColumns(nullptr);
    g_layoutOwnRepoDeals.items[2].width = 66;
    COwnRepoDealsView::SaveColumns(grids);

    zvtest::ScratchDir dir;
    const std::string path = dir.Path("layout.xml");
    ASSERT_EQ(doc.SaveFile(path.c_str()), tinyxml2::XML_SUCCESS);
    for (const char* name : {"RepoDealsView", "RepoDealsView_V", "OwnRepoDealsViewKey"}) {
        EXPECT_EQ(GridsCount(path, name), "1") << name;
    }

    tinyxml2::XMLDocument read;
    ASSERT_EQ(read.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* back = read.FirstChildElement("Root")->FirstChildElement("Grids");
    for (int firms : {1, 0}) {
        g_nFirmCount = firms;
        g_layoutRepoDeals.items[1].width = 0;
        EXPECT_TRUE(CRepoDealsView::RestoreColumns(back));
        EXPECT_EQ(g_layoutRepoDeals.count, firms ? 10 : 8);
        EXPECT_EQ(g_layoutRepoDeals.items[1].width, 70 + firms);
    }
    g_layoutOwnRepoDeals.items[2].width = 0;
    EXPECT_TRUE(COwnRepoDealsView::RestoreColumns(back));
    EXPECT_EQ(g_layoutOwnRepoDeals.items[2].width, 66);
}

}  // namespace
}  // namespace dealviewstest
