// The off-system order dialogs on the stand-in exchange (TerminalOnExchange):
// an order another firm (FZ01) addresses to the user's firm shows in the
// dialog of command 350, "Add" opens the counter order in the order entry
// dialog, "Enter order" makes the exchange pair the two into an off-system
// deal, an own off-system order goes with one FutDelOrder, and the dialog of
// command 377 shows an off-system order on the calendar spread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <memory>
#include <string>

#include "base/app_globals.h"
#include "base/orderslog/orders_log_doc.h"
#include "base/ownorders/fut_order_book_store.h"
#include "base/ownorders/multileg_orders_store.h"
#include "base/pending_order.h"
#include "base/protocol.h"
#include "base/res_format.h"
#include "base/res_string.h"
#include "base/selections/app_selections.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade_transactions.h"
#include "controls/list_view_ctrl.h"
#include "ext/mq_connection.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/session_ids.h"
#include "ext/user_props.h"
#include "gui/busy_wait.h"
#include "gui/own_orders_view.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "offsystem/no_system_order.h"
#include "terminal_on_exchange.h"
#include "testing/protocol_box.h"
#include "tradeapp/app_commands.h"
#include "tradeapp/investor_dlg.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

// Runs the off-system order dialogs against a started exchange: data streams bring in instruments,
// reference data and orders, a second connection carries transactions out, and the main frame
// opens the dialogs by command. SetUp builds this from the bottom up, waiting wherever the next
// stage reads what the last one loads, and publishes it through the global order entry and
// off-system contexts. Their callbacks capture the fixture, so TearDown closes the windows and
// clears the contexts before it frees stores and connections. The tests send orders with Tx and
// poll the dialog's rows, since orders arrive some time after the reply.
class NoSystemOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        // The futures may be traded off the system (bit 0x20), so the
        // negotiated order entry lists them.
        const std::string data = DataWithSigns(folder.Path("exchsim-data"),
                                               {{"IDX", "0x71"}, {"OIL", "0x71"}, {"FXU", "0x71"}});
        StartTerminalExchange({"--clock", "virtual"}, data);
        // A fatal assertion inside a called helper ends just that helper. Without this check SetUp
        // would go on and wait for streams of an exchange that did not start.
        ASSERT_FALSE(HasFatalFailure());
        SetResourceModule(&ZezizeRussianTable);
        // Kept for TearDown, which puts this module back; the ordinary resource module simply
        // returns to null.
        m_old_builtin = GetBuiltinResourceModule();
        SetBuiltinResourceModule(&ZezizeRussianTable);
        // Messages collect in m_box.shown instead of stopping the test, and the tests read it to
        // see that a click raised none.
        SetProtocolBoxUi(&m_box);
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        g_szOwnClientCode = "FZ00000";
        g_strUserCode = "FZ00";
        g_nFirmCount = 1;
        g_nFutSessId = kSessionId;
        // Takes the process-wide pending order out for the length of the test; TearDown publishes
        // it again.
        m_saved_order = PendingOrder::Take();

        m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "offsystem");
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_conn.get()));
        // Set before AddDataStream, so the stream already has its session when the connection
        // takes it on.
        m_sess->SetSessionFilter(kSessionId);
        m_conn->AddDataStream(m_sess);
        m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_conn.get()));
        m_conn->AddDataStream(m_info);
        // The selections, the order stores and the tests' own look-ups all read these two streams,
        // so nothing further is built until both are online.
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_sess->IsOnline() && m_info->IsOnline(); }));
        m_selections = std::make_unique<CAppSelections>(m_info);
        CInvestorDlg::SetDefaults("001", "001");

        CFutOrdersLogDoc::Settings s;
        s.app = &settings;
        s.make_stores = [this] { return MakeOwnOrderStores(m_sess); };
        m_doc = std::make_unique<CFutOrdersLogDoc>(s);
        ASSERT_TRUE(m_doc->OnNewDocument());
        // The document makes its stores through make_stores; the dialogs' readers are taken from
        // it, so the switch has to be complete before a dialog opens.
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_doc->Stores()->IsSwitched(); }));

        m_tx = std::make_unique<CZvMQConnection>(m_env.get(), "transaction");
        m_transactions = std::make_unique<CTradeTransactions>(m_tx.get(), "FZ00");
        m_transactions->SetWaitCallback([] { WaitPump(); });
        settings.OptionBeepAnyError = 0;
        OrderEntryContext entry;
        entry.settings = &settings;
        entry.instruments = m_sess.get();
        entry.fut_info = m_info.get();
        // Looks up m_transactions at the time of the call. The context must therefore be cleared
        // before that object is reset, as TearDown does.
        entry.add_order = [this](const LastOrderParams& order) {
            return m_transactions->AddOrder(order);
        };
        SetOrderEntryContext(entry);
        CNoSystemContext context;
        context.settings = &settings;
        context.instruments = m_sess;
        context.fut_info = m_info.get();
        // A reader is asked for at each call instead of being stored in the context, so the
        // context itself holds no reader between calls.
        context.order_book = [this] { return m_doc->GetOrderBookReader(); };
        context.multileg_orders = [this] { return m_doc->GetMultilegOrdersReader(); };
        // The amount comes back through the reference, the return value tells whether the deletion
        // went through. The first test later reads that amount from DeletedAmount.
        context.delete_order = [this](int64_t id, int32_t& remaining) {
            return m_transactions->ExecFutDelOrder(id, &remaining);
        };
        SetNoSystemContext(context);

        g_pMainFrame = new CMainFrame();
        g_pMainFrame->setGeometry(40, 40, 1000, 700);
        g_pMainFrame->show();
        SetMainFrameWindow(g_pMainFrame);
        g_pMainFrame->Context().firm_has_off_system_rights = [this](bool) {
            return FirmHasOffSystemRights(m_info.get());
        };
        // Windows left by an earlier test go first, so that each command makes its dialog over
        // this test's context.
        ClearFrameWindows();
        RegisterNoSystemDialogs();
    }
    // Runs even when an assertion stopped SetUp half way. The order matters: windows before the
    // contexts they read, contexts before the objects their callbacks use, transactions before
    // their connection, and the document before the streams its stores were made from.
    void TearDown() override {
        ClearFrameWindows();
        SetMainFrameWindow(nullptr);
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        SetNoSystemContext({});
        SetOrderEntryContext({});
        m_transactions.reset();
        m_tx.reset();
        m_doc.reset();
        m_selections.reset();
        // The streams are null when SetUp stopped before making them. They are asked to close
        // while m_conn still exists, and the references are dropped after it.
        if (m_info) m_info->RequestClose();
        if (m_sess) m_sess->RequestClose();
        m_conn.reset();
        m_info = {};
        m_sess = {};
        m_saved_order.Publish();
        g_szFirmCode.Set(m_old_firm);
        g_nFirmCount = 0;
        g_nFutSessId = 0;
        g_nCurrentIsinId = 0;
        SetProtocolBoxUi(nullptr);
        SetBuiltinResourceModule(m_old_builtin);
        SetResourceModule(nullptr);
        // The base goes last because both connections were made on its m_env.
        TerminalOnExchange::TearDown();
    }

    // Sends the command as a menu would and fetches the window kept under the same id. The cast
    // gives null for a missing window and for one of another type, so callers check the result
    // first.
    template <class Dialog>
    Dialog* Command(int id) {
        g_pMainFrame->OnFrameCommand(id);
        return dynamic_cast<Dialog*>(g_pMainFrame->TradingWindow(id));
    }
    // The row whose comment column reads `comment`, after the refreshes
    // that came meanwhile; -1 when none.
    static int RowOf(CNoSystemOrderBase& dialog, int comment_column, const std::string& comment) {
        // Lets the dialog's refreshes run for up to 50 ms before the rows are read. Without it a
        // WaitUntil around RowOf would look at the same old rows again and again.
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        for (int row = 0; row < dialog.ItemCount(); ++row)
            if (dialog.CellText(row, comment_column) == comment) return row;
        return -1;
    }
    // Makes the row both current and the whole selection, dropping any earlier one; the dialog's
    // buttons act on that selection.
    static void Select(CNoSystemOrderBase& dialog, int row) {
        dialog.List()->selectionModel()->setCurrentIndex(
            dialog.List()->model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // "Add" hands no pointer back, so the entry dialog is searched for among the application's
    // top-level windows. Hidden ones are left out, which makes the count of one after the click
    // meaningful.
    static std::vector<CInputClaimDlg*> EntryDialogs() {
        std::vector<CInputClaimDlg*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CInputClaimDlg*>(w); d && d->isVisible()) out.push_back(d);
        return out;
    }

    basetest::FakeBox m_box;
    const ZvLangResourceTable* m_old_builtin = nullptr;
    std::string m_old_firm;
    PendingOrder m_saved_order;
    // m_conn carries the data streams, m_tx the transactions.
    std::unique_ptr<CZvMQConnection> m_conn, m_tx;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    std::unique_ptr<CAppSelections> m_selections;
    std::unique_ptr<CFutOrdersLogDoc> m_doc;
    std::unique_ptr<CTradeTransactions> m_transactions;
};

