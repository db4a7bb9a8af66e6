// The positions view offscreen over a trade document handed position rows
// without a connection: the total row alone, the counts of a short and a
// long position, the per-instrument sums with the firm's variation margin,
// a filter overriding the grouping, instruments known only to the reference
// data or nowhere (one log line however often they are painted), the sort
// and grouping modes out of range, and the refresh clearing the flag.
#include <gtest/gtest.h>

#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "deal_views_fixture.h"
#include "gui/pos_view.h"
#include "testing/ext_fixture.h"

namespace dealviewstest {
namespace {

using R = std::vector<std::string>;
using FutVm = ext::schemes::vm::fut_vm;
using OptVm = ext::schemes::vm::opt_vm;

class PosViewTest : public DealViewsTest {
  protected:
    void SetUp() override {
        DealViewsTest::SetUp();
        m_settings.pos_sort = 0;
        m_settings.OptionPosGroup = 0;
        m_doc->ResortPositions();
    }
};

TEST_F(PosViewTest, NoPositionsShowOnlyTheTotalRow) {
    CPosView& view = Open<CPosView>();
    EXPECT_EQ(view.GetCaption(), "Позиции");
    ASSERT_EQ(view.ItemCount(), 1);
    EXPECT_EQ(Row(view, 0, 15), (R{"Итого", "", "", "0", "0", "0", "0", "0", "0", "0", "0", "0.00",
                                   "0.00", "0.00", "0.00"}));
    EXPECT_EQ(view.CellText(1, 0), "");
    EXPECT_TRUE(view.IsTotalRow(view.GetPositionAt(0)));
    EXPECT_EQ(view.GetPositionAt(0)->isin_id, -1);
}

TEST_F(PosViewTest, CountsOfEachPositionAndTheirSums) {
    AddPosition({1, "FZ00001", 101, -5, 2, 1, 8, 1234567.5});
    AddPosition({2, "FZ00002", 101, 0, 3, 4, 7});
    AddPosition({3, "FZ00001", 102, 6, 1, 5, 0, -10});
    AddPosition({4, "FA00001", 101, 9});  // another firm's
    PutMargin<FutVm>(1, 101, "FZ00001", 12.5, 13.25);
    PutMargin<FutVm>(2, 101, "FZ00002", -2.5, 1);
    PutMargin<OptVm>(3, 101, "FZ00001", 4, 0);
    CPosView& view = Open<CPosView>();
    ASSERT_EQ(view.ItemCount(), 4);
    // By client code, then instrument.
    EXPECT_EQ(Row(view, 0, 15), (R{"SiZ6", "15/12/26", "001", "2", "8", "1", "9", "5", "0", "-5",
                                   "-7", "1234567.50", "12.50", "13.25", "4.00"}));
    EXPECT_EQ(Row(view, 1, 15), (R{"USDRUB", "20/12/26", "001", "1", "0", "5", "5", "0", "6", "6",
                                   "5", "-10.00", "0.00", "0.00", "0.00"}));
    EXPECT_EQ(Row(view, 2, 15), (R{"SiZ6", "15/12/26", "002", "3", "7", "4", "11", "0", "0", "0",
                                   "-3", "0.00", "-2.50", "1.00", "0.00"}));
    EXPECT_EQ(Row(view, 3, 15), (R{"Итого", "", "", "6", "15", "10", "25", "5", "6", "1", "-5",
                                   "1234557.50", "10.00", "14.25", "4.00"}));
    view.OnDivideOnTriads();
    EXPECT_EQ(view.CellText(0, 11), "1 234 567.50");
    EXPECT_EQ(view.CellText(0, 3), "2");
}

TEST_F(PosViewTest, TotalPerContractAndFiltersOverridingIt) {
    AddPosition({1, "FZ00001", 101, 2, 0, 2});
    AddPosition({2, "FZ00002", 101, 3, 0, 3});
    AddPosition({3, "FZ00001", 102, 1, 0, 1});
    PutMargin<FutVm>(1, 101, "FZ00001", 10, 1);
    PutMargin<FutVm>(2, 101, "FZ00002", 5, 2);
    m_settings.OptionPosGroup = 1;
    CPosView& view = Open<CPosView>();
    EXPECT_EQ(view.GroupCombo()->currentIndex(), 1);
    ASSERT_EQ(view.ItemCount(), 3);
    EXPECT_EQ(Row(view, 0, 3), (R{"SiZ6", "15/12/26", ""}));
    EXPECT_EQ(view.CellText(0, 9), "5");
    EXPECT_EQ(view.CellText(0, 12), "15.00");  // the firm's total of fut_vm
    EXPECT_EQ(view.CellText(0, 13), "3.00");

    // A client chosen: that client's rows whatever the grouping.
    view.ClientCombo()->SelectSourceItem(2);
    ASSERT_EQ(view.ItemCount(), 2);
    EXPECT_EQ(Row(view, 0, 3), (R{"SiZ6", "15/12/26", "002"}));
    EXPECT_EQ(view.CellText(0, 12), "5.00");
    // An instrument chosen too, then both filters off again.
    view.IsinCombo()->setCurrentIndex(view.IsinCombo()->findText("SiZ6"));
    view.OnAuctionChange();
    EXPECT_EQ(view.ItemCount(), 2);
    view.ClientCombo()->SelectSourceItem(0);
    ASSERT_EQ(view.ItemCount(), 3);
    EXPECT_EQ(Row(view, 0, 3), (R{"SiZ6", "15/12/26", "001"}));
    view.IsinCombo()->setCurrentIndex(0);
    view.OnAuctionChange();
    EXPECT_EQ(view.ItemCount(), 3);
    EXPECT_EQ(view.CellText(0, 2), "");

    // Per client again.
    view.GroupCombo()->setCurrentIndex(0);
    view.OnSelchangeGroupCombo();
    EXPECT_EQ(m_settings.OptionPosGroup, 0);
    EXPECT_EQ(view.ItemCount(), 4);
}

TEST_F(PosViewTest, InstrumentsOutsideTheSession) {
    PutReferenceInstrument(201, "RIH7", Date(2027, 3, 16));
    AddPosition({1, "FZ00001", 201, 1});
    AddPosition({2, "FZ00001", 9876501, 2});
    CPosView& view = Open<CPosView>();
    ASSERT_EQ(view.ItemCount(), 3);
    // The document keys both by their ids, the session knowing neither.
    EXPECT_EQ(Row(view, 0, 3), (R{"RIH7", "16/03/27", "001"}));
    EXPECT_EQ(Row(view, 1, 3), (R{"", "01/01/70", "001"}));
    // Many refreshes and paints: one line for the unknown id.
    for (int i = 0; i < 100; ++i) {
        QorControls::SendMessage(&view, kWmRefreshView, 0, 0);
        for (int column = 0; column < 2; ++column) view.CellText(1, column);
    }
    EXPECT_EQ(exttest::CountOf(Log(), "isin not found in fut_instruments  : 9876501"), 1) << Log();
}

TEST_F(PosViewTest, SortAndGroupingModesOutOfRange) {
    const struct {
        int32_t sort, group;
        int sort_index, group_index;
    } cases[] = {{7, 7, 1, 0}, {-1, -3, 1, 0}, {2, 1, 2, 1}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        m_settings.pos_sort = c.sort;
        m_settings.OptionPosGroup = c.group;
        CPosView& view = Open<CPosView>();
        EXPECT_EQ(view.SortCombo()->currentIndex(), c.sort_index) << c.sort;
        EXPECT_EQ(view.GroupCombo()->currentIndex(), c.group_index) << c.group;
        m_views.clear();
    }
}

TEST_F(PosViewTest, SortComboResortsAndRefreshClearsTheFlag) {
    AddPosition({1, "FZ00002", 101, 1});
    AddPosition({2, "FZ00001", 102, 1});
    CPosView& view = Open<CPosView>();
    EXPECT_FALSE(m_doc->TakePositionsChanged());
    EXPECT_EQ(view.CellText(0, 2), "001");
    view.SortCombo()->setCurrentIndex(1);
    view.OnSelchangeSortCombo();
    EXPECT_EQ(m_settings.pos_sort, 1);
    EXPECT_EQ(view.CellText(0, 0), "SiZ6");
    QorControls::SendMessage(&view, kWmRefreshView, 0, 0);
    EXPECT_FALSE(m_doc->TakePositionsChanged());
    // The total row's contract specification asks for -1.
    view.List()->setCurrentIndex(view.List()->model()->index(2, 0));
    view.ViewInfContract();
    view.List()->setCurrentIndex(view.List()->model()->index(0, 0));
    view.ViewInfContract();
    EXPECT_EQ(m_contracts, (std::vector<int32_t>{-1, 101}));
}

}  // namespace
}  // namespace dealviewstest

namespace dealviewstest {
namespace {

// The combos above and below the list: a row height of 20 makes fields 30
// high; the list takes what the two top fields and the bottom strip leave.
TEST(PosViewPlacement, ChildrenShareTheClientArea) {
    const CPosView::Placement p = CPosView::PlaceFor(301, 200, 20, true);
    EXPECT_EQ(p.isin, QRect(0, 2, 301, 30));
    EXPECT_EQ(p.client, QRect(0, 34, 301, 30));
    EXPECT_EQ(p.list, QRect(0, 66, 301, 100));
    EXPECT_EQ(p.sort, QRect(0, 168, 150, 30));
    EXPECT_EQ(p.group, QRect(150, 168, 151, 30));
    EXPECT_EQ(p.item_height, 25);
    EXPECT_EQ(CPosView::PlaceFor(301, 200, 20, false).item_height, 24);
    EXPECT_EQ(CPosView::PlaceFor(100, 50, 20, true).list.height(), 0);
}

}  // namespace
}  // namespace dealviewstest
