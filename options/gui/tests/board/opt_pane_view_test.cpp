// The option board offscreen over a stand-in of its stores (series A with
// two full strikes, series B with a full strike and a put alone): folding
// by keypad keys and by clicks with the document's map, the option under
// the cursor for the menu, the contract and a double click, the header
// band and the central strike as painted, the filter command, and the
// document's one board with its saved state.
#include "board/opt_pane_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <memory>

#include "base/app_globals.h"
#include "base/color_table.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "board/board_stand_in.h"
#include "contracts/opt_common_app_doc.h"
#include "controls/core/sys_colors.h"
#include "controls/sys_color.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "vireza/opt_common_doc.h"
#include "zezize_ru.h"
#include "zvtest/gui.h"

namespace {

namespace qc = QorControls;
using boardtest::kFut;
using boardtest::kFut2;
using boardtest::StandInStores;
using Folded = COptCommonSettings::SeriesMap;

constexpr char kKey[] = "OptPaneViewKey#1";

uint32_t Colorref(const QColor& c) {
    return static_cast<uint32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

class OptPaneViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetResourceModule(&ZezizeRussianTable);
        m_saved_colors = g_ColorTable;
        g_ColorTable = CColorTable(OptionColorTableLayout());
        g_nServerTimeOffset = 0;
        m_stores = std::make_shared<StandInStores>();
        m_stores->Put(1, "A", 100, 0);
        m_stores->Put(2, "A", 100, 1);
        m_stores->Put(3, "A", 110, 0);
        m_stores->Put(4, "A", 110, 1);
        m_stores->Put(5, "B", 50, 0, 0x40, kFut2);
        m_stores->Put(6, "B", 50, 1, 0x40, kFut2);
        m_stores->Put(7, "B", 60, 1, 0x40, kFut2);
        m_stores->central[kFut] = 100;
        auto* volat = new VolatRecord();
        volat->volat = 0.2534;
        m_stores->volat[1] = ext::ref_ptr<VolatRecord>(volat);
    }
    void TearDown() override { g_ColorTable = m_saved_colors; }

    COptPaneView::Options Options() {
        COptPaneView::Options options;
        options.volat_digits = 2;
        options.open_instrument = [this](int32_t id) { m_opened.push_back(id); };
        options.contract_spec = [this](int32_t id) { m_specs.push_back(id); };
        options.now = [] { return int64_t{1000}; };
        return options;
    }
    std::unique_ptr<COptPaneView> Open(COptPaneView::Options options) {
        auto view = std::make_unique<COptPaneView>(m_stores, &m_settings, std::move(options));
        view->SetInstanceKey(kKey);
        view->resize(1400, 300);
        view->OnInitialUpdate();
        EXPECT_TRUE(zvtest::gui::ShowAndWait(view.get()));
        view->List()->setFocus();
        return view;
    }
    std::unique_ptr<COptPaneView> Open() { return Open(Options()); }
    static QPoint CellAt(COptPaneView& view, int row, int column) {
        return view.List()->visualRect(view.List()->model()->index(row, column)).center();
    }
    static void Focus(COptPaneView& view, int row) {
        view.List()->setCurrentIndex(row < 0 ? QModelIndex() : view.List()->model()->index(row, 2));
    }
    Folded Map() const {
        const auto it = m_settings.ExpandedSeries().find(kKey);
        return it != m_settings.ExpandedSeries().end() ? it->second : Folded{};
    }

    CColorTable m_saved_colors;
    std::shared_ptr<StandInStores> m_stores;
    COptCommonSettings m_settings{nullptr};
    std::vector<int32_t> m_opened, m_specs;
};

