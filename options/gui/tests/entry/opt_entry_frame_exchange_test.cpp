// The options order entry as a trader reaches it, on the stand-in exchange
// (TerminalOnExchange in its options form): the options frame made as the
// program makes it, an IDX call as the current option, F4 on the frame
// opens the order window, the quantity and a premium inside the limits
// typed, "Enter order" pressed; its expiry dates start at the session's
// trading day. The exchange takes the OptAddOrder of the firm and the
// options session, the window closes on the reply, the options orders log
// lists the order, and F3 opens the order again until the user's
// properties are read anew. A dropped answer shows the time-out and a
// system error its text, each with the window and its inputs kept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/app_selections.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/qor_combo_box_data_bind.h"
#include "doc_templates.h"
#include "entry/opt_input_claim_dlg.h"
#include "ext/environment.h"
#include "ext/mq_connection.h"
#include "ext/row.h"
#include "ext/stream_locker.h"
#include "ext/streams/trade_streams.h"
#include "gui/app_listeners.h"
#include "gui/trade_app.h"
#include "plat/process.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "tradeapp/app_commands.h"
#include "vireza/order_entry_registry.h"
#include "vireza/vireza_app.h"
#include "vireza/vireza_names.h"
#include "vireza_frame.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"
#include "zvtest/gui.h"

namespace {

using vireza::CInputClaimDlg;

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

class OptEntryThroughTheFrame : public zezize_test::TerminalOnExchange {
  protected:
    static constexpr int32_t kOptSessionId = 7101;

    void SetUp() override {
        TerminalOnExchange::SetUp();
        terminal_names = &kVirezaNames;
        SetResourceModule(&ZezizeRussianTable);
        m_old_protocol = g_strProtocolFile;
        g_strProtocolFile = folder.Path("log/Vireza.log");
        SetProtocolBoxUi(&boxes);
        m_old_fut_sess = g_nFutSessId.load();
        m_old_sess = g_nOptSessId.load();
        m_old_firm = g_szFirmCode.Get();
        g_nFutSessId = kSessionId;
        g_nOptSessId = kOptSessionId;
        g_nFirmCount = 1;
        g_szOwnClientCode = "FZ00000";
        g_szFirmCode.Set("FZ00");
        vireza::OrderMemory() = {};
        vireza::LastOrder() = {};
    }
    void TearDown() override {
        std::vector<QPointer<QWidget>> open;
        COrderEntryRegistry::ForEach([&open](QWidget* w) { open.emplace_back(w); });
        for (const auto& w : open) delete w.data();
        m_variant.reset();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        m_selections.reset();
        m_listeners.reset();
        for (auto* stream : {static_cast<ext::CZvDataStreamBase*>(m_opt.get()),
                             static_cast<ext::CZvDataStreamBase*>(m_info.get()),
                             static_cast<ext::CZvDataStreamBase*>(m_sess.get())})
            if (stream) stream->RequestClose();
        m_transaction.reset();
        m_tx_env.reset();
        m_base.reset();
        m_opt.reset();
        m_info.reset();
        m_sess.reset();
        SetProtocolBoxUi(nullptr);
        g_strProtocolFile = m_old_protocol;
        SetResourceModule(nullptr);
        g_nCurrentIsinId = 0;
        g_nFutSessId = m_old_fut_sess;
        g_nOptSessId = m_old_sess;
        g_nFirmCount = 0;
        g_szFirmCode.Set(m_old_firm);
        vireza::OrderMemory() = {};
        vireza::LastOrder() = {};
        TerminalOnExchange::TearDown();
    }

