// The main frame offscreen, its ini, layout file and protocol in a scratch
// folder: the bars and the caption the settings hide, the free client area
// by the tool bar's place, the bounds without a caption, the clock, the
// tool bar's buttons, the close timer, and the questions before the close
// with the order deletion they send.
#include "mainframe/main_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "controls/message_event.h"
#include "controls/qor_tool_bar.h"
#include "ext/errors.h"
#include "gui/trade_app.h"
#include "gui/window_messages.h"
#include "ini/ini_text.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/gui.h"
#include "zvtest/scratch_dir.h"

namespace {

// Answers the boxes in order (IDOK when none is left) and keeps what they
// showed.
class ScriptedBoxes final : public IProtocolBoxUi {
  public:
    struct Shown {
        std::string text;
        uint32_t type;
    };
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t type) override {
        shown.push_back({text, type});
        if (answers.empty()) return IDOK;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<int> answers;
    std::vector<Shown> shown;
};

class Orders final : public IOwnOrdersCounter {
  public:
    long CountActiveOrders(int pass, const std::string& firm, const std::string& client) override {
        // The call is recorded before the failure is thrown, so a count that fails still leaves
        // its trace. An empty client shows as nothing after the last bar, as in "0|FZ00|".
        asked.push_back(std::to_string(pass) + "|" + firm + "|" + client);
        if (fail) throw std::runtime_error("no orders");
        return count[pass];
    }
    long count[2] = {0, 0};
    bool fail = false;
    std::vector<std::string> asked;
};

// Runs the Qt event queue before each look at the condition. The frame lives on this thread, so
// its timers and posted events would stand still if the test merely waited.
bool WaitEvents(const std::function<bool()>& done) {
    return zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

// Fixture that redirects what the frame reads and writes to the scratch folder and its message
// boxes to the script. Tests fill ctx and the ini first, build the frame with Make, and change
// settings afterwards through the shared settings object.
class MainFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetResourceModule(&ZezizeRussianTable);
        m_ini = dir.Path("Zezize.ini");
        m_layout = dir.Path("Zezize.ap");
        m_old_protocol = g_strProtocolFile;
        g_strProtocolFile = dir.Path("Zezize.log");
        SetProtocolBoxUi(&boxes);
        g_bCloseRequested = false;
        g_nServerTimeOffset = 0;
        // The names get raw pointers into m_ini and m_layout, so both strings have to stay
        // unchanged while a frame may use them.
        ctx.names = {"FUTURE_MAINFRAME_WND", "Zezize", m_ini.c_str(), m_layout.c_str(),
                     "Zezize.chm"};
        // The frame works on this very object: a test sees what the frame changes, and what the
        // test sets counts from the next call on.
        ctx.settings = &settings;
    }
    void TearDown() override {
        // The frame goes first, while the scripted boxes, the scratch protocol and the settings
        // are still in place for whatever its destruction does.
        frame.reset();
        SetProtocolBoxUi(nullptr);
        g_strProtocolFile = m_old_protocol;
        g_bCloseRequested = false;
        g_nServerTimeOffset = 0;
        // The clock test's reader refers to a local variable of that test, so it is dropped here
        // and cannot be called from a later one.
        CMainFrame::SetLockStateReader({});
    }
    // Replaces the whole file and closes it at the end of the statement, so a frame made next
    // reads complete contents. Several keys need a line break between them.
    void WriteIni(const std::string& keys) { std::ofstream(m_ini) << "[Zezize]\n" << keys; }
    std::string IniValue(const std::string& key) const {
        const auto text = NS_ZvSysIni::IniText::Parse(zvtest::ReadFile(m_ini));
        return text.GetString("Zezize", key).value_or("<none>");
    }
    // Builds the frame from ctx as it stands now. The assignment constructs the new frame before
    // it destroys an old one, so a test that needs a second frame calls frame.reset() first and
    // never has two at once.
    CMainFrame& Make() {
        frame = std::make_unique<CMainFrame>(ctx);
        // EXPECT and not ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(frame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        return *frame;
    }
    std::string Protocol() const {
        // A protocol that was not written yet reads as empty text, so counting in it gives 0.
        if (!std::filesystem::exists(g_strProtocolFile)) return {};
        return zvtest::ReadFile(g_strProtocolFile);
    }
    // Counts the places where the text occurs. The search moves on by one character, so
    // overlapping matches count too: "aa" is found twice in "aaa". An empty search text would
    // match at each position and give the length plus one.
    int CountIn(const std::string& text, const std::string& what) const {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    zvtest::ScratchDir dir;
    std::string m_ini, m_layout, m_old_protocol;
    ScriptedBoxes boxes;
    CTradeAppSettings settings;
    CMainFrameContext ctx;
    // Declared after the settings, the boxes and the context, so even without the reset in
    // TearDown it would be destroyed before them.
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainFrameTest, BarsAndCaptionTheSettingsHideStayHiddenAndAreWrittenBackAtClose) {
    WriteIni("OptionToolBar=0\nOptionStatusBar=0\nOptionViewCaption=0\n");
    int bond_saves = 0;
    ctx.save_base_bonds = [&] { ++bond_saves; };
    CMainFrame& f = Make();
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&f));
    EXPECT_EQ(f.objectName(), "FUTURE_MAINFRAME_WND");
    EXPECT_FALSE(f.ToolBar()->isVisible());
    EXPECT_FALSE(f.StatusBarWnd()->isVisible());
    EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(settings.OptionToolBar, 0);
    EXPECT_EQ(settings.OptionStatusBar, 0);
    EXPECT_EQ(settings.OptionViewCaption, 0);
    // Hiding the status bar put the desk tabs into the top band.
    EXPECT_TRUE(f.GetDeskCount() >= 1);
    EXPECT_NE(f.TopBar()->findChild<QTabBar*>(), nullptr);

    // A close the administrator asked for: no question.
    g_bCloseRequested = true;
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(bond_saves, 1);
    EXPECT_EQ(CountIn(Protocol(), "Программа снята Администратором"), 1);
    for (const char* key : {"OptionToolBar", "OptionStatusBar", "OptionViewCaption"})
        EXPECT_EQ(IniValue(key), "0") << key;
    EXPECT_NE(IniValue("BarState"), "<none>");
    // The layout file is looked for only once the frame is gone, so the test does not depend on
    // whether closing or destroying writes it.
    frame.reset();
    EXPECT_TRUE(std::filesystem::exists(m_layout));

    // The next start restores the bar state and still hides them.
    g_bCloseRequested = false;
    // The ini now holds both a BarState and the three zeros, so this start checks that restoring
    // the bar state does not bring the hidden bars back.
    CMainFrame& again = Make();
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&again));
    EXPECT_FALSE(again.ToolBar()->isVisible());
    EXPECT_FALSE(again.StatusBarWnd()->isVisible());
    // The commands show them again.
    again.OnBarCheck(CMainFrame::kToolBarId);
    again.OnBarCheck(CMainFrame::kStatusBarId);
    EXPECT_TRUE(again.ToolBar()->isVisible());
    EXPECT_TRUE(again.StatusBarWnd()->isVisible());
    EXPECT_EQ(settings.OptionToolBar, 1);
}

