// The application's commands and instrument windows, offscreen, with the
// main frame and the windows it opens as stand-ins and the instruments
// store fed through the router by the stand-in exchange. The exchange's
// market marks three assets' futures: IDX's 0x50 (a window by day, none in
// the evening), OIL's 0x41 (never a window), FXU's 0x11 (a window in the
// evening only); the spread (0x151) and the spot contract (0x55) keep the
// exchange's own signs. The instruments are taken from its listing. One
// exchange serves every test; each test has its connection and store.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app_commands.h"
#include "base/app_globals.h"
#include "base/res_format.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "base/selections/app_selections.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/trade_doc.h"
#include "base/trade/ui_post.h"
#include "base/workplace_app.h"
#include "controls/message_event.h"
#include "exchange_fixture.h"
#include "ext/mq_connection.h"
#include "gui/app_listeners.h"
#include "gui/trade_app.h"
#include "investor_dlg.h"
#include "stand_in_windows.h"
#include "stand_ins.h"
#include "testing/protocol_setup.h"
#include "testing/protocol_box.h"
#include "base/trade_transactions.h"
#include "gui/busy_wait.h"
#include <QPushButton>
#include "controls/qor_edit.h"
#include "zvtest/deadline.h"
#include "zvtest/scratch_dir.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_edit.h"
#include "base/pending_order.h"
#include "zezize_ru.h"

namespace {

using apptest::ListedInstrument;

// Stands in for the application's poster: nothing is delivered, a test fills `existing` to say
// which windows are open and reads `posts` afterwards. With `existing` empty every target is
// reported as absent, which is the state each test starts in.
class RecordingPoster : public IUiPoster {
  public:
    bool Exists(ui_target target) override { return existing.count(target) != 0; }
    // The last parameter is unnamed and not recorded, so a comparison of entries says nothing
    // about it.
    void Post(ui_target target, uint32_t message, uintptr_t wparam, intptr_t) override {
        posts.push_back({target, message, wparam});
    }
    struct Entry {
        ui_target target;
        uint32_t message;
        uintptr_t wparam;
        // Compares member by member, so a test can check a whole vector of posts, order included,
        // in one EXPECT_EQ.
        bool operator==(const Entry&) const = default;
    };
    std::set<ui_target> existing;
    std::vector<Entry> posts;
};

// A window of another program whose caption reads like an order entry's.
class ForeignWindow : public QWidget {
  public:
    int presses = 0;

  protected:
    bool event(QEvent* e) override {
        // From gives null for events that are not messages, hence the test of `m` before its
        // number is read. Only WM_COMMAND counts as a press; everything else goes on to QWidget so
        // that the window can still be shown and painted.
        if (auto* m = QorControls::CMessageEvent::From(e); m && m->Message() == WM_COMMAND) {
            ++presses;
            return true;
        }
        return QWidget::event(e);
    }
};

// The suite holds one exchange process, and each test builds its own connection, stores, main
// frame and commands on top of it. SetUp goes from the stores upwards because CAppCommands works
// through plain pointers to the rest; TearDown takes the same chain apart from the top.
class CommandsOnTheExchange : public apptest::ExchangeTest {
  protected:
    // One exchange serves the suite's tests: none changes its market.
    static void SetUpTestSuite() {
        // The scratch folder holds the market data the exchange is started with, so it has to
        // exist before the process and outlive it. OIL's signs are given in decimal: 65 is 4 * 16
        // + 1, the 0x41 that SetUp looks for.
        s_data = std::make_unique<zvtest::ScratchDir>("zvtest-commands-exchange");
        const std::string data = DataWithSigns(s_data->Path("exchsim-data"),
                                               {{"IDX", "0x50"}, {"OIL", "65"}, {"FXU", "0x11"}});
        // SetUp picks its instruments from the listing in the process's output, which is why
        // --list is among the arguments.
        s_exchange = std::make_unique<zvtest::ExchangeProcess>(
            zvtest::ExchangeOptions{.data_dir = data, .args = ExchangeArgs({"--list"})});
        s_exchange->Start();
    }
    static void TearDownTestSuite() {
        // The process is stopped and released before its data folder goes. The pointer is tested
        // because this also runs when the suite's set-up did not get as far as creating it.
        if (s_exchange) s_exchange->Stop();
        s_exchange.reset();
        s_data.reset();
    }