    // The session's stores online, the frame over them with the order entry
    // connected as the program connects it.
    void StartFrame() {
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        // Transactions wait 10 s for their answer (a dropped one ends then).
        m_tx_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + m_exchange->ConnString("T") +
                              "\nreconnect_timeout=100\nsend_msg_timeout=10000\n",
                          "reconnect_timeout=100\n")
                .c_str());
        m_transaction = std::make_unique<CZvMQConnection>(m_tx_env.get(), "transaction");
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        m_sess->SetSessionFilter(kSessionId);
        m_base->AddDataStream(m_sess);
        m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_base.get()));
        m_base->AddDataStream(m_info);
        m_opt = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(m_base.get(), m_sess));
        m_opt->SetSessionFilter(kOptSessionId);
        m_base->AddDataStream(m_opt);
        ASSERT_TRUE(zvtest::WaitUntil(
            [&] { return m_sess->IsOnline() && m_info->IsOnline() && m_opt->IsOnline(); }));
        m_selections = std::make_unique<CAppSelections>(m_info);
        // The application's session listener with the day's session row.
        m_listeners = std::make_unique<CAppListeners>(nullptr, m_info.get());
        {
            ext::CZvDSLockReader<CZvFutInfoDataStream> reader(m_info);
            for (const auto& row : reader->Sessions()) {
                if (!row || ext::ReadField(row->data(), futinfo::t::session::sess_id) != kSessionId)
                    continue;
                const ZvTIME begin = ext::ReadField(row->data(), futinfo::t::session::begin);
                m_trading_day = QDate(begin.year, begin.month, begin.day);
                m_listeners->OnSessionRecord(row->data());
            }
        }
        ASSERT_TRUE(m_trading_day.isValid()) << "no row of the day's session";

        ctx.names = {"OPTION_MAINFRAME_WND", "Vireza", m_ini.c_str(), m_layout.c_str(),
                     "Vireza.help/index.html"};
        ctx.settings = &settings;
        ctx.firm_count = 1;
        ctx.firm_code = "FZ00";
        ctx.login_code = "FZ00001";
        ctx.user_exchange_code = "FZ00";
        ctx.transaction = m_transaction.get();
        g_pMainFrame = new CMainFrame(ctx);
        ASSERT_TRUE(g_pMainFrame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        COptAppContext context;
        context.settings = &settings;
        context.options = m_opt.get();
        m_variant = std::make_unique<CVirezaFrame>(*g_pMainFrame, context);
        vireza::OptEntrySettings entry;
        entry.OptionBeepAnyError = 0;
        ConnectOptOrderEntry(*m_variant, m_opt.get(), entry, SessionTradingDate(m_listeners.get()));
        g_pMainFrame->resize(1000, 700);
        ASSERT_TRUE(zvtest::gui::ShowAndWait(g_pMainFrame));
    }

    // A key pressed on the frame while it is the active window.
    void FrameKey(Qt::Key key) {
        g_pMainFrame->activateWindow();
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return QApplication::activeWindow() == g_pMainFrame;
        }));
        zvtest::gui::KeyClick(g_pMainFrame, key);
        QCoreApplication::processEvents();
    }
    static std::vector<CInputClaimDlg*> Open() {
        std::vector<CInputClaimDlg*> list;
        COrderEntryRegistry::ForEach([&list](QWidget* w) {
            if (auto* d = qobject_cast<CInputClaimDlg*>(w)) list.push_back(d);
        });
        return list;
    }
    // Replaces a field's text as typed: focus, everything selected, keys.
    static void Type(CInputClaimDlg* d, int id, const std::string& text) {
        auto* field = d->findChild<QLineEdit*>(QString::number(id));
        ASSERT_NE(field, nullptr) << id;
        field->setFocus();
        // What the window does on the focus (the premium selects its text)
        // happens before the keys, as for a person typing.
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return field->hasFocus();
        }));
        QCoreApplication::processEvents();
        field->selectAll();
        zvtest::gui::KeyClicks(field, QString::fromStdString(text));
        EXPECT_EQ(field->text().toStdString(), text) << id;
    }
    // The firm's client 001, the quantity and the premium, as typed.
    static void Fill(CInputClaimDlg* d, const std::string& quantity, const std::string& premium) {
        auto* client = d->findChild<QorControls::CQorComboBoxDataBind*>("436");
        ASSERT_NE(client, nullptr);
        ASSERT_GE(client->FindAndSelect(-1, "001"), 0)
            << "the firm's client 001 among its " << client->GetItemCount() << " own codes";
        Type(d, CInputClaimDlg::kQuantity, quantity);
        Type(d, CInputClaimDlg::kPremium, premium);
    }
    // "Enter order" clicked.
    static void Send(CInputClaimDlg* d) {
        auto* send = d->findChild<QPushButton*>("443");
        ASSERT_NE(send, nullptr);
        zvtest::gui::Click(send, send->rect().center());
    }
    // The answer came (the click returns with it): the window stays.
    static bool StaysOpen(const QPointer<CInputClaimDlg>& d) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        return !d.isNull();
    }
    static bool Gone(const QPointer<CInputClaimDlg>& d) {
        return zvtest::WaitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            return d.isNull();
        });
    }
    // The exchange's log line of the first OptAddOrder request, empty when
    // it has none.
    std::string AddOrderLine() const {
        const std::string out = m_exchange->Output();
        const size_t at = out.find(" 1041 OptAddOrder ");
        if (at == std::string::npos) return {};
        return out.substr(at + 1, out.find('\n', at) - at - 1);
    }
    // The rows of table 0 of the options orders log as a reader opening it
    // now gets them.
    std::vector<exchsimtest::RowLine> OrdersLogRows() const {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             "VALMO_OPTTRADE_REPL", "0x101",
             "|FILE|" + m_exchange->DataDir() + "/server_schemes.ini|VALMO_OPTTRADE_REPL", "20"},
            &output, 60000);
        EXPECT_EQ(rc, 0) << output;
        std::vector<exchsimtest::RowLine> rows;
        for (const exchsimtest::RowLine& r : exchsimtest::ParseRows(output))
            if (r.table == 0) rows.push_back(r);
        return rows;
    }

    ScriptedBoxes boxes;
    CMainFrameContext ctx;
    std::string m_ini = "ini/Vireza.ini", m_layout = "ini/Vireza.ap", m_old_protocol;
    std::unique_ptr<CZvEnvironment> m_tx_env;
    std::unique_ptr<CZvMQConnection> m_base, m_transaction;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_opt;
    std::unique_ptr<CAppSelections> m_selections;
    std::unique_ptr<CAppListeners> m_listeners;
    QDate m_trading_day;
    std::unique_ptr<CVirezaFrame> m_variant;
    int32_t m_old_fut_sess = 0, m_old_sess = 0;
    std::string m_old_firm;
};