TEST_F(MainFrameTest, FreeClientAreaLessTheStatusBarAndTheDockedToolBar) {
    CMainFrame& f = Make();
    f.resize(900, 700);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&f));
    QToolBar* bar = f.ToolBar();
    // Read after the frame is shown, because a widget has its laid-out height only then.
    const int status = f.StatusBarWnd()->height();
    // Lets pending layout events run before it asks, otherwise the answer could describe the bars'
    // previous place. The message carries the address of r, which the frame fills in before
    // SendMessage returns.
    const auto rect = [&] {
        QCoreApplication::processEvents();
        WinRect r;
        QorControls::SendMessage(&f, WM_MY_GET_CLIENT_RECT, 0, reinterpret_cast<intptr_t>(&r));
        return r;
    };

    WinRect r = rect();  // docked at the top
    // The bar takes its height from the top and the status bar takes its own from the bottom. In a
    // frame 700 high with a status bar of 20, bottom would be 680.
    EXPECT_EQ(r.top, bar->height());
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, f.height() - status);

    // Qt only moves a tool bar the window already has. On the left it takes its width from that
    // side, and the top goes back to 0.
    f.addToolBar(Qt::LeftToolBarArea, bar);
    bar->show();
    r = rect();
    EXPECT_EQ(r.left, bar->width());
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, f.width());
    EXPECT_EQ(r.bottom, f.height() - status);

    // Floating: only the status bar is taken off.
    bar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    bar->show();
    ASSERT_TRUE(bar->isFloating());
    r = rect();
    EXPECT_EQ(r, (WinRect{0, 0, f.width(), f.height() - status}));

    // A hidden status bar takes nothing.
    f.OnBarCheck(CMainFrame::kStatusBarId);
    r = rect();
    EXPECT_EQ(r.bottom, f.height());
}