// Keypad '*' folds all, then unfolds all; '+' and '-' act only on a focused
// header row; a click on a header row inverts it; each change reaches the
// document's map.
TEST_F(OptPaneViewTest, FoldingByKeysAndClicksReachesTheDocument) {
    auto view = Open();
    qc::CListViewCtrl* list = view->List();
    ASSERT_EQ(list->GetItemCount(), 6);  // A 100 110 B 50 60

    zvtest::gui::KeyClick(list, Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(Map(), (Folded{{"A", 0}, {"B", 0}}));
    EXPECT_EQ(view->BandImage(0), 2);
    zvtest::gui::KeyClick(list, Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_EQ(list->GetItemCount(), 6);
    EXPECT_EQ(Map(), (Folded{{"A", 1}, {"B", 1}}));
    EXPECT_EQ(view->BandImage(0), 1);

    // '*' off the keypad, and '+'/'-' without a focused row or on a strike row.
    zvtest::gui::KeyClick(list, Qt::Key_Asterisk);
    Focus(*view, -1);
    zvtest::gui::KeyClick(list, Qt::Key_Minus, Qt::KeypadModifier);
    Focus(*view, 1);
    zvtest::gui::KeyClick(list, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(list->GetItemCount(), 6);

    Focus(*view, 3);
    zvtest::gui::KeyClick(list, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(Map(), (Folded{{"A", 1}, {"B", 0}}));
    zvtest::gui::KeyClick(list, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(list->GetItemCount(), 6);
    EXPECT_EQ(Map(), (Folded{{"A", 1}, {"B", 1}}));

    zvtest::gui::Click(list->viewport(), CellAt(*view, 0, 3));
    EXPECT_EQ(list->GetItemCount(), 4);  // A B 50 60
    EXPECT_EQ(Map(), (Folded{{"A", 0}, {"B", 1}}));
    zvtest::gui::Click(list->viewport(), CellAt(*view, 2, 3));  // a strike row
    EXPECT_EQ(list->GetItemCount(), 4);
    zvtest::gui::Click(list->viewport(), CellAt(*view, 0, 3));
    EXPECT_EQ(list->GetItemCount(), 6);
    EXPECT_EQ(Map(), (Folded{{"A", 1}, {"B", 1}}));
}

QAction* Item(QMenu& menu, int id) {
    for (QAction* action : menu.actions()) {
        if (action->data().toInt() == id) return action;
        if (action->menu() && action->menu()->objectName() == QString::number(id)) return action;
    }
    return nullptr;
}

// The option under the cursor: the call left of the strike, the put right
// of it, none on the strike or a header; 1497 and 1498 greyed without one;
// double clicks open the option's window, right double clicks its contract.
TEST_F(OptPaneViewTest, TheOptionUnderTheCursor) {
    auto view = Open();
    QWidget* viewport = view->List()->viewport();
    const struct {
        int row, column;
        int32_t option;
    } cases[] = {{1, 3, 1}, {1, 37, 2}, {1, 20, 0}, {0, 3, 0}, {5, 4, 0}, {5, 36, 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(view->TakeCurrentInstrument(CellAt(*view, c.row, c.column)), c.option)
            << c.row << "," << c.column;
        QMenu menu;
        view->FillContextMenu(menu);
        ASSERT_TRUE(Item(menu, COptPaneView::ID_CONTRACT));
        ASSERT_TRUE(Item(menu, COptPaneView::ID_DESKS));
        EXPECT_EQ(Item(menu, COptPaneView::ID_CONTRACT)->isEnabled(), c.option != 0);
        EXPECT_EQ(Item(menu, COptPaneView::ID_DESKS)->isEnabled(), c.option != 0);
    }

    view->TakeCurrentInstrument(CellAt(*view, 0, 3));
    view->OnCommand(COptPaneView::ID_CONTRACT);
    EXPECT_TRUE(m_specs.empty());
    view->TakeCurrentInstrument(CellAt(*view, 4, 37));
    view->OnCommand(COptPaneView::ID_CONTRACT);
    EXPECT_EQ(m_specs, (std::vector<int32_t>{6}));

    zvtest::gui::DoubleClick(viewport, CellAt(*view, 2, 3));
    zvtest::gui::DoubleClick(viewport, CellAt(*view, 2, 36));
    zvtest::gui::DoubleClick(viewport, CellAt(*view, 2, 20));
    zvtest::gui::DoubleClick(viewport, CellAt(*view, 3, 36));  // header B
    EXPECT_EQ(m_opened, (std::vector<int32_t>{3, 4}));
    // Its first click folded B, the double click did not fold it back.
    EXPECT_EQ(view->List()->GetItemCount(), 4);
    view->OnCommand(COptPaneView::ID_UNFOLD);
    ASSERT_EQ(view->List()->GetItemCount(), 6);
    // The right double click alone (its presses would open the menu).
    const QPoint at = CellAt(*view, 1, 4);
    QMouseEvent right(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &right);
    EXPECT_EQ(m_specs, (std::vector<int32_t>{6, 1}));

    // The texts: a header row's columns are empty, its band carries the
    // series; volatility with nVolatDigit decimals; the put-only row's
    // call code is empty.
    EXPECT_EQ(view->CellText(0, 2), "");
    EXPECT_EQ(view->BandText(0).rfind("A прод: ", 0), 0u);
    EXPECT_EQ(view->BandText(1), "");
    EXPECT_EQ(view->CellText(1, 17), "0.25");
    EXPECT_EQ(view->CellText(1, 2), "S1");
    EXPECT_EQ(view->CellText(5, 2), "");
    EXPECT_EQ(view->CellText(5, 38), "S7");
}

// A header row is one band of the button face across the whole row (its
// columns and the empty part after them) with its box; the central
// strike's cell takes ColorCentralStrike, another strike the usual colour.
TEST_F(OptPaneViewTest, HeaderBandAndCentralStrikeAsPainted) {
    auto view = Open();
    qc::CListViewCtrl* list = view->List();
    list->SetGridStyle(0);
    list->clearFocus();
    Focus(*view, -1);
    list->clearSelection();
    const auto paint = [&] { return list->viewport()->grab().toImage(); };
    QImage image = paint();
    const QRect header = list->visualRect(list->model()->index(0, 20));
    const uint32_t face = qc::SysColor(qc::COLOR_BTNFACE);
    for (int x = 1; x < list->viewport()->width(); x += 37)
        EXPECT_EQ(Colorref(image.pixelColor(x, header.top() + 1)), face) << x;
    // The box's middle column: the minus has none, the plus a bar.
    const int box_x = 4 + 4, box_y = header.top() + (header.height() - 10) / 2 + 2;
    const uint32_t unfolded = Colorref(image.pixelColor(box_x, box_y));
    const QRect central = list->visualRect(list->model()->index(1, 20));
    const QRect other = list->visualRect(list->model()->index(2, 20));
    EXPECT_EQ(Colorref(image.pixelColor(central.left() + 2, central.center().y())),
              g_ColorTable.entries[vireza::board::kCentralStrike].fon);
    EXPECT_EQ(Colorref(image.pixelColor(other.left() + 2, other.center().y())),
              g_ColorTable.entries[vireza::board::kStrUsual].fon);

    view->OnCommand(COptPaneView::ID_ALL);
    image = paint();
    EXPECT_EQ(Colorref(image.pixelColor(box_x, box_y)), 0u);
    EXPECT_NE(unfolded, 0u);
}

// The filter command rebuilds from the dialog's filter and hands it to the
// document; a cancelled dialog changes nothing.
TEST_F(OptPaneViewTest, FilterCommand) {
    bool accept = true;
    COptPaneView::Options options = Options();
    options.run_filter = [&](PaneViewFilter* filter, uint8_t* show_new) {
        if (!accept) {
            filter->clear();
            return false;
        }
        *filter = {{6, 1}, {2, 1}, {1, 0}};
        *show_new = 1;
        return true;
    };
    auto view = Open(std::move(options));
    view->OnCommand(COptPaneView::ID_FILTER);
    ASSERT_EQ(view->List()->GetItemCount(), 4);  // B 50 A 100
    EXPECT_EQ(view->BandText(0).substr(0, 2), "B ");
    EXPECT_EQ(view->CellText(3, 38), "S2");
    EXPECT_EQ(view->CellText(3, 2), "");
    const auto& saved = m_settings.Filters().at(kKey);
    EXPECT_TRUE(saved.show_new);
    EXPECT_EQ(*saved.rows, (std::vector<futcommon::FilterRow>{{6, true}, {2, true}, {1, false}}));
    accept = false;
    view->OnCommand(COptPaneView::ID_FILTER);
    EXPECT_EQ(view->List()->GetItemCount(), 4);
    EXPECT_EQ(m_settings.Filters().at(kKey).rows->size(), 3u);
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

// The document makes one board on the current desk with the filter, the
// columns and the folded series it keeps for the desk's key; a second
// request keeps that board.
TEST_F(OptPaneViewTest, TheDocumentHasOneBoardWithItsSavedState) {
    auto* frame = new CMainFrame();
    g_pMainFrame = frame;
    Tabs tabs;
    IVirtDeskTabs* old_tabs = frame->GetTabs();
    frame->SetTabs(&tabs);
    frame->EnsureDesk();
    frame->SetTabs(old_tabs);
    CTradeAppSettings settings;
    auto doc = std::make_unique<COptCommonDoc>(&settings, nullptr, nullptr, 7101);
    const std::string key = "OptPaneViewKey#" + std::to_string(frame->CurrentDeskNumber());
    optcommon::OptCommonFilter filter;
    *filter.rows = {{5, true}, {7, true}, {1, true}};
    doc->Settings().SetFilter(key, filter);
    doc->Settings().SetExpandedSeries(key, {{"A", 0}});
    CColumnLayout layout(vireza::board::kColumnCount);
    for (int i = 0; i < layout.count; ++i) layout.items[i].visible = i == 0 || i == 20 ? 1 : 0;
    doc->Settings().SetViewColumns(key, layout);
    {
        COptCommonAppDocument app(CDocTemplateInfo{105, "COptCommonDoc", "", ""}, std::move(doc));
        EXPECT_EQ(COptCommonAppDocument::Current(), &app);
        app.NewOptPaneView(*frame, m_stores, Options());
        COptPaneView* first = app.PaneView();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->GetInstanceKey(), key);
        EXPECT_EQ(first->GetWindowText(), LoadResString(COptPaneView::IDS_CAPTION));
        EXPECT_EQ(first->List()->GetItemCount(), 4);  // B 50 60 A (folded)
        EXPECT_EQ(first->BandText(3).substr(0, 2), "A ");
        EXPECT_FALSE(first->List()->isColumnHidden(0));
        EXPECT_TRUE(first->List()->isColumnHidden(1));
        app.NewOptPaneView(*frame, m_stores, Options());
        EXPECT_EQ(app.PaneView(), first);
        EXPECT_EQ(frame->findChildren<COptPaneView*>().size(), 1);
    }
    EXPECT_EQ(COptCommonAppDocument::Current(), nullptr);
    g_pMainFrame = nullptr;
    delete frame;
}

// A changed setting reaches the document's board: the full codes of
// OptionFullIsin show at once, and back.
TEST_F(OptPaneViewTest, TheDocumentsBoardTakesTheChangedSettings) {
    auto* frame = new CMainFrame();
    g_pMainFrame = frame;
    Tabs tabs;
    IVirtDeskTabs* old_tabs = frame->GetTabs();
    frame->SetTabs(&tabs);
    frame->EnsureDesk();
    frame->SetTabs(old_tabs);
    CTradeAppSettings settings;
    {
        COptCommonAppDocument app(
            CDocTemplateInfo{105, "COptCommonDoc", "", ""},
            std::make_unique<COptCommonDoc>(&settings, nullptr, nullptr, 7101));
        app.NewOptPaneView(*frame, m_stores, Options());
        COptPaneView* board = app.PaneView();
        ASSERT_TRUE(board);
        ASSERT_EQ(board->CellText(1, 2), "S1");
        settings.OptionFullIsin = 1;
        settings.OptionToolTip = 0;
        app.ApplyDisplaySettings(settings);
        EXPECT_EQ(board->CellText(1, 2), "FULL1");
        settings.OptionFullIsin = 0;
        app.ApplyDisplaySettings(settings);
        EXPECT_EQ(board->CellText(1, 2), "S1");
    }
    g_pMainFrame = nullptr;
    delete frame;
}

}  // namespace
