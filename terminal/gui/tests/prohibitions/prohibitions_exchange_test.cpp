// The prohibitions list of the main frame's command 354 on the stand-in
// exchange (TerminalOnExchange): the exchange's prohibition row is listed;
// "Prohibit order sending" set for client 001 on every IDX future reaches
// the exchange as FutChangeClientProhibit and comes back as a row of the
// list, "Delete" on it takes it away; an options prohibition with the chief
// trader's box goes with the options mask; a refused "Set" shows why and
// leaves the setting dialog open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade_transactions.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "ext/mq_connection.h"
#include "gui/trade_app.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "prohibitions/prohibitions_dlg.h"
#include "prohibitions/prohibitions_set_dlg.h"
#include "terminal_on_exchange.h"
#include "testing/protocol_box.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

using QorControls::CQorButton;
using QorControls::CQorComboBox;
using QorControls::CQorComboBoxDataBind;

class ProhibitionsOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        m_old_fut = g_nFutSessId;
        m_old_opt = g_nOptSessId;
        g_nFutSessId = 7001;
        g_nOptSessId = 7101;
        settings.re_ask_period = 250;
        StartTerminalExchange();
        if (HasFatalFailure()) return;
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_base.get()));
        m_base->AddDataStream(m_info);
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        m_sess->SetSessionFilter(kSessionId);
        m_base->AddDataStream(m_sess);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_info->IsOnline() && m_sess->IsOnline(); }));
        m_tx_connection = std::make_unique<CZvMQConnection>(settings.environment, "transaction");
        m_tx = std::make_unique<CTradeTransactions>(m_tx_connection.get(), "FZ00");
        SetProtocolBoxUi(&m_box);
        g_pMainFrame = new CMainFrame();
        SetProhibitionSources({m_info, m_sess.get(), WrappersOf(m_tx.get()), &settings, {}, {}});
        RegisterFrameWindow(frame_cmd::kProhibitions,
                            [](QWidget* parent) { return new CProhibitionsDlg(parent); });
    }
    void TearDown() override {
        ClearFrameWindows();
        SetProhibitionSources({});
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        SetProtocolBoxUi(nullptr);
        m_tx.reset();
        m_tx_connection.reset();
        if (m_info) m_info->RequestClose();
        if (m_sess) m_sess->RequestClose();
        m_base.reset();
        m_info = {};
        m_sess = {};
        g_szFirmCode.Set(m_old_firm);
        g_nFutSessId = m_old_fut;
        g_nOptSessId = m_old_opt;
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    // Runs command 354 and `steps` on its dialog once it is open.
    void RunCommand(const std::function<void(CProhibitionsDlg&)>& steps) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<CProhibitionsDlg*>(QApplication::activeModalWidget());
            if (!d) return;
            seen = true;
            steps(*d);
            d->reject();
        });
        g_pMainFrame->OnFrameCommand(frame_cmd::kProhibitions);
        EXPECT_TRUE(seen) << "no prohibitions list opened";
    }
    // "Add / Edit" with no row focused, and `steps` on the setting dialog.
    static void AddEdit(CProhibitionsDlg& d, const std::function<void(CProhibitionsSetDlg&)>& steps) {
        d.List()->setCurrentIndex({});
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* s = qobject_cast<CProhibitionsSetDlg*>(QApplication::activeModalWidget());
            if (!s) return;
            seen = true;
            steps(*s);
            if (s->isVisible()) s->reject();
        });
        d.OnAddEdit();
        EXPECT_TRUE(seen) << "no setting dialog opened";
    }
    // The setting dialog on client 001, the asset IDX, every IDX future,
    // the group (0 futures, 1 options) and the order prohibition's radio.
    static void Choose(CProhibitionsSetDlg& s, int group, int radio) {
        auto* client = s.findChild<CQorComboBoxDataBind*>("500");
        client->SelectSourceItem(client->FindPrefix(0, "001"));
        auto* asset = s.findChild<CQorComboBox*>("8363");
        asset->setCurrentIndex(asset->findData(QStringLiteral("IDX")));
        emit asset->activated(asset->currentIndex());
        auto* groups = s.findChild<CQorComboBox*>("8362");
        groups->setCurrentIndex(group);
        emit groups->activated(group);
        s.findChild<CQorButton*>(QString::number(radio))->click();
    }
    // The list's rows as they are shown, one line of six cells each.
    static std::vector<std::string> Shown(CProhibitionsDlg& d) {
        std::vector<std::string> rows;
        auto* list = d.List();
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            std::string line;
            for (int c = 0; c < CProhibitionsDlg::kColumns; ++c)
                line += (c ? "|" : "") + list->model()->index(r, c).data().toString().toStdString();
            rows.push_back(line);
        }
        return rows;
    }
    // Waits, with the dialog's timer running, until row `line` is (or is
    // not) shown.
    static bool WaitRow(CProhibitionsDlg& d, const std::string& line, bool present) {
        return zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            const auto rows = Shown(d);
            return (std::find(rows.begin(), rows.end(), line) != rows.end()) == present;
        });
    }
    // The exchange's lines of the transaction type.
    std::vector<std::string> TxLines(const std::string& type) const {
        std::vector<std::string> lines;
        std::istringstream in(m_exchange->Output());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("exchsim: tx ", 0) == 0 && line.find(" " + type + " ") != std::string::npos)
                lines.push_back(line);
        return lines;
    }
    // Waits until the exchange wrote `n` lines of the type (its output
    // comes through a pipe): the lines.
    std::vector<std::string> WaitTxLines(const std::string& type, size_t n) const {
        zvtest::WaitUntil([&] { return TxLines(type).size() >= n; });
        return TxLines(type);
    }
    static std::string S(uint32_t id) { return LoadResString(id); }

    std::unique_ptr<CZvMQConnection> m_base;
    std::unique_ptr<CZvMQConnection> m_tx_connection;
    std::unique_ptr<CTradeTransactions> m_tx;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    basetest::FakeBox m_box;
    std::string m_old_firm;
    int32_t m_old_fut = 0, m_old_opt = 0;
};

