// The limit-setting dialogs on the stand-in exchange through its router:
// a brokerage firm's new limit reaches the exchange as FutChangeBFMoney
// and comes back in the firm's replicated money row; a client's limits go
// out as FutChangeClientMoney; a reply that never comes shows string 6231
// after the messaging time-out (the GUI thread's timers ticking meanwhile), a flood restriction
// 6232 and a system error of the transfer 7220, the dialog staying open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/money/money_doc.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "ext/environment.h"
#include "ext/mq_connection.h"
#include "ext/session_ids.h"
#include "limits/limit_bf_set_dlg.h"
#include "limits/limit_bf_transfer_dlg.h"
#include "limits/limit_cl_set_dlg.h"
#include "plat/process.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "testing/protocol_box.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

class LimitSetOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    // The transaction connection gives up on a reply after this long.
    static constexpr int kSendTimeoutMs = 4000 * zvtest::kTimeScale;

    void Start() {
        StartTerminalExchange();
        ASSERT_FALSE(HasFatalFailure());
        SetResourceModule(&ZezizeRussianTable);
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        m_old_session = g_nFutSessId.load();
        g_nFutSessId = kSessionId;
        SetProtocolBoxUi(&m_box);
        // The process's one messaging environment again, with a shorter wait
        // for a transaction's reply.
        m_env.reset();
        const std::string path = folder.Path("limits_settings.ini");
        std::ofstream(path) << "[options:mq]\ndata_connecton_string=" << m_exchange->ConnString("X")
                            << "\nreconnect_timeout=100\nsend_msg_timeout=" << kSendTimeoutMs
                            << "\n[options:repl]\nreconnect_timeout=100\n";
        m_env = std::make_unique<CZvEnvironment>(path.c_str());
        settings.environment = m_env.get();
        m_base = std::make_unique<CZvMQConnection>(m_env.get(), "base");
        m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_base.get()));
        m_base->AddDataStream(m_info);
        CMoneyDocSettings s;
        s.connection = m_base.get();
        m_money = std::make_unique<CMoneyDoc>(s);
        ASSERT_TRUE(m_money->OnNewDocument());
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            if (!m_info->IsOnline()) return false;
            std::lock_guard<std::mutex> lock(m_money->Lock());
            return m_money->FirmRecords().count("FZ01") != 0 &&
                   m_money->ClientRows().count("FZ00") != 0;
        }));
        m_tx = std::make_unique<CZvMQConnection>(m_env.get(), "transaction");
        m_sources.money = m_money.get();
        m_sources.fut_info = m_info;
        m_sources.transaction = m_tx.get();
        m_sources.settings = &settings;
    }
    void TearDown() override {
        m_money.reset();
        if (m_info) m_info->RequestClose();
        m_sources = {};
        m_base.reset();
        m_tx.reset();
        m_info = {};
        SetProtocolBoxUi(nullptr);
        if (!m_old_firm.empty()) g_szFirmCode.Set(m_old_firm);
        g_nFutSessId = m_old_session;
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    // The part rows as a reader opening the stream now gets them.
    std::string PartField(const std::string& code, const char* field) {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             "VALMO_PART_REPL", "0x101",
             "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|PART", "20"},
            &output, 60000);
        EXPECT_EQ(rc, 0) << output;
        for (const auto& r : exchsimtest::ParseRows(output))
            if (r.fields.count("client_code") && r.fields.at("client_code") == code)
                return r.fields.count(field) ? r.fields.at(field) : std::string();
        return {};
    }
    // The exchange's line, awaited: its output reaches the test after the
    // reply may have.
    bool HasLine(const std::string& text) const {
        return zvtest::WaitUntil(
            [&] { return m_exchange->Output().find(text) != std::string::npos; });
    }
    // Runs `scenario` on the dialog once it is shown; the dialog's answer.
    template <class Dialog, class Scenario>
    static int Run(Dialog& d, Scenario scenario) {
        QTimer::singleShot(0, [&] {
            scenario();
            if (d.isVisible()) d.done(0);
        });
        return d.DoModal();
    }

    basetest::FakeBox m_box;
    std::string m_old_firm;
    int32_t m_old_session = 0;
    std::unique_ptr<CZvMQConnection> m_base;
    std::unique_ptr<CZvMQConnection> m_tx;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    std::unique_ptr<CMoneyDoc> m_money;
    LimitSetSources m_sources;
};

