// The traded option contracts list and its filter dialog offscreen over
// stores handed rows: the row rule, the totals row, USD cells without a
// rate, the group boxes of the filter, the reset, the fading and the
// central-strike colours as painted, and the document's one list.
#include "contracts/opt_common_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "base/app_globals.h"
#include "base/color_table.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "contracts/opt_common_app_doc.h"
#include "contracts/opt_common_fixture.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/qor_chooser_list_ctrl.h"
#include "ext/stream_locker.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "zezize_ru.h"

namespace {

using futcommon::FilterRow;
using optcommontest::Common;
using optcommontest::Option;
using Dlg = COptCommonFilterDlg;

class OptCommonViewTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        g_bFullIsin = false;
        g_dUsdRate = 0;
        m_saved_colors = g_ColorTable;
        g_ColorTable = CColorTable(OptionColorTableLayout());
        m_stores = std::make_unique<optcommontest::Stores>();
        // The underlying stands at 100: the central strike is 100.
        m_stores->Put({1, "C100", 0x40, 100, 0, 0, 1, 2});
        m_stores->Put({2, "P110", 0x40, 110, 1});
        m_stores->Put({3, "P120", 0x40, 120, 1});
        m_stores->Put({4, "EVE", 0x01, 100, 0});
        m_stores->Put({5, "NONE", 0x10, 100, 0});
        m_settings.OptionSaveWindowsOnExit = 0;
        m_doc =
            std::make_unique<COptCommonDoc>(&m_settings, nullptr, m_stores->m_options.get(), 7101);
        m_doc->SetStreams(m_stores->m_market, {}, {});
    }
    void TearDown() override {
        m_doc.reset();
        m_stores.reset();
        g_ColorTable = m_saved_colors;
        g_dUsdRate = 0;
        ExtTest::TearDown();
    }
    COptCommonView::OptOptions ViewOptions() {
        COptCommonView::OptOptions options;
        options.options = m_stores->m_options.get();
        options.view.period = [this] { return m_period; };
        options.view.show_all = [this] { return m_show_all; };
        options.view.profit_digits = 2;
        options.now = [this] { return m_now; };
        return options;
    }
    std::unique_ptr<COptCommonView> Open() {
        auto view = std::make_unique<COptCommonView>(m_doc.get(), ViewOptions());
        view->SetSettingsKey("OptCommonViewKey#0");
        view->resize(900, 300);
        view->OnInitialUpdate();
        return view;
    }
    static int Box(Dlg& d, int id) {
        return d.findChild<QorControls::CQorButton*>(QString::number(id))->GetCheck();
    }
    static void Click(Dlg& d, int id) {
        d.findChild<QorControls::CQorButton*>(QString::number(id))->click();
    }
    static std::vector<FilterRow> Entries(Dlg& d) {
        std::vector<FilterRow> out;
        for (int row = 0; row < d.List()->GetCount(); ++row) {
            int kind = 0, id = 0, value = 0;
            d.List()->GetItem(row, &kind, &id, &value);
            out.push_back({id, value != 0});
        }
        return out;
    }

    CColorTable m_saved_colors;
    std::unique_ptr<optcommontest::Stores> m_stores;
    CTradeAppSettings m_settings;
    std::unique_ptr<COptCommonDoc> m_doc;
    bool m_period = false, m_show_all = false;
    int64_t m_now = 0;
};