TEST_F(MainFrameTest, WithoutCaptionTheMaximisedWindowIsOnePixelLowerThanTheScreen) {
    CMainFrame& f = Make();
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&f));
    const QRect screen = f.screen()->geometry();
    CMainFrame::MinMaxInfo info = f.OnGetMinMaxInfo();
    EXPECT_EQ(info.max_size, screen.size());

    // Each call switches the caption over: the first removes it and stores 0, the second further
    // down brings it back.
    f.OnViewCaption();
    EXPECT_EQ(settings.OptionViewCaption, 0);
    EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
    info = f.OnGetMinMaxInfo();
    EXPECT_EQ(info.max_position, QPoint(0, 0));
    // One pixel less in height only: a screen of 800 by 600 gives 800 by 599. The tracking limit
    // has to match, or the window could still be sized past this bound.
    EXPECT_EQ(info.max_size, QSize(screen.width(), screen.height() - 1));
    EXPECT_EQ(info.max_track, info.max_size);
    f.showMaximized();
    // Maximising takes effect through events, so the height is polled. The value after the macro
    // shows in the message if it never arrives.
    EXPECT_TRUE(WaitEvents([&] { return f.height() == screen.height() - 1; })) << f.height();
    EXPECT_EQ(f.width(), screen.width());

    // The caption back: the placement from before comes back, unbounded.
    f.OnViewCaption();
    EXPECT_FALSE(f.windowFlags() & Qt::FramelessWindowHint);
    // QWIDGETSIZE_MAX is Qt's value for no limit, so this fails if the frameless height bound
    // stays behind.
    EXPECT_EQ(f.maximumHeight(), QWIDGETSIZE_MAX);
}

TEST_F(MainFrameTest, ClockShowsTheTimeLessTheServerOffsetAndTheLockKeys) {
    const int64_t now = 1700000000;
    ctx.now = [now] { return now; };
    CMainFrame& f = Make();
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, so each part of the time changes. In UTC
    // the fixed moment is 22:13:20 and the pane would show 21:11:15.
    g_nServerTimeOffset = 3725;
    bool caps = true;
    // The reader takes caps by reference, so changing the variable below is enough for the next
    // tick to see another key state.
    CMainFrame::SetLockStateReader([&](bool& c, bool& n) {
        c = caps;
        n = false;
        return true;
    });
    // The tick is called directly, so the test neither waits for the timer nor depends on real
    // time.
    f.OnClockTick();
    // The expected text is worked out in the local time zone, as the pane shows it, so the test
    // holds in whatever zone the machine is set to.
    const std::time_t shown = static_cast<std::time_t>(now - 3725);
    std::tm local{};
    localtime_r(&shown, &local);
    char expected[16];
    std::strftime(expected, sizeof expected, "%H:%M:%S", &local);
    EXPECT_EQ(f.GetPaneText(f.CommandToIndex(CMainFrame::kClockPaneId)), expected);
    EXPECT_EQ(f.CommandToIndex(CMainFrame::kClockPaneId), 3);
    EXPECT_EQ(g_nClockPaneIndex, 3);
    EXPECT_EQ(f.GetPaneText(f.CommandToIndex(CMainFrame::kCapsPaneId)), "CAP");
    EXPECT_EQ(f.GetPaneText(f.CommandToIndex(CMainFrame::kNumPaneId)), "");
    caps = false;
    f.OnClockTick();
    EXPECT_EQ(f.GetPaneText(f.CommandToIndex(CMainFrame::kCapsPaneId)), "");
}

