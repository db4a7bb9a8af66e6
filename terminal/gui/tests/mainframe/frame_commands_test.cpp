// The main frame's commands offscreen, with stand-in views registered by
// class name, stand-in documents and dialogs: the main menu and its keys,
// the single views and the numbered panes, the keys OpenView and
// OnCloseView dispatch on, the first start, the trading windows and the
// dialogs, and the order deletion commands with a recorded deletion.
#include "mainframe/frame_commands.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTimer>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app_commands.h"
#include "base/settings.h"
#include "controls/message_event.h"
#include "controls/qor_tool_bar.h"
#include "docking/dock_view.h"
#include "ext/errors.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "mainframe/menu_shape.h"
#include "stand_in_windows.h"
#include "testing/protocol_setup.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/gui.h"
#include "zvtest/scratch_dir.h"

namespace {

// A view of a later part of the program: counts the living ones by class.
class StandInView : public Docking::CDockView {
  public:
    // The name doubles as the key in Living(), so the constructor and destructor must use the same
    // m_name. A missing entry starts at 0 through operator[], which makes the first view of a
    // class count as 1.
    StandInView(QWidget* parent, std::string name) : CDockView(parent), m_name(std::move(name)) {
        ++Living()[m_name];
        SetCaption(m_name);
    }
    ~StandInView() override { --Living()[m_name]; }
    const char* ClassName() const override { return m_name.c_str(); }
    void GetInitialRect(Docking::Rect& rect) const override { rect = {10, 10, 310, 210}; }
    // The counts last for the whole process and are not cleared between tests. An exact count in a
    // test therefore relies on the TearDown before it having destroyed every view, including those
    // waiting for a deferred delete.
    static std::map<std::string, int>& Living() {
        static std::map<std::string, int> living;
        return living;
    }
    bool initial_update = false;

  protected:
    bool event(QEvent* e) override {
        // Takes the message here and only notes its arrival, so that a test can see that the frame
        // sent it; other events go on to CDockView.
        if (auto* m = QorControls::CMessageEvent::From(e); m && m->Message() == 0x0364) {
            initial_update = true;
            return true;
        }
        return CDockView::event(e);
    }

  private:
    std::string m_name;
};

// The class names the frame's commands look up. Each becomes a StandInView under that name, which
// is what lets the tests cast the global view pointers to StandInView.
const char* const kViewClasses[] = {
    "COwnDealFormView", "COwnRepoDealsView", "CDealFormView", "CRepoDealsView",
    "CMoney",           "CPosView",          "CIndexVqnView"};

// SetUp calls this for each test, but the registration outlives them, so the initialiser of a
// local static runs it once per process. The lambdas keep the bare name pointer, which is valid
// because the names are string literals.
void RegisterStandInViews() {
    static const bool registered = [] {
        for (const char* name : kViewClasses)
            Docking::RegisterDockViewClass(
                name, [name](QWidget* parent) { return new StandInView(parent, name); });
        return true;
    }();
    (void)registered;
}

// Answers the frame's questions about documents from the set a test fills in, and records what the
// frame asks for. NewPane creates nothing, so a numbered pane shows up in panes but gets no view
// and no desk key from here.
class Documents final : public IFrameDocuments {
  public:
    bool HasDocument(FrameDocument document) override { return present.count(document) != 0; }
    void AddView(FrameDocument document, QWidget* view) override {
        added.emplace_back(document, view);
    }
    void NewPane(FramePane pane) override { panes.push_back(pane); }

    std::set<FrameDocument> present;
    std::vector<std::pair<FrameDocument, QWidget*>> added;
    std::vector<FramePane> panes;
};

// A trading window or dialog; a modal one closes itself once shown and
// notes whether it was the schedule dialog's pointer meanwhile.
class StandInDialog : public QDialog, public IAdditionalProperties {
  public:
    // The modal flag must be set for a dialog that is run in its own event loop, since only then
    // does showEvent arrange for it to close.
    explicit StandInDialog(QWidget* parent, bool modal) : QDialog(parent), m_modal(modal) {}
    void GetAdditionalProperties() override { ++properties; }
    int properties = 0;
    // Static because a modal dialog is over by the time the command returns and the test holds no
    // pointer to it. The values carry over between tests, so a test that counts runs sets it to 0
    // first.
    static inline int runs = 0;
    static inline bool was_kwant = false;

  protected:
    // The pointer is compared while the dialog is being shown, the only moment the test can
    // observe it from inside. The zero timer delays accept() until the dialog's event loop is
    // turning; without it the command would wait there for a user.
    void showEvent(QShowEvent* e) override {
        QDialog::showEvent(e);
        if (!m_modal) return;
        ++runs;
        was_kwant = g_pKwantDlg == this;
        QTimer::singleShot(0, this, &QDialog::accept);
    }

