// The brokerage firm's spot limits window of the main frame's command 359
// on the stand-in exchange (TerminalOnExchange): the firm's prohibition and
// buy limit reach the exchange in that order and come back in the
// replicated firm and money rows; a flood restriction tells string 6232 and
// leaves the boxes as they were.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/money/money_doc.h"
#include "base/res_string.h"
#include "base/stores/exinfo_store.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_edit.h"
#include "ext/environment.h"
#include "ext/mq_connection.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "limits/limit_spot_bf.h"
#include "limits/limit_spot_cl.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "terminal_on_exchange.h"
#include "testing/protocol_box.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

class SpotLimitsOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        m_old_fut = g_nFutSessId;
        g_nFutSessId = kSessionId;
        StartTerminalExchange();
        // A fatal assertion inside StartTerminalExchange leaves only that function, so it is
        // checked here. TearDown still runs after this return, with the streams unset, which is
        // why it tests each one before RequestClose.
        if (HasFatalFailure()) return;
        // The path string is a temporary that lives until the end of this statement, so it
        // outlasts the constructor call but nothing later.
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + m_exchange->ConnString("X") +
                              "\nreconnect_timeout=100\nsend_msg_timeout=8000\n",
                          "reconnect_timeout=100\n")
                .c_str());
        settings.environment = m_env.get();
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_base.get()));
        m_base->AddDataStream(m_info);
        m_ex = ext::ref_ptr<CZvExInfoDataStream>(new CZvExInfoDataStream(m_base.get()));
        m_base->AddDataStream(m_ex);
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        m_sess->SetSessionFilter(kSessionId);
        m_base->AddDataStream(m_sess);
        ASSERT_TRUE(zvtest::WaitUntil(
            [&] { return m_info->IsOnline() && m_ex->IsOnline() && m_sess->IsOnline(); }));
        CMoneyDocSettings s;
        s.connection = m_base.get();
        s.poster = &m_poster;
        m_money = std::make_unique<CMoneyDoc>(s);
        ASSERT_TRUE(m_money->OnNewDocument());
        // The lock is taken anew for each poll and released between polls, so that the replication
        // can add the awaited record meanwhile.
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(m_money->Lock());
            return m_money->FirmRecords().count("FZ00") != 0;
        }));
        m_tx = std::make_unique<CZvMQConnection>(settings.environment, "transaction");
        SetProtocolBoxUi(&m_box);
        g_pMainFrame = new CMainFrame();
        SpotLimitSources sources;
        sources.money = m_money.get();
        sources.fut_info = m_info;
        // A callable, so m_ex is read when a dialog asks. It captures the fixture, and TearDown
        // therefore clears the sources before the fixture goes away.
        sources.ex_info = [this] { return m_ex; };
        sources.contents = m_sess.get();
        sources.poster = &m_poster;
        sources.transaction = m_tx.get();
        SetSpotLimitSources(sources);
        RegisterSpotLimitDialogs();
    }
    void TearDown() override {
        // Order matters: the windows and the frame go first because they work on the sources, then
        // the sources themselves, then the objects those point to. The streams are asked to close
        // while their connection still exists, and the fixture's references are dropped last.
        ClearFrameWindows();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        SetSpotLimitSources({});
        SetProtocolBoxUi(nullptr);
        m_money.reset();
        m_tx.reset();
        if (m_info) m_info->RequestClose();
        if (m_ex) m_ex->RequestClose();
        if (m_sess) m_sess->RequestClose();
        m_base.reset();
        m_info = {};
        m_ex = {};
        m_sess = {};
        g_szFirmCode.Set(m_old_firm);
        g_nFutSessId = m_old_fut;
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    // Keeps the first four characters of each entry, which are the firm code: "FZ00 Clearing"
    // gives "FZ00".
    static std::vector<std::string> Items(QComboBox* c) {
        std::vector<std::string> items;
        for (int i = 0; i < c->count(); ++i) items.push_back(c->itemText(i).left(4).toStdString());
        return items;
    }
    // Gives npos while the text has not been logged; otherwise the offset of its first occurrence,
    // so comparing two offsets tells which line came first.
    size_t At(const std::string& text) const { return m_exchange->Output().find(text); }

    // Declared ahead of m_money, which is given its address, so it is destroyed after it.
    CQtUiPoster m_poster;
    std::unique_ptr<CZvMQConnection> m_base;
    std::unique_ptr<CZvMQConnection> m_tx;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    ext::ref_ptr<CZvExInfoDataStream> m_ex;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    std::unique_ptr<CMoneyDoc> m_money;
    basetest::FakeBox m_box;
    std::string m_old_firm;
    int32_t m_old_fut = 0;
};

