// The deals and positions views over a trade document on the stand-in
// exchange (TerminalOnExchange, virtual clock):
// - a buy of one contract by client 001 of FZ00 (zvtx_probe) priced at the
//   upper limit trades at once with what the day's warm-up left on offer;
//   the trade document's timer posts the refreshes through the poster, the
//   own deals view shows the deal newest first with 001 as the buyer, the
//   all deals view the market's deal (its rows carry no client codes) as
//   its newest row, the positions view 001's position and turnover up by
//   one with the variation margin of the exchange's fut_vm row; the current
//   instrument's message switches the all deals view;
// - the round trip through the windows: an order typed in the order entry
//   dialog at the lower limit rests, the own orders pane lists it and its
//   delete takes it off; a second, quantity 1 at the upper limit, trades at
//   once and is the newest row of both deals views.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/orderslog/orders_log_doc.h"
#include "base/ownorders/fut_order_book_store.h"
#include "base/pending_order.h"
#include "base/protocol.h"
#include "base/selections/app_selections.h"
#include "base/trade_transactions.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_edit.h"
#include "entry/input_claim_dlg.h"
#include "gui/orders_log_panes.h"
#include "gui/own_orders_view.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"
#include "recording_pane_frame.h"
#include "tradeapp/app_commands.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/stores/vm_store.h"
#include "base/trade/trade_doc.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "ext/mq_connection.h"
#include "ext/session_ids.h"
#include "gui/deal_views.h"
#include "gui/pos_view.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "plat/process.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

constexpr int32_t kOptionSession = 7101;

class DealViewsOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        m_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        g_nFirmCount = 1;
        g_bFullIsin.store(true);  // the views name instruments as the listing does
    }
    void TearDown() override {
        m_views.clear();
        DealViewsContext() = CDealViewsContext{};
        m_doc.reset();
        for (ext::CZvDataStreamBase* s : {static_cast<ext::CZvDataStreamBase*>(m_vm.get()),
                                          static_cast<ext::CZvDataStreamBase*>(m_opt.get()),
                                          static_cast<ext::CZvDataStreamBase*>(m_info.get()),
                                          static_cast<ext::CZvDataStreamBase*>(m_sess.get())})
            if (s) s->RequestClose();
        m_trade.reset();
        m_base.reset();
        m_vm.reset();
        m_opt.reset();
        m_info.reset();
        m_sess.reset();
        g_bFullIsin.store(false);
        g_nFirmCount = 0;
        g_szFirmCode.Set(m_firm);
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    template <class Store>
    void AddStream(const ext::ref_ptr<Store>& store) {
        m_base->AddDataStream(store);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return store->IsOnline(); }));
    }
    // The stores and the trade document on connections of the exchange.
    void Open() {
        StartTerminalExchange({"--clock", "virtual"});
        ASSERT_FALSE(HasFatalFailure());
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_trade = std::make_unique<CZvMQConnection>(settings.environment, "trade");
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        m_sess->SetSessionFilter(kSessionId);
        AddStream(m_sess);
        m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_base.get()));
        AddStream(m_info);
        m_opt = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(m_base.get(), m_sess));
        m_opt->SetSessionFilter(kOptionSession);
        AddStream(m_opt);
        m_vm = ext::ref_ptr<CZvVMDataStream>(new CZvVMDataStream(m_base.get(), m_opt));
        m_vm->SetSessionFilters(kSessionId, kOptionSession);
        AddStream(m_vm);
        if (HasFatalFailure()) return;
        settings.trade = m_trade.get();
        settings.base = m_base.get();
        settings.instruments = m_sess.get();
        settings.poster = &m_poster;
        settings.re_ask_period = 250;
        settings.OptionPosGroup = 0;  // a row per client code
        m_doc = std::make_unique<CTradeDoc>(settings);
        ASSERT_TRUE(m_doc->OnNewDocument());
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            return m_doc->OwnDealsStream()->IsOnline() && m_doc->AllDealsStream()->IsOnline() &&
                   m_doc->PosStream()->IsOnline();
        }));
        CDealViewsContext& context = DealViewsContext();
        context.trade_doc = m_doc.get();
        context.instruments = m_sess;
        context.fut_info = m_info;
        context.vm = m_vm;
        context.settings = &settings;
        context.poster = &m_poster;
        static const bool registered = RegisterDealViews() && RegisterPosView();
        (void)registered;
    }
    template <class View>
    View& Make() {
        auto view = std::make_unique<View>();
        View& ref = *view;
        view->resize(600, 300);
        QorControls::SendMessage(view.get(), 0x0364, 0, 0);
        m_views.push_back(std::move(view));
        return ref;
    }
    bool Wait(const std::function<bool()>& done) {
        return zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return done();
        });
    }
    // The positions view's row of client 001 in the instrument: its
    // position and turnover (0 and 0 without a row).
    std::pair<int, int> Position(CPosView& view, const std::string& code) {
        for (int row = 0; row + 1 < view.ItemCount(); ++row)
            if (view.CellText(row, 2) == "001" && view.CellText(row, 0) == code)
                return {std::stoi(view.CellText(row, 9)), std::stoi(view.CellText(row, 6))};
        return {0, 0};
    }
    static std::string Dump(CPosView& view) {
        std::string out;
        for (int row = 0; row < view.ItemCount(); ++row) {
            for (int c = 0; c < CPosView::kColumns; ++c) out += view.CellText(row, c) + "|";
            out += "\n";
        }
        return out;
    }
    std::string Listing(const std::string& field, const std::string& code) {
        const auto listing = exchsimtest::ParseListing(m_exchange->Output());
        for (const auto& row : listing.at("VALMO_FUTINFO_REPL.fut_sess_contents"))
            if (row.fields.at("sess_id") == std::to_string(kSessionId) &&
                row.fields.at("isin") == code)
                return row.fields.at(field);
        return {};
    }
    // The exchange's fut_vm rows as a reader opening the stream now gets
    // them.
    std::vector<exchsimtest::RowLine> VmRows() {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             "VALMO_VM_REPL", "0x101",
             "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|VM", "20"},
            &output, 60000);
        EXPECT_EQ(rc, 0) << output;
        return exchsimtest::ParseRows(output);
    }

    CQtUiPoster m_poster;
    std::unique_ptr<CZvMQConnection> m_base, m_trade;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_opt;
    ext::ref_ptr<CZvVMDataStream> m_vm;
    std::unique_ptr<CTradeDoc> m_doc;
    std::vector<std::unique_ptr<QWidget>> m_views;
    std::string m_firm;
};

