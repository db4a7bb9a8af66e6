// The all deals and own deals views offscreen over a trade document handed
// deals without a connection: the columns with and without firms, newest
// first and the row limits, the codes of the user's firm only, the
// off-system switch and five-decimal prices, following the current
// instrument, the refresh clearing only the view's own flag, the client
// combo by the number of firms, the contract specification on a right
// double click, and the four column layouts in the layout file read back by
// xmllint.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <QApplication>
#include <QMouseEvent>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "controls/qor_combo_box_data_bind.h"
#include "deal_views_fixture.h"
#include "gui/pos_view.h"
#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace dealviewstest {
namespace {

constexpr int64_t kNoon = 1781006400;  // 2026-06-09 12:00:00 UTC

// With no firms the two client code columns drop out, leaving six of the eight, and the layout
// goes under another name. The deal has no codes, so those cells are empty when shown.
TEST_F(DealViewsTest, ColumnsFollowTheFirmCount) {
    AddDeal({1, 101, 95123, 3, {}, {}, {}, {}, {}, kNoon});
    const struct {
        int firms;
        int columns;
        const char* grid;
        std::vector<std::string> row;
    } cases[] = {
        {1, 8, "DealFormView", {"SiZ6", "95123", "3", "", "", "12:00:00", "47561.500", ""}},
        {0, 6, "DealFormView_V", {"SiZ6", "95123", "3", "12:00:00", "47561.500", ""}},
    };
    for (const auto& c : cases) {
        g_nFirmCount = c.firms;
        CDealFormView& view = Open<CDealFormView>();
        EXPECT_EQ(view.List()->GetColumnCount(), c.columns) << c.firms;
        // The name is asked of the class, not of the view, so it follows the current g_nFirmCount
        // and has to be checked while that count is still set.
        EXPECT_STREQ(CDealFormView::GridName(), c.grid);
        EXPECT_EQ(view.ItemCount(), 1);
        EXPECT_EQ(Row(view, 0, c.columns), c.row) << c.firms;
        EXPECT_EQ(view.GetCaption(), "Сделки");
        m_views.clear();
    }
}

// Prices rise with the deal number, 90001 to 90150, so a price tells which deal a row holds.
TEST_F(DealViewsTest, NewestFirstWithinTheLimits) {
    for (int64_t id = 1; id <= 150; ++id) AddDeal({id, 101, double(90000 + id), 1});
    // The limit counts only with the option at 1: {0, 100} shows all 150. A limit above the number
    // of deals shows what there is, and a limit of 0 gives 100 rows.
    const struct {
        int32_t option, limit;
        int rows;
    } cases[] = {{1, 100, 100}, {1, 120, 120}, {0, 100, 150}, {1, 1000, 150}, {1, 0, 100}};
    for (const auto& c : cases) {
        m_settings.OptionLimitDealCount = c.option;
        m_settings.LimitDealCount = c.limit;
        CDealFormView& view = Open<CDealFormView>();
        EXPECT_EQ(view.ItemCount(), c.rows) << c.option << " " << c.limit;
        EXPECT_EQ(view.CellText(0, 1), "90150");
        // The oldest visible deal: with 100 rows it is 90150 - 100 + 1 = 90051. One row further
        // the text is empty.
        EXPECT_EQ(view.CellText(c.rows - 1, 1), std::to_string(90150 - c.rows + 1));
        EXPECT_EQ(view.CellText(c.rows, 1), "");
        m_views.clear();
    }
}

TEST_F(DealViewsTest, OffSystemDealsByTheSwitchWithFiveDecimalsOnSpot) {
    AddDeal({1, 102, 65.123456, 2, {}, {}, {}, {}, "N"});
    AddDeal({2, 102, 65.5, 1});
    // Deal 1 is the off-system one. The value 11 shows it, while 7 and 0 leave only deal 2.
    const struct {
        int32_t show;
        int rows;
    } cases[] = {{11, 2}, {7, 1}, {0, 1}};
    for (const auto& c : cases) {
        m_settings.ShowNoSystemDeals = c.show;
        CDealFormView& view = Open<CDealFormView>();
        EXPECT_EQ(view.ItemCount(), c.rows) << c.show;
        // Deal 2 is newer and stays on top in each case. It is a system deal, so it keeps the
        // instrument's two decimals.
        EXPECT_EQ(view.CellText(0, 1), "65.50");
        if (c.rows == 2) {
            // The same instrument, but the off-system price is shown to five decimals: 65.123456
            // becomes 65.12346.
            EXPECT_EQ(view.CellText(1, 1), "65.12346");
            EXPECT_EQ(view.CellText(1, 7), "N");
        }
        m_views.clear();
    }
}

TEST_F(DealViewsTest, FollowsTheCurrentInstrument) {
    AddDeal({1, 101, 95000, 1});
    AddDeal({2, 102, 65, 1});
    AddDeal({3, 103, 10, 1});
    CDealFormView& view = Open<CDealFormView>();
    // -1 stands for all instruments, so the view starts with the three deals.
    ASSERT_EQ(view.CurrentIsin(), -1);
    EXPECT_EQ(view.ItemCount(), 3);
    // The multi-leg instrument is not in the combo.
    EXPECT_EQ(view.IsinCombo()->count(), 3);
    // Sending 102 twice must change nothing the second time. For 103, which the combo lacks, the
    // combo falls back to the all-item while the rows are still filtered to that one deal. The
    // step to -1 brings back all three before 101 is tried.
    const struct {
        int32_t isin_id;
        std::string combo;
        int rows;
    } cases[] = {{102, "USDRUB", 1}, {102, "USDRUB", 1}, {103, " Все инструменты", 1},
                 {-1, " Все инструменты", 3}, {101, "SiZ6", 1}};
    for (const auto& c : cases) {
        // The message parameter is unsigned, so -1 travels as its 32-bit pattern and has to come
        // out as -1 again in CurrentIsin.
        QorControls::SendMessage(&view, CDealsViewBase::kWmCurrentIsinChanged,
                                 static_cast<uint32_t>(c.isin_id), 0);
        EXPECT_EQ(view.CurrentIsin(), c.isin_id);
        EXPECT_EQ(view.IsinCombo()->currentText().toStdString(), c.combo) << c.isin_id;
        EXPECT_EQ(view.ItemCount(), c.rows) << c.isin_id;
    }
    EXPECT_EQ(g_strDealIsinString, " Все инструменты");
    // Choosing in the combo.
    view.IsinCombo()->setCurrentIndex(view.IsinCombo()->findText("USDRUB"));
    // The handler is called directly after the index is set. It takes the instrument from the
    // combo and also stores its text in the settings.
    view.OnAuctionChange();
    EXPECT_EQ(view.CurrentIsin(), 102);
    EXPECT_EQ(m_settings.DealIsinString, "USDRUB");
}

TEST_F(DealViewsTest, RightDoubleClickShowsTheChosenInstrumentOnly) {
    AddDeal({1, 101, 95000, 1});
    CDealFormView& view = Open<CDealFormView>();
    // The event goes to the viewport, which is where Qt's scrolling item views receive the mouse.
    // sendEvent returns after delivery, so the recorded requests can be read at once.
    const auto double_click = [&] {
        QWidget* viewport = view.List()->viewport();
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(5, 5), viewport->mapToGlobal(QPointF(5, 5)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    };
    // No single instrument is chosen yet, so this click must ask for nothing; the one after
    // DealListView(101) must ask for 101 exactly once.
    double_click();
    EXPECT_TRUE(m_contracts.empty());
    view.DealListView(101);
    double_click();
    EXPECT_EQ(m_contracts, (std::vector<int32_t>{101}));
}

// Each view has its own change flag in the document. If a refresh cleared both, the other view
// would miss its update, so each half of the test refreshes one view and checks that the other's
// flag is still set.
TEST_F(DealViewsTest, RefreshClearsOnlyItsOwnFlag) {
    AddDeal({1, 101, 95000, 1});
    AddDeal({2, 101, 95000, 1, "FZ00", "001", "FA00", "007"});
    CDealFormView& all = Open<CDealFormView>();
    AddDeal({3, 101, 95001, 1});
    QorControls::SendMessage(&all, kWmRefreshView, 0, 0);
    EXPECT_EQ(all.ItemCount(), 2);
    CTradeDoc::DealChanges changes = m_doc->TakeDealChanges();
    EXPECT_FALSE(changes.all);
    EXPECT_TRUE(changes.own);

    COwnDealFormView& own = Open<COwnDealFormView>();
    AddDeal({4, 101, 95002, 1, "FZ00", "002", "FZ00", "001"});
    // A deal without the firm's codes, added along with an own deal, so that there is something
    // pending for the all deals view when the own view refreshes.
    AddDeal({5, 101, 95003, 1});
    QorControls::SendMessage(&own, kWmRefreshView, 0, 0);
    changes = m_doc->TakeDealChanges();
    EXPECT_TRUE(changes.all);
    EXPECT_FALSE(changes.own);
}

// The three deals have the firm as buyer, on both sides and as seller. Column 3 carries the
// seller's code and column 4 the buyer's; a foreign side such as FA00 007 is left blank.
TEST_F(DealViewsTest, OwnDealsShowTheFirmsCodesOnly) {
    AddDeal({1, 101, 95000, 2, "FZ00", "001", "FA00", "007", {}, kNoon});
    AddDeal({2, 101, 95010, 3, "FZ00", "001", "FZ00", "002", {}, kNoon + 1});
    AddDeal({3, 102, 65.123456, 4, "FB00", "009", "FZ00", "002", "N", kNoon + 2});
    COwnDealFormView& view = Open<COwnDealFormView>();
    EXPECT_EQ(view.GetCaption(), "Свои сделки");
    ASSERT_EQ(view.ItemCount(), 3);
    using R = std::vector<std::string>;
    // The USD cell agrees with the price first rounded to two decimals: 65.12 / 2 = 32.560, while
    // the unrounded price would give 32.562.
    EXPECT_EQ(Row(view, 0, 8), (R{"USDRUB", "65.12346", "4", "002", "", "12:00:02", "32.560", "N"}));
    EXPECT_EQ(Row(view, 1, 8), (R{"SiZ6", "95010", "3", "002", "001", "12:00:01", "47505.000", ""}));
    EXPECT_EQ(Row(view, 2, 8), (R{"SiZ6", "95000", "2", "", "001", "12:00:00", "47500.000", ""}));
    // The triads.
    view.OnDivideOnTriads();
    // Row 1 is deal 2, whose price was "95010" before the digits were grouped by threes.
    EXPECT_EQ(view.CellText(1, 1), "95 010");
}

// Odd deals belong to client 001 and even ones to 002, so each has 350 of the 700.
TEST_F(DealViewsTest, OwnDealLimitAndTheClientCombo) {
    for (int64_t id = 1; id <= 700; ++id)
        AddDeal({id, 101, 95000, 1, "FZ00", id % 2 ? "001" : "002", "FA00", "007"});
    // The limit itself is not set here; with its option on, 500 rows are shown. The client combo
    // appears only in the case with two firms.
    const struct {
        int firms;
        int32_t option;
        bool combo;
        int rows;
    } cases[] = {{1, 1, false, 500}, {1, 0, false, 700}, {2, 0, true, 700}};
    for (const auto& c : cases) {
        g_nFirmCount = c.firms;
        m_settings.OptionLimitOwnDealCount = c.option;
        COwnDealFormView& view = Open<COwnDealFormView>();
        EXPECT_EQ(view.ClientCombo() != nullptr, c.combo) << c.firms;
        EXPECT_EQ(view.ItemCount(), c.rows) << c.firms << " " << c.option;
        if (c.combo) {
            // One client's deals, then all again.
            view.ClientCombo()->SelectSourceItem(2);
            // Source item 2 is "002 second", and the newest deal, number 700, is even, so its
            // buyer cell in column 4 reads 002. Item 0 is the all-item and lifts the filter.
            EXPECT_EQ(view.ItemCount(), 350);
            EXPECT_EQ(view.CellText(0, 3), "");
            EXPECT_EQ(view.CellText(0, 4), "002");
            view.ClientCombo()->SelectSourceItem(0);
            EXPECT_EQ(view.ItemCount(), 700);
        }
        m_views.clear();
    }
}

// The four layouts under Grids, written to a file and read back by xmllint;
// a missing element reads as false and leaves the layout at its size.
TEST_F(DealViewsTest, LayoutsGoToTheLayoutFile) {
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("Root");
    doc.InsertEndChild(root);
    tinyxml2::XMLElement* grids = doc.NewElement("Grids");
    root->InsertEndChild(grids);
    // The Grids element is still empty, so there is nothing to restore; a null element is answered
    // with false as well.
    EXPECT_FALSE(CDealFormView::RestoreColumns(grids));
    EXPECT_FALSE(COwnDealFormView::LoadColumns(grids));
    EXPECT_FALSE(CPosView::LoadColumns(grids));
    EXPECT_FALSE(CPosView::LoadColumns(nullptr));
    CDealFormView::Layout().items[1].width = 77;
    // The element name depends on the firm count, so saving under both counts puts two elements
    // side by side, DealFormView and DealFormView_V.
    for (int firms : {1, 0}) {
        g_nFirmCount = firms;
        CDealFormView::SaveColumns(grids);
    }
    COwnDealFormView::Layout().items[2].width = 66;
    COwnDealFormView::SaveColumns(grids);
    CPosView::Layout().items[14].width = 55;
    CPosView::SaveColumns(grids);

    // The directory object has to stay alive until the file has been read back below.
    zvtest::ScratchDir dir;
    const std::string path = dir.Path("layout.xml");
    ASSERT_EQ(doc.SaveFile(path.c_str()), tinyxml2::XML_SUCCESS);
    for (const char* name : {"DealFormView", "DealFormView_V", "OwnDealsViewKey", "PosView"}) {
        EXPECT_EQ(GridsCount(path, name), "1") << name;
    }

    // A second document is loaded so that the widths come from the file and not from the elements
    // still in memory. The load is asserted because the next line follows the child pointers
    // without a check.
    tinyxml2::XMLDocument read;
    ASSERT_EQ(read.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* back = read.FirstChildElement("Root")->FirstChildElement("Grids");
    CDealFormView::Layout().items[1].width = 0;
    // The widths are zeroed first; without that, the values set earlier would still be in the
    // layouts and the checks would pass without a restore.
    COwnDealFormView::Layout().items[2].width = 0;
    CPosView::Layout().items[14].width = 0;
    // The loop above left the count at 0; it goes back to 1, as it was when the width 77 was set.
    g_nFirmCount = 1;
    EXPECT_TRUE(CDealFormView::RestoreColumns(back));
    EXPECT_EQ(CDealFormView::Layout().items[1].width, 77);
    EXPECT_TRUE(COwnDealFormView::LoadColumns(back));
    EXPECT_EQ(COwnDealFormView::Layout().items[2].width, 66);
    EXPECT_TRUE(CPosView::LoadColumns(back));
    EXPECT_EQ(CPosView::Layout().items[14].width, 55);
    // Restoring must not change the number of columns in the layout.
    EXPECT_EQ(CPosView::Layout().count, CPosView::kColumns);
}

}  // namespace
}  // namespace dealviewstest
