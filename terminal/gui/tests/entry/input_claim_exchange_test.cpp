// The multi-leg order entry on the stand-in exchange (TerminalOnExchange):
// with the exchange's calendar spread current, F4 opens the repo order
// dialog on the spread's legs; a swap price typed off the spread's step is
// proposed rounded: No puts the rounded text in and sends nothing, Yes
// sends the exchange's multi-leg order with it, and the order reaches the
// orders-log document's multi-leg store under that swap price.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app_commands.h"
#include "base/app_globals.h"
#include "base/order_send.h"
#include "base/orderslog/orders_log_doc.h"
#include "base/ownorders/own_order_stores.h"
#include "base/pending_order.h"
#include "base/protocol.h"
#include "base/res_format.h"
#include "base/res_string.h"
#include "base/selections/app_selections.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/trade_doc.h"
#include "base/trade/ui_post.h"
#include "base/trade_transactions.h"
#include "base/workplace_app.h"
#include "entry/input_claim_dlg.h"
#include "ext/mq_connection.h"
#include "gui/app_listeners.h"
#include "gui/busy_wait.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "investor_dlg.h"
#include "mainframe/main_frame.h"
#include "terminal_on_exchange.h"
#include "testing/protocol_box.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

class NoPoster : public IUiPoster {
  public:
    bool Exists(ui_target) override { return false; }
    void Post(ui_target, uint32_t, uintptr_t, intptr_t) override {}
};

