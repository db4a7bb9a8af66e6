// The choice of firm offscreen over a reference-data store handed RF and
// diler rows without a connection, with recording wrappers and refresh
// hooks: the read-only variant of a single firm, the RF rows that cannot be
// switched to and their flag change, the switch and the refresh it runs
// (none for the current firm), the missing selection and the operator flag
// question; and the order of RefreshViewsAfterFirmChange over recording
// windows, the missing ones skipped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_info_store.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "firm/diler_choice.h"
#include "firm/firm_views.h"
#include "gui/trade_app.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "stores/store_fixture.h"
#include "testing/protocol_box.h"
#include "testing/protocol_setup.h"
#include "zezize_ru.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fi = ext::schemes::fut_info;

struct Firm {
    const char* code;
    // Bit 0x8 shows as 1 in the list's third column and 0x4 in the fourth: 0x8 | 0x4 gives "1|1",
    // 0x8 alone "1|0".
    int32_t signs;
};
struct Rf {
    const char* code;
    // The list shows these in the opposite order, rf_input third and op_input fourth, so {"RB", 1,
    // 0} reads "RB||0|1". The operator button works on the third column.
    int32_t op_input, rf_input;
};

// Replaces what the dialog would do outside itself with recorders: flag changes go to sent, firm
// switches to switched, and session openings and view refreshes are counted. The dialog reads its
// rows from the inherited store.
class DilerChoiceTest : public storetest::StoreTest<CZvFutInfoDataStream> {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        SetProtocolBoxUi(&m_box);
        // Both globals are saved because the switch hook below overwrites them; TearDown writes
        // them back.
        m_old_firm = g_szFirmCode.Get();
        m_old_own = g_szOwnClientCode;
        g_szFirmCode.Set("FZ00");
        g_szOwnClientCode = "FZ00000";
        DilerChoiceSources sources;
        sources.fut_info = m_store.get();
        sources.settings = &m_settings;
        // Only records the request and reports success. The store's row keeps its old flag, so a
        // later click on the same row would ask for the same change again.
        sources.rf_operator_input = [this](const std::string& code, int32_t value) {
            sent.push_back("RF " + code + " " + std::to_string(value));
            return true;
        };
        sources.bf_operator_input = [this](const std::string& firm, int32_t value) {
            sent.push_back("BF " + firm + " " + std::to_string(value));
            return true;
        };
        // Besides recording, it moves the globals as a switch does: own code FZ01000 makes the
        // firm code FZ01, its first four characters. Later checks for the current firm depend on
        // this.
        sources.set_firm_codes = [this](const std::string& own) {
            switched.push_back(own);
            g_szOwnClientCode = own;
            g_szFirmCode.Set(own.substr(0, 4));
        };
        sources.open_session_streams = [this] {
            ++sessions;
            return -2;  // not looked at
        };
        SetDilerChoiceSources(sources);
        FirmChangeViews views;
        // A hook returns the action to run, not the result. This is the only one set, so refreshes
        // goes up by one for each refresh of the views.
        views.traded_contracts = [this]() -> FirmChangeViews::Refresh {
            return [this] { ++refreshes; };
        };
        SetFirmChangeViews(views);
    }
    void TearDown() override {
        // The sources and views capture this and point at members, so they are cleared before the
        // base takes the store down.
        SetDilerChoiceSources({});
        SetFirmChangeViews({});
        SetProtocolBoxUi(nullptr);
        g_szFirmCode.Set(m_old_firm);
        g_szOwnClientCode = m_old_own;
        StoreTest::TearDown();
    }
    void Add(std::initializer_list<Firm> firms, std::initializer_list<Rf> rfs = {}) {
        for (const Firm& f : firms) {
            exttest::RowMaker<fi::diler> row(CreateFutInfoScheme);
            // One counter serves both tables and repeated calls, so no two rows share a number.
            // Rows are fed in the order given, which need not be the order the list shows.
            ++m_id;
            row.Repl(m_id, m_id, 0)
                .Set(fi::diler::client_code, f.code)
                .Set(fi::diler::name, std::string("firm ") + f.code)
                .Set(fi::diler::signs, f.signs);
            storetest::Feed(m_store, row);
        }
        for (const Rf& r : rfs) {
            exttest::RowMaker<fi::RF> row(CreateFutInfoScheme);
            ++m_id;
            row.Repl(m_id, m_id, 0)
                .Set(fi::RF::code, r.code)
                .Set(fi::RF::op_input, r.op_input)
                .Set(fi::RF::rf_input, r.rf_input);
            storetest::Feed(m_store, row);
        }
    }
    static QPushButton* Button(QDialog& d, int id) {
        // Controls carry their decimal id as object name. A button that the template lacks gives
        // null, which the read-only test relies on.
        return d.findChild<QPushButton*>(QString::number(id));
    }
    static void Select(CDilerChoice& d, int row) {
        auto* list = d.List();
        // The row is a position in the shown list, not in the order of Add, and exists only after
        // OnRefreshTimer has filled it. ClearAndSelect drops the earlier selection, so one row at
        // most is selected.
        list->selectionModel()->select(
            list->model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    static std::vector<std::string> Texts(CDilerChoice& d) {
        std::vector<std::string> rows;
        auto* owner = d.List()->Owner();
        for (int r = 0; r < owner->ItemCount(); ++r) {
            std::string text;
            // Joins the four cells with bars, so an empty cell stays visible: an RF row has no
            // name and reads "RA||1|0".
            for (int c = 0; c < 4; ++c) text += (c ? "|" : "") + owner->CellText(r, c);
            rows.push_back(text);
        }
        return rows;
    }

    basetest::FakeBox m_box;
    CTradeAppSettings m_settings;
    std::string m_old_firm, m_old_own;
    int64_t m_id = 0;
    std::vector<std::string> sent, switched;
    int sessions = 0, refreshes = 0;
};

// A lone firm leaves nothing to switch to, so the dialog takes the rights template, without the
// switch button (1) and the operator flag button (700).
TEST_F(DilerChoiceTest, OneFirmWithoutRfRowsIsShownReadOnlyAndEnterOnlyCloses) {
    Add({{"FZ00000", 0x8 | 0x4}});
    CDilerChoice d;
    EXPECT_EQ(d.Template(), CDilerChoice::IDD_RIGHTS);
    EXPECT_EQ(Button(d, 1), nullptr);
    EXPECT_EQ(Button(d, 700), nullptr);
    d.show();
    // Runs the timer's handler directly, so the list is filled without waiting for a tick.
    d.OnRefreshTimer();
    EXPECT_EQ(Texts(d), (std::vector<std::string>{"FZ00000|firm FZ00000|1|1"}));
    EXPECT_EQ(d.List()->selectionMode(), QAbstractItemView::NoSelection);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&d, &enter);
    EXPECT_FALSE(d.isVisible());
    // Rejected, not Accepted: Enter here takes the closing path and reaches none of the switch
    // hooks.
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(switched.empty());
    EXPECT_EQ(sessions, 0);
    EXPECT_EQ(refreshes, 0);
}

