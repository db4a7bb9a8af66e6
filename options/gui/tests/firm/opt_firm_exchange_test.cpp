// The firm choice of the options terminal on the stand-in exchange (the
// exchange harness's options form), wired as the options terminal wires
// it: with an option order of FZ00 and one of FZ01 resting, the contracts
// list and board docked in the options main frame and an order-entry dialog
// open, switching from FZ00 to FZ01 in the dialog sets the firm under the
// order stores' locks, runs the session routine once, closes the order
// entry, retitles the list with FZ01's code and the board, and the own
// orders pane shows FZ01's order and none of FZ00's. The streams the
// exchange lists stay the same: the session routine after start-up opens
// none.
#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/ownorders/fut_order_book_store.h"
#include "base/ownorders/own_order_stores.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/trade_transactions.h"
#include "board/opt_pane_source.h"
#include "contracts/opt_common_app_doc.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "ext/mq_connection.h"
#include "firm/diler_choice.h"
#include "firm/firm_views.h"
#include "firm/opt_firm.h"
#include "gui/busy_wait.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "terminal_on_exchange.h"
#include "testing/protocol_box.h"
#include "vireza/opt_common_doc.h"
#include "vireza/opt_orders_log_doc.h"
#include "vireza/opt_orders_view.h"
#include "vireza/opt_transactions.h"
#include "vireza/order_entry_registry.h"
#include "vireza/vireza_names.h"
#include "vireza_frame.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

// Kept apart from the futures session's kSessionId. The options stream filter, both documents and
// the global options session all take this one value, so that they agree on the session.
constexpr int32_t kOptSessionId = 7101;

// An order-entry dialog as far as the firm change goes: closed by 1054.
class EntryDialog : public QDialog {
  public:
    bool event(QEvent* e) override {
        // From gives null for events of other kinds, which go on to QDialog. The message is
        // counted before the dialog closes, so a test can tell one firm change from several.
        if (auto* m = QorControls::CMessageEvent::From(e); m && m->Message() == 1054) {
            ++changes;
            reject();
            return true;
        }
        return QDialog::event(e);
    }
    int changes = 0;
};