    void SetUp() override {
        ExchangeTest::SetUp();
        // A failed start in SetUpTestSuite shows up here in each test. The null check comes first,
        // so Running is not called on a missing process.
        ASSERT_TRUE(s_exchange && s_exchange->Running()) << "the exchange did not start";
        UseExchange(*s_exchange);
        // Only the rows of session 7001 are wanted, the session the contents store is filtered to
        // below; an instrument taken from another session would not be found in that store.
        const auto listed = apptest::ListedInstruments(s_exchange->Output(), "7001");
        // Takes the first instrument whose signs equal the wanted value exactly, not one that
        // merely has those bits: 0x50 does not match 0x55. ASSERT_NE leaves only this lambda, with
        // `out` untouched, so the caller has to look for the failure itself.
        const auto take = [&](uint32_t signs, ListedInstrument* out) {
            const auto it =
                std::find_if(listed.begin(), listed.end(),
                             [&](const ListedInstrument& l) { return l.signs == signs; });
            ASSERT_NE(it, listed.end()) << "no instrument with signs " << signs;
            *out = *it;
        };
        take(0x50, &m_windowed);
        take(0x41, &m_no_window);
        take(0x151, &m_multileg);
        take(0x55, &m_other);
        take(0x11, &m_evening_only);
        // Needed because a fatal failure inside `take` does not end SetUp. TearDown still runs
        // after this return, which is why it tests the pointers it uses.
        if (HasFatalFailure()) return;

        // The counter is static, so each test gets a connection name of its own: commands1,
        // commands2 and so on. The connections all go to the same running exchange, and a name is
        // not used twice.
        m_conn = std::make_unique<CZvMQConnection>(
            m_env.get(), ("commands" + std::to_string(++s_connections)).c_str());
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_conn.get()));
        // The filter is set before the store joins the connection, so the store has its session
        // from the start.
        m_sess->SetSessionFilter(7001);
        m_conn->AddDataStream(m_sess);
        m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_conn.get()));
        m_conn->AddDataStream(m_info);
        // The listing gave ids and codes, but the commands look instruments up in the stores.
        // Until both are online a lookup could miss an instrument that the exchange does have.
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_sess->IsOnline() && m_info->IsOnline(); }));
        // The order entry's user: the exchange's firm FZ00 with its clients.
        SetResourceModule(&ZezizeRussianTable);
        SetBuiltinResourceModule(&ZezizeRussianTable);
        // The firm code is global to the process; the old value is kept so that TearDown can put
        // it back for later tests.
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        g_szOwnClientCode = "FZ00000";
        g_nFirmCount = 1;
        m_selections = std::make_unique<CAppSelections>(m_info);

        // The frame is a global that the fixture creates and deletes. It is shown at a fixed place
        // and size because tests compare window positions with its free area and its corners.
        g_pMainFrame = new CMainFrame();
        g_pMainFrame->setGeometry(40, 40, 1000, 700);
        g_pMainFrame->show();
        SetMainFrameWindow(g_pMainFrame);
        // Starts each test with one order dialog per direction and no beep. Tests switch options
        // on later in m_settings itself.
        m_settings.OptionManyInput = 0;
        m_settings.OptionBeepAnyError = 0;
        m_doc = std::make_unique<CTradeDoc>(m_settings);
        m_workplace.InitInstance();
        // The context carries addresses, not copies, so a later change to m_settings or m_poster
        // is seen by the commands already built. It has no transactions here; the test that sends
        // a real order builds its own context and commands.
        CAppContext context;
        context.settings = &m_settings;
        context.instruments = m_sess.get();
        context.fut_info = m_info.get();
        context.trade_doc = m_doc.get();
        context.poster = &m_poster;
        context.workplace = &m_workplace;
        m_commands = std::make_unique<CAppCommands>(context);
        m_commands->CreateActions(g_pMainFrame);
        // These globals outlive a test. Without the reset an earlier test could leave a current
        // instrument, the evening session or a last order that F3 would repeat.
        g_nCurrentIsinId = 0;
        g_bSessionSwitch = false;
        g_LastOrderParams = {};
    }
    void TearDown() override {
        // The dialogs go first, while the commands, the frame and the instrument windows that may
        // be their parents still exist. Dialogs returns a list of its own, so deleting inside the
        // loop does not disturb the iteration.
        for (CInputClaimDlg* d : Dialogs()) delete d;
        if (m_commands) {
            // The windows are detached while the main frame is still alive; only then are the
            // commands destroyed, and after them the frame.
            m_commands->DetachWindows();
            m_commands.reset();
        }
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        m_doc.reset();
        g_nCurrentIsinId = 0;
        g_bSessionSwitch = false;
        // The selections were built on the futures info store, so they are released before that
        // store is closed.
        m_selections.reset();
        g_szFirmCode.Set(m_old_firm);
        g_nFirmCount = 0;
        SetResourceModule(nullptr);
        // Both stores are asked to close while their connection still exists; the connection is
        // released only after that.
        if (m_info) m_info->RequestClose();
        m_info = {};
        if (m_sess) m_sess->RequestClose();
        m_conn.reset();
        m_sess = {};
        if (s_exchange) s_exchange->PrintOnFailure();
        ExchangeTest::TearDown();
    }

    // Triggers the action as its menu item or key would. The tests look at the result right after
    // the call, so they rely on the command having run by then. A missing action ends only this
    // helper, not the test that called it.
    void Press(int id) {
        QAction* action = m_commands->Action(id);
        ASSERT_NE(action, nullptr) << id;
        action->trigger();
    }
    // The order entry dialogs still open (closed ones wait for deletion).
    static std::vector<CInputClaimDlg*> Dialogs() {
        std::vector<CInputClaimDlg*> dialogs;
        // A dialog with a parent still counts as a top-level widget in Qt, so those opened over an
        // instrument window are found too. Qt promises no order for this list, so index 0 is
        // meaningful only when the size is known to be 1.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CInputClaimDlg*>(w); d && d->isVisible()) dialogs.push_back(d);
        return dialogs;
    }
    // Gives the view keys in the desk's own order, for comparison with an expected list.
    std::vector<std::string> DeskKeys(int32_t desk) {
        std::vector<std::string> keys;
        for (const auto& e : g_pMainFrame->GetDesk(desk).entries) keys.push_back(e->key);
        return keys;
    }
    // Two desks, numbered 0 and 1, the first current.
    void TwoDesks() {
        CVirtDesk first, second;
        first.name = "one";
        second.name = "two";
        second.number = 1;
        g_pMainFrame->SetDesks({first, second});
        g_pMainFrame->SetCurrentDeskIndex(0);
    }
    // The key a window is expected to get, from the short code and the desk it was opened on: code
    // ABC on desk 1 gives MyFormViewKey#ABC#1.
    static std::string Key(const ListedInstrument& i, int desk) {
        return "MyFormViewKey#" + i.code + "#" + std::to_string(desk);
    }

    static inline std::unique_ptr<zvtest::ScratchDir> s_data;
    static inline std::unique_ptr<zvtest::ExchangeProcess> s_exchange;
    static inline int s_connections = 0;

    basetest::ProtocolSetup m_protocol{m_dir};
    std::unique_ptr<CZvMQConnection> m_conn;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    std::unique_ptr<CAppSelections> m_selections;
    std::string m_old_firm;
    ListedInstrument m_windowed, m_no_window, m_multileg, m_other, m_evening_only;
    CTradeAppSettings m_settings;
    std::unique_ptr<CTradeDoc> m_doc;
    CWorkplaceApp m_workplace;
    RecordingPoster m_poster;
    std::unique_ptr<CAppCommands> m_commands;
};

