// The firm choice in the options terminal's form, offscreen over a
// reference-data store handed firm rows without a connection, a main frame
// whose dialogs record what reaches them, and recording wrappers: the
// options texts of a failed choice and of the operator flag's question; a
// switch tells the registered order-entry dialogs of the change and no
// other window, posts the refresh to the shown off-system dialogs only and
// runs the shared refresh steps; the current firm and a user with a single
// firm change nothing.
#include "firm/opt_firm.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QPushButton>
#include <memory>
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
#include "vireza/order_entry_registry.h"
#include "zezize_ru.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fi = ext::schemes::fut_info;

using Lines = std::vector<std::string>;

// A window that records the window messages that reach it by name.
class Recorder : public QDialog {
  public:
    Recorder(Lines& log, std::string name, QWidget* parent = nullptr)
        : QDialog(parent), m_log(log), m_name(std::move(name)) {}
    bool event(QEvent* e) override {
        if (auto* m = QorControls::CMessageEvent::From(e)) {
            m_log.push_back(m_name + " " + std::to_string(m->Message()));
            return true;
        }
        return QDialog::event(e);
    }

  private:
    Lines& m_log;
    std::string m_name;
};

class OptFirmTest : public storetest::StoreTest<CZvFutInfoDataStream> {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        SetProtocolBoxUi(&m_box);
        m_old_firm = g_szFirmCode.Get();
        m_old_own = g_szOwnClientCode;
        g_szFirmCode.Set("FZ00");
        g_szOwnClientCode = "FZ00000";

        DilerChoiceSources sources;
        sources.fut_info = m_store.get();
        sources.settings = &m_settings;
        sources.bf_operator_input = [this](const std::string& firm, int32_t value) {
            m_log.push_back("BF " + firm + " " + std::to_string(value));
            return true;
        };
        sources.set_firm_codes = [this](const std::string& own) {
            m_log.push_back("firm " + own);
            g_szOwnClientCode = own;
            g_szFirmCode.Set(own.substr(0, 4));
        };
        sources.open_session_streams = [this] {
            m_log.push_back("session");
            return 0;
        };
        FirmChangeViews views;
        const auto step = [this](const char* name) {
            return [this, name]() -> FirmChangeViews::Refresh {
                return [this, name] { m_log.push_back(name); };
            };
        };
        views.money = step("money");
        views.repo_deals = step("repo deals");
        views.positions = step("positions");
        views.own_deals = step("own deals");
        vireza::OptFirmWindows windows;
        windows.instrument_windows = [this] {
            m_log.push_back("instruments");
            return std::vector<QWidget*>{&m_plain};
        };
        vireza::UseOptFirmForm(sources, views, windows);
        SetDilerChoiceSources(sources);
        SetFirmChangeViews(views);

