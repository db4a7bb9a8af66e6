// The options order entry window on the stand-in exchange: the first option
// of the options session (its row as the exchange lists it) bought at its
// settlement premium is entered and the window closes; one above the
// exchange's limit gets the limit question and, answered OK, is entered
// without the check; a dropped answer shows the time-out and a system error
// its text, each with the window and its inputs kept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <deque>
#include <filesystem>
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
#include "entry/opt_input_claim_dlg.h"
#include "ext/environment.h"
#include "ext/errors.h"
#include "ext/mq_connection.h"
#include "ext/session_ids.h"
#include "gui/busy_wait.h"
#include "gui/trade_app.h"
#include "plat/process.h"
#include "row_lines.h"
#include "stores/store_fixture.h"
#include "testing/ext_fixture.h"
#include "tx_cases.h"
#include "vireza/opt_transactions.h"
#include "zezize_ru.h"
#include "zvtest/child_process.h"
#include "zvtest/exchange_process.h"

namespace {

using vireza::CInputClaimDlg;
namespace t = ext::schemes::opt_sess_contents;
namespace fi = ext::schemes::fut_info;

// Takes the place of the protocol message box, so questions are answered at once and no one has to
// press a button. Show records each text, then takes the next answer from the front of the queue.
// With an empty queue the answer is IDOK, which is how the limit question in the test below gets
// confirmed.
class QueueBox : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t) override {
        shown.push_back(text);
        if (answers.empty()) return IDOK;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<int> answers;
    std::vector<std::string> shown;
};