// Presses the window commands one after another and compares the frame's whole list of asked
// operations at the end. This also catches a command that asks twice, asks for nothing or asks out
// of turn. An empty key in the table means that the action must have no shortcut.
TEST_F(CommandsOnTheExchange, KeysAndWindowCommands) {
    const struct {
        int id;
        QKeySequence key;
        const char* operation;
    } commands[] = {
        {app_cmd::kDeals, QKeySequence(Qt::Key_F9), "OpenDealsView"},
        {app_cmd::kOwnDeals, QKeySequence(Qt::Key_F11), "OpenOwnDealsView"},
        {app_cmd::kRepoDeals, {}, "OpenRepoDealsView"},
        {app_cmd::kOwnRepoDeals, {}, "OpenOwnRepoDealsView"},
        {app_cmd::kFutCommon, QKeySequence(Qt::Key_F12), "OpenFutCommonView"},
        {app_cmd::kMoney, QKeySequence(Qt::Key_F10), "OpenMoneyView"},
        {app_cmd::kMarketMaker, QKeySequence(Qt::CTRL | Qt::Key_3), "OpenMarketMakerView"},
        {app_cmd::kIndices, QKeySequence(Qt::CTRL | Qt::Key_4), "OpenIndicesView"},
        {app_cmd::kUpdateWindow, {}, "OpenUpdateView"},
        {app_cmd::kCascade, {}, "CascadePanes"},
        {app_cmd::kTileHorz, {}, "TileHorizontally"},
        {app_cmd::kTileVert, {}, "TileVertically"},
    };
    std::vector<std::string> expected;
    for (const auto& c : commands) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(m_commands->Action(c.id)->shortcut(), c.key);
        Press(c.id);
        expected.push_back(c.operation);
    }
    EXPECT_EQ(g_pMainFrame->AskedOperations(), expected);

    // For the order commands only the shortcuts are checked; pressing them would open dialogs or
    // act on an instrument, which other tests cover.
    const std::pair<int, QKeySequence> order_keys[] = {
        {app_cmd::kInputBuy, QKeySequence(Qt::Key_F4)},
        {app_cmd::kInputSell, QKeySequence(Qt::Key_F2)},
        {app_cmd::kDeleteClaim, QKeySequence(Qt::Key_F8)},
        {app_cmd::kUpdateClaim, QKeySequence(Qt::Key_F5)},
        {app_cmd::kInputLast, QKeySequence(Qt::Key_F3)},
    };
    for (const auto& [id, key] : order_keys) EXPECT_EQ(m_commands->Action(id)->shortcut(), key);
    // The texts are the main menu's, its key text after a tab.
    EXPECT_EQ(m_commands->Action(app_cmd::kInputAll)->text().toStdString(),
              "Ввод ВСЕХ подготовленных заявок");
    // The ampersand marks the menu's access key and is part of the action's text, so it belongs in
    // the expected string.
    EXPECT_EQ(m_commands->Action(app_cmd::kDeals)->text().toStdString(), "Окно С&делок\tF9");
}

// The limit holds per direction, 1 for buy and 2 for sell. F4 opens a buy, the second F4 is
// refused with a status text, and F2 still opens a sell. With the option on, another F4 is let
// through, which makes two buys and one sell, three dialogs in all.
TEST_F(CommandsOnTheExchange, OrderEntryOnlyOnceWithoutManyInput) {
    g_nCurrentIsinId = m_multileg.id;
    Press(app_cmd::kInputBuy);  // F4
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0]->Direction(), 1);
    EXPECT_TRUE(Dialogs()[0]->Multileg());
    EXPECT_EQ(Dialogs()[0]->windowTitle().toStdString(), LoadResString(1447));
    EXPECT_EQ(CInputClaimDlg::OpenCount(), 1);

    Press(app_cmd::kInputBuy);  // F4: a buy dialog is open already
    EXPECT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(g_pMainFrame->StatusText(), LoadResString(1050));
    Press(app_cmd::kInputSell);  // F2: no sell dialog is open
    EXPECT_EQ(Dialogs().size(), 2u);

    m_settings.OptionManyInput = 1;
    Press(app_cmd::kInputBuy);
    ASSERT_EQ(Dialogs().size(), 3u);
    EXPECT_EQ(g_nBuyOrderDialogs, 2);
    EXPECT_EQ(g_nSellOrderDialogs, 1);
    // Deleting the dialogs has to bring the count of open ones back to 0; a count left behind
    // would make the next F4 be refused.
    for (CInputClaimDlg* d : Dialogs()) delete d;
    EXPECT_EQ(CInputClaimDlg::OpenCount(), 0);
}