TEST_F(MainFrameTest, ButtonsByTheMarketMakerBitWithOnlyThreeSeparatorsShowing) {
    // Only the lowest bit decides: 1 and 3 both have it and give 21 buttons, 0 gives 19. The value
    // 3 shows that a further bit changes nothing.
    for (const uint32_t rights : {0u, 1u, 3u}) {
        SCOPED_TRACE(rights);
        ctx.user_rights = rights;
        CMainFrame& f = Make();
        const QorControls::CQorToolBar& bar = *f.ToolBar();
        const int expected = (rights & 1) ? 21 : 19;
        ASSERT_EQ(bar.GetCount(), expected);
        std::vector<int> shown_separators;
        for (int i = 0; i < bar.GetCount(); ++i) {
            // The bar must match the table from its start, so the shorter bar is the table's first
            // 19 entries and the lowest bit adds entries 19 and 20.
            EXPECT_EQ(bar.Buttons().Buttons()[static_cast<size_t>(i)].command,
                      CMainFrame::kToolBarButtons[static_cast<size_t>(i)]);
            // Command 0 marks a separator. One whose style has the bit 0x80000 is counted as not
            // showing, which leaves 7 and 17, and 19 on the longer bar.
            if (CMainFrame::kToolBarButtons[static_cast<size_t>(i)] == 0 &&
                !(bar.GetButtonStyle(i) & 0x80000))
                shown_separators.push_back(i);
        }
        const std::vector<int> visible =
            (rights & 1) ? std::vector<int>{7, 17, 19} : std::vector<int>{7, 17};
        EXPECT_EQ(shown_separators, visible);
        EXPECT_EQ(bar.CommandToIndex(332) >= 0, (rights & 1) != 0);
        frame.reset();
    }
    // A hidden tool bar is left as it is.
    ctx.user_rights = 1;
    CMainFrame& f = Make();
    // The rights change in the frame's own context after it is built with 21 buttons. ReSetButtons
    // returns 1 both times, so only the button count tells whether it rebuilt the bar: 21 while
    // the setting is 0, 19 once it is 1.
    settings.OptionToolBar = 0;
    f.Context().user_rights = 0;
    EXPECT_EQ(f.ReSetButtons(false), 1);
    EXPECT_EQ(f.ToolBar()->GetCount(), 21);
    settings.OptionToolBar = 1;
    EXPECT_EQ(f.ReSetButtons(false), 1);
    EXPECT_EQ(f.ToolBar()->GetCount(), 19);
}

TEST_F(MainFrameTest, CloseTimerRequestsTheCloseAndStartsTheWatchdog) {
    int watchdogs = 0;
    // A counter takes the place of the watchdog, so the test can prove that it is started exactly
    // once.
    ctx.start_exit_watchdog = [&] { ++watchdogs; };
    CMainFrame& f = Make();
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&f));
    f.SetCloseTimer(0);
    // The close arrives through the event loop and not inside SetCloseTimer, so events must run
    // until the window is hidden.
    EXPECT_TRUE(WaitEvents([&] { return !f.isVisible(); }));
    EXPECT_TRUE(g_bCloseRequested);
    EXPECT_EQ(watchdogs, 1);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(CountIn(Protocol(), "Программа снята Администратором"), 1);
}

