// The options terminal's main frame offscreen, its ini, layout file and
// protocol in a scratch folder: the options tool bar and menu a started
// frame shows, the ids it owns (delete-all, re-query, and 305 and 347,
// which the futures frame uses for other commands) routed to the options
// handlers, and delete-all and re-query asking before they act.
#include "vireza_frame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <algorithm>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "controls/message_event.h"
#include "controls/qor_tool_bar.h"
#include "gui/trade_app.h"
#include "mainframe/frame_commands.h"
#include "mainframe/menu_shape.h"
#include "zezize_ru.h"
#include "zvtest/scratch_dir.h"

namespace {

class ScriptedBoxes final : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t) override {
        shown.push_back(text);
        if (answers.empty()) return IDOK;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<int> answers;
    std::vector<std::string> shown;
};

class VirezaFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetResourceModule(&ZezizeRussianTable);
        m_ini = dir.Path("Vireza.ini");
        m_layout = dir.Path("Vireza.ap");
        m_old_protocol = g_strProtocolFile;
        g_strProtocolFile = dir.Path("Vireza.log");
        SetProtocolBoxUi(&boxes);
        ClearFrameWindows();
        ctx.names = {"OPTION_MAINFRAME_WND", "Vireza", m_ini.c_str(), m_layout.c_str(),
                     "Vireza.help/index.html"};
        ctx.settings = &settings;
        ctx.firm_count = 1;
        ctx.firm_code = "FZ00";
        ctx.login_code = "FZ00001";
        ctx.user_exchange_code = "FZ00";
    }
    void TearDown() override {
        variant.reset();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        ClearFrameWindows();
        SetProtocolBoxUi(nullptr);
        g_strProtocolFile = m_old_protocol;
        SetResourceModule(nullptr);
    }
    CMainFrame& Start() {
        g_pMainFrame = new CMainFrame(ctx);
        EXPECT_TRUE(g_pMainFrame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        COptAppContext context;
        context.settings = &settings;
        context.option_board = [this] { ++boards; };
        variant = std::make_unique<CVirezaFrame>(*g_pMainFrame, context);
        return *g_pMainFrame;
    }
    QMenuBar* Bar() const { return qobject_cast<QMenuBar*>(g_pMainFrame->menuWidget()); }

    zvtest::ScratchDir dir;
    std::string m_ini, m_layout, m_old_protocol;
    ScriptedBoxes boxes;
    CTradeAppSettings settings;
    CMainFrameContext ctx;
    std::unique_ptr<CVirezaFrame> variant;
    int boards = 0;
};

TEST_F(VirezaFrameTest, StartedFrameShowsTheOptionsToolBarAndMenu) {
    struct Case {
        uint32_t rights;
        int buttons;
        bool market_maker;
    };
    for (const Case c : {Case{0, 19, false}, Case{1, 19, false}, Case{2, 21, true}}) {
        SCOPED_TRACE(c.rights);
        ctx.user_rights = c.rights;
        CMainFrame& frame = Start();
        EXPECT_EQ(frame.ToolBar()->GetCount(), c.buttons);
        // The options table's commands, not the futures buttons.
        EXPECT_EQ(frame.ToolBar()->CommandToIndex(301), 0);
        EXPECT_EQ(frame.ToolBar()->CommandToIndex(320), -1);
        EXPECT_EQ(frame.ToolBar()->CommandToIndex(340) >= 0, c.market_maker);
        for (const int index : {1, 3, 5, 9, 11, 13, 15})
            EXPECT_NE(frame.ToolBar()->GetButtonStyle(index) & 0x80000u, 0u) << index;
        EXPECT_EQ(frame.ToolBar()->GetButtonStyle(7) & 0x80000u, 0u);

        QMenuBar* bar = Bar();
        ASSERT_NE(bar, nullptr);
        for (const int id : {314, 315, 316, 338, 305, 347, 300, 301, 345, 337, 57665})
            EXPECT_NE(FindMenuCommand(bar, id), nullptr) << id;
        // The futures frame's commands are not in the options menu.
        for (const int id : {320, 319, 343, 397, 323})
            EXPECT_EQ(FindMenuCommand(bar, id), nullptr) << id;
        EXPECT_EQ(FindMenuCommand(bar, 340) != nullptr, c.market_maker);
        variant.reset();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
    }
}