TEST_F(CommandsOnTheExchange, DefaultClientCodeFollowsTheInstrumentsKind) {
    const ext::ref_ptr<CZvFutInfoDataStream> no_store;
    CAppSelections selections(no_store);  // the application's remembered choices
    CInvestorDlg::SetDefaults("FZ00001", "FZ00VQN");
    // The buy dialog of the first case is still open when the second is pressed, so without this
    // option the second F4 would be refused and the code would stay that of the first.
    m_settings.OptionManyInput = 1;
    const std::pair<int32_t, const char*> cases[] = {{m_windowed.id, "FZ00001"},
                                                     {m_other.id, "FZ00VQN"}};
    for (const auto& [id, code] : cases) {
        g_nCurrentIsinId = id;
        Press(app_cmd::kInputBuy);
        EXPECT_EQ(g_strOrderClientCode, code);
    }
}

TEST_F(CommandsOnTheExchange, RepeatLastOrder) {
    // SetUp cleared the last order, so there is nothing to repeat: no dialog, only a status text.
    Press(app_cmd::kInputLast);  // F3 before any order
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_EQ(g_pMainFrame->StatusText(), LoadResString(1055));

    // The order is for one instrument while another is current, so the test can tell which of the
    // two F3 uses. The price is kept as text, and the dialog must turn "101.5" into the number
    // 101.5.
    LastOrderParams last;
    last.direction = 2;
    last.isin_id = m_windowed.id;
    last.amount = 3;
    SetOrderField(last.price, "101.5");
    SetOrderField(last.client_code, "002");
    SetOrderField(last.comment, "hedge");
    g_LastOrderParams = last;
    g_nCurrentIsinId = m_other.id;
    Press(app_cmd::kInputLast);
    ASSERT_EQ(Dialogs().size(), 1u);
    CInputClaimDlg* dialog = Dialogs()[0];
    EXPECT_EQ(dialog->Direction(), 2);
    EXPECT_EQ(dialog->Order().price, 101.5);
    EXPECT_EQ(dialog->Order().comment, "hedge");
    EXPECT_EQ(g_strOrderClientCode, "002");
    // Its parent is the last instrument's window; the current one stays.
    const auto windows = m_commands->Windows();
    // Has to be an ASSERT: the map's `at` on the next line throws when the window is missing.
    ASSERT_EQ(windows.count(m_windowed.id), 1u);
    EXPECT_EQ(dialog->parentWidget(), windows.at(m_windowed.id));
    EXPECT_EQ(g_nCurrentIsinId, m_other.id);
}

// Making the instrument current by day opens its window, and the two keys must then arrive there
// as order actions, F8 as delete_quote and F5 as edit.
TEST_F(CommandsOnTheExchange, CancelAndAmendGoToTheCurrentInstrumentsWindow) {
    // The window's order actions are what it was sent.
    std::vector<CMyFormContext::Action> actions;
    CMyFormContext context;
    context.order_action = [&](CMyFormView&, CMyFormContext::Action action, int) {
        actions.push_back(action);
    };
    SetMyFormContext(&context);
    m_commands->SetCurrentIsin(m_windowed.id);
    Press(app_cmd::kDeleteClaim);  // F8
    Press(app_cmd::kUpdateClaim);  // F5
    // The context and the vector it writes to are local, so the pointer is taken back before they
    // go out of scope.
    SetMyFormContext(nullptr);
    using A = CMyFormContext::Action;
    EXPECT_EQ(actions, (std::vector<A>{A::delete_quote, A::edit}));
}

// A window needs 0x10, and with it 0x40 by day or 0x01 in the evening. So 0x50 has one by day
// only, 0x11 in the evening only, and 0x41 at neither time. The order of the cases matters: an
// instrument's refusals come before the case that opens its window, since an open window would
// still be counted in a later refusal.
TEST_F(CommandsOnTheExchange, WindowsOnlyForInstrumentsThatMayHaveOne) {
    const struct {
        const ListedInstrument& instrument;
        bool evening;
        bool window;
    } cases[] = {
        {m_no_window, false, false},     // no 0x10
        {m_no_window, true, false},      // no 0x10, though 0x01
        {m_evening_only, false, false},  // no 0x40 by day
        {m_evening_only, true, true},    // 0x01 in the evening
        {m_windowed, true, false},       // no 0x01 in the evening
        {m_windowed, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instrument.code + (c.evening ? " evening" : " day"));
        g_bSessionSwitch = c.evening;
        m_commands->SetCurrentIsin(c.instrument.id);
        EXPECT_EQ(g_nCurrentIsinId, c.instrument.id);  // current all the same
        // The window list is read before GetFutShareWindowById is called, because that call opens
        // a window that is allowed but not yet there and would hide a SetCurrentIsin that opened
        // none.
        EXPECT_EQ(m_commands->Windows().count(c.instrument.id) != 0, c.window);
        EXPECT_EQ(m_commands->GetFutShareWindowById(c.instrument.id) != nullptr, c.window);
    }
}

