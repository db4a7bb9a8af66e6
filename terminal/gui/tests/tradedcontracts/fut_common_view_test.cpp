// The traded contracts pane offscreen over stores handed rows: the rows and
// the totals row, the cell texts, a document without a stream, the double
// clicks and the colours of a cell whose price just moved.
#include "tradedcontracts/fut_common_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <memory>

#include "base/app_globals.h"
#include "base/color_table.h"
#include "base/futcommon/fut_common_doc.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/flat_header_ctrl.h"
#include "controls/list_view_ctrl.h"
#include "ext/streams/common_streams.h"
#include "futcommon/futcommon_fixture.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "tradedcontracts/fut_common_app_doc.h"
#include "zezize_ru.h"

namespace {

using futcommontest::Common;

class FutCommonViewTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        g_bFullIsin = false;
        m_sess = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        m_common = storetest::MakeStore<CZvFutCommonDataStream>();
        Instrument(1, "RIZ6", 0x40, 0);
        Instrument(2, "SIZ6", 0x40, 2);
        Instrument(3, "EVEN", 0x01, 0);
        m_settings.OptionSaveWindowsOnExit = 0;
        m_doc = std::make_unique<CFutCommonDoc>(&m_settings, nullptr, m_sess.get());
    }
    void TearDown() override {
        // The test's stream has no connection to close it.
        if (m_doc) m_doc->SetStream({});
        m_doc.reset();
        ExtTest::TearDown();
    }
    void Instrument(int32_t id, const char* code, uint32_t signs, int32_t roundto) {
        futcommontest::FeedInstrument(m_sess, ++m_id, id, code, signs, roundto);
    }
    void Market(int32_t id, double best_sell, int32_t deals) {
        futcommontest::FeedMarket(m_common, ++m_id, id, [&](auto& row) {
            row.Set(Common::best_sell, best_sell)
                .Set(Common::amount, 3)
                .Set(Common::deal_count, deals)
                .Set(Common::orders_buy_amount, 10);
        });
    }
    std::unique_ptr<CFutCommonView> Open() {
        CFutCommonView::Options options;
        options.instruments = m_sess.get();
        options.period = [this] { return m_period; };
        options.select_instrument = [this](const std::string& code) { m_selected = code; };
        options.contract_spec = [this](int32_t id) { m_spec = id; };
        options.show_options = [this](int group) { m_options_group = group; };
        options.node_name = "N1";
        options.own_code = "FZ00000";
        auto view = std::make_unique<CFutCommonView>(m_doc.get(), options);
        view->SetSettingsKey("FutCommonViewKey#0");
        view->resize(800, 300);
        view->OnInitialUpdate();
        return view;
    }
    static std::string Cell(const CFutCommonView& v, int row, int column) {
        return v.CellText(row, column);
    }

    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    ext::ref_ptr<CZvFutCommonDataStream> m_common;
    CTradeAppSettings m_settings;
    std::unique_ptr<CFutCommonDoc> m_doc;
    bool m_period = false;
    std::string m_selected;
    int32_t m_spec = 0;
    int m_options_group = 0;
    int64_t m_id = 0;
};

