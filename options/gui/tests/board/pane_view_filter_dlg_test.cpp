// The option board's filter dialog offscreen over a stand-in store of two
// series (and a third listed later): the tree without and with a filter,
// clicks in the tree and what "Применить" writes, "Сбросить", "Отменить",
// the show-new byte and the dialog's controls.
#include "board/pane_view_filter_dlg.h"

#include <gtest/gtest.h>

#include <QTest>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "controls/qor_button.h"
#include "controls/qor_tree_ctrl.h"
#include "stand_in_store.h"
#include "zezize_ru.h"
#include "zvtest/gui.h"

void PrintTo(const PaneViewFilterEntry& e, std::ostream* os) {
    *os << "{" << e.isin_id << ", " << int(e.selected) << "}";
}

namespace {

namespace qc = QorControls;
using Dlg = CPaneViewFilterDlg;
using Filter = PaneViewFilter;
using boardtest::StandInStore;

class FilterDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetResourceModule(&ZezizeRussianTable);
        g_bFullIsin = false;
        store.Add(11, 1, 100000, "RI100C");
        store.Add(12, 1, 100000, "RI100P");
        store.Add(13, 1, 110000, "RI110C");
        store.Add(21, 2, 60000, "Si60C");
        store.Add(22, 2, 60000, "Si60P");
    }
    // Texts, data and checks of the tree, depth first: "text:data:check".
    static std::vector<std::string> Tree(Dlg& d) {
        std::vector<std::string> out;
        auto& m = d.Tree()->Model();
        for (auto* i = m.FirstItem(); i; i = m.NextItem(i))
            out.push_back(std::string(static_cast<size_t>(qc::CQorTreeModel::Depth(i)), ' ') +
                          i->text + ":" + std::to_string(i->data) + ":" +
                          std::to_string(i->checked));
        return out;
    }
    // Shows the dialog and paints the tree, so that clicks find its rows.
    static void Show(Dlg& d) {
        ASSERT_TRUE(zvtest::gui::ShowAndWait(&d));
        d.Tree()->viewport()->repaint();
    }
    static void ClickCheck(Dlg& d, qc::CQorTreeItem* item) {
        ASSERT_NE(item, nullptr);
        d.Tree()->viewport()->repaint();
        const qc::Rect sq = d.Tree()->Model().CheckSquare(item->drawn);
        zvtest::gui::Click(d.Tree()->viewport(),
                           QPoint((sq.left + sq.right) / 2, (sq.top + sq.bottom) / 2));
    }

    StandInStore store;
};

TEST_F(FilterDlgTest, NoFilterShowsEveryListedOptionCheckedAndApplySelectsThemAll) {
    Filter filter;
    uint8_t show_new = 0;
    Dlg d(&filter, &show_new, &store);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Фильтр доски опционов"));
    EXPECT_EQ(d.OkButton()->text(), QStringLiteral("Применить"));
    EXPECT_EQ(Tree(d), (std::vector<std::string>{"Series 1:1:1", " 100000.0:0:1", "  RI100C:11:1",
                                                 "  RI100P:12:1", " 110000.0:0:1", "  RI110C:13:1",
                                                 "Series 2:2:1", " 60000.0:0:1", "  Si60C:21:1",
                                                 "  Si60P:22:1"}));
    EXPECT_EQ(d.SeriesItem(1)->expanded, 0);
    // The tree fills the dialog above the check box, 10 pixels in.
    EXPECT_EQ(d.Tree()->geometry().topLeft(), QPoint(10, 10));
    EXPECT_EQ(d.Tree()->geometry().right(), d.width() - 11);
    EXPECT_EQ(d.Tree()->geometry().bottom() + 11, d.ShowNewBox()->geometry().top());

    d.OkButton()->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(filter, (Filter{{11, 1}, {12, 1}, {13, 1}, {21, 1}, {22, 1}}));
    EXPECT_EQ(show_new, 0);
    EXPECT_EQ(store.reads, 2);  // filled and written under the lock
}