TEST_F(CommandsOnTheExchange, NewWindowTakesKeySortAndColumnsAndItsPlace) {
    // Sort order and columns are stored under the expected key before the window exists, so the
    // window can only have them by looking them up under that key while it is made.
    const std::string key = Key(m_windowed, 0);
    m_doc->SetViewSort(key, 3);
    CColumnLayout first(3), second(5);
    m_doc->SetViewColumns(key, first, second);
    CMyFormView* view = m_commands->GetFutShareWindowByIsin(m_windowed.code);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetViewKey(), key);
    EXPECT_EQ(view->GetSortOrder(), 3);
    // Made, with layouts of its own lists' columns.
    ASSERT_NE(view->QuoteList(), nullptr);
    EXPECT_EQ(view->QuoteLayout().count, view->QuoteList()->GetColumnCount());
    EXPECT_EQ(g_pMainFrame->FindView(key), view);
    EXPECT_EQ(DeskKeys(0), std::vector<std::string>{key});
    int width = 0, height = 0;
    CalcMyFormWindowSize(width, height);
    EXPECT_EQ(view->size(), QSize(width, height));
    const QRect area = g_pMainFrame->GetFreeClientRect();
    // QRect's bottom is the last row inside the rectangle, hence the + 1. If the free area's last
    // row is at 700 on the screen, the window's last row must be at 699.
    EXPECT_EQ(view->geometry().bottom() + 1, g_pMainFrame->mapToGlobal(area.bottomRight()).y());
    // The same window again, by id or by full code.
    ASSERT_NE(m_windowed.full_code, m_windowed.code);
    EXPECT_EQ(m_commands->GetFutShareWindowById(m_windowed.id), view);
    EXPECT_EQ(m_commands->GetFutShareWindowByIsin(m_windowed.full_code), view);
    // Refreshing all windows reaches it through the trade document.
    const auto& views = m_doc->Views();
    // The document lists its views by their interface, so the window's pointer is converted to
    // that type before the search.
    EXPECT_NE(std::find(views.begin(), views.end(), static_cast<IDocumentView*>(view)), views.end());
    // Of the posted targets only the deals view is said to exist, so RefreshAllWindow must post to
    // it and skip the others.
    m_poster.existing = {ui_target::deals_view};
    m_commands->RefreshAllWindow();
    EXPECT_EQ(m_poster.posts,
              (std::vector<RecordingPoster::Entry>{{ui_target::deals_view, kWmRefreshView, 0}}));
}

TEST_F(CommandsOnTheExchange, SameInstrumentOnTwoDesksGetsTwoKeys) {
    TwoDesks();
    CMyFormView* view = m_commands->GetFutShareWindowById(m_windowed.id);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetViewKey(), Key(m_windowed, 0));
    // Closing the window makes the next request create a new one, whose key ends with the desk
    // that is current then, 1 instead of 0.
    g_pMainFrame->CloseView(view->GetViewKey());
    g_pMainFrame->SetCurrentDeskIndex(1);
    CMyFormView* again = m_commands->GetFutShareWindowById(m_windowed.id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetViewKey(), Key(m_windowed, 1));
    EXPECT_EQ(DeskKeys(1), std::vector<std::string>{Key(m_windowed, 1)});

    // An open window asked for on another desk moves there.
    g_pMainFrame->SetCurrentDeskIndex(0);
    // The window is moved, not made again: the same pointer comes back, and it keeps the key
    // ending in 1 although it now stands on desk 0. The desk in a key tells where the window was
    // created, not where it is.
    EXPECT_EQ(m_commands->GetFutShareWindowById(m_windowed.id), again);
    const auto on_first = DeskKeys(0);
    EXPECT_NE(std::find(on_first.begin(), on_first.end(), Key(m_windowed, 1)), on_first.end());
    EXPECT_TRUE(DeskKeys(1).empty());
}

// Three windows are opened, one on desk 0 and two on desk 1. The last one closes only its
// neighbour on desk 1, so two remain; with the option off the closed one is opened again beside
// them, which makes three.
TEST_F(CommandsOnTheExchange, OneIsinWindowClosesOtherWindowsOfTheCurrentDeskOnly) {
    TwoDesks();
    m_settings.OptionOneIsinWindow = 1;
    m_commands->OpenInstrumentWindowByCode(m_other.code);  // desk 0
    g_pMainFrame->SetCurrentDeskIndex(1);
    m_commands->OpenInstrumentWindowByCode(m_multileg.code);       // desk 1
    m_commands->OpenInstrumentWindowByCode(m_windowed.full_code);  // desk 1, by full code
    EXPECT_EQ(g_nCurrentIsinId, m_windowed.id);
    const auto windows = m_commands->Windows();
    EXPECT_EQ(windows.count(m_other.id), 1u);     // on desk 0
    EXPECT_EQ(windows.count(m_multileg.id), 0u);  // closed
    EXPECT_EQ(windows.count(m_windowed.id), 1u);
    EXPECT_NE(g_pMainFrame->FindView(Key(m_other, 0)), nullptr);
    EXPECT_EQ(g_pMainFrame->FindView(Key(m_multileg, 1)), nullptr);

    // Without the option nothing closes.
    m_settings.OptionOneIsinWindow = 0;
    m_commands->OpenInstrumentWindowByCode(m_multileg.code);
    EXPECT_EQ(m_commands->Windows().size(), 3u);
}