        ClearFrameWindows();
        m_ini = m_dir.Path("Vireza.ini");
        m_layout = m_dir.Path("Vireza.ap");
        m_ctx.names = {"OPTION_MAINFRAME_WND", "Vireza", m_ini.c_str(), m_layout.c_str(),
                       "Vireza.help/index.html"};
        m_ctx.settings = &m_settings;
        m_ctx.firm_count = 2;
        m_ctx.firm_has_off_system_rights = [](bool) { return true; };
        for (const auto& [command, name] : kDialogs) {
            const std::string text = name;
            RegisterFrameWindow(command, [this, text](QWidget* parent) -> QDialog* {
                return new Recorder(m_log, text, parent);
            });
        }
        m_frame = std::make_unique<CMainFrame>(m_ctx);
        ASSERT_TRUE(m_frame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        g_pMainFrame = m_frame.get();
    }
    void TearDown() override {
        g_pMainFrame = nullptr;
        m_frame.reset();
        ClearFrameWindows();
        SetDilerChoiceSources({});
        SetFirmChangeViews({});
        SetProtocolBoxUi(nullptr);
        g_szFirmCode.Set(m_old_firm);
        g_szOwnClientCode = m_old_own;
        StoreTest::TearDown();
    }
    void Add(std::initializer_list<const char*> firms) {
        for (const char* code : firms) {
            exttest::RowMaker<fi::diler> row(CreateFutInfoScheme);
            ++m_id;
            row.Repl(m_id, m_id, 0)
                .Set(fi::diler::client_code, code)
                .Set(fi::diler::name, std::string("firm ") + code)
                .Set(fi::diler::signs, 0);
            storetest::Feed(m_store, row);
        }
    }
    static void Select(CDilerChoice& d, int row) {
        d.List()->selectionModel()->select(
            d.List()->model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The firm dialogs of the frame open, the messages posted delivered.
    void OpenDialogs() {
        for (const auto& [command, name] : kDialogs) m_frame->OnFrameCommand(command);
        for (const auto& [command, name] : kDialogs)
            ASSERT_TRUE(m_frame->TradingWindow(command) &&
                        m_frame->TradingWindow(command)->isVisible())
                << name;
    }

    static constexpr std::pair<int, const char*> kDialogs[] = {
        {frame_cmd::kNoSystemOrders, "off-system orders"},
        {frame_cmd::kNoSystemDeals, "off-system deals"},
        {frame_cmd::kLimitFirm, "firm limits"}};
    basetest::FakeBox m_box;
    CTradeAppSettings m_settings;
    zvtest::ScratchDir m_dir;
    basetest::ProtocolSetup m_protocol{m_dir};
    std::string m_ini, m_layout, m_old_firm, m_old_own;
    CMainFrameContext m_ctx;
    std::unique_ptr<CMainFrame> m_frame;
    QWidget m_plain;  // an instrument window of no known kind: skipped
    int64_t m_id = 0;
    Lines m_log;
};

TEST_F(OptFirmTest, AFailedChoiceAndTheOperatorQuestionUseTheOptionsTexts) {
    Add({"FZ00000", "FZ01000"});
    CDilerChoice d;
    ASSERT_EQ(d.Template(), CDilerChoice::IDD_CHOICE);
    d.show();
    d.OnRefreshTimer();
    // Nothing selected: the options text, the dialog stays.
    d.accept();
    ASSERT_EQ(m_box.shown.size(), 1u);
    EXPECT_EQ(m_box.shown[0], LoadResString(vireza::kOptFirmChoiceError));
    EXPECT_EQ(m_box.shown[0], "Ошибка выбора фирмы\n");
    EXPECT_TRUE(d.isVisible());
    // Setting FZ01's flag asks the options question, No the default.
    m_box.answer = IDYES;
    Select(d, 1);
    d.findChild<QPushButton*>("700")->click();
    ASSERT_EQ(m_box.shown.size(), 2u);
    EXPECT_EQ(m_box.shown[1], LoadResString(vireza::kOptSetOperatorFlag));
    EXPECT_NE(m_box.shown[1].find("Установить признак Оператора?"), std::string::npos);
    EXPECT_EQ(m_box.types[1], MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_EQ(m_log, (Lines{"BF FZ01 1"}));
}

TEST_F(OptFirmTest, ASwitchTellsOnlyTheOwnOrderEntryDialogsAndRefreshesTheOptionsWindows) {
    Add({"FZ00000", "FZ01000"});
    OpenDialogs();
    ASSERT_FALSE(HasFatalFailure());
    Recorder entry(m_log, "order entry"), look_alike(m_log, "look-alike");
    look_alike.setWindowTitle("Купля. Ввод заявки");
    ASSERT_TRUE(COrderEntryRegistry::Register(&entry));

    CDilerChoice d;
    d.show();
    d.OnRefreshTimer();
    Select(d, 1);
    d.findChild<QPushButton*>("1")->click();
    EXPECT_FALSE(d.isVisible());
    QCoreApplication::sendPostedEvents();
    // The firm set, the session routine, 1054 to the order entry, then the
    // refresh steps (no repo deals in this terminal) and 0x0A01 to the two
    // off-system dialogs, not to the firm limits.
    EXPECT_EQ(m_log, (Lines{"firm FZ01000", "session", "order entry 1054", "money", "positions",
                            "instruments", "own deals", "off-system orders 2561",
                            "off-system deals 2561"}));
    EXPECT_EQ(g_szFirmCode.Get(), "FZ01");
    EXPECT_TRUE(m_box.shown.empty());
    COrderEntryRegistry::Unregister(&entry);
}

TEST_F(OptFirmTest, TheCurrentFirmAndASingleFirmChangeNothing) {
    Add({"FZ00000"});
    {
        // A single firm and no clearing firm: "Switch" only closes, "Change"
        // does nothing.
        CDilerChoice d;
        EXPECT_EQ(d.Template(), CDilerChoice::IDD_RIGHTS);
        d.show();
        d.OnRefreshTimer();
        d.OnOperatorInput();
        d.accept();
        EXPECT_FALSE(d.isVisible());
    }
    Add({"FZ01000"});
    OpenDialogs();
    ASSERT_FALSE(HasFatalFailure());
    Recorder entry(m_log, "order entry");
    ASSERT_TRUE(COrderEntryRegistry::Register(&entry));
    CDilerChoice d;
    d.show();
    d.OnRefreshTimer();
    Select(d, 0);
    d.accept();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(m_log.empty()) << ::testing::PrintToString(m_log);
    EXPECT_TRUE(m_box.shown.empty());
    EXPECT_EQ(g_szOwnClientCode, "FZ00000");
    COrderEntryRegistry::Unregister(&entry);
}

}  // namespace