// The questions before a close: the frame with a firm, a client login and
// the orders counted by the stand-in; the deletions it sends are recorded.
class ConfirmCloseTest : public MainFrameTest {
  protected:
    void SetUp() override {
        // The base part comes first because it sets m_ini, which WriteIni below needs.
        MainFrameTest::SetUp();
        ctx.firm_count = 1;
        ctx.firm_code = "FZ00";
        ctx.login_code = "FZ00002";
        ctx.client_login = true;
        ctx.client_code = "FZ00002";
        ctx.orders = &orders;
        // The order question is on and the quit question off, so a test meets only the order boxes
        // unless it changes the settings itself.
        WriteIni("OptionAskDeleteOrders=1\nOptionQuitConfirmation=0\n");
    }
    CMainFrame& MakeSending() {
        CMainFrame& f = Make();
        // Each request is recorded before on_send runs, so a refused or throwing deletion is in
        // sent as well. on_send is looked up at the time of the call, which lets a test set or
        // swap it after the frame is built. Without it a default reply goes back.
        f.SetDelUserOrders([this](const DelUserOrdersRequest& r, const ext::WaitCallback& wait) {
            sent.push_back(r);
            if (on_send) return on_send(wait);
            return DelUserOrdersReply{};
        });
        return f;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& b : boxes.shown) texts.push_back(b.text);
        return texts;
    }

    // The frame uses orders and the sender that refers to this fixture. These members are
    // destroyed before those of the base class, so it matters that TearDown has already removed
    // the frame.
    Orders orders;
    std::vector<DelUserOrdersRequest> sent;
    std::function<DelUserOrdersReply(const ext::WaitCallback&)> on_send;
};

// Builds the expected question by putting the count in place of the first "%s". The resource must
// contain one: without it find returns npos and replace throws.
std::string Filled(uint32_t id, long count) {
    std::string text = LoadResString(id);
    text.replace(text.find("%s"), 2, std::to_string(count));
    return text;
}

TEST_F(ConfirmCloseTest, NobodyIsAskedWithoutFirmsOrWithoutTheOption) {
    // Both passes have orders, so a question would appear if either condition were ignored. The
    // empty list of calls also shows that the orders are not even counted.
    orders.count[0] = orders.count[1] = 2;
    const struct {
        int32_t firms;
        int32_t ask;
    } cases[] = {{0, 1}, {1, 0}};
    for (const auto& c : cases) {
        ctx.firm_count = c.firms;
        settings.OptionAskDeleteOrders = c.ask;
        CMainFrame& f = MakeSending();
        // Set again because the ini says 1 and building the frame may load that over the value of
        // this case.
        settings.OptionAskDeleteOrders = c.ask;
        EXPECT_EQ(f.ConfirmClose(), 1);
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_TRUE(orders.asked.empty());
        frame.reset();
    }
}