// Builds the options terminal piece by piece against the exchange: Start makes the connections,
// streams, documents, windows and firm wiring, and TearDown takes them apart in an order that
// keeps each object alive as long as something built on it is in use.
class OptFirmOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        terminal_names = &kVirezaNames;
        SetResourceModule(&ZezizeRussianTable);
        SetProtocolBoxUi(&m_box);
        // The old values of the globals are saved before they are overwritten, since they outlive
        // this test and TearDown has to put them back for the next one.
        m_old_protocol = g_strProtocolFile;
        g_strProtocolFile = folder.Path("log/Vireza.log");
        m_old_firm = g_szFirmCode.Get();
        m_old_own = g_szOwnClientCode;
        m_old_opt = g_nOptSessId.load();
        m_old_fut = g_nFutSessId.load();
        g_szFirmCode.Set("FZ00");
        g_szOwnClientCode = "FZ00000";
        g_nOptSessId = kOptSessionId;
        g_nFutSessId = kSessionId;
    }
    void TearDown() override {
        // The registered callbacks capture this fixture, so they are cleared before anything they
        // reach is destroyed.
        SetDilerChoiceSources({});
        SetFirmChangeViews({});
        // Views and documents go before the main frame they were built on, and the orders document
        // follows once its pane is gone.
        m_own.reset();
        m_common.reset();
        m_variant.reset();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        m_orders.reset();
        // The casts give the three streams one common type for the loop. A stream is null when
        // Start stopped early, hence the check.
        for (ext::CZvDataStreamBase* stream : {static_cast<ext::CZvDataStreamBase*>(m_info.get()),
                                               static_cast<ext::CZvDataStreamBase*>(m_fut.get()),
                                               static_cast<ext::CZvDataStreamBase*>(m_opt.get())})
            if (stream) stream->RequestClose();
        // The transactions object was built on the raw pointer to its connection, so it goes first
        // and the connections follow.
        m_transactions.reset();
        m_tx.reset();
        m_trade.reset();
        m_base.reset();
        m_info = {};
        // The options stream is released before the futures stream it was built over.
        m_opt = {};
        m_fut = {};
        SetProtocolBoxUi(nullptr);
        g_strProtocolFile = m_old_protocol;
        g_szFirmCode.Set(m_old_firm);
        g_szOwnClientCode = m_old_own;
        g_nOptSessId = m_old_opt;
        g_nFutSessId = m_old_fut;
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    static bool Wait(const std::function<bool()>& done) {
        // Handles pending Qt events for up to 20 ms before each look at `done`. Without this,
        // queued work on this thread would never run and the condition could not come true.
        return zvtest::WaitUntil([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return done();
        });
    }

    // The stores, the documents and the main frame, as the terminal has
    // them once started.
    void Start() {
        StartTerminalExchange();
        // A fatal assertion leaves only the function it stands in, so the caller has to look for
        // the failure and stop as well. The test does the same after Start.
        ASSERT_FALSE(HasFatalFailure());
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_trade = std::make_unique<CZvMQConnection>(settings.environment, "trade");
        m_tx = std::make_unique<CZvMQConnection>(settings.environment, "transaction");
        m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_base.get()));
        m_base->AddDataStream(m_info);
        // Made before the options stream, which takes it as an argument. Both streams get their
        // session filter before they are added to the connection.
        m_fut = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        m_fut->SetSessionFilter(kSessionId);
        m_base->AddDataStream(m_fut);
        m_opt = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(m_base.get(), m_fut));
        m_opt->SetSessionFilter(kOptSessionId);
        m_base->AddDataStream(m_opt);
        // The documents and windows made below read these streams, so all three have to be online
        // first.
        ASSERT_TRUE(
            Wait([&] { return m_info->IsOnline() && m_fut->IsOnline() && m_opt->IsOnline(); }));
        // Starts with the firm FZ00; the firm change below has to replace it, or later orders
        // would still go out under the old firm.
        m_transactions = std::make_unique<CTradeTransactions>(m_tx.get(), "FZ00");
        m_transactions->SetWaitCallback([] { WaitPump(); });

        // The options orders-log document: every login's orders shown.
        settings.OptionSaveWindowsOnExit = 0;
        CFutOrdersLogDoc::Settings s;
        s.app = &settings;
        s.make_stores = [] { return MakeOptOwnOrderStores({}); };
        m_orders = std::make_unique<COptOrdersLogDoc>(std::move(s), kOptSessionId);
        ASSERT_TRUE(m_orders->OnNewDocument());
        // The order book reader is used on the next line, so the stores must have switched by
        // then.
        ASSERT_TRUE(Wait([&] { return m_orders->Stores()->IsSwitched(); }));
        m_orders->GetOrderBookReader()->SetNodeFilter("");

        // The main frame in the options form.
        m_ctx.names = {"OPTION_MAINFRAME_WND", "Vireza", m_ini.c_str(), m_layout.c_str(),
                       "Vireza.help/index.html"};
        m_ctx.settings = &settings;
        m_ctx.firm_count = 2;
        m_ctx.firm_code = "FZ00";
        m_ctx.login_code = "FZ00000";
        m_ctx.user_exchange_code = "FZ00";
        m_ctx.transaction = m_tx.get();
        m_ctx.firm_has_off_system_rights = [](bool) { return true; };
        // Owned by the global pointer and deleted in TearDown, not held by a smart pointer of the
        // fixture.
        g_pMainFrame = new CMainFrame(m_ctx);
        ASSERT_TRUE(g_pMainFrame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        COptAppContext context;
        context.settings = &settings;
        m_variant = std::make_unique<CVirezaFrame>(*g_pMainFrame, context);

        // The contracts list and the board, docked.
        m_common = std::make_unique<COptCommonAppDocument>(
            CDocTemplateInfo{105, "COptCommonDoc", "CNoMaxMDIChildWnd", "COptCommonView"},
            std::make_unique<COptCommonDoc>(&settings, m_trade.get(), m_opt.get(), kOptSessionId));
        ASSERT_TRUE(m_common->OnNewDocument());
        COptCommonView::OptOptions list;
        list.options = m_opt.get();
        list.view.period = [] { return false; };
        list.view.node_name = settings.node_name;
        // The list's caption shows this code in brackets, at first "(FZ00000)", and the test looks
        // for the new one after the switch.
        list.view.own_code = g_szOwnClientCode;
        m_common->NewOptCommonView(*g_pMainFrame, list);
        m_common->NewOptPaneView(
            *g_pMainFrame, std::make_shared<COptPaneSource>(&m_common->Document(), m_opt, m_fut),
            {});
        // The test uses both views without checking them again.
        ASSERT_NE(m_common->View(), nullptr);
        ASSERT_NE(m_common->PaneView(), nullptr);

        // The own orders pane over the document.
        m_own_context.document = m_orders.get();
        // The order book and, below, the firm are handed over as functions. The pane asks for them
        // when it needs them and gets the firm in force then, not the one at start-up.
        m_own_context.order_book = [this] { return m_orders->GetOrderBookReader(); };
        m_own_context.settings = &settings;
        m_own_context.firm = [] { return g_szFirmCode.Get(); };
        m_own_context.message_box = [](int, const std::string&, uint32_t) { return IDOK; };
        m_own = std::make_unique<COptOrdersView>(&m_own_context);
        m_own->SetSettingsKey(std::string(COptOrdersView::GetViewKey()) + "#0");
        m_own->resize(400, 300);
        // The pane is made directly here, so its initial update message is sent by hand.
        QorControls::SendMessage(m_own.get(), CFutOrdersLogView::kWmInitialUpdate, 0, 0);

        // The firm dialogs as the application wires them, in the options
        // form.
        DilerChoiceSources sources;
        sources.fut_info = m_info.get();
        sources.settings = &settings;
        // The first four characters of the client code are the firm: FZ01000 gives FZ01.
        // SwitchFirm gets the global code itself along with the new value, so that code and stores
        // change together. The transactions follow last.
        sources.set_firm_codes = [this](const std::string& own) {
            const std::string firm = own.substr(0, 4);
            g_szOwnClientCode = own;
            m_orders->Stores()->Stores()->SwitchFirm(g_szFirmCode, firm);
            m_transactions->SetFirmCode(firm);
        };
        // Only counts the call and reports 0 without opening a stream. The test reads the count to
        // see that the routine ran once for a change and not at all for the same firm.
        sources.open_session_streams = [this] {
            ++m_sessions;
            return 0;
        };
        FirmChangeViews views;
        // Looks the book up when the firm change asks for its steps. The filter is applied first,
        // and the firm's orders are then rebuilt from the same book.
        views.order_stores = [this] {
            auto book = m_orders->Stores()->Stores()->OrderBook();
            return std::vector<FirmChangeViews::Refresh>{[book] { book->ApplyFilter(); },
                                                         [book] { book->RebuildFirmOrders(); }};
        };
        vireza::OptFirmWindows windows;
        // Asks for the document at the time of the call, so the firm change does not hold a
        // pointer of its own.
        windows.contracts = [this] { return m_common.get(); };
        // The windows reach the firm change only through this call, so it comes before sources and
        // views are registered.
        vireza::UseOptFirmForm(sources, views, windows);
        SetDilerChoiceSources(sources);
        SetFirmChangeViews(views);
    }

    // A sale of the first option far above the market by `firm`: its id.
    int64_t RestingSale(const std::string& firm) {
        // A sale at 1000 times the option's price finds no buyer and stays in the book. The amount
        // added on top keeps the price well above zero even if the option's own price is 0.
        const std::string high =
            exchsimtest::Text5(exchsimtest::Scaled5(Codes().option_price) * 1000 + 100000000);
        // Both start at -1, so a call that leaves them unset fails the check of the code against 0
        // and gives an id that is no order's.
        int32_t code = -1;
        int64_t id = -1;
        std::string text;
        vireza::OptAddOrder(*m_tx, firm, Codes().option, "000", 1, 2, 1, high, "firm", "", 0, "", 0,
                            code, id, text, [] {});
        // A non-fatal check, since a function with a return value cannot use a fatal one. The test
        // stops on HasFailure after both sales.
        EXPECT_EQ(code, 0) << firm << ": " << text;
        return id;
    }
    std::vector<int64_t> Shown() {
        // Brings the pane up to date first, so the ids are those it shows now. Rows without an
        // order are skipped.
        m_own->OnUpdate();
        std::vector<int64_t> ids;
        for (int row = 0; row < m_own->ItemCount(); ++row)
            if (const auto order = m_own->GetOrderAt(row)) ids.push_back(order->id_ord);
        return ids;
    }
    // Looks through all orders of the document whatever their firm, where Shown sees only what the
    // pane lets through. The difference tells a filtered order from one that has not arrived.
    bool InStore(int64_t id) {
        const auto reader = m_orders->GetOrderBookReader();
        for (const auto& r : reader->GetAllOrders())
            if (r && r->id_ord() == id) return true;
        return false;
    }
    static bool Has(const std::vector<int64_t>& ids, int64_t id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    // The channels the exchange lists for this terminal, each by its stream.
    std::vector<std::string> Streams() const {
        // Picks the words that begin with VALMO_ out of the channel listing. Sorting makes two
        // snapshots comparable whatever the order of the listing, and repeats are kept, so a
        // stream opened twice would show as a difference.
        std::vector<std::string> streams;
        std::istringstream lines(Channels());
        for (std::string line; std::getline(lines, line);) {
            if (line.find("VALMO_") == std::string::npos) continue;
            std::istringstream words(line);
            std::string word;
            while (words >> word)
                if (word.rfind("VALMO_", 0) == 0) streams.push_back(word);
        }
        std::sort(streams.begin(), streams.end());
        return streams;
    }

    basetest::FakeBox m_box;
    CMainFrameContext m_ctx;
    std::string m_ini = "ini/Vireza.ini", m_layout = "ini/Vireza.ap";
    std::string m_old_protocol, m_old_firm, m_old_own;
    int32_t m_old_opt = 0, m_old_fut = 0;
    std::unique_ptr<CZvMQConnection> m_base, m_trade, m_tx;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_fut;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_opt;
    std::unique_ptr<CTradeTransactions> m_transactions;
    std::unique_ptr<COptOrdersLogDoc> m_orders;
    std::unique_ptr<CVirezaFrame> m_variant;
    std::unique_ptr<COptCommonAppDocument> m_common;
    COwnOrdersContext m_own_context;
    std::unique_ptr<COptOrdersView> m_own;
    int m_sessions = 0;
};