TEST_F(OptEntryThroughTheFrame, F4OnAnIdxCallEntersTheOrderAndTheWindowClosesOnTheReply) {
    StartTerminalExchange();
    ASSERT_FALSE(HasFatalFailure());
    StartFrame();
    ASSERT_FALSE(HasFatalFailure());

    // An IDX call with premium limits as the current option.
    optstore::record_ref call;
    {
        ext::CZvDSLockReader<CZvOptSessContentsDataStream> reader(m_opt);
        for (const auto& o : reader->Options())
            if (o->put == 0 && o->code_vcb.rfind("IDX", 0) == 0 && o->is_limited &&
                o->limit_up - o->limit_down > 4 * o->min_step) {
                call = o;
                break;
            }
    }
    ASSERT_TRUE(call) << "no limited IDX call in the options session";
    g_nCurrentIsinId = call->isin_id;
    // A premium on the series' step, strictly inside its limits.
    const double step = call->min_step > 0 ? call->min_step : 1;
    double premium = std::round(call->old_kotir / step) * step;
    premium = std::clamp(premium, std::ceil(call->limit_down / step + 1) * step,
                         std::floor(call->limit_up / step - 1) * step);
    const std::string premium_text = vireza::PremiumFieldText(*call, premium);

    // F4 on the frame: a buy window of the call.
    FrameKey(Qt::Key_F4);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Open().size(), 1u);
    QPointer<CInputClaimDlg> d = Open()[0];
    EXPECT_EQ(d->Side(), 1);
    EXPECT_EQ(d->Series()->isin_id, call->isin_id);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(d));
    // Its expiry dates run from the session's trading day to a year later.
    auto* expiry = d->findChild<QDateEdit*>("1602");
    ASSERT_NE(expiry, nullptr);
    EXPECT_EQ(expiry->minimumDate(), m_trading_day);
    EXPECT_EQ(expiry->maximumDate(), m_trading_day.addYears(1));

    Fill(d, "2", premium_text);
    ASSERT_FALSE(HasFatalFailure());
    Send(d);
    ASSERT_TRUE(Gone(d)) << (boxes.shown.empty() ? std::string() : boxes.shown.back());

    // The request: the firm, the options session, the call, the client,
    // a quote order to buy 2 at the premium with the limits checked; the
    // reply: accepted, with the order's id.
    std::string line;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        line = AddOrderLine();
        return line.find(" -> ") != std::string::npos;
    })) << line
        << ::testing::PrintToString(boxes.shown);
    const std::string request = "1041 OptAddOrder \"FZ00\" 7101 \"" + call->isin +
                                "\" \"001\" 1 1 2 \"" + call->FormatPrice(premium) +
                                "\" \"\" \"\" 0 0 1 ";
    EXPECT_EQ(line.rfind(request, 0), 0u) << line << "\nexpected: " << request;
    const size_t reply = line.find(" -> 1109 0 ");
    ASSERT_NE(reply, std::string::npos) << line;
    const int64_t order_id = std::atoll(line.c_str() + reply + 11);
    EXPECT_GT(order_id, 0) << line;

    // The options orders log lists it in the options session.
    bool listed = false;
    zvtest::WaitUntil([&] {
        for (const auto& row : OrdersLogRows())
            if (row.fields.at("id_ord") == std::to_string(order_id)) {
                EXPECT_EQ(row.fields.at("sess_id"), "7101");
                listed = true;
            }
        return listed;
    });
    EXPECT_TRUE(listed) << "order " << order_id << " in the options orders log";

    // F3 opens the order again: the call and the side.
    FrameKey(Qt::Key_F3);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Open().size(), 1u);
    QPointer<CInputClaimDlg> again = Open()[0];
    EXPECT_EQ(again->Side(), 1);
    EXPECT_EQ(again->Series()->isin_id, call->isin_id);
    delete again.data();

    // A dropped answer: the time-out, the window and every input kept; a
    // system error: its text.
    std::string out;
    ASSERT_EQ(Ctl({"inject", "OptAddOrder", "drop"}, &out), 0) << out;
    FrameKey(Qt::Key_F4);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Open().size(), 1u);
    QPointer<CInputClaimDlg> f = Open()[0];
    ASSERT_TRUE(zvtest::gui::ShowAndWait(f));
    Fill(f, "3", premium_text);
    ASSERT_FALSE(HasFatalFailure());
    boxes.shown.clear();
    Send(f);
    ASSERT_TRUE(StaysOpen(f));
    ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.shown);
    EXPECT_EQ(boxes.shown[0], LoadResString(6231));
    EXPECT_EQ(f->findChild<QLineEdit*>("440")->text(), "3");
    EXPECT_EQ(f->findChild<QLineEdit*>("437")->text().toStdString(), premium_text);
    EXPECT_TRUE(f->findChild<QPushButton*>("443")->isEnabled());
    ASSERT_EQ(Ctl({"inject", "OptAddOrder", "100"}, &out), 0) << out;
    boxes.shown.clear();
    Send(f);
    ASSERT_TRUE(StaysOpen(f));
    ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.shown);
    EXPECT_EQ(boxes.shown[0], LoadResString(63248));
    delete f.data();

    // The user's properties read again (the program's hook): there is
    // nothing left to repeat.
    ASSERT_TRUE(VirezaDocuments().forget_last_order);
    VirezaDocuments().forget_last_order();
    FrameKey(Qt::Key_F3);
    EXPECT_TRUE(Open().empty());
    EXPECT_EQ(g_pMainFrame->StatusText(), LoadResString(1055));
}

}  // namespace
