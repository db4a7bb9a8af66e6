// The brokerage-firm and client limit lists of the main frame's commands
// 326 and 328 on the stand-in exchange (TerminalOnExchange): the firm list
// shows the part rows zvrepl_probe reads, formatted; the client list the
// firm's clients, and "Удалить" on a pledges row reaches the exchange as
// FutChangeClientMoney operation 10 and comes back as a zero initial
// pledge limit; "Всех БФ" with the exchange dropping FutChangeBFMoney waits
// out the send time-out while a client change sent meanwhile by another
// terminal reaches the client list (no lock is held over the wait), then
// tells the time-out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/language_modules.h"
#include "base/money/money_doc.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "ext/environment.h"
#include "ext/mq_connection.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "limits/limit_bf_set_dlg.h"
#include "limits/limit_bf_transfer_dlg.h"
#include "limits/limit_cl_set_dlg.h"
#include "limits/limit_list_bf.h"
#include "limits/limit_list_cl.h"
#include "limits/limit_set_sources.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "plat/process.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "testing/protocol_box.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"
#include "zvtest/gui.h"
#include "zvtest/scratch_dir.h"

namespace {

class LimitListsOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        m_old_fut = g_nFutSessId;
        g_nFutSessId = kSessionId;
        settings.re_ask_period = 250;
        StartTerminalExchange();
        if (HasFatalFailure()) return;
        // A send time-out short enough for the dropped reply's wait.
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + m_exchange->ConnString("X") +
                              "\nreconnect_timeout=100\nsend_msg_timeout=8000\n",
                          "reconnect_timeout=100\n")
                .c_str());
        settings.environment = m_env.get();
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_base.get()));
        m_base->AddDataStream(m_info);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_info->IsOnline(); }));
        CMoneyDocSettings s;
        s.connection = m_base.get();
        s.poster = &m_poster;
        s.re_ask_period = settings.re_ask_period;
        m_money = std::make_unique<CMoneyDoc>(s);
        ASSERT_TRUE(m_money->OnNewDocument());
        m_tx = std::make_unique<CZvMQConnection>(settings.environment, "transaction");
        SetProtocolBoxUi(&m_box);
        g_pMainFrame = new CMainFrame();
        LimitListSources sources;
        sources.money = m_money.get();
        sources.fut_info = m_info.get();
        sources.settings = &settings;
        sources.poster = &m_poster;
        sources.transaction = m_tx.get();
        SetLimitListSources(sources);
        RegisterLimitListDialogs();
        SetLimitSetSources({m_money.get(), m_info, m_tx.get(), nullptr, &settings, {}});
        ConnectLimitSetDialogs();
    }
    void TearDown() override {
        ClearFrameWindows();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        SetLimitListSources({});
        SetLimitDialogHooks({});
        SetLimitSetSources({});
        SetProtocolBoxUi(nullptr);
        m_money.reset();
        m_tx.reset();
        if (m_info) m_info->RequestClose();
        m_base.reset();
        m_info = {};
        g_szFirmCode.Set(m_old_firm);
        g_nFutSessId = m_old_fut;
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    template <class D>
    D* Command(int id, int rows) {
        g_pMainFrame->OnFrameCommand(id);
        auto* d = qobject_cast<D*>(g_pMainFrame->TradingWindow(id));
        EXPECT_NE(d, nullptr);
        if (!d) return nullptr;
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return d->ItemCount() == rows && !d->CellText(rows - 2, 0).empty();
        })) << d->ItemCount();
        return d;
    }
    static std::vector<std::string> Codes(CLimitListBase& d) {
        std::vector<std::string> codes;
        for (int row = 0; row < d.ItemCount(); ++row) codes.push_back(d.CellText(row, 0));
        return codes;
    }
    static bool WaitCell(CLimitListBase& d, int row, int column, const std::string& text) {
        return zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return d.CellText(row, column) == text;
        });
    }
    std::vector<exchsimtest::RowLine> PartRows() {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             "VALMO_PART_REPL", "0x101",
             "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|PART", "20"},
            &output, 60000);
        EXPECT_EQ(rc, 0) << output;
        return exchsimtest::ParseRows(output);
    }
    static std::string Field(const exchsimtest::RowLine& r, const char* name) {
        return r.fields.count(name) ? r.fields.at(name) : std::string();
    }
    static std::string Money(const exchsimtest::RowLine& r, const char* name) {
        std::string text = Field(r, name);
        return FormatMoneyText(text, 1);
    }
    std::vector<std::string> TxLines(const std::string& type) const {
        std::vector<std::string> lines;
        std::istringstream in(m_exchange->Output());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("exchsim: tx ", 0) == 0 &&
                line.find(" " + type + " ") != std::string::npos)
                lines.push_back(line);
        return lines;
    }
    // zvtx_probe as another terminal of the firm: its output.
    std::string Probe(const std::vector<std::string>& request) {
        std::vector<std::string> argv = {plat::ExecutableDir() + "/zvtx_probe",
                                         m_exchange->ConnString("probe")};
        argv.insert(argv.end(), request.begin(), request.end());
        argv.insert(argv.end(), {"--reply", "i4c255"});
        std::string out;
        EXPECT_EQ(zvtest::RunProgram(argv, &out), 0) << out;
        return out;
    }
    std::vector<std::string> ClientMoney(const std::string& client, const std::string& money) {
        return {"63",   "c4i4c3c17c17c17c17i4i4c17i4i4i4",
                "FZ00", "12",
                client, money,
                "",     "",
                "",     "-1",
                "-1",   "",
                "-1",   "0",
                "-1"};
    }

    CQtUiPoster m_poster;
    std::unique_ptr<CZvMQConnection> m_base;
    std::unique_ptr<CZvMQConnection> m_tx;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    std::unique_ptr<CMoneyDoc> m_money;
    basetest::FakeBox m_box;
    std::string m_old_firm;
    int32_t m_old_fut = 0;
};