// The menu shows the options terminal's own texts, never the futures menu's
// text of the same id (there 309 deletes buy orders, 338 opens the options
// dialog, 343 changes an order).
TEST_F(VirezaFrameTest, MenuShowsTheOptionsTexts) {
    Start();
    QMenuBar* bar = Bar();
    const struct {
        int id;
        const char* text;
    } cases[] = {
        {300, "Добавление заявки - &Купить ...\tF4"},
        {303, "&Удаление   заявки ...\tF8"},
        {309, "Окна &каскадом"},
        {316, "Удаление ВСЕХ активных заявок\tCtrl F8"},
        {338, "Об&новить"},
        {347, "Доска опционов"},
        {353, "Правила &экспирации опционов ..."},
        {1715, "Оп&ции ..."},
        {57665, "В&ыход"},
    };
    for (const auto& c : cases) {
        const QAction* item = FindMenuCommand(bar, c.id);
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_EQ(item->text().toStdString(), c.text) << c.id;
    }
    // The menu bitmap's pictures go to the options commands of the same
    // meaning: none to repeat-order or re-query, whose futures ids are the
    // futures cascade and options dialog.
    for (const int id : {301, 300, 303, 304, 306, 309, 1715})
        EXPECT_FALSE(FindMenuCommand(bar, id)->icon().isNull()) << id;
    for (const int id : {302, 338, 316})
        EXPECT_TRUE(FindMenuCommand(bar, id)->icon().isNull()) << id;
    // An id the table lacks keeps its built-in text.
    EXPECT_EQ(OptMenuText(99999, "fallback").toStdString(), "fallback");
}

TEST_F(VirezaFrameTest, UserWithoutAccountsKeepsNoOrderCommands) {
    ctx.firm_count = 0;
    CMainFrame& frame = Start();
    QMenuBar* bar = Bar();
    for (const int id : {301, 300, 304, 303, 302, 305, 314, 315, 316, 307, 328, 345, 337})
        EXPECT_EQ(FindMenuCommand(bar, id), nullptr) << id;
    // The orders pop-up keeps the exit alone, without separators.
    QMenu* orders = bar->actions().front()->menu();
    ASSERT_NE(orders, nullptr);
    std::vector<int> kept;
    for (const QAction* action : orders->actions())
        if (action->isVisible()) kept.push_back(action->isSeparator() ? 0 : action->data().toInt());
    EXPECT_EQ(kept, (std::vector<int>{57665}));
    // The order buttons stay on the bar, hidden.
    for (const uint32_t id : {301u, 300u, 304u, 303u, 307u, 337u}) {
        const int index = frame.ToolBar()->CommandToIndex(id);
        ASSERT_GE(index, 0) << id;
        EXPECT_NE(frame.ToolBar()->GetButtonStyle(index) & 0x80000u, 0u) << id;
    }
}

TEST_F(VirezaFrameTest, OwnIdsReachTheOptionsHandlersOnly) {
    // The futures frame's dialogs of 305 (contracts) and 338 (options).
    int futures_dialogs = 0;
    for (const int id : {305, 338})
        RegisterFrameWindow(id, [&](QWidget*) -> QDialog* {
            ++futures_dialogs;
            return nullptr;
        });
    CMainFrame& frame = Start();
    std::vector<int> deleted;
    int requeries = 0;
    variant->delete_all = [&](int command) {
        deleted.push_back(command);
        return true;
    };
    variant->requery = [&] {
        ++requeries;
        return true;
    };
    for (const int id : {314, 315, 316, 338, 305, 347}) EXPECT_TRUE(frame.OnFrameCommand(id)) << id;
    EXPECT_EQ(deleted, (std::vector<int>{314, 315, 316}));
    EXPECT_EQ(requeries, 1);
    EXPECT_EQ(boards, 1);
    EXPECT_EQ(futures_dialogs, 0);
    for (const auto& asked : frame.AskedOperations()) EXPECT_NE(asked, "OpenPosView");
    // 345 is the orders log here, not the futures frame's refresh; 337 the
    // own orders.
    EXPECT_TRUE(frame.OnFrameCommand(345));
    EXPECT_TRUE(frame.OnFrameCommand(337));
    const auto& asked = frame.AskedOperations();
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[asked.size() - 2], "OnOrdersLog");
    EXPECT_EQ(asked.back(), "OnOwnOrders");
    ASSERT_NE(variant->Action(337), nullptr);
    EXPECT_EQ(variant->Action(337)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));

    // The menu's items run the same handlers.
    variant->Action(316)->trigger();
    variant->Action(338)->trigger();
    EXPECT_EQ(deleted.back(), 316);
    EXPECT_EQ(requeries, 2);
    // A command the options terminal shares stays the frame's.
    EXPECT_FALSE(variant->OnCommand(frame, 57666));
}