TEST_F(ProhibitionsOnExchange, SetListDeleteAndARefusal) {
    ASSERT_FALSE(HasFatalFailure());
    const std::string futures = S(8400), all_futures = S(8302);
    const std::string exchange_row = "002|" + futures + "|OIL|" + all_futures + "|" + S(8331) + "|";
    const std::string new_row = "001|" + futures + "|IDX|" + all_futures + "|" + S(8331) + "|";
    RunCommand([&](CProhibitionsDlg& d) {
        EXPECT_TRUE(WaitRow(d, exchange_row, true)) << ::testing::PrintToString(Shown(d));

        // "Prohibit order sending" for client 001 on every IDX future.
        bool closed = false;
        AddEdit(d, [&](CProhibitionsSetDlg& s) {
            Choose(s, 0, CProhibitionsSetDlg::kNoOrders);
            s.OnSet();
            closed = s.result() == QDialog::Accepted;
        });
        EXPECT_TRUE(closed);
        const auto set = WaitTxLines("FutChangeClientProhibit", 1);
        ASSERT_EQ(set.size(), 1u) << m_exchange->Output();
        EXPECT_TRUE(std::regex_search(set[0], std::regex(R"( 1015 FutChangeClientProhibit .*\bFZ00\b.*\b12\b.*\b001\b.*\bIDX\b.*%.*\b2\b.*\b3\b.* -> 1115 0\b)")))
            << set[0];
        EXPECT_TRUE(WaitRow(d, new_row, true)) << ::testing::PrintToString(Shown(d));

        // "Delete" on it: the exchange deletes it and the row goes.
        const auto rows = Shown(d);
        const int at = static_cast<int>(std::find(rows.begin(), rows.end(), new_row) - rows.begin());
        d.List()->setCurrentIndex(d.List()->model()->index(at, 0));
        d.OnDelete();
        const auto deleted = WaitTxLines("FutChangeClientProhibit", 2);
        ASSERT_EQ(deleted.size(), 2u);
        EXPECT_TRUE(std::regex_search(deleted[1], std::regex(R"(\b11\b.*\b001\b.*\bIDX\b.* -> 1115 0\b)")))
            << deleted[1];
        EXPECT_TRUE(WaitRow(d, new_row, false)) << ::testing::PrintToString(Shown(d));

        // Options with the chief trader's box: the options mask 0x1B.
        AddEdit(d, [&](CProhibitionsSetDlg& s) {
            Choose(s, 1, CProhibitionsSetDlg::kNoOrders);
            auto* chief = s.findChild<CQorButton*>("8381");
            EXPECT_TRUE(chief->isEnabled());
            chief->click();
            s.OnSet();
        });
        const auto options = WaitTxLines("OptChangeClientProhibit", 1);
        ASSERT_EQ(options.size(), 1u) << m_exchange->Output();
        EXPECT_TRUE(std::regex_search(options[0], std::regex(R"( 1017 OptChangeClientProhibit .*\b001\b.*\bIDX\b.*\b18\b.*\b27\b.* -> 1117 0\b)")))
            << options[0];
        EXPECT_TRUE(WaitRow(d, "001|" + S(8401) + "|IDX|" + all_futures + "|" + S(8331) + "|" + S(8341), true))
            << ::testing::PrintToString(Shown(d));

        // A refusal: the wrapper shows why and the dialog stays for another
        // try.
        std::string code;
        ASSERT_EQ(Ctl({"inject", "FutChangeClientProhibit", "100"}, &code), 0) << code;
        m_box.shown.clear();
        AddEdit(d, [&](CProhibitionsSetDlg& s) {
            Choose(s, 0, CProhibitionsSetDlg::kNoOpening);
            s.OnSet();
            EXPECT_TRUE(s.isVisible());
            EXPECT_NE(s.result(), QDialog::Accepted);
        });
        ASSERT_EQ(m_box.shown.size(), 1u);
        const std::string& shown = m_box.shown[0];
        EXPECT_EQ(shown.rfind(S(8350), 0), 0u) << shown;
        EXPECT_NE(shown.find(S(6230), S(8350).size()), std::string::npos) << shown;
    });
}

}  // namespace