TEST_F(DealViewsOnExchange, ADealReachesTheThreeViews) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    CDealFormView& all = Make<CDealFormView>();
    COwnDealFormView& own = Make<COwnDealFormView>();
    CPosView& positions = Make<CPosView>();
    const std::string code = Codes().future;
    const int32_t isin_id = m_sess->FindInstrumentByCode(code)->isin_id;
    ASSERT_NE(isin_id, 0) << code;
    // The day's warm-up deals are in before the order goes.
    ASSERT_TRUE(Wait([&] { return !m_doc->TakeDealChanges().all; }));
    for (QWidget* view : {static_cast<QWidget*>(&all), static_cast<QWidget*>(&own),
                          static_cast<QWidget*>(&positions)})
        QorControls::SendMessage(view, kWmRefreshView, 0, 0);
    const int all_before = all.ItemCount(), own_before = own.ItemCount();
    const auto [pos_before, turnover_before] = Position(positions, code);

    // A buy of one at the upper limit: it takes the best offer at once.
    const double upper = std::stod(Listing("last_cl_quote", code)) +
                         std::stod(Listing("limit_up", code));
    char price[32];
    std::snprintf(price, sizeof price, "%.5f", upper);
    const TxRun run = Tx("FutAddOrder", {{6, "1"}, {7, "1"}, {8, price}, {9, "round trip"}});
    ASSERT_NE(run.output.find("reply 1101\nfield 1 0\n"), std::string::npos) << run.output;

    ASSERT_TRUE(Wait([&] { return own.ItemCount() == own_before + 1; })) << own.ItemCount();
    EXPECT_EQ(own.CellText(0, 0), code);
    EXPECT_EQ(own.CellText(0, 2), "1");
    EXPECT_EQ(own.CellText(0, 4), "001");
    const std::string deal_price = own.CellText(0, 1), deal_time = own.CellText(0, 5);
    ASSERT_TRUE(Wait([&] { return all.ItemCount() >= all_before + 1; })) << all.ItemCount();
    EXPECT_EQ(all.CellText(0, 0), code);
    EXPECT_EQ(all.CellText(0, 1), deal_price);
    EXPECT_EQ(all.CellText(0, 2), "1");
    EXPECT_EQ(all.CellText(0, 5), deal_time);
    // The market's deal rows carry no client codes.
    EXPECT_EQ(all.CellText(0, 3), "");
    EXPECT_EQ(all.CellText(0, 4), "");

    ASSERT_TRUE(Wait([&] {
        return Position(positions, code) == std::make_pair(pos_before + 1, turnover_before + 1);
    })) << Dump(positions) << "pos " << m_doc->PosStream()->IsOnline();
    // The variation margin of 001 in the instrument as the exchange has it.
    std::string vm = "0.00", vm_real = "0.00";
    for (const auto& row : VmRows()) {
        if (row.table != 0 || row.fields.count("client_code") == 0) continue;
        if (row.fields.at("client_code") != "FZ00001" ||
            row.fields.at("isin_id") != std::to_string(isin_id))
            continue;
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", std::stod(row.fields.at("vm")));
        vm = text;
        std::snprintf(text, sizeof text, "%.2f", std::stod(row.fields.at("vm_real")));
        vm_real = text;
    }
    EXPECT_TRUE(Wait([&] {
        for (int row = 0; row + 1 < positions.ItemCount(); ++row)
            if (positions.CellText(row, 2) == "001" && positions.CellText(row, 0) == code)
                return positions.CellText(row, 12) == vm && positions.CellText(row, 13) == vm_real;
        return false;
    })) << vm << " " << vm_real;

    // The current instrument's message (what the application posts with
    // OptionSynchronizeDeal on) switches the all deals view.
    int32_t other = 0;
    for (const auto& r : apptest::ListedInstruments(m_exchange->Output(), "7001"))
        if (r.id != isin_id && (r.signs & 0x100) == 0) other = r.id;
    ASSERT_NE(other, 0);
    m_poster.Post(ui_target::deals_view, CDealsViewBase::kWmCurrentIsinChanged,
                  static_cast<uint32_t>(other), 0);
    ASSERT_TRUE(Wait([&] { return all.CurrentIsin() == other; }));
    EXPECT_EQ(all.IsinCombo()->currentText().toStdString(),
              m_sess->GetInstrument(other)->isin);
    for (int row = 0; row < all.ItemCount(); ++row)
        EXPECT_EQ(all.CellText(row, 0), m_sess->GetInstrument(other)->isin) << row;
}