TEST_F(FutCommonViewTest, WithoutAStreamOnlyTheTotalsRowHasText) {
    auto view = Open();
    EXPECT_EQ(view->Rows(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(view->ItemCount(), 3);
    EXPECT_EQ(view->List()->GetItemCount(), 3);
    for (int column = 0; column < 21; ++column) EXPECT_EQ(Cell(*view, 0, column), "") << column;
    EXPECT_EQ(Cell(*view, 2, 0), LoadResString(8200));
    EXPECT_EQ(Cell(*view, 2, 6), "");
    EXPECT_EQ(Cell(*view, 2, 14), "0");
    EXPECT_EQ(view->GetCaption(), "Торгуемые контракты для 'N1'   (FZ00000)");
}

TEST_F(FutCommonViewTest, CellsTotalsAndThePeriod) {
    m_doc->SetStream(m_common);
    Market(2, 123456.5, 4);
    Market(1, 98765, 6);
    auto view = Open();
    EXPECT_EQ(Cell(*view, 0, 0), "RIZ6");
    EXPECT_EQ(Cell(*view, 0, 2), "98765");
    EXPECT_EQ(Cell(*view, 1, 2), "123456.50");  // two decimals
    EXPECT_EQ(Cell(*view, 1, 8), "3");
    EXPECT_EQ(Cell(*view, 2, 14), "10");
    EXPECT_EQ(Cell(*view, 2, 20), "20");
    view->OnCommand(CFutCommonView::ID_TRIADS);
    EXPECT_EQ(Cell(*view, 1, 2), "123 456.50");
    // The evening: the next refresh builds the rows with the other bit.
    m_period = true;
    view->OnUpdate();
    EXPECT_EQ(view->Rows(), (std::vector<int32_t>{3}));
    EXPECT_EQ(Cell(*view, 0, 0), "");  // no market data for it
    EXPECT_EQ(Cell(*view, 1, 14), "0");
}

TEST_F(FutCommonViewTest, DoubleClicksChooseTheInstrumentAndItsSpecification) {
    m_doc->SetStream(m_common);
    Market(1, 1, 1);
    Market(2, 1, 1);
    auto view = Open();
    view->show();
    QAbstractItemView* list = view->List();
    // No focused row: a right double click takes row 0.
    const QPoint at = list->visualRect(list->model()->index(1, 0)).center();
    QMouseEvent right(QEvent::MouseButtonDblClick, at, list->viewport()->mapToGlobal(at),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &right);
    EXPECT_EQ(m_spec, 1);
    list->setCurrentIndex(list->model()->index(1, 0));
    view->OnCommand(CFutCommonView::ID_CONTRACT);
    EXPECT_EQ(m_spec, 2);
    emit list->doubleClicked(list->model()->index(1, 0));
    EXPECT_EQ(m_selected, "SIZ6");
}

TEST_F(FutCommonViewTest, AFilterAndTheStoredColumnWidths) {
    futcommon::FutCommonFilter filter;
    *filter.rows = {{2, true}, {1, false}};
    auto view = Open();
    view->SetFilter(filter);
    EXPECT_EQ(view->Rows(), (std::vector<int32_t>{2}));
    view->List()->setColumnWidth(4, 91);
    view->StoreColumnWidths();
    EXPECT_EQ(m_doc->Settings().Columns().at("FutCommonViewKey#0").items[4].width, 91);
    // The document goes first: the pane keeps only its totals row.
    view->DetachDocument();
    EXPECT_EQ(view->ItemCount(), 1);
    m_doc.reset();
    view->StoreColumnWidths();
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

TEST_F(FutCommonViewTest, TheDeskSubmenuMovesTheInstrumentsWindow) {
    auto* frame = new CMainFrame();
    g_pMainFrame = frame;
    Tabs tabs;
    IVirtDeskTabs* old_tabs = frame->GetTabs();
    frame->SetTabs(&tabs);
    frame->EnsureDesk();
    frame->AddDesk();
    frame->SetTabs(old_tabs);
    ASSERT_EQ(frame->GetDeskCount(), 2);
    frame->SetCurrentDeskIndex(0);
    m_doc->SetStream(m_common);
    Market(1, 1, 1);
    Market(2, 1, 1);
    {
        auto view = Open();
        QMenu menu;
        view->FillContextMenu(menu);
        auto* desks = menu.findChild<QMenu*>(QString::number(CFutCommonView::ID_DESKS));
        ASSERT_TRUE(desks);
        EXPECT_EQ(desks->actions().size(), 2);
        EXPECT_FALSE(desks->isEnabled());  // no focused row
        view->List()->setCurrentIndex(view->List()->model()->index(1, 0));
        view->OnCommand(CFutCommonView::ID_FIRST_DESK + 1);
        const CVirtDesk& desk = frame->GetDesk(1);
        ASSERT_EQ(desk.entries.size(), 1u);
        EXPECT_EQ(desk.entries[0]->key, "MyFormViewKey#SIZ6#" + std::to_string(desk.number));
        // The current desk's entry acts as a double click.
        view->OnCommand(CFutCommonView::ID_FIRST_DESK);
        EXPECT_EQ(m_selected, "SIZ6");
    }
    g_pMainFrame = nullptr;
    delete frame;
}

// A cell's colour as painted, away from its right-aligned text.
uint32_t Painted(const CFutCommonView& view, int row, int column) {
    QAbstractItemView* list = view.List();
    const QImage image = list->viewport()->grab().toImage();
    const QRect r = list->visualRect(list->model()->index(row, column));
    const QColor c = image.pixelColor(r.left() + 2, r.center().y());
    return static_cast<uint32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

// The best sell of SIZ6 (row 1) rose: its ask cell shows the "up" entry's
// colours while the entry is enabled, the normal ones once it is switched
// off; the bid cell, without a mark, always the normal ones.
TEST_F(FutCommonViewTest, AnAskThatRoseIsPaintedInItsEntrysColours) {
    const CColorTable saved = g_ColorTable;
    constexpr uint32_t kUsualFon = 0xF0F0F0, kUpFon = 0x3050D0, kUpText = 0x00FF00;
    g_ColorTable[ColorId::StrUsual] = {1, 0, kUsualFon};
    g_ColorTable[ColorId::SellUp] = {1, kUpText, kUpFon};
    m_doc->SetStream(m_common);
    // The row of one replID again, its price up. A change stamped ahead of
    // the clock is painted fully in the highlight.
    const ZvTIME later{2037, 1, 1, 0, 0, 0, 0, 0};
    for (const double best_sell : {100.0, 101.0})
        futcommontest::FeedMarket(m_common, ++m_id, 2, [&](auto& row) {
            row.Repl(500, m_id).Set(Common::best_sell, best_sell).Set(Common::mod_time, later);
        });
    auto view = Open();
    view->List()->SetGridStyle(0);  // no zebra
    view->show();
    uint32_t text = 0, back = 0;
    EXPECT_TRUE(view->CellColors(1, 2, text, back));
    EXPECT_EQ(text, kUpText);
    EXPECT_EQ(back, kUpFon);
    EXPECT_FALSE(view->CellColors(1, 4, text, back));
    EXPECT_FALSE(view->CellColors(2, 2, text, back));  // the totals row
    EXPECT_EQ(Painted(*view, 1, 2), kUpFon);
    EXPECT_EQ(Painted(*view, 1, 4), kUsualFon);

    g_ColorTable[ColorId::SellUp].on = 0;
    view->OnUpdate();
    EXPECT_FALSE(view->CellColors(1, 2, text, back));
    EXPECT_EQ(Painted(*view, 1, 2), kUsualFon);
    g_ColorTable = saved;
}

// Keys typed in the list find the next row whose code they begin, skipping
// a row without market data; one key typed again steps through its rows,
// past the last one finds nothing and then starts at the top again.
TEST_F(FutCommonViewTest, TypedKeysFindTheRowsWhoseCodeTheyBegin) {
    Instrument(4, "RIH7", 0x40, 0);
    Instrument(5, "RIM7", 0x40, 0);
    m_doc->SetStream(m_common);
    for (const int32_t id : {1, 2, 5}) Market(id, 1, 1);  // none for RIH7
    auto view = Open();
    futcommon::FutCommonFilter filter;
    *filter.rows = {{1, true}, {2, true}, {4, true}, {5, true}};
    view->SetFilter(filter);
    view->OnUpdate();
    view->show();
    CFutCommonListCtrl* list = view->List();
    const auto current = [&] { return list->currentIndex().row(); };
    const int saved = QApplication::keyboardInputInterval();

    QApplication::setKeyboardInputInterval(60000);  // every key one word
    const struct {
        char key;
        int row;  // the current row after it
    } steps[] = {{'r', 0}, {'r', 3}, {'r', 3}, {'r', 0}};
    for (const auto& step : steps) {
        QTest::keyClick(list, step.key);
        EXPECT_EQ(current(), step.row) << step.key;
    }
    // A pause starts a new word; its letters narrow the find.
    QApplication::setKeyboardInputInterval(0);
    QTest::keyClick(list, 's');
    EXPECT_EQ(current(), 1);
    QTest::keyClick(list, 'r');
    EXPECT_EQ(current(), 0);
    QApplication::setKeyboardInputInterval(60000);
    QTest::keyClicks(list, "im");
    EXPECT_EQ(current(), 3);
    QTest::keyClick(list, 'x');  // "RIMX": nothing, the row stays
    EXPECT_EQ(current(), 3);
    QApplication::setKeyboardInputInterval(saved);
}

// Every row draws the blank image 0 of bitmap 140, 10 pixels wide; the
// menu's last entry opens the options dialog on the Tables page's group of
// the traded contracts.
TEST_F(FutCommonViewTest, TheBlankRowImageAndTheOptionsCommand) {
    auto view = Open();
    const QList<QPixmap>& images = view->List()->ImageList();
    ASSERT_FALSE(images.isEmpty());
    EXPECT_EQ(images[0].width(), 10);
    const QImage blank = images[0].toImage();
    for (int y = 0; y < blank.height(); ++y)
        for (int x = 0; x < blank.width(); ++x) ASSERT_EQ(qAlpha(blank.pixel(x, y)), 0) << x << y;
    EXPECT_EQ(view->ItemImage(0), 0);
    EXPECT_EQ(view->ItemImage(2), 0);  // the totals row too

    QMenu menu;
    view->FillContextMenu(menu);
    ASSERT_FALSE(menu.actions().isEmpty());
    EXPECT_EQ(menu.actions().back()->data().toInt(), CFutCommonView::ID_OPTIONS);
    view->OnCommand(CFutCommonView::ID_OPTIONS);
    EXPECT_EQ(m_options_group, 400);
}

// The application's document: its one pane opened on the frame, its
// caption following the user's code after a firm change, the header tips
// switched through it, a second open making no second pane.
TEST_F(FutCommonViewTest, TheApplicationsDocumentRenewsItsPanesCaptionAndTips) {
    auto* frame = new CMainFrame();
    g_pMainFrame = frame;
    {
        CFutCommonAppDocument doc({105, "CFutCommonDoc", "CNoMaxMDIChildWnd", "CFutCommonView"},
                                  &m_settings, nullptr, m_sess.get());
        QorControls::CFlatHeaderCtrl::EnableToolTips(true);
        doc.EnableToolTips(false);  // no pane: the flag is left alone
        EXPECT_TRUE(QorControls::CFlatHeaderCtrl::ToolTipsEnabled());
        CFutCommonView::Options options;
        options.instruments = m_sess.get();
        options.node_name = "N1";
        options.own_code = "FZ00000";
        doc.NewFutCommonView(*frame, options);
        QPointer<CFutCommonView> view(doc.View());
        ASSERT_TRUE(view);
        EXPECT_EQ(view->GetSettingsKey(),
                  "FutCommonViewKey#" + std::to_string(frame->CurrentDeskNumber()));
        EXPECT_EQ(view->GetCaption(), "Торгуемые контракты для 'N1'   (FZ00000)");
        doc.UpdateViewsCaption("FZ01000");
        EXPECT_EQ(view->GetCaption(), "Торгуемые контракты для 'N1'   (FZ01000)");
        doc.EnableToolTips(false);
        EXPECT_FALSE(QorControls::CFlatHeaderCtrl::ToolTipsEnabled());
        doc.EnableToolTips(true);
        EXPECT_TRUE(QorControls::CFlatHeaderCtrl::ToolTipsEnabled());
        doc.NewFutCommonView(*frame, options);
        EXPECT_EQ(doc.View(), view.data());
        EXPECT_EQ(frame->findChildren<CFutCommonView*>().size(), 1);
    }
    g_pMainFrame = nullptr;
    delete frame;
}

}  // namespace
