// Command 342 against the stand-in exchange through its router: the list
// shows the day's money_transfers rows; "Form list of orders" offers the
// exchange's settlement accounts and the clients they admit; an applied
// list reaches the exchange as one FutReturnMoney (action 3, the exact
// total, a line per order) and its rows come back unrealized, then
// accepted and done as the clearing centre moves them; "Cancel" withdraws
// the unrealized orders (action 4) and they read "Deleted". The exchange
// runs a virtual clock: ten times real time for the clearing centre's
// steps, standing still where the orders must stay unrealized.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "ext/mq_connection.h"
#include "ext/schemes/money_transfers.h"
#include "ext/session_ids.h"
#include "ext/streams/window_streams.h"
#include "gui/trade_app.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "terminal_on_exchange.h"
#include "testing/protocol_box.h"
#include "transfers/return_money_dlg.h"
#include "transfers/return_money_set_dlg.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

using mt = ext::schemes::money_transfers::money_transfers;

// Every state each order of the session had, in the order the stream
// brought them (the connection's message thread).
class StateRecorder {
  public:
    void OnRow(const void* row) {
        if (ext::ReadField(row, mt::sess_id) != 7001 || ext::ReadField(row, mt::replAct) != 0)
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        m_states[ext::ReadField(row, mt::replID)].push_back(ext::ReadField(row, mt::state));
    }
    std::map<int64_t, std::vector<int32_t>> States() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_states;
    }

  private:
    std::mutex m_lock;
    std::map<int64_t, std::vector<int32_t>> m_states;
};

// Waits serving the GUI thread's events.
template <class Done>
bool Serve(Done done) {
    return zvtest::WaitUntil([&] {
        QApplication::processEvents();
        return done();
    });
}

class ReturnMoneyOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void Start(const std::string& speed) {
        StartTerminalExchange({"--clock", "virtual", "--speed", speed});
        ASSERT_FALSE(HasFatalFailure());
        SetResourceModule(&ZezizeRussianTable);
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        m_old_session = g_nFutSessId.load();
        g_nFutSessId = kSessionId;
        SetProtocolBoxUi(&m_box);
        m_base = std::make_unique<CZvMQConnection>(m_env.get(), "base");
        m_tx = std::make_unique<CZvMQConnection>(m_env.get(), "transaction");
        m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_base.get()));
        m_base->AddDataStream(m_info);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_info->IsOnline(); }));
        const ReturnMoneySources sources{m_base.get(), m_tx.get(), m_info.get(), &settings};
        RegisterFrameWindow(frame_cmd::kReturnMoney,
                            [sources](QWidget* parent) { return new CReturnMoney(sources, parent); });
        g_pMainFrame = new CMainFrame();
    }
    void TearDown() override {
        ClearFrameWindows();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        SetProtocolBoxUi(nullptr);
        if (m_info) m_info->RequestClose();
        m_base.reset();
        m_tx.reset();
        m_info = {};
        if (!m_old_firm.empty()) g_szFirmCode.Set(m_old_firm);
        g_nFutSessId = m_old_session;
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    // Command 342 with `scenario` run on its open dialog, which it closes.
    void RunCommand(const std::function<void(CReturnMoney&)>& scenario) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<CReturnMoney*>(QApplication::activeModalWidget());
            if (!d) return;
            seen = true;
            scenario(*d);
            d->reject();
        });
        g_pMainFrame->OnFrameCommand(frame_cmd::kReturnMoney);
        EXPECT_TRUE(seen) << "no money transfer orders list opened";
    }

    // "Form list of orders" with `scenario` run on the withdrawal dialog,
    // which it leaves open or closes.
    static void FormOrders(CReturnMoney& d, const std::function<void(CReturnMoneySetDlg&)>& scenario) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* s = qobject_cast<CReturnMoneySetDlg*>(QApplication::activeModalWidget());
            if (!s) return;
            seen = true;
            scenario(*s);
            if (s->isVisible()) s->done(0);
        });
        d.OnFormOrders();
        EXPECT_TRUE(seen) << "no withdrawal orders dialog opened";
    }

    // The list's rows after a tick: "<code> <sum> <state text>".
    static std::vector<std::string> Rows(CReturnMoney& d) {
        d.OnTimer();
        std::vector<std::string> rows;
        for (int i = 0; i < d.List()->GetItemCount(); ++i)
            rows.push_back(d.CellText(i, 0) + " " + d.CellText(i, 1) + " " + d.CellText(i, 3));
        return rows;
    }

    static bool Choose(QComboBox* combo, const std::string& prefix) {
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).toStdString().rfind(prefix, 0) == 0) {
                combo->setCurrentIndex(i);
                return true;
            }
        return false;
    }
    // Chooses the firm account of FZ00 and adds the orders (code, sum).
    static void AddOrders(CReturnMoneySetDlg& s,
                          const std::vector<std::pair<std::string, std::string>>& orders) {
        ASSERT_TRUE(Choose(s.AccountCombo(), "[FZ00000] 40702810900000000002"));
        s.OnSelChangeAccount();
        for (const auto& [code, sum] : orders) {
            ASSERT_TRUE(Choose(s.ClientCombo(), code + " ")) << code;
            s.Edit(CReturnMoneySetDlg::kSum)->setText(QString::fromStdString(sum));
            s.OnListMoneyAdd();
        }
    }

    // The exchange's lines of FutReturnMoney.
    std::vector<std::string> TxLines() const {
        std::vector<std::string> lines;
        std::istringstream in(m_exchange->Output());
        for (std::string line; std::getline(in, line);)
            if (line.find("exchsim: tx ") != std::string::npos &&
                line.find(" 1035 FutReturnMoney ") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    basetest::FakeBox m_box;
    std::unique_ptr<CZvMQConnection> m_base, m_tx;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    std::string m_old_firm;
    int32_t m_old_session = 0;
};

TEST_F(ReturnMoneyOnExchange, ListsFormsAndAppliesOrdersThatTheClearingCentreCarriesOut) {
    Start("10");
    ASSERT_FALSE(HasFatalFailure());
    // The day's orders of another terminal of the firm.
    const TxRun day = Tx("FutReturnMoney");
    ASSERT_NE(day.output.find("reply 1131\nfield 1 0\n"), std::string::npos) << day.output;

    StateRecorder recorder;
    RunCommand([&](CReturnMoney& d) {
        ASSERT_NE(d.Stream().get(), nullptr);
        d.Stream()->AddRecordListener(&recorder, &StateRecorder::OnRow);
        ASSERT_TRUE(Serve([&] { return Rows(d).size() == 2; })) << Rows(d).size();
        const std::vector<std::string> listed = Rows(d);
        EXPECT_EQ(listed[0].substr(0, 15), "FZ00001 100.25 ");
        EXPECT_EQ(listed[1].substr(0, 15), "FZ00002 200.25 ");

        FormOrders(d, [&](CReturnMoneySetDlg& s) {
            std::vector<std::string> accounts;
            for (int i = 0; i < s.AccountCombo()->count(); ++i)
                accounts.push_back(s.AccountCombo()->itemText(i).toStdString());
            EXPECT_EQ(accounts, std::vector<std::string>({"[FZ01001] 40702810900000000001",
                                                          "[FZ00000] 40702810900000000002"}));
            AddOrders(s, {{"FZ00001", "100.00"}, {"FZ00002", "50.50"}});
            EXPECT_EQ(s.Edit(CReturnMoneySetDlg::kTotal)->text().toStdString(), "150.50");
            // The firm's clients the account admits, once the list has
            // orders of FZ00.
            std::vector<std::string> clients;
            for (int i = 0; i < s.ClientCombo()->count(); ++i)
                clients.push_back(s.ClientCombo()->itemText(i).left(7).toStdString());
            EXPECT_EQ(clients, std::vector<std::string>({"FZ00000", "FZ00001", "FZ00002"}));
            m_box.shown.clear();
            s.OnListMoneyApply();
            EXPECT_TRUE(m_box.shown.empty()) << m_box.shown.front();
            EXPECT_EQ(s.List()->GetItemCount(), 0);
            EXPECT_FALSE(s.Button(CReturnMoneySetDlg::kApply)->isEnabled());
        });
        ASSERT_TRUE(Serve([&] { return Rows(d).size() == 4; })) << Rows(d).size();
        EXPECT_TRUE(d.CancelFlag());
        // Both new orders are carried out: unrealized, accepted, done.
        ASSERT_TRUE(Serve([&] {
            int done = 0;
            for (const std::string& row : Rows(d))
                if (row.find(LoadResString(7633)) != std::string::npos) ++done;
            return done == 4;
        })) << ::testing::PrintToString(Rows(d));
        const std::vector<std::string> rows = Rows(d);
        EXPECT_EQ(rows[0].substr(0, 15), "FZ00001 100.25 ");
        EXPECT_EQ(rows[1].substr(0, 15), "FZ00001 100.00 ");
        EXPECT_EQ(rows[2].substr(0, 15), "FZ00002 200.25 ");
        EXPECT_EQ(rows[3].substr(0, 14), "FZ00002 50.50 ");
        d.Stream()->RemoveRecordListener(&recorder);
    });
    int carried_out = 0;
    for (const auto& [id, states] : recorder.States())
        if (states == std::vector<int32_t>({0, 5, 4})) ++carried_out;
    EXPECT_GE(carried_out, 2) << "the new orders' states";

    ASSERT_TRUE(zvtest::WaitUntil([&] { return TxLines().size() == 2; }));
    const std::string line = TxLines()[1];
    EXPECT_NE(line.find(R"("FZ00" 7001 3 "150.50" "Demo Brokerage" "40702810900000000002" )"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(R"( "FZ00001|100.00\x0D\x0AFZ00002|50.50\x0D\x0A" )"), std::string::npos)
        << line;
    EXPECT_NE(line.find("-> 1131 0"), std::string::npos) << line;
}

TEST_F(ReturnMoneyOnExchange, CancelWithdrawsTheUnrealizedOrders) {
    Start("0");  // the clearing centre never moves
    ASSERT_FALSE(HasFatalFailure());
    RunCommand([&](CReturnMoney& d) {
        EXPECT_FALSE(d.CancelButton()->isEnabled());
        FormOrders(d, [&](CReturnMoneySetDlg& s) {
            AddOrders(s, {{"FZ00002", "7"}});
            s.OnListMoneyApply();
            EXPECT_EQ(s.List()->GetItemCount(), 0);
            // Closing with orders in the list asks first; Cancel stays.
            AddOrders(s, {{"FZ00001", "1"}});
            m_box.shown.clear();
            m_box.answer = IDCANCEL;
            s.reject();
            ASSERT_EQ(m_box.shown.size(), 1u);
            EXPECT_EQ(m_box.shown[0], LoadResString(1941));
            EXPECT_TRUE(s.isVisible());
            m_box.answer = IDOK;
            s.reject();
            EXPECT_FALSE(s.isVisible());
        });
        ASSERT_TRUE(Serve([&] { return Rows(d).size() == 1; }));
        EXPECT_EQ(Rows(d)[0], "FZ00002 7.00 ");
        EXPECT_TRUE(d.CancelButton()->isEnabled());
        m_box.shown.clear();
        d.OnCancelOrders();
        EXPECT_TRUE(m_box.shown.empty()) << m_box.shown.front();
        EXPECT_FALSE(d.CancelButton()->isEnabled());
        EXPECT_TRUE(Serve([&] { return Rows(d)[0] == "FZ00002 7.00 " + LoadResString(7630); }))
            << Rows(d)[0];
        d.OnTimer();
        EXPECT_FALSE(d.CancelButton()->isEnabled());
    });
    ASSERT_TRUE(zvtest::WaitUntil([&] { return TxLines().size() == 2; }));
    EXPECT_NE(TxLines()[1].find(R"("FZ00" 7001 4 "" "" "" "" "" "" "" "" )"), std::string::npos) << TxLines()[1];
    EXPECT_NE(TxLines()[1].find("-> 1131 0"), std::string::npos) << TxLines()[1];
}

}  // namespace