  private:
    bool m_modal;
};

// Objects given to deleteLater() are not destroyed by processEvents() alone when no outer event
// loop is running, so the deferred deletes are sent explicitly first.
void ProcessDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Each test fills in ctx, docs and settings, calls Make to build the frame and its commands, and
// then acts through Press or on the frame itself. What the frame did is read back from docs,
// instrument_asks, the protocol's box and the global view pointers. Anything the menu's first
// shape depends on must be set before Make.
class FrameCommandsTest : public ::testing::Test {
  protected:
    // Window factories are registered globally, so they are cleared before and after each test.
    // The paths are stored in members first because ctx.names is filled from their c_str().
    void SetUp() override {
        RegisterStandInViews();
        ClearFrameWindows();
        m_ini = dir.Path("Zezize.ini");
        m_layout = dir.Path("Zezize.ap");
        ctx.names = {"FUTURE_MAINFRAME_WND", "Zezize", m_ini.c_str(), m_layout.c_str(),
                     "Zezize.chm"};
        ctx.settings = &settings;
        ctx.documents = &docs;
        ctx.firm_code = "F001";
        ctx.client_code = "001";
        ctx.open_instrument_window = [this](const std::string& code) {
            instrument_asks.push_back("open " + code);
        };
        ctx.close_instrument_window = [this](const std::string& code) {
            instrument_asks.push_back("close " + code);
        };
    }
    // Undoes Make in reverse: commands, global pointer, frame. The deferred deletes are then
    // carried out so that no view is left in the counts. It also works when no frame was made, so
    // tests that need several frames call it themselves between rounds.
    void TearDown() override {
        commands.reset();
        g_pMainFrame = nullptr;
        frame.reset();
        ProcessDeletes();
        ClearFrameWindows();
    }
    // The number of firms is the switch most tests turn: 0 stands for a user without a brokerage
    // firm. The load is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    CMainFrame& Make(int32_t firms) {
        ctx.firm_count = firms;
        frame = std::make_unique<CMainFrame>(ctx);
        EXPECT_TRUE(frame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        g_pMainFrame = frame.get();
        commands = std::make_unique<CAppCommands>(CAppContext{});
        commands->CreateActions(frame.get());
        return *frame;
    }
    // Triggers the command's action directly, without the menu or the keyboard. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void Press(int id) {
        QAction* action = commands->Action(id);
        ASSERT_NE(action, nullptr) << id;
        action->trigger();
    }
    // Keys in the order the current desk lists them, so comparing with a vector checks the order
    // of opening as well as the contents.
    std::vector<std::string> DeskKeys() {
        std::vector<std::string> keys;
        for (const auto& e : frame->GetCurrentDesk().entries) keys.push_back(e->key);
        return keys;
    }
    bool OnDesk(const std::string& key) {
        const auto keys = DeskKeys();
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }

    // Declaration order matters: protocol is built from dir, and the settings and documents that
    // ctx points to come before the frame, so they are destroyed after it.
    zvtest::ScratchDir dir;
    basetest::ProtocolSetup protocol{dir};
    std::string m_ini, m_layout;
    CTradeAppSettings settings;
    Documents docs;
    CMainFrameContext ctx;
    std::vector<std::string> instrument_asks;
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<CAppCommands> commands;
};

TEST_F(FrameCommandsTest, MainMenuHasThePopupsTextsAndKeysOfTheResourceAndBuildsAgain) {
    CMainFrame& f = Make(1);
    auto* bar = qobject_cast<QMenuBar*>(f.menuWidget());
    ASSERT_NE(bar, nullptr);
    // The pop-ups, then the user's name the shaped menu puts at the end.
    const auto popups = bar->actions();
    ASSERT_EQ(popups.size(), 7);
    EXPECT_EQ(popups.back()->data().toInt(), 363);
    EXPECT_EQ(popups[0]->text().toStdString(), "&Заявки");
    QMenu* orders = popups[0]->menu();
    ASSERT_NE(orders, nullptr);
    // The commands are the table's actions; the text after the tab is the key's.
    const auto items = orders->actions();
    EXPECT_TRUE(items.contains(commands->Action(frame_cmd::kDelAll)));
    EXPECT_EQ(commands->Action(frame_cmd::kDelAll)->text().toStdString(),
              "Удаление ВСЕХ активных заявок\tCtrl F8");
    EXPECT_EQ(items.back(), commands->Action(frame_cmd::kExit));
    // The limits sit in a pop-up inside the fourth, keyed after it.
    QMenu* service = popups[3]->menu();
    // Any entry of the fourth pop-up that has a menu of its own is taken, and the last one wins;
    // its title is checked below.
    QMenu* limits = nullptr;
    for (QAction* a : service->actions())
        if (a->menu()) limits = a->menu();
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits->title().toStdString(), "&Лимитирование");
    EXPECT_EQ(popups[4]->text().toStdString(), "&Расположение окон");

    // findChildren goes through all levels, so nested pop-ups count too. Old menus left under the
    // bar after a rebuild would raise the sum, and lost items would lower it.
    const auto count_items = [&] {
        int n = 0;
        for (QMenu* m : bar->findChildren<QMenu*>()) n += static_cast<int>(m->actions().size());
        return n;
    };
    const int before = count_items();
    f.ReloadMenu();
    EXPECT_EQ(bar->actions().size(), 7);
    EXPECT_EQ(count_items(), before);
}