// Each change of instrument tells one deals view, with the id as wparam: the ordinary future goes
// to the deals view and the spread, which has 0x100, to the repo deals view. Of the four calls
// only the middle two post, as the first has the option off and the last finds no view open.
TEST_F(CommandsOnTheExchange, CurrentInstrumentSynchronizesTheDealsViews) {
    m_poster.existing = {ui_target::deals_view, ui_target::repo_deals_view};
    m_commands->SetCurrentIsin(m_windowed.id);
    EXPECT_TRUE(m_poster.posts.empty());  // the option is off
    m_settings.OptionSynchronizeDeal = 1;
    m_commands->SetCurrentIsin(m_windowed.id);
    m_commands->SetCurrentIsin(m_multileg.id);
    m_poster.existing.clear();
    m_commands->SetCurrentIsin(m_windowed.id);  // no deals view open
    const std::vector<RecordingPoster::Entry> expected = {
        {ui_target::deals_view, 1029, static_cast<uintptr_t>(m_windowed.id)},
        {ui_target::repo_deals_view, 1029, static_cast<uintptr_t>(m_multileg.id)}};
    EXPECT_EQ(m_poster.posts, expected);
}

TEST_F(CommandsOnTheExchange, RestoreWorkplaceFromAWorkplaceFile) {
    const std::string path = m_dir.Path("Zezize.wnd");
    ASSERT_TRUE(m_workplace.OpenWorkplace(path));
    WindowPlacement main;
    main.showCmd = SW_SHOWMINIMIZED;
    main.rcNormalPosition = {10, 20, 810, 620};
    WindowPlacement buy;
    buy.rcNormalPosition = {1, 2, 3, 4};
    WindowPlacement sell;
    sell.rcNormalPosition = {5, 6, 7, 8};
    CWorkplaceDoc* doc = m_workplace.GetWorkplaceDoc();
    doc->SetEntry(g_strMainWindowPosition, std::make_unique<CFrameProp>(main));
    doc->SetEntry("BuySellPlacement", std::make_unique<CFrameProp>(buy));
    doc->SetEntry("ClaimSellPlacement", std::make_unique<CFrameProp>(sell));
    doc->SetEntry("CurrentShare", std::make_unique<CCurrentShare>(m_other.code));
    ASSERT_TRUE(m_workplace.SaveWorkplace());
    // Empties the document in memory after saving, so whatever RestoreWorkplace brings back must
    // have been read from the file.
    doc->DeleteContents();

    WindowPlacement out;
    // The rectangles are given as left, top, right, bottom, so the main window's right edge is
    // 810. The buy and sell placements differ in their top, 2 and 6, which shows that the two
    // entries are not mixed up.
    m_commands->RestoreWorkplace(out, path);
    EXPECT_EQ(out.length, WindowPlacement::kLength);
    EXPECT_EQ(out.flags, WindowPlacement::WPF_SETMINPOSITION);
    EXPECT_EQ(out.showCmd, SW_SHOWMINIMIZED);
    EXPECT_EQ(out.rcNormalPosition.right, 810);
    EXPECT_EQ(CInputClaimDlg::Placement(1).rcNormalPosition.top, 2);
    EXPECT_EQ(CInputClaimDlg::Placement(2).rcNormalPosition.top, 6);
    EXPECT_EQ(g_nCurrentIsinId, m_other.id);

    // No file: an empty workplace, nothing restored.
    g_nCurrentIsinId = 0;
    // `out` still holds the placement restored above, so a length of 0 shows that the call itself
    // clears it when there is no file. The current instrument was set to 0 beforehand so that a
    // wrongly restored one would show.
    m_commands->RestoreWorkplace(out, m_dir.Path("none.wnd"));
    EXPECT_EQ(out.length, 0u);
    EXPECT_EQ(g_nCurrentIsinId, 0);
}

// The foreign window's caption contains the order entry's own text, so a search by caption alone
// would press it too. Each real dialog must be pressed exactly once, and all of them are still
// open afterwards.
TEST_F(CommandsOnTheExchange, EnterAllReadyOrdersPressesOnlyOwnOrderDialogs) {
    m_settings.OptionManyInput = 1;
    Press(app_cmd::kInputBuy);
    Press(app_cmd::kInputSell);
    Press(app_cmd::kInputBuy);
    ForeignWindow foreign;
    foreign.setWindowTitle(QString::fromStdString("x " + LoadResString(1440)));
    foreign.show();
    ForeignWindow unrelated;
    unrelated.setWindowTitle("Notes");
    unrelated.show();

    Press(app_cmd::kInputAll);
    const auto dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 3u);
    for (CInputClaimDlg* d : dialogs) EXPECT_EQ(d->SendCount(), 1);
    EXPECT_EQ(foreign.presses, 0);
    EXPECT_EQ(unrelated.presses, 0);
}