TEST_F(LimitListsOnExchange, TheFirmListShowsThePartRowsOfTheFirms) {
    ASSERT_FALSE(HasFatalFailure());
    CLimitBFDlg* d = Command<CLimitBFDlg>(frame_cmd::kLimitFirm, 6);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Codes(*d),
              (std::vector<std::string>{"FZ00", "FZ00", "FZ01", "FZ01", "Summa", "Summa"}));
    int checked = 0;
    for (const auto& r : PartRows()) {
        const std::string code = Field(r, "client_code");
        const int row = code == "FZ00" ? 0 : code == "FZ01" ? 2 : -1;
        if (row < 0) continue;
        ++checked;
        const bool limits = (std::stoi(Field(r, "limits_set")) & 1) != 0;
        const auto expect = [&](const char* field) { return limits ? Money(r, field) : ""; };
        EXPECT_EQ(d->CellText(row, 2), expect("money_old")) << code;
        EXPECT_EQ(d->CellText(row, 3), expect("money_amount")) << code;
        EXPECT_EQ(d->CellText(row, 8), expect("money_free")) << code;
        EXPECT_EQ(d->CellText(row, 9), expect("balance_money")) << code;
        EXPECT_EQ(d->CellText(row + 1, 3), expect("pledge_amount")) << code;
        EXPECT_EQ(d->CellText(row + 1, 8), expect("pledge_free")) << code;
    }
    EXPECT_EQ(checked, 2);
}

// In English (the pack made current as a trader's setting 1 makes it): the
// firm list is titled, captioned and filled with the pack's texts. A list's
// column titles load once per process, as the program's language is chosen
// once: CTest runs this case in a process of its own.
TEST_F(LimitListsOnExchange, InEnglishTheFirmListReadsMoneyAndPledges) {
    ASSERT_FALSE(HasFatalFailure());
    zvtest::ScratchDir packs;
    std::filesystem::create_directory(packs.Path("bin"));
    std::filesystem::copy_file(OSTREL_PACK, packs.Path("bin/libOstrel.so"));
    CLanguageModules modules(kZezizeLangIdentity, packs.Path("bin"));
    void* module = nullptr;
    ASSERT_TRUE(modules.SelectLanguage(1, &module));
    ASSERT_EQ(modules.GetCurrentLanguage(), 1);

    CLimitBFDlg* d = Command<CLimitBFDlg>(frame_cmd::kLimitFirm, 6);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle().toStdString(), "Setting Brokerage Firm's limits");
    EXPECT_EQ(Codes(*d),
              (std::vector<std::string>{"FZ00", "FZ00", "FZ01", "FZ01", "Summa", "Summa"}));
    for (int row : {0, 2}) {
        EXPECT_EQ(d->CellText(row, 1), "Money") << row;
        EXPECT_EQ(d->CellText(row + 1, 1), "Pledges") << row;
    }
    QStringList titles;
    for (int column = 0; column < d->List()->GetColumnCount(); ++column)
        titles << d->List()->GetColumnTitle(column);
    EXPECT_TRUE(titles.contains("  Code  ")) << titles.join('|').toStdString();
    EXPECT_TRUE(titles.contains("Last day")) << titles.join('|').toStdString();
    // Sized to its cells once shown, though the rows came before the
    // dialog had its width: no amount is cut short.
    const QFontMetrics metrics(d->List()->font());
    for (int column : {2, 3, 8, 9})
        EXPECT_GE(d->List()->columnWidth(column),
                  metrics.horizontalAdvance(QString::fromStdString(d->CellText(0, column))))
            << column;
    // The English list's picture, kept with the test's output.
    const std::string shot = zvtest::gui::ShotPath("ostrel_english_firm_limits");
    EXPECT_TRUE(d->grab().save(QString::fromStdString(shot))) << shot;
    std::printf("English firm limits: %s\n", shot.c_str());
    // The dialog goes before the pack's texts do.
    ClearFrameWindows();
    SetResourceModule(&ZezizeRussianTable);
}