// The menu shaped for the user: what each kind of user keeps.
TEST_F(FrameCommandsTest, TheMenuKeepsWhatTheUserMayUse) {
    // One kind of user per row: the first fields go into ctx, and kept and removed list command
    // numbers that must or must not be found in the menu. For example, 313 and 312 change places
    // between the one-dealer row and the row with an RF list.
    struct Case {
        const char* user;
        int32_t firms;
        uint32_t rights;
        bool client_login;
        const char* exchange_code;
        size_t dealers, rfs;
        std::vector<int> kept, removed;
    };
    const Case cases[] = {
        {"a firm of several dealers, market maker", 2, 1, false, "FZ00", 2, 0,
         {332, 326, 312, 350, 349, 377, 376, 328, 354, 322, 320, 308}, {313}},
        {"one firm, one dealer, no exchange code", 1, 0, false, "", 1, 0,
         {313, 328, 354, 320}, {332, 326, 312, 350, 349, 377, 376, 322}},
        {"an RF list makes several firms", 1, 0, false, "FZ00", 1, 1, {326, 312, 350}, {313}},
        {"a client login", 1, 0, true, "FZ00", 1, 0, {320, 346, 405},
         {328, 359, 358, 354, 350, 349, 377, 376, 313, 312}},
        {"no firm", 0, 0, false, "FZ00", 0, 0, {frame_cmd::kExit, 306, 317, 302, 338},
         {320, 319, 343, 307, 321, 318, 310, 309, 311, 308, 347, 346, 349, 376, 339, 378, 353,
          388, 405, 313, 335, 322, 404, 328, 359, 358, 342, 350, 377, 354}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        ctx.user_rights = c.rights;
        ctx.client_login = c.client_login;
        ctx.user_exchange_code = c.exchange_code;
        ctx.dealer_rows = [n = c.dealers] { return n; };
        ctx.rf_rows = [n = c.rfs] { return n; };
        // The frame of the previous round has to go before the next is made; in the first round
        // there is none and this does no harm. ctx survives, so every field the rows vary is set
        // again each time.
        TearDown();
        CMainFrame& f = Make(c.firms);
        auto* bar = qobject_cast<QMenuBar*>(f.menuWidget());
        ASSERT_NE(bar, nullptr);
        for (int id : c.kept) EXPECT_NE(FindMenuCommand(bar, id), nullptr) << id;
        for (int id : c.removed) EXPECT_EQ(FindMenuCommand(bar, id), nullptr) << id;
        // A removed item's command keeps its action and its keys.
        for (int id : c.removed) EXPECT_NE(commands->Action(id), nullptr) << id;
        // The checks below hold only for the row without a firm.
        if (c.firms != 0) continue;
        // Without firms the first pop-up keeps only the exit, no separator,
        // and the tool bar hides its order buttons.
        const auto first = bar->actions().front()->menu()->actions();
        ASSERT_EQ(first.size(), 1);
        EXPECT_EQ(first[0]->data().toInt(), frame_cmd::kExit);
        const QorControls::CQorToolBar* tools = f.ToolBar();
        ASSERT_NE(tools, nullptr);
        // The buttons must still be found by command number: hiding sets a style bit and does not
        // take them off the bar.
        for (int id : {320, 319, 343, 307, 335, 339}) {
            const int index = tools->CommandToIndex(static_cast<uint32_t>(id));
            ASSERT_GE(index, 0) << id;
            EXPECT_NE(tools->GetButtonStyle(index) & 0x80000u, 0u) << id;
        }
    }
}

// The clock and the user's name at the menu bar's end: the clock goes left
// of the name, and only while the name is there.
TEST_F(FrameCommandsTest, TheClockStandsLeftOfTheUsersNameOnlyBesideIt) {
    // Written before Make, so that both options are already on when the menu is first built.
    zvtest::WriteFile(m_ini, "[Zezize]\nOptionMenuTime=1\nOptionMenuNameDiler=1\n");
    ctx.user_exchange_code = "FZ00";
    ctx.user_name = "Ivanov";
    CMainFrame& f = Make(1);
    auto* bar = qobject_cast<QMenuBar*>(f.menuWidget());
    ASSERT_NE(bar, nullptr);
    // The pop-ups are passed over, which leaves the clock (374) and the name (363) in the order
    // they stand on the bar.
    const auto tail = [&] {
        std::vector<int> ids;
        for (QAction* a : bar->actions())
            if (!a->menu()) ids.push_back(a->data().toInt());
        return ids;
    };
    // Built with both set: the name is appended after the clock's turn
    // found no name, so only the name stands.
    EXPECT_EQ(tail(), (std::vector<int>{363}));
    QAction* name = FindMenuCommand(bar, 363);
    ASSERT_NE(name, nullptr);
    // The name item is 15 blanks of padding, then the exchange code and the user's name; it is a
    // label, so it is disabled.
    EXPECT_EQ(name->text().toStdString(), std::string(15, ' ') + "FZ00 Ivanov");
    EXPECT_FALSE(name->isEnabled());
    // Off and on again while the name shows: left of it, with the time.
    f.OnMenuTime();
    EXPECT_EQ(settings.OptionMenuTime, 0);
    // The second call turns the option from 0 back to 1. This time the name is already on the bar,
    // so the clock finds its place in front of it.
    f.OnMenuTime();
    EXPECT_EQ(tail(), (std::vector<int>{374, 363}));
    QAction* clock = FindMenuCommand(bar, 374);
    ASSERT_NE(clock, nullptr);
    EXPECT_FALSE(clock->isEnabled());
    // The same 15 characters of padding as the name, then 8 for the time: 23 in all.
    EXPECT_EQ(clock->text().size(), 15 + 8);
    // The name off takes only the name; with no name the clock finds no place.
    f.OnMenuNameDiler();
    EXPECT_EQ(tail(), (std::vector<int>{374}));
    f.OnMenuTime();
    // Two calls again: the first removes the clock that still stood alone, the second tries to
    // insert it and finds no name to stand beside.
    f.OnMenuTime();
    EXPECT_TRUE(tail().empty());
    // The option follows the calls and not what is shown: 1 at the start, then 0, 1, 0, 1,
    // although no clock is on the bar now.
    EXPECT_EQ(settings.OptionMenuTime, 1);
    // The firm changed: the menu is built again and shaped the same way.
    f.OnMenuNameDiler();
    f.ReloadMenu();
    EXPECT_EQ(tail(), (std::vector<int>{363}));
}

// The icons of the fourteen commands come from the tool bar bitmap chosen
// by the screen's depth, its key colour transparent.
TEST_F(FrameCommandsTest, TheMenuIconsComeFromTheBitmapOfTheScreensDepth) {
    // One depth on each side of the choice. The frame is made anew for each, after color_depth is
    // set, because the icons are checked on a freshly built menu.
    for (const int depth : {8, 32}) {
        SCOPED_TRACE(depth);
        ctx.color_depth = [depth] { return depth; };
        TearDown();
        CMainFrame& f = Make(1);
        auto* bar = qobject_cast<QMenuBar*>(f.menuWidget());
        ASSERT_NE(bar, nullptr);
        // ASSERT on the action and its icon, since the pixel count below needs both.
        for (int id : {320, 319, 343, 307, 306, 335, 317, 339, 347, 370, 303, 304, 302, 338}) {
            QAction* action = FindMenuCommand(bar, id);
            ASSERT_NE(action, nullptr) << id;
            ASSERT_FALSE(action->icon().isNull()) << id;
            // The key colour is transparent, the drawing is not.
            const QImage image = action->icon().pixmap(16, 16).toImage();
            // Each of the 256 pixels falls into one of the two counts. No clear pixel would mean
            // the key colour was left in; no drawn one would mean an empty picture or a wrong cut
            // from the bitmap.
            int clear = 0, drawn = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) (qAlpha(image.pixel(x, y)) == 0 ? clear : drawn)++;
            EXPECT_GT(clear, 0) << id;
            EXPECT_GT(drawn, 0) << id;
        }
        // A command outside the fourteen must stay without an icon.
        EXPECT_TRUE(FindMenuCommand(bar, 308)->icon().isNull());
    }
}