// Follows one buy of 2 from FZ01 through showing, answering and pairing, then an own order through
// showing and deletion, all in the same open dialog.
TEST_F(NoSystemOnExchange, AnAnsweredOrderPairsIntoADealAndAnOwnOrderIsDeleted) {
    const std::string price = Codes().future_price;
    const TxRun sent = Tx(
        "FutAddOrder",
        {{1, "FZ01"}, {4, "001"}, {6, "1"}, {7, "2"}, {9, "otc to FZ00"}, {10, "FZ00"}, {15, "1"}});
    // This reply line stands for acceptance. Stopping here shows the exchange's output at once,
    // where a refused order would otherwise end as a timeout on the missing row.
    ASSERT_NE(sent.output.find("field 1 0\n"), std::string::npos) << sent.output;

    auto* dialog = Command<CNoSystemOrder>(frame_cmd::kNoSystemOrders);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    ASSERT_TRUE(zvtest::WaitUntil([&] { return RowOf(*dialog, 8, "otc to FZ00") >= 0; }))
        << m_exchange->Output();
    // Looked up again after the wait, since a refresh may have moved the row.
    int row = RowOf(*dialog, 8, "otc to FZ00");
    const auto instrument = m_sess->FindInstrumentByCode(Codes().future);
    EXPECT_EQ(dialog->CellText(row, 0), instrument->short_isin);
    EXPECT_EQ(dialog->CellText(row, 1),
              m_sess->FormatPrice(instrument->isin_id, std::stod(price), true));
    EXPECT_EQ(dialog->CellText(row, 2), "2");
    EXPECT_EQ(dialog->CellText(row, 3), "");  // another firm's client
    EXPECT_EQ(dialog->CellText(row, 4), "");  // a buy
    EXPECT_EQ(dialog->CellText(row, 5), "FZ00");
    // FZ01 shares the first two letters with FZ00: the sender's login.
    const std::string login = LoginOf("otc to FZ00");
    // With an empty login the next comparison would also pass on an empty cell.
    ASSERT_FALSE(login.empty());
    EXPECT_EQ(dialog->CellText(row, 6), login);
    EXPECT_EQ(dialog->CellText(row, 9), "");

    // "Add" on it: the counter order, prefilled, in the negotiated entry.
    Select(*dialog, row);
    qobject_cast<QPushButton*>(dialog->Item(CNoSystemOrderBase::IDC_ADD))->click();
    ASSERT_EQ(EntryDialogs().size(), 1u);
    // A QPointer turns null if the dialog is deleted, so the wait below can test for both ways of
    // closing, deleted or merely hidden.
    QPointer<CInputClaimDlg> entry = EntryDialogs()[0];
    EXPECT_TRUE(entry->Negotiated());
    // The answer mirrors the order: a buy of 2 from FZ01 becomes a sell (2) of the same amount,
    // addressed back to FZ01.
    EXPECT_EQ(entry->Direction(), 2);
    EXPECT_EQ(entry->Order().amount, 2);
    EXPECT_EQ(entry->Order().firm, "FZ01");
    EXPECT_EQ(entry->Instrument()->isin_id, instrument->isin_id);
    EXPECT_EQ(entry->Opener(), dialog);
    qobject_cast<QPushButton*>(entry->Item(CInputClaimDlg::kEnterButton))->click();
    EXPECT_TRUE(m_box.shown.empty()) << (m_box.shown.empty() ? "" : m_box.shown.front());
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QApplication::processEvents();
        return !entry || !entry->isVisible();
    }));
    // The exchange pairs them: neither stays.
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        // RowOf comes first because it runs the pending refreshes; the count is then current. The
        // count also catches a counter order left behind under another comment.
        return RowOf(*dialog, 8, "otc to FZ00") < 0 && dialog->ItemCount() == 0;
    })) << m_exchange->Output();

    // An own off-system order: "Delete" sends one FutDelOrder and it goes.
    const TxRun own = Tx("FutAddOrder", {{9, "own otc"}, {10, "FZ01"}});
    ASSERT_NE(own.output.find("field 1 0\n"), std::string::npos) << own.output;
    ASSERT_TRUE(zvtest::WaitUntil([&] { return RowOf(*dialog, 8, "own otc") >= 0; }));
    row = RowOf(*dialog, 8, "own otc");
    EXPECT_EQ(dialog->CellText(row, 3), "001");
    EXPECT_EQ(dialog->CellText(row, 5), "FZ01");
    // The exchange's output keeps growing, so the deletion is measured as one more than the count
    // before the click.
    const int deletes = exttest::CountOf(m_exchange->Output(), "FutDelOrder");
    Select(*dialog, row);
    qobject_cast<QPushButton*>(dialog->Item(CNoSystemOrderBase::IDC_DELETE))->click();
    EXPECT_TRUE(m_box.shown.empty()) << (m_box.shown.empty() ? "" : m_box.shown.front());
    // The whole order of 2 was still open, and that amount comes back through delete_order.
    EXPECT_EQ(dialog->DeletedAmount(), 2);
    EXPECT_TRUE(zvtest::WaitUntil([&] { return RowOf(*dialog, 8, "own otc") < 0; }));
    // The exchange's lines reach the test a little after its replies.
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        return exttest::CountOf(m_exchange->Output(), "FutDelOrder") == deletes + 1;
    })) << exttest::CountOf(m_exchange->Output(), "FutDelOrder");
}