TEST_F(SpotLimitsOnExchange, TheProhibitionAndTheBuyLimitReachTheExchangeAndComeBack) {
    ASSERT_FALSE(HasFatalFailure());
    g_pMainFrame->OnFrameCommand(frame_cmd::kLimitFirmSpot);
    auto* d = qobject_cast<CLimitBFVCBDlg*>(g_pMainFrame->TradingWindow(frame_cmd::kLimitFirmSpot));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    // Every firm of the exchange's firm table, the current one chosen.
    const std::vector<std::string> firms = Items(d->FirmCombo());
    EXPECT_NE(std::find(firms.begin(), firms.end(), "FZ00"), firms.end());
    EXPECT_NE(std::find(firms.begin(), firms.end(), "FZ01"), firms.end());
    EXPECT_EQ(d->GetSelectedFirm(), "FZ00");
    // The box has to start clear: a prohibition goes out only for a box that differs from its
    // remembered state.
    ASSERT_EQ(d->Button(CLimitBFVCBDlg::kFirmBox)->GetCheck(), 0);

    d->Button(CLimitBFVCBDlg::kFirmBox)->SetCheck(1);
    d->Edit(CLimitBFVCBDlg::kNew)->setText("1000");
    // Entry 0 goes out as autocorrection 1, the 1 that follows the amount in the line awaited
    // below.
    d->AutoCombo()->setCurrentIndex(0);
    d->OnSetLimit();
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(m_box.shown.empty()) << m_box.shown.front();
    // The exchange's log is read as it comes.
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        return At("1016 FutChangeMoney \"FZ00\" 7001 12 \"1000\" 1 0") != std::string::npos;
    }));
    // The money line has been seen by now and the prohibition was sent before it, so one look is
    // enough for both. In "0 1 5" the 0 means the firm, the 1 sets the prohibition and 5 is the
    // trade-mode mask, binary 101, for modes 1 and 3.
    const size_t prohibit = At("1053 FutChangeBFTradeModeProhibition \"FZ00\" 7001 0 1 5");
    const size_t money = At("1016 FutChangeMoney \"FZ00\" 7001 12 \"1000\" 1 0");
    EXPECT_NE(prohibit, std::string::npos) << m_exchange->Output();
    EXPECT_NE(money, std::string::npos) << m_exchange->Output();
    EXPECT_LT(prohibit, money);
    // The money row comes back; the box follows the replicated firm row.
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        // The test occupies the GUI thread while it waits, so updates queued for that thread are
        // delivered only by this call.
        QCoreApplication::processEvents();
        d->OnUpdateQuery();
        return d->Edit(CLimitBFVCBDlg::kCurrent)->text() == QStringLiteral("1 000.00");
    }));
    // Showing the window rereads the firm's boxes, so each poll hides and shows it until the
    // replicated firm row has arrived.
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        d->hide();
        d->show();
        return d->Button(CLimitBFVCBDlg::kFirmBox)->GetCheck() == 1;
    }));

    // A flood restriction: string 6232, the boxes as remembered.
    std::string out;
    // Only FutChangeMoney is answered with the flood code, so the message below stems from the buy
    // limit.
    ASSERT_EQ(Ctl({"inject", "FutChangeMoney", "99"}, &out), 0) << out;
    d->Button(CLimitBFVCBDlg::kChiefBox)->SetCheck(0);
    d->OnSetLimit();
    EXPECT_EQ(m_box.shown, (std::vector<std::string>{LoadResString(6232)}));
    EXPECT_EQ(d->Button(CLimitBFVCBDlg::kFirmBox)->GetCheck(), 1);
    EXPECT_EQ(d->Button(CLimitBFVCBDlg::kChiefBox)->GetCheck(), 0);
}