// The options menu's ids of the futures frame's dialogs open those dialogs
// (the futures ids stand on the right), each from its menu item.
TEST_F(VirezaFrameTest, SharedDialogsOpenUnderTheOptionsIds) {
    const std::vector<std::pair<int, int>> table = {{324, 312}, {325, 313}, {329, 323},
                                                    {335, 322}, {386, 405}, {346, 354}};
    Start();
    std::vector<int> opened;
    for (const auto& [options_id, futures_id] : table) {
        const int registered = futures_id;
        RegisterFrameWindow(registered, [&opened, registered](QWidget*) -> QDialog* {
            opened.push_back(registered);
            return nullptr;
        });
    }
    std::vector<int> expected;
    for (const auto& [options_id, futures_id] : table) {
        QAction* action = variant->Action(options_id);
        ASSERT_NE(action, nullptr) << options_id;
        EXPECT_FALSE(action->text().isEmpty()) << options_id;
        action->trigger();
        expected.push_back(futures_id);
    }
    EXPECT_EQ(opened, expected);
}

TEST_F(VirezaFrameTest, DeleteAllAndRequeryAskFirst) {
    CMainFrame& frame = Start();
    int regets = 0, refreshes = 0;
    frame.Context().reget_all_data = [&] { ++regets; };
    frame.Context().refresh_firm_views = [&] { ++refreshes; };

    // Cancel: only the question.
    boxes.answers = {IDCANCEL};
    EXPECT_TRUE(frame.OnFrameCommand(316));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], LoadResString(2844));
    // OK without a transaction connection: the failed deletion's box.
    boxes.shown.clear();
    boxes.answers = {IDOK, IDOK};
    EXPECT_TRUE(frame.OnFrameCommand(314));
    ASSERT_GE(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown.front(), LoadResString(2842));
    EXPECT_EQ(boxes.shown.back(), LoadResString(2847));

    boxes.shown.clear();
    boxes.answers = {IDCANCEL};
    frame.OnFrameCommand(338);
    EXPECT_EQ(regets, 0);
    boxes.answers = {IDOK};
    frame.OnFrameCommand(338);
    EXPECT_EQ(regets, 1);
    EXPECT_EQ(refreshes, 1);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0], LoadResString(2856));
}

}  // namespace

namespace {

TEST_F(VirezaFrameTest, PositionsCommandOpensThePositionsView) {
    CMainFrame& frame = Start();
    ASSERT_NE(FindMenuCommand(Bar(), 328), nullptr);
    // The futures frame's 328 (the client limits window) is not run.
    int limits = 0;
    RegisterFrameWindow(328, [&](QWidget*) -> QDialog* {
        ++limits;
        return nullptr;
    });
    EXPECT_TRUE(frame.OnFrameCommand(328));
    const auto& asked = frame.AskedOperations();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "OpenPosView"), asked.end());
    EXPECT_EQ(limits, 0);
}

}  // namespace