// Answers the protocol's boxes from a queue (OK once it is empty).
class QueuedBox : public basetest::FakeBox {
  public:
    int Show(const std::string& text, uint32_t type) override {
        FakeBox::Show(text, type);
        if (answers.empty()) return IDOK;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::vector<int> answers;
};

// "YYYY-MM-DD..." as "%d/%m/%y", and the days from one such date to another.
std::string ShortDate(const std::string& listed) {
    return listed.substr(8, 2) + "/" + listed.substr(5, 2) + "/" + listed.substr(2, 2);
}
int64_t DaysBetween(const std::string& from, const std::string& to) {
    const auto civil = [](const std::string& t) {
        // Days from 1970-01-01 of a proleptic Gregorian date.
        int y = std::stoi(t.substr(0, 4));
        const int m = std::stoi(t.substr(5, 2)), d = std::stoi(t.substr(8, 2));
        y -= m <= 2;
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = y - era * 400;
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return static_cast<int64_t>(era) * 146097 + doe - 719468;
    };
    return civil(to) - civil(from);
}

class MultilegOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void TearDown() override {
        SetProtocolBoxUi(nullptr);
        // A dialog's deletion takes its own top-level children with it:
        // guard each before any goes.
        std::vector<QPointer<CInputClaimDlg>> dialogs;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CInputClaimDlg*>(w)) dialogs.emplace_back(d);
        for (const QPointer<CInputClaimDlg>& d : dialogs) delete d.data();
        if (m_commands) m_commands->DetachWindows();
        m_commands.reset();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        m_orders.reset();
        m_trade_doc.reset();
        m_trade.reset();
        m_base.reset();
        m_transactions.reset();
        m_tx.reset();
        m_tx_env.reset();
        m_selections.reset();
        if (m_info) m_info->RequestClose();
        if (m_sess) m_sess->RequestClose();
        m_conn.reset();
        m_info = {};
        m_sess = {};
        g_nCurrentIsinId = 0;
        g_nFirmCount = 0;
        g_szFirmCode.Set(m_old_firm);
        g_nFutSessId = m_old_session;
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    // The exchange, the stores, the transactions, the orders-log document
    // and the application's commands of the firm FZ00.
    void StartTerminal() {
        StartTerminalExchange({"--clock", "virtual"});
        ASSERT_FALSE(HasFatalFailure());
        SetResourceModule(&ZezizeRussianTable);
        SetBuiltinResourceModule(&ZezizeRussianTable);
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        g_szOwnClientCode = "FZ00000";
        g_nFirmCount = 1;
        m_old_session = g_nFutSessId;
        g_nFutSessId = kSessionId;
        g_bSessionSwitch = false;
        m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "base");
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_conn.get()));
        m_sess->SetSessionFilter(kSessionId);
        m_conn->AddDataStream(m_sess);
        m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_conn.get()));
        m_conn->AddDataStream(m_info);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_sess->IsOnline() && m_info->IsOnline(); }));
        m_selections = std::make_unique<CAppSelections>(m_info);

        CFutOrdersLogDoc::Settings s;
        s.app = &settings;
        s.make_stores = [this] { return MakeOwnOrderStores(m_sess); };
        m_orders = std::make_unique<CFutOrdersLogDoc>(s);
        ASSERT_TRUE(m_orders->OnNewDocument());
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_orders->Stores()->IsSwitched(); }));

        // Transactions wait 10 s for their answer (a dropped one ends then).
        m_tx_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + m_exchange->ConnString("T") +
                              "\nreconnect_timeout=100\nsend_msg_timeout=10000\n",
                          "reconnect_timeout=100\n")
                .c_str());
        m_tx = std::make_unique<CZvMQConnection>(m_tx_env.get(), "transaction");
        m_transactions = std::make_unique<CTradeTransactions>(m_tx.get(), "FZ00");
        m_transactions->SetWaitCallback([] { WaitPump(); });
        g_pMainFrame = new CMainFrame();
        g_pMainFrame->setGeometry(40, 40, 1000, 700);
        g_pMainFrame->show();
        m_app.OptionBeepAnyError = 0;
        // The trade document on the exchange's trade streams: the book and
        // the firm's own deals.
        m_trade = std::make_unique<CZvMQConnection>(m_env.get(), "trade");
        m_base = std::make_unique<CZvMQConnection>(m_env.get(), "tradebase");
        m_app.trade = m_trade.get();
        m_app.base = m_base.get();
        m_app.poster = &m_qt_poster;
        m_app.instruments = m_sess.get();
        m_app.environment = m_env.get();
        m_app.node_name = kNode;
        m_app.fut_sess_id = kSessionId;
        m_app.firm_count = 1;
        m_trade_doc = std::make_unique<CTradeDoc>(m_app);
        ASSERT_TRUE(m_trade_doc->OnNewDocument());
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return m_trade_doc->AggrStream() && m_trade_doc->AggrStream()->IsOnline() &&
                   m_trade_doc->OwnDealsStream() && m_trade_doc->OwnDealsStream()->IsOnline();
        }));
        CAppContext context;
        context.settings = &m_app;
        context.instruments = m_sess.get();
        context.fut_info = m_info.get();
        context.trade_doc = m_trade_doc.get();
        context.poster = &m_poster;
        context.workplace = &m_workplace;
        context.transactions = m_transactions.get();
        m_commands = std::make_unique<CAppCommands>(context);
        m_commands->CreateActions(g_pMainFrame);
        SetProtocolBoxUi(&m_box);
    }

    CInputClaimDlg* OpenDialog() {
        QAction* f4 = m_commands->Action(app_cmd::kInputBuy);
        EXPECT_NE(f4, nullptr);
        if (f4) f4->trigger();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CInputClaimDlg*>(w); d && d->isVisible()) return d;
        return nullptr;
    }
    static std::string Text(CInputClaimDlg* d, int id) {
        if (auto* combo = qobject_cast<QComboBox*>(d->Item(id)))
            return combo->currentText().toStdString();
        return qobject_cast<QLineEdit*>(d->Item(id))->text().toStdString();
    }
    static void Type(CInputClaimDlg* d, int id, const std::string& text) {
        QApplication::setActiveWindow(d);
        d->Item(id)->setFocus();
        qobject_cast<QLineEdit*>(d->Item(id))->setText(QString::fromStdString(text));
    }
    static void Press(CInputClaimDlg* d) {
        qobject_cast<QPushButton*>(d->Item(CInputClaimDlg::kEnterButton))->click();
    }
    // The exchange's lines of the multi-leg orders.
    size_t MultilegLines() const {
        return exttest::CountOf(m_exchange->Output(), " 1040 FutAddMultiLegOrder ");
    }

    std::unique_ptr<CZvEnvironment> m_tx_env;
    std::unique_ptr<CZvMQConnection> m_conn, m_tx, m_trade, m_base;
    CQtUiPoster m_qt_poster;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    std::unique_ptr<CAppSelections> m_selections;
    std::unique_ptr<CFutOrdersLogDoc> m_orders;
    std::unique_ptr<CTradeTransactions> m_transactions;
    CTradeAppSettings m_app;
    std::unique_ptr<CTradeDoc> m_trade_doc;
    CWorkplaceApp m_workplace;
    NoPoster m_poster;
    std::unique_ptr<CAppCommands> m_commands;
    QueuedBox m_box;
    std::string m_old_firm;
    int32_t m_old_session = 0;
};