// F4 on the exchange's market: "Buy. Enter an order" at the bottom right of
// the frame, the instruments tradable through the book, the limits of the
// exchange's quotes, the firm's clients with the stored default chosen; a
// negotiated dialog lists the firms that have an exchange code.
TEST_F(CommandsOnTheExchange, TheBuyDialogIsFilledFromTheExchange) {
    // The expected contents are worked out from the exchange's printed listing, not from the
    // stores the dialog reads, so an error in the stores cannot cancel itself out.
    const auto listing = exchsimtest::ParseListing(s_exchange->Output());
    const auto& contents = listing.at("VALMO_FUTINFO_REPL.fut_sess_contents");
    std::vector<std::string> tradable;
    // Filled by hand with just the fields that the price limits and the price format are computed
    // from here.
    FutSessContentsRecord windowed(nullptr);
    for (const auto& row : contents) {
        const auto& f = row.fields;
        if (f.at("sess_id") != "7001") continue;
        const uint32_t signs = static_cast<uint32_t>(std::stoul(f.at("signs")));
        // Both 0x10 and 0x40 must be set and 0x100 must not. So 0x50 and 0x55 are listed, while
        // 0x41 lacks 0x10, 0x11 lacks 0x40 and the spread's 0x151 has 0x100.
        if ((signs & 0x10) && (signs & 0x40) && !(signs & 0x100)) tradable.push_back(f.at("short_isin"));
        if (std::stoi(f.at("isin_id")) == m_windowed.id) {
            windowed.is_limited = static_cast<int8_t>(std::stoi(f.at("is_limited")));
            windowed.roundto = std::stoi(f.at("roundto"));
            windowed.min_step = std::stod(f.at("min_step"));
            windowed.last_cl_quote = std::stod(f.at("last_cl_quote"));
            windowed.limit_up = std::stod(f.at("limit_up"));
            windowed.limit_down = std::stod(f.at("limit_down"));
        }
    }
    std::sort(tradable.begin(), tradable.end());
    std::vector<std::string> clients;
    for (const auto& row : listing.at("VALMO_FUTINFO_REPL.investr"))
        if (row.fields.at("client_code").starts_with("FZ00"))
            clients.push_back(row.fields.at("client_code").substr(4) + " " + row.fields.at("name"));
    std::sort(clients.begin(), clients.end());
    // The second client is made the default below, so that a dialog which simply chose the first
    // would fail.
    ASSERT_GE(clients.size(), 2u);
    std::vector<std::string> firms;
    for (const auto& row : listing.at("VALMO_FUTINFO_REPL.diler")) {
        // Codes may be padded with blanks; they are cut off, and a firm whose code is blank
        // throughout is left out of the expected list.
        std::string code = row.fields.at("vqn_code");
        while (!code.empty() && code.back() == ' ') code.pop_back();
        if (!code.empty()) firms.push_back(code);
    }
    std::sort(firms.begin(), firms.end());

    CInvestorDlg::SetDefaults(clients[1], "");
    g_nCurrentIsinId = m_windowed.id;
    Press(app_cmd::kInputBuy);
    ASSERT_EQ(Dialogs().size(), 1u);
    CInputClaimDlg* d = Dialogs()[0];
    EXPECT_EQ(d->windowTitle().toStdString(), "Купля. Ввод заявки");
    const QRect area(g_pMainFrame->mapToGlobal(QPoint(0, 0)), g_pMainFrame->size());
    EXPECT_EQ(d->frameGeometry().right(), area.right());
    EXPECT_EQ(d->frameGeometry().bottom(), area.bottom());
    auto* combo = qobject_cast<QComboBox*>(d->Item(CInputClaimDlg::kInstrument));
    std::vector<std::string> shown;
    for (int i = 0; i < combo->count(); ++i) shown.push_back(combo->itemText(i).toStdString());
    EXPECT_EQ(shown, tradable);
    EXPECT_EQ(combo->currentText().toStdString(), m_windowed.code);
    // The limit fields are compared only for an instrument that has limits, so the market data
    // must supply one here.
    ASSERT_TRUE(windowed.is_limited);
    const auto text = [&](double v) { return windowed.FormatPrice(v, false); };
    const auto shown_text = [&](int id) {
        return qobject_cast<QLineEdit*>(d->Item(id))->text().toStdString();
    };
    EXPECT_EQ(shown_text(CInputClaimDlg::kMax), text(GetPriceLimit(windowed, true)));
    EXPECT_EQ(shown_text(CInputClaimDlg::kMin), text(GetPriceLimit(windowed, false)));
    auto* client = qobject_cast<QorControls::CQorComboBoxDataBind*>(d->Item(CInputClaimDlg::kClient));
    std::vector<std::string> listed;
    for (int i = 0; i < client->GetItemCount(); ++i)
        listed.push_back(client->Source()->GetText(i));
    EXPECT_EQ(listed, clients);
    EXPECT_EQ(client->GetSelectedText(), clients[1]);

    // Built directly and not by a command, so the test owns this dialog and deletes it itself.
    auto* negotiated = new CInputClaimDlg(2, 1, nullptr, 1, false, -1);
    negotiated->show();
    auto* firm_combo = qobject_cast<QComboBox*>(negotiated->Item(CInputClaimDlg::kFirm));
    std::vector<std::string> firm_codes;
    // Only the part before the first blank is compared, so an entry such as "AB Name" counts as
    // AB.
    for (int i = 0; i < firm_combo->count(); ++i)
        firm_codes.push_back(firm_combo->itemText(i).section(' ', 0, 0).toStdString());
    EXPECT_EQ(firm_codes, firms);
    delete negotiated;
}

}  // namespace