TEST_F(FrameCommandsTest, EveryKeyOfTheTableTriggersItsCommandOnce) {
    // Shortcuts need a shown, active window, so this test shows the frame while others leave it
    // hidden.
    CMainFrame& f = Make(0);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&f));
    // Nothing the keys open may answer with a box that waits.
    protocol.box.answer = IDCANCEL;
    // The table itself drives the test, so a new key is covered as soon as it is added there.
    for (const Accelerator& acc : AcceleratorTable()) {
        SCOPED_TRACE(acc.key.toString().toStdString());
        QAction* action = commands->Action(acc.id);
        ASSERT_NE(action, nullptr) << acc.id;
        EXPECT_EQ(action->shortcut(), acc.key);
        QSignalSpy spy(action, &QAction::triggered);
        // A command from an earlier round may have opened a window that took the activation, and
        // the shortcut would then not reach the frame. Activation arrives through events, hence
        // the wait that keeps processing them.
        f.activateWindow();
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return QApplication::activeWindow() == &f;
        }));
        // Only the first combination of the sequence is sent, so the table's keys are taken to be
        // single strokes.
        const QKeyCombination combination = acc.key[0];
        zvtest::gui::KeyClick(&f, combination.key(), combination.keyboardModifiers());
        QCoreApplication::processEvents();
        // Exactly one: 0 would mean the key did not reach its command, 2 that it was handled by
        // two routes.
        EXPECT_EQ(spy.count(), 1);
        // The order entry opened by F2 goes again.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<CInputClaimDlg*>(w)) delete w;
    }
}