// The row of client `client` on `asset` in the clients' window; -1 for none.
int RowOf(CLimitClVCBDlg& d, const std::string& client, const std::string& asset) {
    // Delivers queued updates and requeries before looking, which lets callers poll this function.
    // The row number holds only until the next query.
    QCoreApplication::processEvents();
    d.OnUpdateQuery();
    for (int r = 0; r < d.ItemCount(); ++r)
        if (d.CellText(r, 0) == client && d.CellText(r, 1) == asset) return r;
    return -1;
}

TEST_F(SpotLimitsOnExchange, AClientsSellLimitIsSetAndDeletedOnTheExchange) {
    ASSERT_FALSE(HasFatalFailure());
    g_pMainFrame->OnFrameCommand(frame_cmd::kLimitClientSpot);
    auto* d =
        qobject_cast<CLimitClVCBDlg*>(g_pMainFrame->TradingWindow(frame_cmd::kLimitClientSpot));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    // The set dialog offers assets taken from the session instruments, so it must not be opened
    // before at least one has arrived.
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        ext::scoped_lock lock(m_sess->GetLock());
        return !m_sess->GetInstruments().empty();
    }));

    bool opened = false;
    std::string asset, current;
    // OnUpdate blocks in the set dialog's modal loop, so the steps are queued first and run inside
    // that loop. The captured locals outlive it because OnUpdate returns only after the dialog has
    // closed.
    QTimer::singleShot(0, [&] {
        auto* set = qobject_cast<CLimitClVCBSetDlg*>(QApplication::activeModalWidget());
        if (!set) return;
        opened = true;
        set->ClientCombo()->FindAndSelect(0, "001");
        // The exchange's spot asset: the first of the combo.
        set->AssetCombo()->setCurrentIndex(0);
        // The handler is called directly after the selection; it takes over the picked asset and
        // fills the edits for the client and asset.
        set->OnSelchangeAsset();
        asset = set->Asset();
        current = set->Edit(CLimitClVCBSetDlg::kCurrent)->text().toStdString();
        set->Edit(CLimitClVCBSetDlg::kNew)->setText("300");
        set->OnBnClickedLimitCvsSet();
        // A refused transaction leaves the dialog open, and OnUpdate would then never return.
        if (set->isVisible()) set->reject();
    });
    d->OnUpdate();
    EXPECT_TRUE(opened);
    ASSERT_FALSE(asset.empty());
    EXPECT_EQ(current, "100");  // the exchange's warm-up limit
    EXPECT_TRUE(m_box.shown.empty()) << m_box.shown.front();
    // Mode 12 sets a limit. The deletion below uses mode 11 and sends an empty limit.
    const std::string set_line =
        "1006 FutChangeClientVcb \"FZ00\" 7001 12 \"001\" \"" + asset + "\" \"\" \"300\"";
    EXPECT_TRUE(zvtest::WaitUntil([&] { return At(set_line) != std::string::npos; }))
        << m_exchange->Output();
    int row = -1;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        row = RowOf(*d, "001", asset);
        return row >= 0 && d->CellText(row, 2) == "300";
    }));
    ASSERT_GE(row, 0);

    d->List()->setCurrentIndex(d->List()->model()->index(row, 0));
    d->OnDeleteOrder();
    EXPECT_TRUE(m_box.shown.empty()) << m_box.shown.front();
    const std::string delete_line =
        "1006 FutChangeClientVcb \"FZ00\" 7001 11 \"001\" \"" + asset + "\" \"\" \"\"";
    EXPECT_TRUE(zvtest::WaitUntil([&] { return At(delete_line) != std::string::npos; }))
        << m_exchange->Output();
    // The row disappears only once the deletion has come back through replication, so its absence
    // is awaited as well.
    EXPECT_TRUE(zvtest::WaitUntil([&] { return RowOf(*d, "001", asset) < 0; }));
}

}  // namespace