TEST_F(OptFirmOnExchange, SwitchingToFZ01RetitlesTheContractsWindowsAndShowsFZ01sOrders) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const int64_t ours = RestingSale("FZ00"), theirs = RestingSale("FZ01");
    ASSERT_FALSE(HasFailure());
    // Both orders must be in the store before the pane is judged. Otherwise the check that FZ01's
    // order is not shown could pass only because it had not come in yet.
    ASSERT_TRUE(Wait([&] { return InStore(ours) && InStore(theirs); }));
    ASSERT_TRUE(Wait([&] { return Has(Shown(), ours); }));
    EXPECT_FALSE(Has(Shown(), theirs));
    const std::string list_caption = m_common->View()->GetWindowText();
    EXPECT_NE(list_caption.find("(FZ00000)"), std::string::npos) << list_caption;
    // Gives the board a caption that the firm change has to replace; without it, a caption left
    // untouched would look the same as one set anew.
    m_common->PaneView()->SetCaption("stale");
    // Taken before the switch to compare with the listing after it.
    const std::vector<std::string> streams = Streams();
    EXPECT_FALSE(streams.empty());

    EntryDialog entry;
    entry.show();
    // The registry is how the firm change finds open order entries. The dialog is a local of this
    // test, so it is taken out again below.
    ASSERT_TRUE(COrderEntryRegistry::Register(&entry));

    CDilerChoice d;
    ASSERT_EQ(d.Template(), CDilerChoice::IDD_CHOICE);
    d.show();
    int row = -1;
    const auto row_of = [&](const std::string& code) {
        // Finds a client code in the first column, or gives -1 while the list does not have it.
        for (int r = 0; r < d.List()->GetItemCount(); ++r)
            if (d.List()->Owner()->CellText(r, 0) == code) return r;
        return -1;
    };
    // The row is assigned inside the condition, so the wait ends with the index of FZ01000 ready
    // for the selection.
    ASSERT_TRUE(Wait([&] { return (row = row_of("FZ01000")) >= 0; }));
    d.List()->selectionModel()->select(
        d.List()->model()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Found by its object name. The click runs the whole firm change before it returns, which is
    // why the checks below do not wait.
    d.findChild<QPushButton*>("1")->click();
    EXPECT_FALSE(d.isVisible());

    EXPECT_EQ(g_szFirmCode.Get(), "FZ01");
    EXPECT_EQ(g_szOwnClientCode, "FZ01000");
    EXPECT_EQ(m_transactions->GetFirmCode(), "FZ01");
    EXPECT_EQ(m_sessions, 1);
    // Exactly one message reached the order entry, and it closed on it.
    EXPECT_EQ(entry.changes, 1);
    EXPECT_FALSE(entry.isVisible());
    const std::string retitled = m_common->View()->GetWindowText();
    EXPECT_NE(retitled.find("(FZ01000)"), std::string::npos) << retitled;
    // Searched without brackets, so that the old code may not remain anywhere in the caption.
    EXPECT_EQ(retitled.find("FZ00000"), std::string::npos) << retitled;
    // The resource text has taken the place of "stale".
    EXPECT_EQ(m_common->PaneView()->GetWindowText(), LoadResString(7792));
    // The own orders pane: FZ01's order, none of FZ00's.
    const std::vector<int64_t> shown = Shown();
    EXPECT_TRUE(Has(shown, theirs)) << ::testing::PrintToString(shown);
    EXPECT_FALSE(Has(shown, ours)) << ::testing::PrintToString(shown);
    // The message is put together only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(m_box.shown.empty()) << m_box.shown.front();
    EXPECT_EQ(Streams(), streams);
    COrderEntryRegistry::Unregister(&entry);

    // The same firm again: nothing runs.
    CDilerChoice again;
    again.show();
    ASSERT_TRUE(Wait([&] { return again.List()->GetItemCount() > 0; }));
    // The new dialog has a list of its own, so the row is looked up again and the index from the
    // first dialog is not relied on.
    for (int r = 0; r < again.List()->GetItemCount(); ++r)
        if (again.List()->Owner()->CellText(r, 0) == "FZ01000") row = r;
    again.List()->selectionModel()->select(
        again.List()->model()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    again.findChild<QPushButton*>("1")->click();
    EXPECT_FALSE(again.isVisible());
    // Still 1 from the first change: choosing the firm already in force closes the dialog without
    // running the session routine.
    EXPECT_EQ(m_sessions, 1);
}

}  // namespace
