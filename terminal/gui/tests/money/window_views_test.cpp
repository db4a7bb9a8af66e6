// The money and index panes offscreen over documents handed rows without a
// connection: the money row of a firm's user and of a client's login (empty
// cells when the client's own row is missing), the kopeck switch; the
// index pane's row count, arrows and cleared flag at the refresh message;
// the refresh posted by the documents' timers through the poster reaching
// the panes; the layouts in the Grids element; the first rectangles; the
// Russian captions and menus.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <QMainWindow>
#include <QMenu>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "base/app_globals.h"
#include "base/column_layout.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "ext/streams/window_streams.h"
#include "gui/index_view.h"
#include "gui/money_view.h"
#include "gui/qt_ui_poster.h"
#include "gui/window_helpers.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace windowviews {
namespace {

using money::part;
using vqn::table;

// Counts the refresh messages that reach the object it watches.
class RefreshCounter : public QObject {
  public:
    // Qt shows an event to a filter before the watched object gets it. In the test below the
    // counters are declared after the panes, so they are destroyed first and never watch a dead
    // pane.
    explicit RefreshCounter(QObject* watched) { watched->installEventFilter(this); }
    int refreshes = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // From gives null for an event that carries no such message, so ordinary Qt events are
        // passed over.
        if (auto* m = QorControls::CMessageEvent::From(e); m && m->Message() == kWmRefreshView)
            ++refreshes;
        // False lets the message go on to the pane. True would swallow it, and the pane would
        // never act on the refresh being counted.
        return false;
    }
};

class WindowViewsTest : public exttest::ExtTest {
  protected:
    // The streams are built with a null connection, so the rows are those a test feeds through
    // Part and Index. The contexts hold raw pointers to the documents, the poster and the
    // settings, all owned by this fixture, and are filled once the documents exist.
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        g_szFirmCode.Set("FZ00");
        m_settings.OptionMoneyCopeck = 1;
        m_money_settings.poster = &m_poster;
        // The timers' test waits for two refreshes of the money pane, so a short period keeps it
        // quick.
        m_money_settings.re_ask_period = 20;
        m_index_settings.poster = &m_poster;
        m_index_settings.re_ask_period = 20;
        m_money = std::make_unique<CMoneyDoc>(m_money_settings);
        m_part = ext::ref_ptr<CZvPartDataStream>(new CZvPartDataStream(nullptr));
        m_money->UseStream(m_part);
        m_index = std::make_unique<CIndexVqnDoc>(m_index_settings);
        m_vqn = ext::ref_ptr<CZvIndexDataStream>(new CZvIndexDataStream(nullptr));
        m_index->UseStream(m_vqn);
        m_money_ctx.document = m_money.get();
        m_money_ctx.poster = &m_poster;
        m_money_ctx.settings = &m_settings;
        m_index_ctx.document = m_index.get();
        m_index_ctx.poster = &m_poster;
        m_index_ctx.settings = &m_settings;
    }
    // The panes are locals of the test bodies and are gone by now, so none is left pointing at a
    // document freed here.
    void TearDown() override {
        m_money.reset();
        m_index.reset();
        SetResourceModule(nullptr);
        ExtTest::TearDown();
    }
    // Feeds one part row, the id doubling as its revision. Half of the amount is free, so
    // 1234567.5 gives 617283.75. Fields not set here show as zero in the pane.
    void Part(int64_t id, const std::string& code, double amount) {
        exttest::RowMaker<part> m(CreatePartScheme);
        m.Repl(id, id).Set(part::client_code, code).Set(part::money_amount, amount);
        m.Set(part::money_free, amount / 2);
        m_part->NotifyRecord(m.data());
    }
    // The revision is separate from the id so that an index can be sent again: id 3 comes first at
    // revision 3, then at revision 4 with act 1, which deletes it.
    void Index(int64_t id, int64_t rev, const std::string& name, double value, double prev,
               int64_t act = 0) {
        exttest::RowMaker<table> m(CreateVQNIndexScheme);
        m.Repl(id, rev, act).Set(table::name, name).Set(table::value, value);
        m.Set(table::prev_close_value, prev);
        m_vqn->NotifyRecord(m.data());
    }

    // The contexts point at this object, so a test can switch an option under a live pane.
    CTradeAppSettings m_settings;
    CQtUiPoster m_poster;
    CMoneyDocSettings m_money_settings;
    CIndexVqnDocSettings m_index_settings;
    std::unique_ptr<CMoneyDoc> m_money;
    std::unique_ptr<CIndexVqnDoc> m_index;
    ext::ref_ptr<CZvPartDataStream> m_part;
    ext::ref_ptr<CZvIndexDataStream> m_vqn;
    CMoneyViewContext m_money_ctx;
    CIndexVqnViewContext m_index_ctx;
};