// The lists' buttons open, modal over the list, the setting and transfer
// dialogs of the focused firm and the setting dialog of the focused client,
// as the application connects them.
TEST_F(LimitListsOnExchange, TheButtonsOpenTheDialogsOfTheFocusedRow) {
    ASSERT_FALSE(HasFatalFailure());
    // Presses a button and answers the dialog it opens with Cancel: which
    // dialog it was and for whom.
    const auto press = [&](CLimitListBase* list, int button) {
        std::string seen;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* w = QApplication::activeModalWidget();
            if (auto* d = qobject_cast<CLimitBFSetDlg*>(w))
                seen = "set " + d->FirmCode();
            else if (auto* d = qobject_cast<CLimitBFTransferDlg*>(w))
                seen = "transfer " + d->DonorCode();
            else if (auto* d = qobject_cast<CLimitClSetDlg*>(w))
                seen = "client " + d->ClientCode();
            if (auto* d = qobject_cast<QDialog*>(w); d && d != list) d->reject();
        });
        poll.start();
        list->Button(button)->click();
        poll.stop();
        return seen;
    };
    CLimitBFDlg* firms = Command<CLimitBFDlg>(frame_cmd::kLimitFirm, 6);
    ASSERT_NE(firms, nullptr);
    firms->List()->setCurrentIndex(firms->List()->model()->index(2, 0));
    EXPECT_EQ(press(firms, CLimitListBase::IDC_CHANGE), "set FZ01");
    EXPECT_EQ(press(firms, CLimitListBase::IDC_TRANSFER), "transfer FZ01");
    CLimitClDlg* clients = Command<CLimitClDlg>(frame_cmd::kLimitClient, 8);
    ASSERT_NE(clients, nullptr);
    clients->List()->setCurrentIndex(clients->List()->model()->index(3, 0));
    EXPECT_EQ(press(clients, CLimitListBase::IDC_CHANGE), "client 001");
    EXPECT_TRUE(m_box.shown.empty()) << m_box.shown[0];
}

TEST_F(LimitListsOnExchange, DeletingAClientsPledgeLimitReachesTheExchangeAndComesBack) {
    ASSERT_FALSE(HasFatalFailure());
    CLimitClDlg* d = Command<CLimitClDlg>(frame_cmd::kLimitClient, 8);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Codes(*d),
              (std::vector<std::string>{"000", "000", "001", "001", "002", "002", "===", "==="}));
    d->List()->setCurrentIndex(d->List()->model()->index(3, 0));
    d->Button(CLimitListBase::IDC_DELETE)->click();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return !TxLines("FutChangeClientMoney").empty(); }))
        << m_exchange->Output();
    const std::string line = TxLines("FutChangeClientMoney")[0];
    EXPECT_TRUE(std::regex_search(
        line, std::regex(R"( 63 FutChangeClientMoney .*\bFZ00\b.*\b10\b.*\b001\b)")))
        << line;
    EXPECT_TRUE(WaitCell(*d, 3, 3, "0.00")) << d->CellText(3, 3);
    EXPECT_TRUE(m_box.shown.empty()) << m_box.shown[0];
}

TEST_F(LimitListsOnExchange, RestoreAllWaitsOutADroppedReplyWithoutHoldingTheDocuments) {
    ASSERT_FALSE(HasFatalFailure());
    CLimitClDlg* clients = Command<CLimitClDlg>(frame_cmd::kLimitClient, 8);
    CLimitBFDlg* firms = Command<CLimitBFDlg>(frame_cmd::kLimitFirm, 6);
    ASSERT_TRUE(clients && firms);
    // FZ01's initial money limit made to differ from yesterday's.
    Probe(
        {"1007", "c4i4i4c2c17c17", "FZ00", std::to_string(kSessionId), "12", "01", "4321.00", ""});
    ASSERT_TRUE(WaitCell(*firms, 2, 3, "4 321.00"));
    ASSERT_NE(firms->CellText(2, 2), "4 321.00");
    std::string ctl;
    ASSERT_EQ(Ctl({"inject", "FutChangeBFMoney", "drop"}, &ctl), 0) << ctl;

    // While the reply is awaited: client 002's change by another terminal,
    // and whether the client list shows it before the wait ends.
    std::atomic<bool> restoring{true};
    std::atomic<bool> seen_while_restoring{false};
    std::thread other;
    QTimer watch;
    QTimer::singleShot(
        0, [&] { other = std::thread([&] { Probe(ClientMoney("002", "7654321.25")); }); });
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (restoring.load() && clients->CellText(4, 3) == "7 654 321.25")
            seen_while_restoring.store(true);
    });
    watch.start(20);
    m_box.answer = IDOK;
    firms->Button(CLimitListBase::IDC_OLD_ALL)->click();
    restoring.store(false);
    watch.stop();
    if (other.joinable()) other.join();
    EXPECT_TRUE(seen_while_restoring.load());
    EXPECT_EQ(TxLines("FutChangeBFMoney").size(), 2u) << m_exchange->Output();
    ASSERT_EQ(m_box.shown.size(), 2u);
    EXPECT_EQ(m_box.shown[0], LoadResString(7607));
    EXPECT_EQ(m_box.shown[1], LoadResString(6231));
}

}  // namespace