// Start brings up an exchange process, a transaction connection to it and hand-fed stores, then
// installs an entry context whose add_order sends the order over that connection. Enter fills in a
// window and submits it, Gone waits for it to close, and m_requests and m_box hold what happened
// in between.
class OptEntryOnExchange : public exttest::ExtTest {
  protected:
    void TearDown() override {
        // The windows are collected before any is deleted, because deleting changes the set of
        // top-level widgets. A QPointer turns null if its window goes away along with another, and
        // deleting null does nothing.
        std::vector<QPointer<CInputClaimDlg>> dialogs;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CInputClaimDlg*>(w)) dialogs.emplace_back(d);
        for (const auto& d : dialogs) delete d.data();
        // The context holds raw pointers to m_settings and m_store and a lambda that captures
        // this, so it is cleared before the members behind it are released.
        vireza::SetOptEntryContext({});
        SetProtocolBoxUi(nullptr);
        SetProtocolFile("./log/Zezize.log");
        SetResourceModule(nullptr);
        // Users are released before what they were built on: the selections before m_info, the
        // connection before its environment, and the options store before the futures store.
        m_selections.reset();
        m_info.reset();
        if (!m_old_firm.empty()) g_szFirmCode.Set(m_old_firm);
        m_conn.reset();
        m_env.reset();
        m_store.reset();
        m_futures.reset();
        // Null when Start did not get as far as creating the process. The connection is already
        // gone when the exchange stops.
        if (m_exchange) {
            m_exchange->Stop();
            m_exchange->PrintOnFailure();
        }
        g_nFutSessId = g_nOptSessId = 0;
        g_nFirmCount = 0;
        ExtTest::TearDown();
    }
    // The ASSERT macros return only from this function, so a caller has to check HasFatalFailure
    // before it touches m_series or m_conn.
    void Start() {
        zvtest::ExchangeOptions options;
        options.args = {"--list", "--clock", "virtual", "--speed", "0",
                        "--seed", "7",       "--rate",  "0"};
        m_exchange = std::make_unique<zvtest::ExchangeProcess>(options);
        m_exchange->Start();
        // A failed launch is recorded as a fatal failure and does not end this function by itself;
        // there would be no listing to parse.
        if (HasFatalFailure()) return;
        const auto listing = exchsimtest::ParseListing(m_exchange->Output());
        // The listing gives fields as text, so the session is compared as a string and numbers are
        // converted further down. Only the first row of session 7101 is kept.
        for (const auto& r : listing.at("VALMO_OPTINFO_REPL.opt_sess_contents")) {
            if (r.fields.at("sess_id") != "7101") continue;
            m_option = r.fields;
            break;
        }
        // With no matching row the map stays empty, and each at() below would throw instead of
        // giving a clear failure.
        ASSERT_FALSE(m_option.empty());
        g_nFutSessId = 7001;
        g_nOptSessId = 7101;
        g_nFirmCount = 1;
        g_szOwnClientCode = "FZ00000";
        SetResourceModule(&ZezizeRussianTable);
        // A folder left by an earlier run is no error: create_directory then just returns false.
        std::filesystem::create_directory(Folder("log"));
        SetProtocolFile(Folder("log/Vireza.log"));
        SetProtocolBoxUi(&m_box);
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + m_exchange->ConnString("X") +
                          "\nreconnect_timeout=100\nget_msg_timeout=100\n")
                .c_str());
        m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "transaction");
        // The option as the options store files it.
        m_futures = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        // The null first argument stands where a connection would go: this store gets its rows
        // only from the Feed calls below.
        m_store = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(nullptr, m_futures));
        m_store->Create();
        using O = t::opt_sess_contents;
        // Converts a column's text to a number; a missing column or text that is not numeric
        // throws and so fails the test.
        const auto num = [&](const char* f) { return std::stod(m_option.at(f)); };
        exttest::RowMaker<O> row(CreateOptSessContentsScheme);
        row.Repl(1, 1)
            .Set(O::sess_id, 7101)
            .Set(O::isin_id, std::stoi(m_option.at("isin_id")))
            .Set(O::isin, m_option.at("isin"))
            .Set(O::short_isin, m_option.at("short_isin"))
            .Set(O::code_vcb, m_option.at("code_vcb"))
            .Set(O::is_limited, static_cast<int8_t>(std::stoi(m_option.at("is_limited"))))
            .Set(O::limit_up, num("limit_up"))
            .Set(O::limit_down, num("limit_down"))
            .Set(O::old_kotir, num("old_kotir"))
            .Set(O::put, static_cast<int8_t>(std::stoi(m_option.at("put"))))
            .Set(O::roundto, std::stoi(m_option.at("roundto")))
            .Set(O::min_step, num("min_step"))
            .Set(O::signs, int32_t{0x10 | 0x40});
        storetest::Feed(m_store, row);
        exttest::RowMaker<t::opt_vcb> contract(CreateOptSessContentsScheme);
        // Carries the same code_vcb as the option row, so the series and its contract match.
        contract.Repl(1, 2).Set(t::opt_vcb::code_vcb, m_option.at("code_vcb"));
        storetest::Feed(m_store, contract);
        m_series = m_store->GetRecord(std::stoi(m_option.at("isin_id")));
        // The firm's client 001, the exchange's client of the day.
        m_info = storetest::MakeStore<CZvFutInfoDataStream>();
        // The client code is the firm code set below followed by the client's own number: FZ00 and
        // 001 give FZ00001.
        exttest::RowMaker<fi::investr> client(CreateFutInfoScheme);
        client.Repl(1, 1).Set(fi::investr::client_code, "FZ00001").Set(fi::investr::name, "n1");
        storetest::Feed(m_info, client);
        // Read before the next line overwrites it, so that TearDown can put it back.
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        m_selections = std::make_unique<CAppSelections>(m_info);
        // The memory is global and may hold what an earlier window left, so it is cleared first
        // and then set to the option under test.
        vireza::OrderMemory() = {};
        vireza::OrderMemory().current_isin_id = m_series->isin_id;
        m_settings.OptionBeepAnyError = 0;
        vireza::OptEntryContext context;
        context.settings = &m_settings;
        context.options = m_store.get();
        // The request is recorded before it is sent, so m_requests counts an attempt even when no
        // answer comes back. The code, id and text are filled in through references. WaitPump runs
        // while the transaction waits for its reply.
        context.add_order = [this](const vireza::OptOrderParams& p, int32_t& code, int64_t& id,
                                   std::string& text) {
            m_requests.push_back(p);
            vireza::OptAddOrder(*m_conn, "FZ00", p.isin, p.client_code, p.order_type, p.side,
                                p.quantity, p.premium, p.comment, p.firm_code, p.check_limits,
                                p.expiry, p.no_client_limit, code, id, text, [] { WaitPump(); });
            m_order_id = id;
        };
        vireza::SetOptEntryContext(context);
    }
    // Only builds the path and creates nothing. The prefix keeps these files apart from others in
    // the shared temporary directory.
    std::string Folder(const std::string& name) const {
        return (std::filesystem::path(::testing::TempDir()) / ("opt-entry-" + name)).string();
    }
    // Runs the control program against the running exchange and returns its exit code, with
    // whatever it printed in out. The caller's arguments follow the program path and the
    // connection string.
    int Ctl(const std::vector<std::string>& args, std::string* out) {
        std::vector<std::string> argv = {plat::ExecutableDir() + "/exchsim-ctl",
                                         m_exchange->ConnString("ctl")};
        argv.insert(argv.end(), args.begin(), args.end());
        return zvtest::RunProgram(argv, out, 60000);
    }
    // A buy window with the premium and quantity typed, and "Enter order".
    QPointer<CInputClaimDlg> Enter(double premium, int quantity) {
        QPointer<CInputClaimDlg> d = new CInputClaimDlg(1, 1, nullptr, 0, -1);
        d->findChild<QLineEdit*>("437")->setText(
            QString::fromStdString(vireza::PremiumFieldText(*m_series, premium)));
        d->findChild<QLineEdit*>("440")->setText(QString::number(quantity));
        d->findChild<QorControls::CQorComboBoxDataBind*>("436")->SelectSourceItem(0);
        d->findChild<QPushButton*>("443")->click();
        return d;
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
    // Pumps events until the window is destroyed, for at most 1000 rounds. Deferred deletes are
    // sent explicitly because processEvents does not deliver them. A false result means the window
    // outlived every round, which is how the failure cases show that it stays open.
    static bool Gone(const QPointer<CInputClaimDlg>& d) {
        for (int i = 0; i < 1000 && d; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return d.isNull();
    }

    std::unique_ptr<zvtest::ExchangeProcess> m_exchange;
    // Column name to text value for the chosen option, as the exchange listed it.
    std::map<std::string, std::string> m_option;
    std::unique_ptr<CZvEnvironment> m_env;
    std::unique_ptr<CZvMQConnection> m_conn;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_store;
    ext::ref_ptr<OptSessContentsRecord> m_series;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    std::unique_ptr<CAppSelections> m_selections;
    std::string m_old_firm;
    vireza::OptEntrySettings m_settings;
    QueueBox m_box;
    // One entry for each add_order call, so an order sent again without the check adds a second.
    std::vector<vireza::OptOrderParams> m_requests;
    // Set only once OptAddOrder has returned; zero until then.
    int64_t m_order_id = 0;
};

TEST_F(OptEntryOnExchange, AnOrderIsEnteredTheLimitIsAskedAndFailuresKeepTheWindow) {
    Start();
    if (HasFatalFailure()) return;
    // Inside the limits: entered, the window closes on the reply.
    QPointer<CInputClaimDlg> d = Enter(m_series->old_kotir, 2);
    // Gone comes before the checks on the requests because it also runs the events the window
    // still needs. If the window stays, the last box text explains why.
    ASSERT_TRUE(Gone(d)) << (m_box.shown.empty() ? std::string() : m_box.shown.back());
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests[0].check_limits, 1);
    EXPECT_EQ(m_requests[0].isin, m_option.at("isin"));
    EXPECT_GT(m_order_id, 0);
    EXPECT_EQ(vireza::LastOrder().reply_code, 0);
    bool listed = false;
    // The reply can arrive before the order shows in the log, so the log is read again until the
    // id turns up or the wait ends; listed then tells which it was.
    exttest::WaitUntil([&] {
        for (const auto& row : OrdersLogRows())
            if (row.fields.at("id_ord") == std::to_string(m_order_id)) {
                EXPECT_EQ(row.fields.at("sess_id"), "7101");
                listed = true;
            }
        return listed;
    });
    EXPECT_TRUE(listed) << "order " << m_order_id << " in the options orders log";

    // Above the exchange's upper limit: the question, OK, entered unchecked.
    ASSERT_TRUE(m_series->is_limited) << "the exchange's options have premium limits";
    {
        m_requests.clear();
        m_box.shown.clear();
        // A hundred steps over the upper limit, clear of any rounding: with a limit of 2000 and a
        // step of 10 this gives 3000.
        const double above = vireza::GetOptPremiumLimit(*m_series, true) + 100 * m_series->min_step;
        vireza::OptEntrySettings& s = m_settings;
        s.OptionCheckOrderLimits = 1;
        // The window keeps a limited series' premium inside its limits, so
        // the series is taken as unlimited here: the exchange's check decides.
        m_series->is_limited = 0;
        QPointer<CInputClaimDlg> e = Enter(above, 1);
        ASSERT_TRUE(Gone(e)) << (m_box.shown.empty() ? std::string() : m_box.shown.back());
        // One click makes two requests: the first with the check on, which the exchange turns
        // down, and after the confirmed question a second with the check off.
        ASSERT_EQ(m_requests.size(), 2u);
        EXPECT_EQ(m_requests[0].check_limits, 1);
        EXPECT_EQ(m_requests[1].check_limits, 0);
        ASSERT_EQ(m_box.shown.size(), 1u);
        EXPECT_NE(m_box.shown[0].find(LoadResString(62749)), std::string::npos) << m_box.shown[0];
        // Put back because the windows below open on this same record.
        m_series->is_limited = 1;
    }

    // A dropped answer: the time-out, every input kept.
    std::string out;
    // The fault has to be in place before the order is sent, so the injection comes before Enter.
    ASSERT_EQ(Ctl({"inject", "OptAddOrder", "drop"}, &out), 0) << out;
    m_box.shown.clear();
    QPointer<CInputClaimDlg> f = Enter(m_series->old_kotir, 3);
    ASSERT_FALSE(Gone(f));
    ASSERT_EQ(m_box.shown.size(), 1u);
    EXPECT_EQ(m_box.shown[0], LoadResString(6231));
    // The quantity 3 differs from the 2 and 1 entered earlier, so a value remembered from a
    // previous window would not pass.
    EXPECT_EQ(f->findChild<QLineEdit*>("440")->text(), "3");
    EXPECT_TRUE(f->findChild<QPushButton*>("443")->isEnabled());
    // A system error.
    ASSERT_EQ(Ctl({"inject", "OptAddOrder", "100"}, &out), 0) << out;
    m_box.shown.clear();
    // The same window is submitted again with nothing retyped, which shows that the kept inputs
    // are still usable.
    f->findChild<QPushButton*>("443")->click();
    ASSERT_FALSE(Gone(f));
    ASSERT_EQ(m_box.shown.size(), 1u);
    EXPECT_EQ(m_box.shown[0], LoadResString(63248));
}

}  // namespace