// The order entry dialog and the own orders pane in the round trip: an
// order typed in the dialog (client 001, at the lower limit) rests, the own
// orders pane lists it and its delete takes it off; a second one, quantity
// 1 at the upper limit, trades at once and reaches the deals views.
class RoundTripOnExchange : public DealViewsOnExchange, public IProtocolBoxUi {
  protected:
    void TearDown() override {
        std::vector<QPointer<CInputClaimDlg>> dialogs;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CInputClaimDlg*>(w)) dialogs.emplace_back(d);
        for (const auto& d : dialogs) delete d.data();
        SetOrderEntryContext({});
        SetProtocolBoxUi(nullptr);
        m_pane.clear();
        m_orders.reset();
        SetMainFrameWindow(nullptr);
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        m_transactions.reset();
        m_tx.reset();
        m_selections.reset();
        g_nCurrentIsinId = 0;
        g_nFutSessId = 0;
        PendingOrder{}.Publish();
        DealViewsOnExchange::TearDown();
    }
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t type) override {
        boxes.push_back(text);
        return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDOK;
    }
    // An order typed in a buy dialog and entered: whether the dialog took
    // it (it closes once the exchange accepted it).
    bool Enter(const std::string& price, const std::string& amount) {
        QPointer<CInputClaimDlg> d = new CInputClaimDlg(1, 1, nullptr, 0, false, -1);
        d->show();
        QCoreApplication::processEvents();
        if (!d) return false;
        auto* client = qobject_cast<QorControls::CQorComboBoxDataBind*>(d->Item(CInputClaimDlg::kClient));
        if (client) client->FindAndSelect(-1, "001");
        qobject_cast<QorControls::CQorEdit*>(d->Item(CInputClaimDlg::kPrice))->setText(QString::fromStdString(price));
        qobject_cast<QorControls::CQorEdit*>(d->Item(CInputClaimDlg::kAmount))->setText(QString::fromStdString(amount));
        qobject_cast<QPushButton*>(d->Item(CInputClaimDlg::kEnterButton))->click();
        return Wait([&] { return d.isNull() || !d->isVisible(); });
    }

    std::vector<std::string> boxes;
    std::unique_ptr<CZvMQConnection> m_tx;
    std::unique_ptr<CTradeTransactions> m_transactions;
    std::unique_ptr<CAppSelections> m_selections;
    std::unique_ptr<CFutOrdersLogDoc> m_orders;
    QPointer<Docking::CDockView> m_pane;
};

std::string PaneRows(CFutOrdersView& pane) {
    std::string out;
    for (int row = 0; row < pane.ItemCount(); ++row) {
        for (int c = 0; c < CFutOrdersView::kColumns; ++c) out += pane.CellText(row, c) + "|";
        out += "\n";
    }
    return out;
}

COwnOrdersContext& OwnOrdersContext() {
    static COwnOrdersContext context;
    static const bool registered = RegisterOwnOrdersViews(&context);
    (void)registered;
    return context;
}