TEST_F(MultilegOnExchange, ASwapPriceOffTheStepIsProposedAndSentRounded) {
    StartTerminal();
    ASSERT_FALSE(HasFatalFailure());
    // The spread and its legs as the exchange lists them.
    const auto listing = exchsimtest::ParseListing(m_exchange->Output());
    std::map<std::string, std::map<std::string, std::string>> by_id;
    std::string spread_id;
    for (const auto& row : listing.at("VALMO_FUTINFO_REPL.fut_sess_contents")) {
        if (row.fields.at("sess_id") != std::to_string(kSessionId)) continue;
        by_id[row.fields.at("isin_id")] = row.fields;
        if (std::stoul(row.fields.at("signs")) & 0x100) spread_id = row.fields.at("isin_id");
    }
    ASSERT_FALSE(spread_id.empty());
    const auto& spread = by_id[spread_id];
    const auto& first = by_id[spread.at("isin_id_rd")];
    const auto& second = by_id[spread.at("isin_id_rb")];
    const int64_t term = DaysBetween(first.at("d_exp"), second.at("d_exp"));

    CInvestorDlg::SetDefaults("001", "");
    g_dOrderPrice = 0;
    g_nCurrentIsinId = std::stoi(spread_id);
    QPointer<CInputClaimDlg> d = OpenDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle().toStdString(), "Купля. Ввод заявки репо");
    EXPECT_EQ(Text(d, CInputClaimDlg::kFirstDate), ShortDate(first.at("d_exp")));
    EXPECT_EQ(Text(d, CInputClaimDlg::kTerm), std::to_string(term));
    EXPECT_EQ(Text(d, CInputClaimDlg::kSecondDate), ShortDate(second.at("d_exp")));
    // The book's dialog: the first leg's price, not to be typed.
    const ext::ref_ptr<FutSessContentsRecord> r = d->Instrument();
    const ext::ref_ptr<FutSessContentsRecord> leg = r->GetInstrumentRd();
    EXPECT_EQ(Text(d, CInputClaimDlg::kPrice), leg->FormatPrice(leg->old_kotir, false));
    EXPECT_FALSE(d->Item(CInputClaimDlg::kPrice)->isEnabled());

    // A swap price four tenths of a step above the spread's own.
    const double step = r->min_step;
    ASSERT_GT(step, 0);
    const double swap = r->last_cl_quote;
    char typed[64];
    std::snprintf(typed, sizeof typed, "%.*f", r->roundto + 2, swap + 0.4 * step);
    const std::string rounded = r->FormatPrice(swap, false);
    const std::string question = FormatResString(3631, std::string(typed), rounded, rounded);

    // No: the rounded text in the field, nothing sent.
    Type(d, CInputClaimDlg::kAmount, "1");
    Type(d, CInputClaimDlg::kSwap, typed);
    m_box.answers = {IDNO};
    Press(d);
    ASSERT_EQ(m_box.shown.size(), 1u);
    EXPECT_EQ(m_box.shown[0], question);
    ASSERT_TRUE(d);
    EXPECT_EQ(Text(d, CInputClaimDlg::kSwap), rounded);
    EXPECT_EQ(MultilegLines(), 0u);

    // Yes: the exchange's multi-leg order with the rounded text, kind 1.
    Type(d, CInputClaimDlg::kSwap, typed);
    m_box.answers = {IDYES};
    Press(d);
    ASSERT_EQ(m_box.shown.size(), 2u) << m_box.shown.back();
    EXPECT_EQ(m_box.shown[1], question);
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QApplication::processEvents();
        return MultilegLines() == 1 && (!d || !d->isVisible());
    })) << m_exchange->Output();
    const std::string out = m_exchange->Output(), name = " 1040 FutAddMultiLegOrder ";
    const size_t at = out.find(name), begin = out.rfind('\n', at) + 1;
    const std::string line = out.substr(begin, out.find('\n', at) - begin);
    EXPECT_EQ(line.rfind("exchsim: tx ", 0), 0u) << line;
    // Firm, session, instrument, client, type, direction, quantity, price,
    // swap price, ..., kind (the sixteenth), no-limit-check.
    std::vector<std::string> values;
    std::istringstream fields(line.substr(line.find(name) + name.size()));
    for (std::string v; values.size() < 17 && fields >> v;) values.push_back(v);
    ASSERT_EQ(values.size(), 17u) << line;
    EXPECT_EQ(values[0], "\"FZ00\"");
    EXPECT_EQ(values[2], spread_id);
    EXPECT_EQ(values[3], "\"001\"");
    EXPECT_EQ(values[6], "1");
    EXPECT_EQ(values[7], "\"" + leg->FormatPrice(leg->old_kotir, false) + "\"");
    EXPECT_EQ(values[8], "\"" + rounded + "\"");
    EXPECT_EQ(values[15], "1");  // multileg_type 1: a repo order
    EXPECT_EQ(g_LastOrderParams.reply_code, 0) << line;
    EXPECT_EQ(g_LastOrderParams.multileg_kind, 1);

    // The order in the multi-leg store under that swap price.
    const auto stored = [&] {
        auto reader = m_orders->Stores()->Stores()->GetMultilegOrdersReader();
        for (const auto& o : reader->GetAllOrders())
            if (o->isin_id() == std::stoi(spread_id) && o->swap_price == std::stod(rounded))
                return true;
        return false;
    };
    EXPECT_TRUE(zvtest::WaitUntil(stored));
}