TEST_F(ConfirmCloseTest, QuitQuestionByTheSessionStateWithTheDefaultButtonTheSettingChooses) {
    int32_t state = 1;
    // Reads the variable at each call, so the cases below change the session state without a new
    // frame.
    ctx.session_state = [&] { return state; };
    // Without firms no order question can follow, and the box count stays at one for each case.
    ctx.firm_count = 0;
    CMainFrame& f = MakeSending();
    settings.OptionQuitConfirmation = 1;
    const std::string trading = LoadResString(1701) + LoadResString(1702);
    const struct {
        int32_t state;
        int32_t yes_cancel;
        int answer;
        std::string text;
        uint32_t type;
        int result;
    } cases[] = {
        {1, 0, IDOK, trading, MB_ICONQUESTION | MB_OKCANCEL | MB_DEFBUTTON2, 1},
        {3, 0, IDCANCEL, LoadResString(1691), MB_ICONQUESTION | MB_OKCANCEL | MB_DEFBUTTON2, 0},
        {4, 1, IDOK, LoadResString(1691), MB_ICONQUESTION | MB_OKCANCEL, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        state = c.state;
        settings.OptionConfirmYesCancel = c.yes_cancel;
        boxes.shown.clear();
        boxes.answers = {c.answer};
        EXPECT_EQ(f.ConfirmClose(), c.result);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, c.text);
        EXPECT_EQ(boxes.shown[0].type, c.type);
    }
    // A cancelled quit asks nothing about orders and the window stays.
    ctx.firm_count = 1;
    frame.reset();
    orders.count[0] = 1;
    CMainFrame& g = MakeSending();
    settings.OptionQuitConfirmation = 1;
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&g));
    boxes.shown.clear();
    boxes.answers = {IDCANCEL};
    EXPECT_FALSE(g.close());
    EXPECT_TRUE(g.isVisible());
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(orders.asked.empty());
}

TEST_F(ConfirmCloseTest, CancelInTheFirstPassStillAsksTheSecondAndTheWindowStays) {
    orders.count[0] = 3;
    orders.count[1] = 2;
    CMainFrame& f = MakeSending();
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&f));
    // Cancel for pass 0, then No for pass 1: the later No does not undo the cancel, so close()
    // returns false.
    boxes.answers = {IDCANCEL, IDNO};
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(Texts(), (std::vector<std::string>{Filled(1704, 3), Filled(1703, 2)}));
    // The third button, Cancel, is the default, so a hasty Enter deletes nothing and keeps the
    // window.
    EXPECT_EQ(boxes.shown[0].type, MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3);
    EXPECT_TRUE(sent.empty());
    // Pass 0 counts the client's orders only unless every code counts.
    EXPECT_EQ(orders.asked, (std::vector<std::string>{"0|FZ00|", "1|FZ00|"}));
    // With the setting at 0 only pass 0 is narrowed to the client; pass 1 still goes out with an
    // empty one. Two answers of No let the close go on.
    settings.OptionAllCode = 0;
    orders.asked.clear();
    boxes.answers = {IDNO, IDNO};
    EXPECT_EQ(f.ConfirmClose(), 1);
    EXPECT_EQ(orders.asked, (std::vector<std::string>{"0|FZ00|FZ00002", "1|FZ00|"}));
}

TEST_F(ConfirmCloseTest, YesInEachPassSendsOneDeletionWithTheLoginsClientPart) {
    orders.count[0] = orders.count[1] = 1;
    const struct {
        int32_t all_code;
        bool client_login;
        int32_t code_mode;
        const char* client;
    } cases[] = {{1, true, 11, "002"}, {0, true, 1, "002"}, {1, false, 11, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code_mode);
        ctx.client_login = c.client_login;
        CMainFrame& f = MakeSending();
        settings.OptionAllCode = c.all_code;
        sent.clear();
        boxes.answers = {IDYES, IDYES};
        EXPECT_EQ(f.ConfirmClose(), 1);
        ASSERT_EQ(sent.size(), 2u);
        for (int pass = 0; pass < 2; ++pass) {
            const DelUserOrdersRequest& r = sent[static_cast<size_t>(pass)];
            EXPECT_EQ(r.firm_code, "FZ00");
            EXPECT_EQ(r.code_mode, c.code_mode);
            EXPECT_EQ(r.direction, 3);
            // The order kind equals the pass number, while the direction is 3 in both requests.
            EXPECT_EQ(r.order_kind, pass);
            EXPECT_EQ(r.client_code, c.client);
        }
        frame.reset();
    }
}