TEST_F(LimitSetOnExchange, AFirmsNewLimitReachesTheExchangeAndComesBack) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    CLimitBFSetDlg d(m_sources, nullptr, "FZ01");
    ASSERT_EQ(d.FirmCode(), "FZ01");
    const int answer = Run(d, [&] {
        d.Edit(CLimitBFSetDlg::kNew)->setText("1500000");
        d.OnSetLimitNew();
    });
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(m_box.shown.empty()) << m_box.shown.front();
    EXPECT_TRUE(HasLine("1007 FutChangeBFMoney \"FZ00\" 7001 12 \"01\" \"1500000\" \"\" -> 1107 0"))
        << m_exchange->Output();
    EXPECT_TRUE(
        zvtest::WaitUntil([&] { return PartField("FZ01", "money_amount") == "1500000.00"; }));
}

TEST_F(LimitSetOnExchange, AClientsLimitsReachTheExchange) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    CLimitClSetDlg d(m_sources, nullptr, "001");
    ASSERT_EQ(d.ClientCode(), "001");
    const int answer = Run(d, [&] {
        d.Edit(CLimitClSetDlg::kNewMoney)->setText("250000");
        d.OnSetLimitNew();
    });
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(m_box.shown.empty()) << m_box.shown.front();
    EXPECT_TRUE(HasLine(" 63 FutChangeClientMoney \"FZ00\" 12 \"001\" \"250000\""))
        << m_exchange->Output();
    EXPECT_TRUE(
        zvtest::WaitUntil([&] { return PartField("FZ00001", "money_amount") == "250000.00"; }));
}

TEST_F(LimitSetOnExchange, FailedTransactionsKeepTheDialogOpen) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    std::string out;
    // No reply: the time-out's string after the messaging time-out.
    ASSERT_EQ(Ctl({"inject", "FutChangeBFMoney", "drop"}, &out), 0) << out;
    {
        CLimitBFSetDlg d(m_sources, nullptr, "FZ01");
        bool open = false;
        // The window's timers keep running while the reply is awaited.
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(50);
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        const int answer = Run(d, [&] {
            d.Edit(CLimitBFSetDlg::kNew)->setText("1234");
            ticker.start();
            d.OnSetLimitNew();
            ticker.stop();
            open = d.isVisible();
        });
        EXPECT_EQ(answer, IDCANCEL);
        EXPECT_TRUE(open);
        EXPECT_GE(ticks, 10) << "the send froze the GUI thread";
        EXPECT_EQ(d.Edit(CLimitBFSetDlg::kNew)->text().toStdString(), "1234");
        EXPECT_EQ(m_box.shown, (std::vector<std::string>{LoadResString(6231)}));
    }
    // A flood restriction and a system error of the transfer.
    struct Case {
        const char* inject;
        uint32_t text;
    } cases[] = {{"99", 6232}, {"100", 7220}};
    for (const Case& k : cases) {
        ASSERT_EQ(Ctl({"inject", "FutExchangeBFMoney", k.inject}, &out), 0) << out;
        m_box.shown.clear();
        CLimitBFTransferDlg d(m_sources, nullptr, "FZ01");
        bool open = false;
        Run(d, [&] {
            d.RecipientCombo()->setCurrentIndex(0);
            d.OnSelchangeRecipient();
            d.Edit(CLimitBFTransferDlg::kAmount)->setText("10");
            d.OnFundsTransfer();
            open = d.isVisible();
        });
        EXPECT_TRUE(open) << k.inject;
        EXPECT_EQ(m_box.shown, (std::vector<std::string>{LoadResString(k.text)})) << k.inject;
    }
}

}  // namespace