// Checks how an order on a spread is shown through its two legs: code and dates come from the
// legs, the price cells from the spread itself.
TEST_F(NoSystemOnExchange, TheMultilegDialogShowsAnOrderOnTheCalendarSpread) {
    const int32_t spread = Codes().spread_id;
    const TxRun sent = Tx("FutAddMultiLegOrder", {{1, "FZ01"},
                                                  {4, "001"},
                                                  {9, Codes().spread_price},
                                                  {10, "otc spread"},
                                                  {12, "FZ00"},
                                                  {16, "2"},
                                                  {17, "1"}});
    ASSERT_NE(sent.output.find("field 1 0\n"), std::string::npos) << sent.output;
    auto* dialog = Command<CNoSystemMultilegOrder>(frame_cmd::kNoSystemMultilegOrders);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return RowOf(*dialog, 15, "otc spread") >= 0; }))
        << m_exchange->Output();
    const int row = RowOf(*dialog, 15, "otc spread");
    const auto instrument = m_sess->GetInstrument(spread);
    const auto near = instrument->GetInstrumentRd(), far = instrument->GetInstrumentRb();
    // A leg that is null or has id 0 ends the test before its code and date are used below.
    ASSERT_TRUE(near && far && near->isin_id != 0 && far->isin_id != 0);
    EXPECT_EQ(dialog->CellText(row, 0), far->short_isin);
    EXPECT_EQ(dialog->CellText(row, 1), FormatIsinDate(*near));
    EXPECT_EQ(dialog->CellText(row, 2), FormatIsinDate(*far));
    // If both legs had the same date, the two checks above would pass with the columns exchanged.
    EXPECT_NE(dialog->CellText(row, 1), dialog->CellText(row, 2));
    EXPECT_EQ(dialog->CellText(row, 3), "1");
    // The spread's second price is its swap price; it has no rate of its own.
    EXPECT_EQ(dialog->CellText(row, 5), instrument->FormatPriceB(std::stod(Codes().spread_price)));
    EXPECT_EQ(dialog->CellText(row, 6), instrument->FormatPriceA(0));
    EXPECT_EQ(dialog->CellText(row, 10), "FZ00");
    EXPECT_EQ(dialog->CellText(row, 12), LoadResString(3225));
    // The date depends on the exchange, so just its presence is checked.
    EXPECT_FALSE(dialog->CellText(row, 13).empty());
}

}  // namespace