TEST_F(RoundTripOnExchange, OrdersFromTheDialogRestLeaveAndTrade) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    SetProtocolBoxUi(this);
    const std::string code = Codes().future;
    const int32_t isin_id = m_sess->FindInstrumentByCode(code)->isin_id;
    ASSERT_NE(isin_id, 0);
    g_pMainFrame = new CMainFrame();
    g_pMainFrame->setGeometry(100, 100, 900, 700);
    SetMainFrameWindow(g_pMainFrame);
    m_selections = std::make_unique<CAppSelections>(m_info);
    m_tx = std::make_unique<CZvMQConnection>(settings.environment, "transaction");
    m_transactions = std::make_unique<CTradeTransactions>(m_tx.get(), "FZ00");
    g_nCurrentIsinId = isin_id;
    g_nFutSessId = kSessionId;
    OrderEntryContext entry;
    entry.settings = &settings;
    entry.instruments = m_sess.get();
    entry.fut_info = m_info.get();
    entry.add_order = [this](const LastOrderParams& order) { return m_transactions->AddOrder(order); };
    SetOrderEntryContext(entry);

    // The own orders pane over the orders-log document.
    CFutOrdersLogDoc::Settings s;
    s.app = &settings;
    s.make_stores = [] { return MakeOwnOrderStores({}); };
    m_orders = std::make_unique<CFutOrdersLogDoc>(s);
    ASSERT_TRUE(m_orders->OnNewDocument());
    ASSERT_TRUE(Wait([&] { return m_orders->Stores()->IsSwitched(); }));
    COwnOrdersContext& context = OwnOrdersContext();
    context.document = m_orders.get();
    context.instruments = m_sess;
    context.settings = &settings;
    context.firm = [] { return std::string("FZ00"); };
    context.delete_order = [this](int64_t id, int32_t&) { return m_transactions->ExecFutDelOrder(id); };
    context.message_box = [](int, const std::string&, uint32_t) { return IDOK; };
    COrdersLogPanes panes(m_orders.get(), {});
    RecordingPaneFrame frame;
    m_pane = panes.NewOrdersView(frame);
    auto* own_orders = dynamic_cast<CFutOrdersView*>(m_pane.data());
    ASSERT_NE(own_orders, nullptr);
    const auto row_of = [&](const std::string& price) {
        own_orders->OnUpdate();
        for (int row = 0; row < own_orders->ItemCount(); ++row)
            if (own_orders->CellText(row, 3) == "001" && own_orders->CellText(row, 1) == price)
                return row;
        return -1;
    };

    // A resting bid at the lower limit, listed, then deleted from the pane.
    const double lower = std::stod(Codes().future_resting_bid);
    std::string format;
    MakeOrderPriceFormatById(isin_id, format, false);
    char text[64];
    std::snprintf(text, sizeof text, format.c_str(), lower);
    const std::string resting = text;
    ASSERT_TRUE(Enter(resting, "2")) << (boxes.empty() ? "" : boxes.back());
    ASSERT_TRUE(Wait([&] { return row_of(resting) >= 0; })) << resting << PaneRows(*own_orders)
                                                              << (boxes.empty() ? "" : boxes.back());
    own_orders->List()->selectionModel()->select(
        own_orders->List()->model()->index(row_of(resting), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    own_orders->OnCommand(COwnOrdersViewBase::ID_DELETE);
    EXPECT_TRUE(Wait([&] { return row_of(resting) < 0; }));

    // One at the upper limit trades at once.
    CDealFormView& all = Make<CDealFormView>();
    COwnDealFormView& own = Make<COwnDealFormView>();
    const int own_before = own.ItemCount();
    const double upper = std::stod(Listing("last_cl_quote", code)) + std::stod(Listing("limit_up", code));
    std::snprintf(text, sizeof text, format.c_str(), upper);
    ASSERT_TRUE(Enter(text, "1")) << (boxes.empty() ? "" : boxes.back());
    ASSERT_TRUE(Wait([&] { return own.ItemCount() == own_before + 1; }));
    EXPECT_EQ(own.CellText(0, 2), "1");
    EXPECT_EQ(own.CellText(0, 4), "001");
    ASSERT_TRUE(Wait([&] { return all.ItemCount() > 0 && all.CellText(0, 5) == own.CellText(0, 5) &&
                                  all.CellText(0, 1) == own.CellText(0, 1); }));
    // The frame took OptionFullIsin (off): short codes.
    EXPECT_EQ(all.CellText(0, 0), m_sess->GetInstrumentName(isin_id));
    EXPECT_EQ(own.CellText(0, 0), m_sess->GetInstrumentName(isin_id));
}

}  // namespace