// Orders typed on the exchange's book, through F4 and F5: a buy at the best
// offer fills (one more own deal of the firm, nothing of it rests); a buy
// one step below the best bid rests and the own-orders store lists it; a
// sell one step above "Max" is refused with the exchange's 32 and, after
// the proposal's Yes, sent at "Max" and accepted; a dropped answer ends in
// 6231 once the wait is over; F3 then brings back the last order sent.
TEST_F(MultilegOnExchange, OrdersFillRestAreProposedTheLimitAndTimeOut) {
    StartTerminal();
    ASSERT_FALSE(HasFatalFailure());
    const ext::ref_ptr<FutSessContentsRecord> future = m_sess->FindInstrumentByCode(Codes().future);
    ASSERT_TRUE(future && future->isin_id != 0) << Codes().future;
    const int32_t isin = future->isin_id;
    const auto text = [&](double price) { return future->FormatPrice(price, false); };
    // The book as filed: the sells under `bids`, the buys under `offers`.
    double best_offer = 0, best_bid = 0;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        auto reader = m_trade_doc->GetAggrReader();
        const AggrBook& book = reader->GetBook(isin);
        best_offer = best_bid = 0;
        for (const AggrLevel& l : book.bids)
            if (l.volume > 0 && (best_offer == 0 || l.price < best_offer)) best_offer = l.price;
        for (const AggrLevel& l : book.offers)
            if (l.volume > 0 && l.price > best_bid) best_bid = l.price;
        return best_offer > 0 && best_bid > 0;
    }));
    const auto bought = [&] { return m_trade_doc->GetDealTotals("FZ00", isin, "").bought; };
    const int64_t bought_before = bought();
    const auto sent = [&] { return exttest::CountOf(m_exchange->Output(), " 1036 FutAddOrder "); };
    const auto resting = [&](int dir, double price) {
        auto reader = m_orders->GetOrderBookReader();
        for (const auto& o : reader->GetFilteredOrders())
            if (o->isin_id() == isin && o->dir() == dir && o->price == price && o->amount_rest() > 0)
                return true;
        return false;
    };
    const auto enter = [&](int command, double price) -> QPointer<CInputClaimDlg> {
        g_nCurrentIsinId = isin;
        g_dOrderPrice = 0;
        m_commands->Action(command)->trigger();
        QPointer<CInputClaimDlg> d;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CInputClaimDlg*>(w); dlg && dlg->isVisible()) d = dlg;
        if (!d) return d;
        Type(d, CInputClaimDlg::kPrice, text(price));
        Type(d, CInputClaimDlg::kAmount, "1");
        Press(d);
        return d;
    };
    const auto closed = [&](const QPointer<CInputClaimDlg>& d, size_t lines) {
        return zvtest::WaitUntil([&] {
            QApplication::processEvents();
            return sent() == lines && (!d || !d->isVisible());
        });
    };
    CInvestorDlg::SetDefaults("001", "");

    // At the best offer: the exchange's line, a deal, nothing resting.
    QPointer<CInputClaimDlg> d = enter(app_cmd::kInputBuy, best_offer);
    EXPECT_TRUE(m_box.shown.empty()) << m_box.shown.front();
    ASSERT_TRUE(closed(d, 1)) << m_exchange->Output();
    const std::string out = m_exchange->Output(), name = " 1036 FutAddOrder ";
    const size_t at = out.find(name), begin = out.rfind('\n', at) + 1;
    const std::string line = out.substr(begin, out.find('\n', at) - begin);
    EXPECT_EQ(line.rfind("exchsim: tx ", 0), 0u) << line;
    for (const std::string& field :
         {std::string("\"FZ00\""), "\"" + future->isin + "\"", std::string("\"001\""),
          "\"" + text(best_offer) + "\""})
        EXPECT_NE(line.find(field), std::string::npos) << field << " in " << line;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return bought() == bought_before + 1;
    })) << bought() << " after " << bought_before;
    EXPECT_FALSE(resting(1, best_offer));

    // One step below the best bid: it rests and the store lists it.
    const double below = best_bid - future->min_step;
    d = enter(app_cmd::kInputBuy, below);
    ASSERT_TRUE(closed(d, 2)) << m_exchange->Output();
    EXPECT_TRUE(zvtest::WaitUntil([&] { return resting(1, below); })) << text(below);

    // One step above "Max": 32, then the proposal; Yes sends at "Max".
    ASSERT_TRUE(future->is_limited);
    const double upper = GetPriceLimit(*future, true);
    m_box.shown.clear();
    m_box.answers = {IDYES};
    d = enter(app_cmd::kInputSell, upper + future->min_step);
    ASSERT_TRUE(closed(d, 4)) << m_exchange->Output();
    ASSERT_EQ(m_box.shown.size(), 1u);
    EXPECT_EQ(m_box.shown[0].rfind(LoadResString(1543), 0), 0u) << m_box.shown[0];
    EXPECT_EQ(g_LastOrderParams.reply_code, 0);
    EXPECT_EQ(g_LastOrderParams.direction, 2);
    EXPECT_EQ(std::string(g_LastOrderParams.price), text(upper));

    // A dropped answer: 6231 after the wait, the dialog kept.
    std::string ctl;
    ASSERT_EQ(Ctl({"inject", "FutAddOrder", "drop"}, &ctl), 0) << ctl;
    m_box.shown.clear();
    d = enter(app_cmd::kInputBuy, below);
    ASSERT_TRUE(d);
    ASSERT_EQ(m_box.shown.size(), 1u);
    EXPECT_EQ(m_box.shown[0], LoadResString(6231));
    EXPECT_TRUE(d->isVisible());
    delete d;

    // F3: the sell at "Max" again.
    m_commands->Action(app_cmd::kInputLast)->trigger();
    CInputClaimDlg* last = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dlg = qobject_cast<CInputClaimDlg*>(w); dlg && dlg->isVisible()) last = dlg;
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Order().amount, 1);
    EXPECT_EQ(last->Order().price, upper);
    EXPECT_EQ(last->Instrument()->isin_id, isin);
    EXPECT_EQ(Text(last, CInputClaimDlg::kPrice), text(upper));
}

}  // namespace