TEST_F(FrameCommandsTest, SingleViewsFollowTheirPreconditions) {
    // The money document is present on purpose: when 335 still opens nothing below, it is the
    // missing firm that stops it and not a missing document.
    docs.present = {FrameDocument::deal, FrameDocument::money};
    Make(0);
    // Without a brokerage firm F11 and F10 do nothing; F9 opens for everyone.
    Press(353);
    Press(335);
    EXPECT_EQ(g_pOwnDealFormView, nullptr);
    EXPECT_EQ(g_pMoneyView, nullptr);
    EXPECT_TRUE(DeskKeys().empty());
    Press(306);
    ASSERT_NE(g_pDealFormView, nullptr);
    // The cast is valid because RegisterStandInViews makes a StandInView for this class name.
    auto* view = static_cast<StandInView*>(g_pDealFormView.data());
    EXPECT_TRUE(view->initial_update);
    EXPECT_NE(frame->FindPane(view_keys::kDeals), nullptr);
    // The view is handed to the document of its own kind, once.
    ASSERT_EQ(docs.added.size(), 1u);
    EXPECT_EQ(docs.added[0].first, FrameDocument::deal);
    EXPECT_EQ(DeskKeys(), std::vector<std::string>{view_keys::kDeals});
    // Multi-leg deals need nothing: they open without a firm.
    Press(387);
    EXPECT_NE(g_pRepoDealsView, nullptr);
}

TEST_F(FrameCommandsTest, SecondPressActivatesTheOneDealsViewAndF12OpensOneMorePane) {
    // Both documents are present and there is a firm, so only the second press itself can make a
    // difference.
    docs.present = {FrameDocument::deal, FrameDocument::fut_common};
    Make(1);
    Press(306);
    Press(306);
    // The second press made no further view and added no second desk key. The two presses of 317
    // below are both passed on, since numbered panes have no single instance.
    EXPECT_EQ(StandInView::Living()["CDealFormView"], 1);
    EXPECT_EQ(DeskKeys(), std::vector<std::string>{view_keys::kDeals});
    Press(317);
    Press(317);
    EXPECT_EQ(docs.panes, (std::vector<FramePane>{FramePane::fut_common, FramePane::fut_common}));
}