TEST_F(DilerChoiceTest, RfRowsComeFirstCannotBeSwitchedToAndChangeSendsTheirCode) {
    // Both groups are fed out of order, so the expected rows also show the sorting by code within
    // each: RA and RB at 0 and 1, FZ00000 and FZ01000 at 2 and 3. The selections below use these
    // positions.
    Add({{"FZ01000", 0}, {"FZ00000", 0x8}}, {{"RB", 1, 0}, {"RA", 0, 1}});
    CDilerChoice d;
    ASSERT_EQ(d.Template(), CDilerChoice::IDD_CHOICE);
    d.show();
    EXPECT_EQ(d.List()->GetItemCount(), 0);  // nothing before the first tick
    d.OnRefreshTimer();
    EXPECT_EQ(Texts(d), (std::vector<std::string>{"RA||1|0", "RB||0|1", "FZ00000|firm FZ00000|1|0",
                                                  "FZ01000|firm FZ01000|0|0"}));
    QPushButton* go = Button(d, 1);
    EXPECT_FALSE(go->isEnabled());
    Select(d, 3);
    EXPECT_TRUE(go->isEnabled());
    Select(d, 1);
    EXPECT_FALSE(go->isEnabled());

    // RB's flag is clear: set it, after the question.
    m_box.answer = IDYES;
    Button(d, 700)->click();
    ASSERT_EQ(m_box.shown.size(), 1u);
    EXPECT_EQ(m_box.shown[0], LoadResString(1271));
    // MB_DEFBUTTON2 makes No the default, so a careless Enter does not set the flag.
    EXPECT_EQ(m_box.types[0], MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    // RA's flag is set: cleared without a question; a firm row by its 4 characters.
    Select(d, 0);
    Button(d, 700)->click();
    Select(d, 2);
    Button(d, 700)->click();
    // The value sent is the opposite of the third column: RB had 0 and gets 1, RA and FZ00000 had
    // 1 and get 0. The firm travels as FZ00, the RF rows by their full code.
    EXPECT_EQ(sent, (std::vector<std::string>{"RF RB 1", "RF RA 0", "BF FZ00 0"}));
    EXPECT_EQ(m_box.shown.size(), 1u);
    // Enter or Switch on an RF row changes nothing.
    Select(d, 1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&d, &enter);
    // Calls accept directly, past the disabled button, so the dialog itself has to refuse an RF
    // row.
    d.accept();
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(switched.empty());
}

TEST_F(DilerChoiceTest, TheOperatorFlagQuestionFollowsTheSettings) {
    struct Case {
        int32_t warning, yes_cancel;
        int answer;
        bool asked, sent;
        uint32_t type;
    };
    // The first setting decides whether the question comes at all, the second only whether No is
    // the default. In the last case IDNO is waiting but never asked for, and the flag is sent all
    // the same.
    const Case cases[] = {
        {1, 0, IDNO, true, false, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2},
        {1, 1, IDYES, true, true, MB_YESNO | MB_ICONQUESTION},
        {0, 0, IDNO, false, true, 0},
    };
    Add({{"FZ00000", 0}, {"FZ01000", 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning * 10 + c.yes_cancel);
        m_settings.OptionWarningSetOperatorFlag = c.warning;
        m_settings.OptionConfirmYesCancel = c.yes_cancel;
        m_box.answer = c.answer;
        // The box is shared by the cases, so its records are emptied each time; otherwise types[0]
        // would still be the first case's.
        m_box.shown.clear();
        m_box.types.clear();
        sent.clear();
        CDilerChoice d;
        d.OnRefreshTimer();
        // Row 1 is FZ01000 with its flag clear, so each case tries to set it. Clearing a flag asks
        // nothing and would not exercise the settings.
        Select(d, 1);
        d.OnOperatorInput();
        EXPECT_EQ(m_box.shown.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(m_box.types[0], c.type);
        }
        EXPECT_EQ(sent,
                  c.sent ? std::vector<std::string>{"BF FZ01 1"} : std::vector<std::string>{});
    }
}

TEST_F(DilerChoiceTest, SwitchChangesTheFirmAndRefreshesOnlyForAnotherFirm) {
    Add({{"FZ00000", 0}, {"FZ01000", 0}});
    {
        // The inner scope destroys this dialog before the second opens, so the second starts with
        // nothing selected.
        CDilerChoice d;
        d.show();
        d.OnRefreshTimer();
        // No row selected: 1254, the dialog stays.
        d.accept();
        ASSERT_EQ(m_box.shown.size(), 1u);
        EXPECT_EQ(m_box.shown[0], LoadResString(1254));
        EXPECT_TRUE(d.isVisible());
        // The current firm: closed without any refresh.
        Select(d, 0);
        d.accept();
        EXPECT_FALSE(d.isVisible());
        // Choosing the current firm still counts as accepted; only the switch and what follows it
        // are left out.
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_TRUE(switched.empty());
        EXPECT_EQ(sessions, 0);
        EXPECT_EQ(refreshes, 0);
    }
    CDilerChoice d;
    d.show();
    d.OnRefreshTimer();
    Select(d, 1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&d, &enter);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(switched, (std::vector<std::string>{"FZ01000"}));
    EXPECT_EQ(g_szFirmCode.Get(), "FZ01");
    EXPECT_EQ(g_szOwnClientCode, "FZ01000");
    // The hook returned -2, yet the refresh still ran, so the outcome of opening the sessions does
    // not hold up the views.
    EXPECT_EQ(sessions, 1);
    EXPECT_EQ(refreshes, 1);
}

// The switch with a main frame whose four off-system dialogs are open.
class DilerChoiceFrameTest : public DilerChoiceTest {
  protected:
    void SetUp() override {
        DilerChoiceTest::SetUp();
        // Window registrations are global, so old ones are dropped before this test adds its own,
        // and TearDown drops these in turn.
        ClearFrameWindows();
        m_ini = dir.Path("Zezize.ini");
        m_layout = dir.Path("Zezize.ap");
        // The names keep c_str() pointers into m_ini and m_layout. Changing either string while
        // the frame lives could leave them dangling.
        ctx.names = {"FUTURE_MAINFRAME_WND", "Zezize", m_ini.c_str(), m_layout.c_str(),
                     "Zezize.chm"};
        ctx.settings = &m_settings;
        ctx.firm_count = 2;
        // Reads the two flags when asked, so a test can withdraw a right between two switches
        // without building the frame again.
        ctx.firm_has_off_system_rights = [this](bool multileg) {
            return multileg ? multileg_rights : rights;
        };
        for (const int command : kOffSystem)
            RegisterFrameWindow(command, [](QWidget* parent) { return new QDialog(parent); });
        frame = std::make_unique<CMainFrame>(ctx);
        ASSERT_TRUE(frame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        g_pMainFrame = frame.get();
    }
    void TearDown() override {
        // The global does not own the frame, so it is cleared before the frame is destroyed.
        g_pMainFrame = nullptr;
        frame.reset();
        ClearFrameWindows();
        DilerChoiceTest::TearDown();
    }
    std::vector<bool> Shown() {
        std::vector<bool> shown;
        for (const int command : kOffSystem) {
            QDialog* d = frame->TradingWindow(command);
            // A window that was never made or is already gone and one that is merely hidden both
            // count as not shown.
            shown.push_back(d && d->isVisible());
        }
        return shown;
    }
    void SwitchTo(int row) {
        // The dialog is never shown: filling the list, selecting and accepting is enough to run
        // the switch.
        CDilerChoice d;
        d.OnRefreshTimer();
        Select(d, row);
        d.accept();
    }

    // Orders, deals (single-leg rights), multi-leg orders, repo deals.
    static constexpr int kOffSystem[] = {frame_cmd::kNoSystemOrders, frame_cmd::kNoSystemDeals,
                                         frame_cmd::kNoSystemMultilegOrders,
                                         frame_cmd::kNoSystemRepoDeals};
    zvtest::ScratchDir dir;
    // Built from dir, which must therefore stay declared above it, as members are initialised in
    // order of declaration.
    basetest::ProtocolSetup protocol{dir};
    std::string m_ini, m_layout;
    CMainFrameContext ctx;
    std::unique_ptr<CMainFrame> frame;
    bool rights = true, multileg_rights = true;
};

TEST_F(DilerChoiceFrameTest, OffSystemDialogsCloseForAFirmWithoutTheRightsAndStayOtherwise) {
    Add({{"FZ00000", 0}, {"FZ01000", 0}, {"FZ02000", 0}});
    for (const int command : kOffSystem) frame->OnFrameCommand(command);
    ASSERT_EQ(Shown(), (std::vector<bool>{true, true, true, true}));
    // A firm with the rights: every dialog stays.
    SwitchTo(1);
    EXPECT_EQ(g_szFirmCode.Get(), "FZ01");
    EXPECT_EQ(Shown(), (std::vector<bool>{true, true, true, true}));
    // Without the single-leg rights: the orders and deals dialogs go.
    rights = false;
    SwitchTo(2);
    EXPECT_EQ(g_szFirmCode.Get(), "FZ02");
    // The values follow kOffSystem: the first two depend on the single-leg right just withdrawn,
    // the last two on the multi-leg right, which is still held.
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(refreshes, 2);
}

// A window that records the 0x0A01 posted to it.
class Receiver : public QObject {
  public:
    // Keeps a reference to the log, so the log has to outlive the receiver; the test below
    // declares it first.
    Receiver(std::vector<std::string>& log, std::string name)
        : m_log(log), m_name(std::move(name)) {}
    bool event(QEvent* e) override {
        // From gives null for other kinds of event, which is tested before the message number is
        // read. Those events go on to QObject.
        if (auto* m = QorControls::CMessageEvent::From(e); m && m->Message() == 0x0A01) {
            m_log.push_back(m_name);
            return true;
        }
        return QObject::event(e);
    }

  private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

TEST(RefreshViewsAfterFirmChange, RunsTheTenStepsInOrderAndSkipsWindowsNotOpen) {
    std::vector<std::string> log;
    // Works in two stages, like the real hooks: the outer function is asked for an action and the
    // inner one writes the name. The log therefore shows actions that ran, not hooks that were
    // merely asked.
    const auto open = [&log](const char* name) {
        return [&log, name]() -> FirmChangeViews::Refresh {
            return [&log, name] { log.push_back(name); };
        };
    };
    // An empty action stands for a window that is not open; calling it would throw, so it has to
    // be tested first.
    const auto closed = []() -> FirmChangeViews::Refresh { return {}; };
    std::vector<std::string> posted;
    Receiver repo(posted, "repo dialog"), deals(posted, "deals dialog");
    FirmChangeViews views;
    views.traded_contracts = open("contracts");
    views.money = open("money");
    views.order_stores = [&log] {
        std::vector<FirmChangeViews::Refresh> steps;
        for (const char* step :
             {"orders filter", "orders firm", "multileg filter", "multileg firm"})
            steps.push_back([&log, step] { log.push_back(step); });
        return steps;
    };
    views.repo_deals = open("repo deals");
    views.own_repo_deals = closed;
    views.shown_dialogs = [&] {
        log.push_back("dialogs");
        // The null in the middle must be passed over without losing the receiver after it.
        return std::vector<QObject*>{&repo, nullptr, &deals};
    };
    views.positions = open("positions");
    views.instrument_windows = [&log] {
        // The empty entry between Si and RTS shows that one closed window does not end the loop
        // over the rest.
        return std::vector<FirmChangeViews::Refresh>{
            [&log] { log.push_back("Si"); }, {}, [&log] { log.push_back("RTS"); }};
    };
    views.trade_doc_positions = open("trade positions");
    views.deals = closed;
    views.own_deals = open("own deals");
    // views.last_deal stays unset: no strip.
    RefreshViewsAfterFirmChange(views);
    EXPECT_EQ(log,
              (std::vector<std::string>{"contracts", "money", "orders filter", "orders firm",
                                        "multileg filter", "multileg firm", "repo deals", "dialogs",
                                        "positions", "Si", "RTS", "trade positions", "own deals"}));
    // The dialogs get the message when the GUI thread comes round.
    EXPECT_TRUE(posted.empty());
    // Delivers the queued messages at once. The log was empty until now, which shows that they are
    // posted and not sent during the refresh.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(posted, (std::vector<std::string>{"repo dialog", "deals dialog"}));

    log.clear();
    views.last_deal = open("last deal");
    SetFirmChangeViews(views);
    // Without an argument the registered views are used, now with last_deal set, which must come
    // after all the others.
    RefreshViewsAfterFirmChange();
    EXPECT_EQ(log.back(), "last deal");
    // The registered hooks refer to this test's local variables, so they are cleared before those
    // go out of scope. A refresh with no hooks must then do nothing.
    SetFirmChangeViews({});
    log.clear();
    RefreshViewsAfterFirmChange();
    EXPECT_TRUE(log.empty());
    // Delivers what the second refresh posted to the two receivers, so nothing is left in the
    // queue when the test ends.
    QCoreApplication::sendPostedEvents();
}

}  // namespace