// "Enter order" on the exchange: a buy at the lower limit rests and is
// accepted; the exchange's line names the firm, the instrument, client 001
// and the price in the instrument's format; F3 brings its values back.
TEST_F(CommandsOnTheExchange, AnOrderEnteredReachesTheExchangeAndIsRepeated) {
    // The orders go over a connection of their own, apart from the one that feeds the stores.
    CZvMQConnection tx(m_env.get(), "transaction");
    CTradeTransactions transactions(&tx, "FZ00");
    // Entering an order waits for the exchange's reply; the callback keeps events running during
    // that wait.
    transactions.SetWaitCallback([] { WaitPump(); });
    CAppContext context;
    context.settings = &m_settings;
    context.instruments = m_sess.get();
    context.fut_info = m_info.get();
    context.trade_doc = m_doc.get();
    context.poster = &m_poster;
    context.workplace = &m_workplace;
    context.transactions = &transactions;
    m_commands->DetachWindows();
    m_commands.reset();  // its end clears the order entry's context
    m_commands = std::make_unique<CAppCommands>(context);
    m_commands->CreateActions(g_pMainFrame);
    // Collects the message texts in place of real boxes, which would wait for a user. It is local,
    // so it is taken out again at the end of the test.
    basetest::FakeBox box;
    SetProtocolBoxUi(&box);
    const int32_t old_session = g_nFutSessId;
    g_nFutSessId = 7001;

    CInvestorDlg::SetDefaults("001", "");
    g_nCurrentIsinId = m_windowed.id;
    Press(app_cmd::kInputBuy);
    ASSERT_EQ(Dialogs().size(), 1u);
    // A QPointer turns null when the dialog is deleted, so the wait below can accept either a
    // hidden dialog or one that is already gone.
    QPointer<CInputClaimDlg> d = Dialogs()[0];
    // The price is taken from the dialog's own lower limit, so it is allowed and already in the
    // instrument's format; the same text can then be looked for in the exchange's line and in the
    // last order.
    const std::string lower = qobject_cast<QorControls::CQorEdit*>(d->Item(CInputClaimDlg::kMin))
                                  ->text().toStdString();
    qobject_cast<QorControls::CQorEdit*>(d->Item(CInputClaimDlg::kPrice))
        ->setText(QString::fromStdString(lower));
    qobject_cast<QorControls::CQorEdit*>(d->Item(CInputClaimDlg::kAmount))->setText("1");
    qobject_cast<QPushButton*>(d->Item(CInputClaimDlg::kEnterButton))->click();
    EXPECT_TRUE(box.shown.empty()) << (box.shown.empty() ? "" : box.shown.front());
    ASSERT_TRUE(zvtest::WaitUntil([&] { QApplication::processEvents(); return !d || !d->isVisible(); }));
    const std::string out = s_exchange->Output();
    const auto at = out.find("1036 FutAddOrder");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    EXPECT_NE(line.find("FZ00"), std::string::npos) << line;
    EXPECT_NE(line.find("001"), std::string::npos) << line;
    EXPECT_NE(line.find(lower), std::string::npos) << line;
    EXPECT_EQ(g_LastOrderParams.reply_code, 0);
    EXPECT_EQ(g_LastOrderParams.isin_id, m_windowed.id);
    EXPECT_EQ(std::string(g_LastOrderParams.price), lower);

    // F3: the last order's values again.
    Press(app_cmd::kInputLast);
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0]->Order().amount, 1);
    EXPECT_EQ(Dialogs()[0]->Instrument()->isin_id, m_windowed.id);

    // The exchange's operations limit: 6232, the dialog stays ready.
    std::string ctl;
    // Makes the exchange answer the next order with a refusal. The helper program must end with 0,
    // otherwise the order below would test nothing.
    ASSERT_EQ(zvtest::RunProgram({EXCHSIM_CTL, s_exchange->ConnString("ctl"), "inject",
                                  "FutAddOrder", "99"},
                                 &ctl),
              0)
        << ctl;
    // The first dialog has closed; from here the pointer follows the one that F3 opened, already
    // filled with the last order's values.
    d = Dialogs()[0];
    // A copy, because the click below could overwrite the global. After the refusal
    // g_LastOrderParams must equal it, while g_LastOrder shows the failed attempt with a reply
    // code of -1.
    const LastOrderParams kept = g_LastOrderParams;
    box.shown.clear();
    qobject_cast<QPushButton*>(d->Item(CInputClaimDlg::kEnterButton))->click();
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0], LoadResString(6232));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->Item(CInputClaimDlg::kEnterButton)->isEnabled());
    // Not a completed call: the kept order is the one before.
    EXPECT_EQ(g_LastOrderParams.reply_code, kept.reply_code);
    EXPECT_STREQ(g_LastOrderParams.price, kept.price);
    EXPECT_EQ(g_LastOrder.reply_code, -1);
    SetProtocolBoxUi(nullptr);
    g_nFutSessId = old_session;
}