TEST_F(FilterDlgTest, AFiltersOptionsComeFirstAndLaterOnesUnchecked) {
    g_bFullIsin = true;
    store.Add(31, 3, 5, "NEW");                            // listed since the filter was made
    store.Add(41, 4, 7, "GONE", false);                    // known, no longer listed
    Filter filter = {{21, 1}, {41, 0}, {12, 0}, {99, 1}};  // 99: unknown
    uint8_t show_new = 1;
    Dlg d(&filter, &show_new, &store);
    EXPECT_EQ(Tree(d),
              (std::vector<std::string>{
                  "Series 2:2:1", " 60000.0:0:1", "  FullSi60C:21:1", "  FullSi60P:22:0",
                  "Series 4:4:0", " 7.0:0:0", "  FullGONE:41:0", "Series 1:1:0", " 100000.0:0:0",
                  "  FullRI100P:12:0", "  FullRI100C:11:0", " 110000.0:0:0", "  FullRI110C:13:0",
                  "Series 3:3:0", " 5.0:0:0", "  FullNEW:31:0"}));
    EXPECT_EQ(d.ShowNewBox()->GetCheck(), 1);
    // OK writes the listed options only, in the store's order.
    d.OkButton()->click();
    EXPECT_EQ(filter, (Filter{{11, 0}, {12, 0}, {13, 0}, {21, 1}, {22, 0}, {31, 0}}));
    EXPECT_EQ(show_new, 1);
}

TEST_F(FilterDlgTest, ClicksInTheTreeDecideWhatIsSelected) {
    {
        // Unchecking a series drops all its options.
        Filter filter;
        uint8_t show_new = 0;
        Dlg d(&filter, &show_new, &store);
        Show(d);
        ClickCheck(d, d.SeriesItem(2));
        EXPECT_EQ(d.OptionItem(22)->checked, 0);
        d.OkButton()->click();
        EXPECT_EQ(filter, (Filter{{11, 1}, {12, 1}, {13, 1}, {21, 0}, {22, 0}}));
    }
    {
        // One option checked in an unchecked series checks its strike and
        // series: only it of that series is selected.
        Filter filter = {{11, 0}, {12, 0}, {13, 0}, {21, 1}, {22, 1}};
        uint8_t show_new = 0;
        Dlg d(&filter, &show_new, &store);
        Show(d);
        d.Tree()->Expand(d.SeriesItem(1), true);
        d.Tree()->Expand(d.StrikeItem(1, 100000), true);
        ClickCheck(d, d.OptionItem(12));
        EXPECT_EQ(d.StrikeItem(1, 100000)->checked, 1);
        EXPECT_EQ(d.SeriesItem(1)->checked, 1);
        EXPECT_EQ(d.StrikeItem(1, 110000)->checked, 0);
        // An option listed after the dialog opened has no item: not selected.
        store.Add(23, 2, 60000, "Si60X");
        d.OkButton()->click();
        EXPECT_EQ(filter, (Filter{{11, 0}, {12, 1}, {13, 0}, {21, 1}, {22, 1}, {23, 0}}));
    }
}

TEST_F(FilterDlgTest, ResetCancelAndTheShowNewByte) {
    struct Case {
        const char* name;
        int button;  // 7712 reset, 2 cancel, 1 OK
        QDialog::DialogCode result;
        Filter filter;
        uint8_t show_new;
    };
    const Filter before = {{12, 1}, {21, 0}};
    for (const Case& c : {
             Case{"reset", Dlg::kReset, QDialog::Accepted, {}, 1},
             Case{"cancel", 2, QDialog::Rejected, before, 1},
             Case{"ok", 1, QDialog::Accepted, {{11, 0}, {12, 1}, {13, 0}, {21, 1}, {22, 1}}, 0},
         }) {
        Filter filter = before;
        uint8_t show_new = 1;
        Dlg d(&filter, &show_new, &store);
        Show(d);
        d.ShowNewBox()->click();         // unchecked now
        ClickCheck(d, d.SeriesItem(2));  // the tree changed as well: series 2 checked
        EXPECT_EQ(d.ShowNewBox()->GetCheck(), 0) << c.name;
        d.findChild<qc::CQorButton*>(QString::number(c.button))->click();
        EXPECT_EQ(d.result(), c.result) << c.name;
        EXPECT_EQ(filter, c.filter) << c.name;
        EXPECT_EQ(show_new, c.show_new) << c.name;
    }
}

TEST(FilterDlgStore, AnEmptyStoreGivesAnEmptyTreeAndFilter) {
    SetResourceModule(&ZezizeRussianTable);
    CStoreListedOptions none{ext::ref_ptr<CZvOptSessContentsDataStream>()};
    Filter filter = {{5, 1}};
    uint8_t show_new = 0;
    Dlg d(&filter, &show_new, &none);
    EXPECT_EQ(d.Tree()->Model().ItemCount(), 0);
    d.accept();
    EXPECT_TRUE(filter.empty());
}

}  // namespace