TEST_F(WindowViewsTest, TheMoneyPaneShowsTheFirmsOrTheClientsOwnRow) {
    Part(1, "FZ00", 1234567.5);
    Part(2, "FZ00002", 10);
    Part(3, "FZ01", 99);
    CMoney firm(m_money_ctx);
    firm.resize(500, 110);
    QorControls::SendMessage(&firm, 0x0364);
    ASSERT_NE(firm.List(), nullptr);
    EXPECT_EQ(firm.List()->GetItemCount(), 3);
    EXPECT_EQ(firm.GetCaption(), "Состояние счета");
    EXPECT_EQ(firm.CellText(0, 0), "1 234 567.50");
    EXPECT_EQ(firm.CellText(0, 4), "617 283.75");
    EXPECT_EQ(firm.CellText(1, 3), "0.00");
    // The option is read at each CellText call, with no refresh between. Without kopecks 1234567.5
    // becomes 1 234 567: the fraction is cut, not rounded.
    m_settings.OptionMoneyCopeck = 0;
    EXPECT_EQ(firm.CellText(0, 0), "1 234 567");
    EXPECT_EQ(firm.CellText(1, 5), "0");

    // A client's login whose own row is missing sees nothing of the others.
    CMoneyViewContext client_ctx = m_money_ctx;
    client_ctx.client_user = true;
    client_ctx.user_code = "FZ00001";
    CMoney client(client_ctx);
    QorControls::SendMessage(&client, 0x0364);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 6; ++column)
            EXPECT_EQ(client.CellText(row, column), "") << row << "," << column;
    Part(4, "FZ00001", 5);
    // The row is looked up anew on each read, so it shows without a refresh. Kopecks are still
    // off, hence 5 and not 5.00.
    EXPECT_EQ(client.CellText(0, 0), "5");
    // Another firm chosen: its row.
    g_szFirmCode.Set("FZ01");
    EXPECT_EQ(firm.CellText(0, 0), "99");
    g_szFirmCode.Set("FZ00");

    // The largest size: every column and the three rows, at least 110 high,
    // within the limit.
    const QSize most = firm.MaxTrackSize(QSize(5000, 5000));
    EXPECT_GE(most.height(), 110);
    EXPECT_LT(most.width(), 5000);
    // A limit smaller than the content wins, even over the height of 110.
    EXPECT_EQ(firm.MaxTrackSize(QSize(50, 60)), QSize(50, 60));

    QMenu menu;
    firm.FillContextMenu(menu);
    // QMenu counts separators among its actions, so adding one would shift the positions checked
    // below.
    ASSERT_EQ(menu.actions().size(), 7);
    EXPECT_EQ(menu.title().toStdString(), "Состояние счета");
    EXPECT_EQ(menu.actions()[4]->text().toStdString(), "Столбцы");
    EXPECT_EQ(menu.actions()[6]->text().toStdString(), "Настройки");
}

// The documents' timers post through the poster; the panes registered
// there get the refresh, and the index pane's handling clears the flag.
TEST_F(WindowViewsTest, TheTimersRefreshThePanes) {
    CMoney money(m_money_ctx);
    CIndexVqnView index(m_index_ctx);
    // The counters are in place before the panes are set up, so no refresh goes uncounted.
    RefreshCounter money_refreshes(&money), index_refreshes(&index);
    QorControls::SendMessage(&money, 0x0364);
    QorControls::SendMessage(&index, 0x0364);
    // A posted refresh finds its pane by this registration, which must exist once the message
    // above has been handled.
    EXPECT_TRUE(m_poster.Exists(ui_target::money_view));
    EXPECT_TRUE(m_poster.Exists(ui_target::index_view));
    Part(1, "FZ00", 1);
    Index(1, 1, "ZVX", 1050, 1000);
    Index(2, 2, "VQNI", 990, 1000);
    Index(3, 3, "ZVX-VOL", 10, 10);
    // Posted messages are delivered only while the GUI thread handles events, hence processEvents
    // in the wait. The money pane must be refreshed twice although it is fed a single row; one
    // refresh is enough for the index pane.
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return money_refreshes.refreshes >= 2 && index_refreshes.refreshes >= 1;
    }));
    ASSERT_EQ(index.List()->GetItemCount(), 3);
    {
        // The inner block releases the mutex before the cells are read, as a thread must not lock
        // a std::mutex it already holds.
        std::lock_guard<std::mutex> lock(m_index->Lock());
        EXPECT_FALSE(m_index->Changed());
    }
    // Rows are ordered by name, not by arrival: VQNI, ZVX, ZVX-VOL. Row 1 is therefore ZVX, with
    // 1050 - 1000 = +50.00.
    EXPECT_EQ(index.CellText(0, 0), "VQNI");
    EXPECT_EQ(index.CellText(1, 2), "+50.00");
    // The image follows the sign of value less previous close: 990 against 1000 gives 2 for a
    // fall, 1050 against 1000 gives 1 for a rise, and 10 against 10 gives 0.
    EXPECT_EQ(index.List()->GetItemImage(0), 2);
    EXPECT_EQ(index.List()->GetItemImage(1), 1);
    EXPECT_EQ(index.List()->GetItemImage(2), 0);
    EXPECT_EQ(index.List()->ImageList().size(), 3);
    // A deleted index goes at the next refresh.
    Index(3, 4, "ZVX-VOL", 10, 10, 1);
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return index.List()->GetItemCount() == 2;
    }));
    // Row 2 no longer exists, and a read past the end gives an empty text.
    EXPECT_EQ(index.CellText(2, 0), "");
    EXPECT_EQ(index.GetCaption(), "Индексы");
    const QSize most = index.MaxTrackSize(QSize(5000, 5000));
    EXPECT_GE(most.height(), 110);
    EXPECT_LT(most.height(), 5000);
}