// The rows by signs, the session switch and ShowAllInstruments; the item
// count is the rows and the totals row; an empty list has "Итого" with
// zero sums.
TEST_F(OptCommonViewTest, RowsTotalsAndTheSessionSwitch) {
    m_stores->Market(1, [](auto& row) { row.Set(Common::deal_count, 3).Set(Common::pos, 8); });
    auto view = Open();
    EXPECT_EQ(view->Rows(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(view->List()->GetItemCount(), 4);
    EXPECT_EQ(view->CellText(0, 0), "C100");
    EXPECT_EQ(view->CellText(1, 0), "");  // no market data
    EXPECT_EQ(view->CellText(3, 0), LoadResString(8200));
    EXPECT_EQ(view->CellText(3, 12), "3");
    EXPECT_EQ(view->CellText(3, 14), "8");
    EXPECT_EQ(view->CellText(3, 1), "");
    m_period = true;
    view->OnUpdate();
    EXPECT_EQ(view->Rows(), (std::vector<int32_t>{4}));  // not the ones with only 0x40
    m_show_all = true;
    view->OnUpdate();
    EXPECT_EQ(view->Rows(), (std::vector<int32_t>{1, 2, 3, 4}));  // never 5

    futcommon::FutCommonFilter filter;
    *filter.rows = {{5, true}};
    view->SetFilter(filter);
    view->OnUpdate();
    EXPECT_EQ(view->ItemCount(), 1);
    EXPECT_EQ(view->List()->GetItemCount(), 1);
    EXPECT_EQ(view->CellText(0, 0), LoadResString(8200));
    for (int column = 12; column < 19; ++column) EXPECT_EQ(view->CellText(0, column), "0");
}

// USD cells are 0 while the online rate is 0, then the money value over it.
TEST_F(OptCommonViewTest, UsdCellsFollowTheRate) {
    m_stores->Market(1,
                     [](auto& row) { row.Set(Common::best_sell, 5.0).Set(Common::best_buy, 4.0); });
    auto view = Open();
    EXPECT_EQ(view->CellText(0, 1), "5");
    EXPECT_EQ(view->CellText(0, 2), "0.00");
    EXPECT_EQ(view->CellText(0, 4), "0.00");
    g_dUsdRate = 4;
    EXPECT_EQ(view->CellText(0, 2), "2.50");  // 5 / 1 * 2 over 4
    EXPECT_EQ(view->CellText(0, 4), "2.00");
}

// Two puts above the central strike, one checked: "PUT выше" is
// indeterminate; a click unchecks both. OK writes the list; "Сбросить"
// empties the filter and the document drops the view's entry.
TEST_F(OptCommonViewTest, FilterGroupsAndReset) {
    std::vector<FilterRow> rows = {{2, true}, {1, true}};
    bool show_new = false;
    {
        Dlg d(&rows, &show_new, m_stores->m_options.get());
        EXPECT_EQ(Entries(d), (std::vector<FilterRow>{
                                  {2, true}, {1, true}, {3, false}, {4, false}, {5, false}}));
        EXPECT_EQ(Box(d, Dlg::kPutsAbove), 2);
        EXPECT_EQ(Box(d, Dlg::kAllPuts), 2);
        EXPECT_EQ(Box(d, Dlg::kCallsBelow), 0);  // no call below 100
        Click(d, Dlg::kPutsAbove);
        EXPECT_EQ(Box(d, Dlg::kPutsAbove), 0);
        EXPECT_EQ(Entries(d)[0], (FilterRow{2, false}));
        EXPECT_EQ(Entries(d)[2], (FilterRow{3, false}));
        EXPECT_EQ(Entries(d)[1], (FilterRow{1, true}));  // a call: untouched
        Click(d, Dlg::kShowNew);
        d.accept();
    }
    EXPECT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (FilterRow{2, false}));
    EXPECT_TRUE(show_new);

    auto view = Open();
    futcommon::FutCommonFilter filter;
    *filter.rows = rows;
    view->SetFilter(filter);
    m_doc->Settings().SetFilter("OptCommonViewKey#0", filter);
    EXPECT_EQ(view->Rows(), (std::vector<int32_t>{1}));
    {
        Dlg d(filter.rows.get(), &filter.show_new, m_stores->m_options.get());
        Click(d, Dlg::kClear);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(filter.rows->empty());
    m_doc->Settings().SetFilter("OptCommonViewKey#0", filter);
    EXPECT_EQ(m_doc->Settings().Filters().count("OptCommonViewKey#0"), 0u);
    Dlg again(filter.rows.get(), &filter.show_new, m_stores->m_options.get());
    for (const FilterRow& entry : Entries(again)) EXPECT_TRUE(entry.visible) << entry.isin_id;
}

// A cell's colour as painted, away from its right-aligned text.
uint32_t Painted(const COptCommonView& view, int row, int column) {
    QAbstractItemView* list = view.List();
    const QImage image = list->viewport()->grab().toImage();
    const QRect r = list->visualRect(list->model()->index(row, column));
    const QColor c = image.pixelColor(r.left() + 2, r.center().y());
    return static_cast<uint32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

// A best sell that rose fades from ColorSellUpFon to ColorStrUsualFon over
// 10 s of the view's clock; the central strike keeps its colour.
TEST_F(OptCommonViewTest, FadingAndCentralStrikeAsPainted) {
    for (const double best_sell : {10.0, 11.0})
        m_stores->Market(2, [&](auto& row) {
            row.Repl(700, ++m_stores->m_repl).Set(Common::best_sell, best_sell);
        });
    m_stores->Market(1, [](auto& row) { row.Set(Common::best_sell, 1.0); });
    int64_t changed = 0;
    {
        ext::CZvDSLockReader<CZvOptCommonDataStream> reader(m_stores->m_market);
        changed = m_stores->m_market->GetIdMap().at(2)->mod_time;
    }
    g_nServerTimeOffset = 0;
    auto view = Open();
    view->List()->SetGridStyle(0);  // no zebra
    view->show();
    const uint32_t up = g_ColorTable[ColorId::SellUp].fon;
    const uint32_t usual = g_ColorTable.entries[optcommon::kStrUsual].fon;
    const uint32_t central = g_ColorTable.entries[optcommon::kCentralStrike].fon;
    const struct {
        int64_t age;
        uint32_t colour;
    } steps[] = {{0, up}, {5, futcommon::BlendColor(usual, up, 5)}, {10, usual}};
    for (const auto& step : steps) {
        m_now = changed + step.age;
        view->OnUpdate();
        EXPECT_EQ(Painted(*view, 1, 1), step.colour) << step.age;
        EXPECT_EQ(Painted(*view, 0, 0), central) << step.age;  // strike 100
        EXPECT_EQ(Painted(*view, 1, 0), usual) << step.age;
    }
}

// Desk tabs that take every proposed name.
class Tabs final : public IVirtDeskTabs {
  public:
    void InsertTab(int32_t, const std::string&) override {}
    void DeleteTab(int32_t) override {}
    std::string GetTabText(int32_t) override { return {}; }
    void SetTabText(int32_t, const std::string&) override {}
    void SelectTab(int32_t) override {}
    bool AskDeskName(std::string&) override { return true; }
};

// A second request for the list only activates it; the saved filter of the
// key reaches the list.
TEST_F(OptCommonViewTest, TheDocumentHasOneList) {
    auto* frame = new CMainFrame();
    g_pMainFrame = frame;
    Tabs tabs;
    IVirtDeskTabs* old_tabs = frame->GetTabs();
    frame->SetTabs(&tabs);
    frame->EnsureDesk();
    frame->SetTabs(old_tabs);
    auto doc =
        std::make_unique<COptCommonDoc>(&m_settings, nullptr, m_stores->m_options.get(), 7101);
    optcommon::OptCommonFilter filter;
    *filter.rows = {{3, true}};
    doc->Settings().SetFilter("OptCommonViewKey#" + std::to_string(frame->CurrentDeskNumber()),
                              filter);
    {
        COptCommonAppDocument app(CDocTemplateInfo{105, "COptCommonDoc", "", ""}, std::move(doc));
        app.NewOptCommonView(*frame, ViewOptions());
        COptCommonView* first = app.View();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->Rows(), (std::vector<int32_t>{3}));
        app.NewOptCommonView(*frame, ViewOptions());
        EXPECT_EQ(app.View(), first);
        EXPECT_EQ(frame->findChildren<COptCommonView*>().size(), 1);
        // A change of firm retitles the list with the new code.
        app.OnFirmChanged("FZ01000");
        EXPECT_NE(first->GetCaption().find("(FZ01000)"), std::string::npos) << first->GetCaption();
    }
    g_pMainFrame = nullptr;
    delete frame;
}

}  // namespace