TEST_F(ConfirmCloseTest, RefusedOrFailedDeletionsAndCountsSayWhy) {
    // Pass 1 keeps a count of 0 and so asks nothing, which leaves one deletion question per run.
    orders.count[0] = 1;
    CMainFrame& f = MakeSending();
    const std::string failed = "FutDelUserOrders exit with error";

    // The exchange refused: its text, and the close goes on.
    on_send = [](const ext::WaitCallback&) { return DelUserOrdersReply{5, "Запрет", 0}; };
    // Only the question has a scripted answer; the box with the refusal text then gets the default
    // IDOK.
    boxes.answers = {IDYES};
    EXPECT_EQ(f.ConfirmClose(), 1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{Filled(1704, 1), "Запрет"}));

    // Transaction failures: the time-out and the flood limit in a box, any
    // other in the protocol; then the question whether to go on.
    const struct {
        int32_t code;
        int go_on;
        std::vector<std::string> boxes;
        int result;
    } cases[] = {
        {3, IDOK, {Filled(1704, 1), LoadResString(6231), LoadResString(1705)}, 1},
        {1, IDCANCEL, {Filled(1704, 1), LoadResString(6232), LoadResString(1705)}, 0},
        {4, IDCANCEL, {Filled(1704, 1), LoadResString(1705)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        on_send = [&](const ext::WaitCallback&) -> DelUserOrdersReply {
            throw ext::ZvTransactionError(c.code, "failed");
        };
        boxes.shown.clear();
        // Yes to the deletion, OK to the failure box, then the answer whether to go on. Code 4
        // shows no failure box, so it needs one answer less; otherwise the spare IDOK would answer
        // the last question and the result would be 1, not 0.
        boxes.answers = {IDYES, IDOK, c.go_on};
        if (c.code == 4) boxes.answers = {IDYES, c.go_on};
        // The protocol grows over the cases, so each one compares with the count from before its
        // own run.
        const int before = CountIn(Protocol(), failed);
        EXPECT_EQ(f.ConfirmClose(), c.result);
        EXPECT_EQ(Texts(), c.boxes);
        EXPECT_EQ(boxes.shown.back().type, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
        EXPECT_EQ(CountIn(Protocol(), failed), before + 1);
    }
    EXPECT_GE(CountIn(Protocol(), LoadResString(6230)), 1);

    // Counting failed: 1708, and the answer stays.
    orders.fail = true;
    boxes.shown.clear();
    EXPECT_EQ(f.ConfirmClose(), 1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{LoadResString(1708), LoadResString(1708)}));
}

TEST_F(ConfirmCloseTest, TheWaitForTheReplyServesPostedEventsAndDropsKeys) {
    orders.count[0] = 1;
    CMainFrame& f = MakeSending();
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&f));
    // Counts the key presses that get as far as the window, both during the wait and after it.
    zvtest::gui::EventCounter keys(&f, QEvent::KeyPress);
    bool served = false;
    on_send = [&](const ext::WaitCallback& wait) {
        // A queued call runs only when events are processed, so served can become true only if
        // wait() serves them. The key press is posted behind it in the same queue.
        QMetaObject::invokeMethod(
            &f, [&] { served = true; }, Qt::QueuedConnection);
        QCoreApplication::postEvent(&f, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
        // The reply comes once the posted call ran.
        EXPECT_TRUE(zvtest::WaitUntil([&] {
            wait();
            return served;
        }));
        // A few more rounds, so the key press behind the posted call also comes up while the wait
        // is still on.
        for (int i = 0; i < 5; ++i) wait();
        return DelUserOrdersReply{};
    };
    boxes.answers = {IDYES};
    EXPECT_EQ(f.ConfirmClose(), 1);
    EXPECT_TRUE(served);
    // Running the queue once more shows that the key was dropped and not merely held back until
    // after the wait.
    QCoreApplication::processEvents();
    EXPECT_EQ(keys.Count(), 0);
    // A key after the wait reaches the window.
    QCoreApplication::postEvent(&f, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
    QCoreApplication::processEvents();
    EXPECT_EQ(keys.Count(), 1);
}
}  // namespace