TEST_F(WindowViewsTest, LayoutsGoIntoTheGridsElementAndComeBack) {
    tinyxml2::XMLDocument xml;
    tinyxml2::XMLElement* grids = xml.NewElement("Grids");
    xml.InsertFirstChild(grids);
    // With no saved element under Grids both loaders report false.
    EXPECT_FALSE(CMoney::LoadColumns(grids));
    EXPECT_FALSE(CIndexVqnView::RestoreColumns(grids));
    CMoney::Layout().items[2].width = 77;
    CMoney::Layout().items[5].visible = 0;
    CIndexVqnView::Layout().items[8].width = 55;
    CMoney::SaveColumns(grids);
    CIndexVqnView::SaveColumns(grids);
    ASSERT_NE(grids->FirstChildElement("MoneyViewKey"), nullptr);
    ASSERT_NE(grids->FirstChildElement("IndexVqnViewKey"), nullptr);
    // The saved values are overwritten first, so the checks after loading can pass only if the
    // values came out of the XML. The layouts are static and outlive any pane, which is why no
    // pane is needed here.
    CMoney::Layout().items[2].width = 1;
    CMoney::Layout().items[5].visible = 1;
    CIndexVqnView::Layout().items[8].width = 1;
    EXPECT_TRUE(CMoney::LoadColumns(grids));
    EXPECT_TRUE(CIndexVqnView::RestoreColumns(grids));
    EXPECT_EQ(CMoney::Layout().items[2].width, 77);
    EXPECT_EQ(CMoney::Layout().items[5].visible, 0);
    EXPECT_EQ(CIndexVqnView::Layout().items[8].width, 55);
    EXPECT_FALSE(CMoney::LoadColumns(nullptr));
}

TEST_F(WindowViewsTest, FirstRectanglesInTheFramesFreeArea) {
    QMainWindow frame;
    frame.setGeometry(0, 0, 1000, 600);
    SetMainFrameWindow(&frame);
    CMoney money(m_money_ctx);
    CIndexVqnView index(m_index_ctx);
    Docking::Rect r{};
    money.GetInitialRect(r);
    const QPoint origin = frame.mapToGlobal(QPoint(0, 0));
    // The money pane takes the right half of the 1000 by 600 frame from mid-height: x from 500 to
    // 1000, top at 300, in screen coordinates.
    EXPECT_EQ(r.left, origin.x() + 500);
    EXPECT_EQ(r.right, origin.x() + 1000);
    EXPECT_EQ(r.top, origin.y() + 300);
    EXPECT_EQ(r.bottom - r.top, 110);
    index.GetInitialRect(r);
    EXPECT_EQ(r.left, 500);
    EXPECT_EQ(r.right, 1000);
    EXPECT_EQ(r.top, 520);
    EXPECT_EQ(r.bottom - r.top, 150);
    // The frame is a local, so the global pointer must be cleared before it is destroyed.
    SetMainFrameWindow(nullptr);
}

TEST_F(WindowViewsTest, TheTemplatesFramesAskForTheirClassAndPlace) {
    const QSize screen = QApplication::primaryScreen()->availableGeometry().size();
    {
        // The constructor publishes the frame in g_pMoneyWnd and the destructor clears it; the
        // block ends the frame's life so that both can be checked.
        CMDIMoneyWnd frame;
        EXPECT_EQ(g_pMoneyWnd, &frame);
        WinRect r{};
        uint32_t style = 0;
        ASSERT_TRUE(frame.PreCreateWindow(r, style));
        EXPECT_EQ(frame.objectName().toStdString(), "FUTURE_MONEY_MDI_CHILD_WND");
        // On a screen of 1920 by 1080 this is left 1420, top 540, right 1920, bottom 650. On one
        // narrower than 500 the left edge stays at 0 and the frame runs off to the right.
        EXPECT_EQ(r, (WinRect{std::max(0, screen.width() - 500), screen.height() / 2,
                              std::max(0, screen.width() - 500) + 500, screen.height() / 2 + 110}));
    }
    EXPECT_EQ(g_pMoneyWnd, nullptr);
    CMDIIndexVqnWnd frame;
    WinRect r{};
    uint32_t style = 0;
    ASSERT_TRUE(frame.PreCreateWindow(r, style));
    EXPECT_EQ(frame.objectName().toStdString(), "FUTURE_INDEX_VQN_MDI_CHILD_WND");
    // The index frame ends at mid-screen: at a height of 1080 it spans 390 to 540.
    EXPECT_EQ(r, (WinRect{0, screen.height() / 2 - 150, 500, screen.height() / 2}));
}

}  // namespace
}  // namespace windowviews