TEST_F(FrameCommandsTest, OpenViewDispatchesOnTheKeyInItsOrder) {
    // Documents, rights and a firm are all given here, so that the outcome of each row depends on
    // its key alone.
    docs.present = {FrameDocument::deal,       FrameDocument::fut_common,
                    FrameDocument::orders_log, FrameDocument::market_maker,
                    FrameDocument::indices,    FrameDocument::trade};
    ctx.user_rights = 1;
    Make(1);
    // A row lists the panes asked for and the instrument windows asked for; two empty lists mean
    // the key is ignored. The instrument code is what stands between the two '#' signs:
    // "MyFormViewKey#RIH6#7" gives "RIH6", while without a second '#' the code comes out empty and
    // the request is "open " with nothing after it.
    const struct {
        const char* key;
        std::vector<FramePane> panes;
        std::vector<std::string> instrument;
    } cases[] = {
        {"FutCommonViewKey#3", {FramePane::fut_common}, {}},
        {"FutMMViewKey#1", {FramePane::market_maker}, {}},
        {"FutOrdersLogViewKey#2", {FramePane::orders_log}, {}},
        {"FutOrdersViewKey#2", {FramePane::own_orders}, {}},
        {"MultilegOrdersViewKey#1", {FramePane::multileg_orders}, {}},
        // The desk number at the end plays no part.
        {"MyFormViewKey#RIH6#7", {}, {"open RIH6"}},
        {"MyFormViewKey#RIH6", {}, {"open "}},
        // Keys compare byte for byte.
        {"dealformviewkey", {}, {}},
        {"Unknown#1", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Both records are emptied for each row, otherwise the requests of earlier keys would add
        // up.
        docs.panes.clear();
        instrument_asks.clear();
        frame->OpenView(c.key);
        EXPECT_EQ(docs.panes, c.panes);
        EXPECT_EQ(instrument_asks, c.instrument);
    }
    // The deal document is present, so the lower-case key above would have opened this view had
    // case been ignored.
    EXPECT_EQ(g_pDealFormView, nullptr);
    for (const char* key : {view_keys::kDeals, view_keys::kPositions, view_keys::kIndices})
        frame->OpenView(key);
    EXPECT_NE(g_pDealFormView, nullptr);
    EXPECT_NE(g_pPosView, nullptr);
    EXPECT_NE(g_pIndexVqnView, nullptr);
}

TEST_F(FrameCommandsTest, ClosingAViewClearsItsPointerAndTakesItsKeyOffTheDesk) {
    docs.present = {FrameDocument::deal};
    Make(1);
    Press(353);
    ASSERT_NE(g_pOwnDealFormView, nullptr);
    ASSERT_TRUE(OnDesk(view_keys::kOwnDeals));
    // Through the tab, as the user closes it.
    frame->CloseView(view_keys::kOwnDeals);
    // The pointer must already be null before the deferred deletes run, so that a command given
    // right after closing does not find the old view. The object itself is counted only after
    // ProcessDeletes.
    EXPECT_EQ(g_pOwnDealFormView, nullptr);
    EXPECT_FALSE(OnDesk(view_keys::kOwnDeals));
    ProcessDeletes();
    EXPECT_EQ(StandInView::Living()["COwnDealFormView"], 0);

    // A single view already gone answers TRUE and leaves the desks alone.
    frame->SetPaneOnCurrentDesk(view_keys::kMoney, true);
    // A null view stands for one that is already gone; the key was put on the desk by hand so that
    // the next line can show it stays.
    EXPECT_TRUE(frame->OnCloseView(view_keys::kMoney, nullptr));
    EXPECT_TRUE(OnDesk(view_keys::kMoney));

    // An instruments window: the application closes the code's window.
    frame->SetPaneOnCurrentDesk("MyFormViewKey#SiH6#0", true);
    EXPECT_TRUE(frame->OnCloseView("MyFormViewKey#SiH6#0", nullptr));
    // The application gets the bare code, without the key's prefix or the desk number.
    EXPECT_EQ(instrument_asks, std::vector<std::string>{"close SiH6"});
    EXPECT_FALSE(OnDesk("MyFormViewKey#SiH6#0"));

    // Any other key: its view goes with its key.
    frame->SetPaneOnCurrentDesk("FutOrdersViewKey#1", true);
    // The QPointer turns null when the object is destroyed, which proves that closing deletes the
    // view and does not merely hide it. The frame is its parent.
    QPointer<StandInView> other = new StandInView(frame.get(), "other");
    EXPECT_TRUE(frame->OnCloseView("FutOrdersViewKey#1", other.data()));
    ProcessDeletes();
    EXPECT_EQ(other, nullptr);
    EXPECT_FALSE(OnDesk("FutOrdersViewKey#1"));
}

TEST_F(FrameCommandsTest, FirstStartOpensItsSetInOrderEachByItsOwnCondition) {
    // The market maker's document is left out and the user has no firm, so that several operations
    // of the set are asked for without opening anything.
    docs.present = {FrameDocument::deal, FrameDocument::indices, FrameDocument::fut_common,
                    FrameDocument::orders_log};
    Make(0);
    frame->OnFirstStart();
    const std::vector<std::string> order = {
        "OpenDealsView", "OpenIndicesView",     "OpenOwnDealsView",  "OpenMoneyView",
        "OnOwnOrders",   "OpenMarketMakerView", "OpenFutCommonView", "OpenUpdateView"};
    // All eight operations are recorded in order, including those whose conditions fail; the
    // checks below tell which had an effect.
    EXPECT_EQ(frame->AskedOperations(), order);
    EXPECT_NE(g_pDealFormView, nullptr);
    EXPECT_NE(g_pIndexVqnView, nullptr);
    // No firm: no own deals, money or own orders; no market maker's rights.
    EXPECT_EQ(g_pOwnDealFormView, nullptr);
    EXPECT_EQ(docs.panes, std::vector<FramePane>{FramePane::fut_common});
    EXPECT_EQ(DeskKeys(), (std::vector<std::string>{view_keys::kDeals, view_keys::kIndices}));
}

TEST_F(FrameCommandsTest, TradingWindowsAreMadeOnceAndOffSystemOrdersNeedTheFirmsRights) {
    bool rights = false;
    // The answer is read by reference at each call, so setting rights later changes it for the
    // frame already made.
    ctx.firm_has_off_system_rights = [&](bool) { return rights; };
    // Counts windows made by all three factories together: 1 after the orders window, 2 after the
    // deals window, and no more for repeated presses.
    int made = 0;
    for (int id : {frame_cmd::kNoSystemOrders, frame_cmd::kNoSystemDeals, frame_cmd::kLimitFirm})
        RegisterFrameWindow(id, [&made](QWidget* parent) {
            ++made;
            return new StandInDialog(parent, false);
        });
    Make(1);
    // Without the rights the orders window never shows.
    Press(frame_cmd::kNoSystemOrders);
    Press(frame_cmd::kNoSystemOrders);
    QDialog* orders = frame->TradingWindow(frame_cmd::kNoSystemOrders);
    // The window is made even without the rights and only its showing is refused, so the pointer
    // is valid and can be shown later. Each of the two presses brings its own message.
    ASSERT_NE(orders, nullptr);
    EXPECT_FALSE(orders->isVisible());
    EXPECT_EQ(made, 1);
    ASSERT_EQ(protocol.box.shown.size(), 2u);
    EXPECT_EQ(protocol.box.shown[0], LoadResString(6234));
    // The deals window shows without that check, its properties applied.
    Press(frame_cmd::kNoSystemDeals);
    auto* deals = static_cast<StandInDialog*>(frame->TradingWindow(frame_cmd::kNoSystemDeals));
    ASSERT_NE(deals, nullptr);
    EXPECT_TRUE(deals->isVisible());
    EXPECT_EQ(deals->properties, 1);
    // A repeated press finds the existing window: nothing is made and the properties are not
    // applied a second time.
    Press(frame_cmd::kNoSystemDeals);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(deals->properties, 1);
    // With the rights it shows; the firm change hides both.
    rights = true;
    Press(frame_cmd::kNoSystemOrders);
    EXPECT_TRUE(orders->isVisible());
    // Hiding keeps the windows, so the pointers taken above can still be used.
    frame->HideNoSystemOrders();
    frame->HideNoSystemDeals();
    EXPECT_FALSE(orders->isVisible());
    EXPECT_FALSE(deals->isVisible());
    // A window not registered: nothing.
    Press(frame_cmd::kLimitClient);
    EXPECT_EQ(frame->TradingWindow(frame_cmd::kLimitClient), nullptr);
}

TEST_F(FrameCommandsTest, ModalDialogsRunOnceAndTheScheduleDialogIsKnownWhileOpen) {
    for (int id : {frame_cmd::kKwant, frame_cmd::kOptions})
        RegisterFrameWindow(id, [](QWidget* parent) { return new StandInDialog(parent, true); });
    Make(1);
    // The counter is static and may hold runs from elsewhere, so it starts from 0 here.
    StandInDialog::runs = 0;
    Press(frame_cmd::kKwant);
    EXPECT_EQ(StandInDialog::runs, 1);
    EXPECT_TRUE(StandInDialog::was_kwant);
    // The pointer is set only while the dialog runs; was_kwant above saw it set, and here it is
    // cleared again.
    EXPECT_EQ(g_pKwantDlg, nullptr);
    Press(frame_cmd::kOptions);
    EXPECT_EQ(StandInDialog::runs, 2);
    // was_kwant is written on each showing, so this value comes from the options dialog and not
    // from the run before.
    EXPECT_FALSE(StandInDialog::was_kwant);
    // Not registered: nothing.
    Press(frame_cmd::kProhibitions);
    EXPECT_EQ(StandInDialog::runs, 2);
}

// --- Order deletion -------------------------------------------------------------

class DeleteOrdersTest : public FrameCommandsTest {
  protected:
    // The base SetUp must come first, as Make uses the ctx it fills. The frame exists from here
    // on, so these tests change its behaviour through frame->Context() and settings rather than
    // ctx.
    void SetUp() override {
        FrameCommandsTest::SetUp();
        Make(1);
        frame->SetDelUserOrders(
            [this](const DelUserOrdersRequest& r, const ext::WaitCallback&) -> DelUserOrdersReply {
                // Recorded before the possible throw, so a failed transaction still leaves its
                // request to be examined.
                requests.push_back(r);
                if (error_code >= 0) throw ext::ZvTransactionError(error_code, "failed");
                return reply;
            });
    }
    std::vector<DelUserOrdersRequest> requests;
    DelUserOrdersReply reply;
    // Negative means the deletion returns reply; 0 or more makes it throw with that code.
    int error_code = -1;
};

TEST_F(DeleteOrdersTest, QuestionByDirectionThenTheExchangesAnswer) {
    // Each row gives the command, the direction it must send and the string of its question.
    const struct {
        int command;
        int32_t direction;
        uint32_t question;
    } cases[] = {{308, 3, 1694}, {309, 1, 1693}, {310, 2, 1692}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        protocol.box.shown.clear();
        protocol.box.types.clear();
        requests.clear();
        // The last field is the number of deleted orders: 4 here appears as the 4 in the closing
        // message. The first is the result, 0 for success, and the second its text.
        reply = {0, "", 4};
        Press(c.command);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].direction, c.direction);
        EXPECT_EQ(requests[0].firm_code, "F001");
        EXPECT_EQ(requests[0].code_mode, 11);
        ASSERT_EQ(protocol.box.shown.size(), 2u);
        EXPECT_EQ(protocol.box.shown[0], LoadResString(c.question));
        // In an OK and Cancel box the second button is Cancel, so a bare Enter does not delete
        // anything.
        EXPECT_EQ(protocol.box.types[0], MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
        EXPECT_EQ(protocol.box.shown[1], "Всего удалено заявок: 4");
    }
    // Cancel sends nothing; with OptionConfirmYesCancel OK is the default.
    settings.OptionConfirmYesCancel = 1;
    protocol.box.answer = IDCANCEL;
    protocol.box.types.clear();
    requests.clear();
    Press(308);
    EXPECT_TRUE(requests.empty());
    // Without MB_DEFBUTTON2 the first button, OK, is the default. This is checked on a cancelled
    // question, so no request follows.
    EXPECT_EQ(protocol.box.types[0], MB_OKCANCEL | MB_ICONQUESTION);
}