namespace {

// The documents as the frame asks them: the panes they are asked for, in
// order, beside the option boards (the fixture's counter).
class PaneRecorder final : public IFrameDocuments {
  public:
    bool HasDocument(FrameDocument document) override {
        return document == FrameDocument::fut_common || document == FrameDocument::market_maker ||
               document == FrameDocument::orders_log;
    }
    void AddView(FrameDocument, QWidget*) override {}
    void NewPane(FramePane pane) override { panes.push_back(pane); }
    std::vector<FramePane> panes;
};

// A saved desk's keys reopen the options windows (each document's pane
// under its own key, the option board, an option's window by the code in
// its key); a futures key opens nothing. The first start opens the options
// set in its order, the market maker's pane only for the options market
// maker's flags (2), not the futures one's (1).
TEST_F(VirezaFrameTest, SavedKeysAndTheFirstStartOpenTheOptionsWindows) {
    PaneRecorder docs;
    ctx.documents = &docs;
    ctx.user_rights = 2;
    std::vector<std::string> instruments;
    ctx.open_instrument_window = [&](const std::string& code) { instruments.push_back(code); };
    CMainFrame& frame = Start();

    struct Case {
        const char* key;
        std::vector<FramePane> panes;
        int boards;
        std::vector<std::string> instruments;
    };
    const Case cases[] = {
        {"OptOrdersLogViewKey#0", {FramePane::orders_log}, 0, {}},
        {"OptOrdersViewKey#1", {FramePane::own_orders}, 0, {}},
        {"OptCommonViewKey#0", {FramePane::fut_common}, 0, {}},
        {"OptMMViewKey#2", {FramePane::market_maker}, 0, {}},
        {"OptPaneViewKey#0", {}, 1, {}},
        {"MyFormViewKey#RI100000BC6#0", {}, 0, {"RI100000BC6"}},
        {"FutOrdersLogViewKey#0", {}, 0, {}},
        {"FutCommonViewKey#0", {}, 0, {}},
        {"MultilegOrdersViewKey#0", {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        docs.panes.clear();
        instruments.clear();
        boards = 0;
        frame.OpenView(c.key);
        EXPECT_EQ(docs.panes, c.panes);
        EXPECT_EQ(boards, c.boards);
        EXPECT_EQ(instruments, c.instruments);
    }

    for (const uint32_t rights : {2u, 1u}) {
        SCOPED_TRACE(rights);
        frame.Context().user_rights = rights;
        docs.panes.clear();
        boards = 0;
        const size_t asked_before = frame.AskedOperations().size();
        frame.OnFirstStart();
        const std::vector<std::string> asked(frame.AskedOperations().begin() + asked_before,
                                             frame.AskedOperations().end());
        EXPECT_EQ(asked,
                  (std::vector<std::string>{"OpenOwnDealsView", "OpenDealsView", "OpenMoneyView",
                                            "OnOwnOrders", "OpenFutCommonView", "OpenUpdateView"}));
        std::vector<FramePane> panes = {FramePane::own_orders};
        if (rights == 2) panes.push_back(FramePane::market_maker);
        panes.push_back(FramePane::fut_common);
        EXPECT_EQ(docs.panes, panes);
        EXPECT_EQ(boards, 1);
    }
}

}  // namespace

namespace {

// With the clock in the menu bar the message pane keeps its message: the
// idle prompt (57345) until one comes, and the message again after passing
// over the menu bar blanked the pane (an item's empty or blank prompt).
TEST_F(VirezaFrameTest, MenuClockKeepsTheMessagePanesText) {
    std::ofstream(m_ini) << "[Vireza]\nOptionMenuTime=1\n";
    ctx.now = [] { return int64_t{1700000000}; };
    CMainFrame& frame = Start();
    // The clock goes left of the user's name, which the menu gets after the
    // clock's turn: off and on again puts it there.
    frame.OnMenuTime();
    frame.OnMenuTime();
    ASSERT_EQ(frame.Settings().OptionMenuTime, 1);
    const auto shown = [&] { return frame.statusBar()->currentMessage().toStdString(); };
    const std::string idle = LoadResString(57345);
    ASSERT_FALSE(idle.empty());

    frame.OnClockTick();
    EXPECT_EQ(shown(), idle);
    frame.SetStatusText("message");
    frame.OnClockTick();
    EXPECT_EQ(shown(), "message");
    for (const char* prompt : {"", " "}) {
        frame.statusBar()->showMessage(prompt);
        frame.OnClockTick();
        EXPECT_EQ(shown(), "message") << '"' << prompt << '"';
        EXPECT_EQ(frame.StatusText(), "message");
    }
    // The menu bar's clock item shows the time.
    bool clock_item = false;
    for (const QAction* action : Bar()->actions())
        clock_item |= action->data().toInt() == 374 && action->text().contains(':');
    EXPECT_TRUE(clock_item);

    // Without the menu clock the pane is left as it is.
    frame.Settings().OptionMenuTime = 0;
    frame.SetStatusText("");
    frame.OnClockTick();
    EXPECT_EQ(shown(), "");
}

}  // namespace