TEST_F(DeleteOrdersTest, ARefusalShowsTheReplyTextAndAFailedTransactionSaysSo) {
    // A result other than 0 is a refusal: the message opens with the incomplete notice, then gives
    // the count and the reply's own text.
    reply = {12, "Нет заявок", 0};
    Press(308);
    ASSERT_EQ(protocol.box.shown.size(), 2u);
    EXPECT_EQ(protocol.box.shown[1],
              "Удаление полностью не прошло \nВсего удалено заявок: 0\nНет заявок\n\n");

    // A client's login deletes its own code's orders only.
    protocol.box.shown.clear();
    frame->Context().client_login = true;
    frame->Context().login_code = "F001123";
    settings.OptionAllCode = 0;
    // From here the recorded deletion throws instead of returning the reply.
    error_code = 3;
    Press(309);
    // Two, because requests was not cleared: the first came from the refusal above, so the failed
    // one is at index 1.
    ASSERT_EQ(requests.size(), 2u);
    // The login "F001123" without the firm's "F001" leaves the client code "123".
    EXPECT_EQ(requests[1].client_code, "123");
    EXPECT_EQ(requests[1].code_mode, 1);
    // The question comes first, then the two messages of the failure, in this order.
    const std::vector<std::string> shown = {LoadResString(1693), LoadResString(6231),
                                            LoadResString(1698)};
    EXPECT_EQ(protocol.box.shown, shown);
    EXPECT_NE(protocol.Protocol().find("FutDelUserOrders exit with error"), std::string::npos);
}

TEST_F(DeleteOrdersTest, OutsideLimitsSkipsUnknownInstrumentsAsksOnceAndDeletesTheRest) {
    // Each order tests one reason to be kept or deleted. With the limits given below, the allowed
    // range for instrument 10 is 90 to 110 with both ends inside, so of this firm's orders only 2
    // (120) and 5 (80) lie outside.
    std::vector<FrameActiveOrder> orders = {
        {1, 10, "F001", "001", 100.0},  // inside 90..110
        {2, 10, "F001", "001", 120.0},  // above
        {3, 99, "F001", "001", 1.0},    // unknown instrument
        {4, 10, "F002", "001", 50.0},   // another firm's
        {5, 10, "F001", "002", 80.0},   // below, another client code
        {6, 10, "F001", "001", 110.0},  // on the upper limit: inside
    };
    frame->Context().active_orders = [&](const std::function<void(const FrameActiveOrder&)>& v) {
        for (const auto& o : orders) v(o);
        return true;
    };
    frame->Context().instrument_limits = [](int32_t isin, FrameInstrumentLimits& l) {
        // False means the instrument is unknown. Order 3 at price 1 must be passed over then, not
        // taken as lying below some limit.
        if (isin != 10) return false;
        l = {100.0, 10.0, 10.0};
        return true;
    };
    std::vector<int64_t> deleted;
    frame->Context().delete_order = [&](int64_t id) {
        deleted.push_back(id);
        // The deletion of order 5 fails, so two orders are tried and only one is counted, which
        // gives the incomplete notice with 1 below.
        return id != 5;
    };
    Press(311);
    // Order 5 is still tried after 2, in the order the frame was given them.
    EXPECT_EQ(deleted, (std::vector<int64_t>{2, 5}));
    ASSERT_EQ(protocol.box.shown.size(), 2u);
    // One question covers all the orders found: their number, 2, stands in place of the %s of the
    // string.
    EXPECT_NE(protocol.box.shown[0].find("2"), std::string::npos);
    EXPECT_EQ(protocol.box.shown[0].find("%s"), std::string::npos);
    EXPECT_EQ(protocol.box.shown[1], "Удаление полностью не прошло \nВсего удалено заявок: 1");

    // Only the current client's orders without OptionAllCode.
    settings.OptionAllCode = 0;
    deleted.clear();
    Press(311);
    // Order 5 has client code "002" while the fixture's client is "001", so it drops out and 2 is
    // left.
    EXPECT_EQ(deleted, std::vector<int64_t>{2});

    // Cancelled: nothing goes.
    protocol.box.answer = IDCANCEL;
    deleted.clear();
    Press(311);
    EXPECT_TRUE(deleted.empty());

    // Nothing outside: no question, the count 0.
    protocol.box.answer = IDOK;
    protocol.box.shown.clear();
    // The callback reads this vector by reference, so the frame now sees only order 1, whose price
    // of 100 is within the limits.
    orders.resize(1);
    Press(311);
    // The whole list is compared, so a question shown before the count would fail the test.
    EXPECT_EQ(protocol.box.shown, std::vector<std::string>{"Всего удалено заявок: 0"});
}

TEST_F(DeleteOrdersTest, RefreshAsksThenRequestsTheDataAgain) {
    // Both callbacks write to one list, which makes their order visible: the data is requested
    // first and the firm's views are refreshed after it.
    std::vector<std::string> done;
    frame->Context().reget_all_data = [&] { done.push_back("reget"); };
    frame->Context().refresh_firm_views = [&] { done.push_back("views"); };
    protocol.box.answer = IDCANCEL;
    Press(frame_cmd::kRefresh);
    // A cancelled question must leave both callbacks uncalled.
    EXPECT_TRUE(done.empty());
    protocol.box.answer = IDOK;
    Press(frame_cmd::kRefresh);
    EXPECT_EQ(done, (std::vector<std::string>{"reget", "views"}));
    EXPECT_EQ(protocol.box.shown.back(), LoadResString(1707));
}

}  // namespace
