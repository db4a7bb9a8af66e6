// The own orders panes on the stand-in exchange (TerminalOnExchange): opened
// by class name through the orders-log document's panes, the own orders
// pane lists an order another terminal of the firm adds, its client filter
// keeps only that client's orders, and its delete sends the exchange's
// delete transaction. With the session's instruments and the terminal's own
// transactions: a change in the order entry dialog deletes the order and
// enters the new one, three selected orders are deleted in list order, the
// multi-leg pane lists the spread's orders, and the choices made in a pane
// come back from the layout file in the next run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <tinyxml2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/orderslog/orders_log_doc.h"
#include "base/ownorders/fut_order_book_store.h"
#include "base/pending_order.h"
#include "base/protocol.h"
#include "base/res_format.h"
#include "base/res_string.h"
#include "base/selections/app_selections.h"
#include "base/selections/combo_selections.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade_transactions.h"
#include "controls/core/combo_data_source.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_edit.h"
#include "entry/input_claim_dlg.h"
#include "ext/mq_connection.h"
#include "gui/orders_log_panes.h"
#include "gui/own_orders_view.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"
#include "recording_pane_frame.h"
#include "terminal_on_exchange.h"
#include "tradeapp/app_commands.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

class CCodesSource : public QorControls::CComboDataSource {
  public:
    int GetCount() const override { return 3; }
    std::string GetText(int index) const override {
        static const std::string texts[] = {LoadResString(1432), "001", "999"};
        return index >= 0 && index < 3 ? texts[index] : std::string();
    }
};

// The panes' registry outlives every test: one context, pointed at each
// test's document.
COwnOrdersContext& Context() {
    static COwnOrdersContext context;
    static const bool registered = RegisterOwnOrdersViews(&context);
    (void)registered;
    return context;
}

class OwnOrdersOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void TearDown() override {
        m_view.clear();
        Context() = COwnOrdersContext{};
        m_doc.reset();
        TerminalOnExchange::TearDown();
    }

    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    CCodesSource m_codes;
    CComboSelections m_selections{m_info};
    std::unique_ptr<CFutOrdersLogDoc> m_doc;
    QPointer<Docking::CDockView> m_view;
};

TEST_F(OwnOrdersOnExchange, ListsFiltersAndDeletesTheFirmsOrders) {
    StartTerminalExchange({"--clock", "virtual"});
    ASSERT_FALSE(HasFatalFailure());
    SetResourceModule(&ZezizeRussianTable);
    // The filtered lists keep the user's firm's orders.
    const std::string firm = g_szFirmCode.Get();
    g_szFirmCode.Set("FZ00");
    CFutOrdersLogDoc::Settings s;
    s.app = &settings;
    s.make_stores = [] { return MakeOwnOrderStores({}); };
    m_doc = std::make_unique<CFutOrdersLogDoc>(s);
    ASSERT_TRUE(m_doc->OnNewDocument());
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_doc->Stores()->IsSwitched(); }));

    std::vector<std::string> deletes;
    COwnOrdersContext& context = Context();
    context.document = m_doc.get();
    context.settings = &settings;
    context.selections = &m_selections;
    context.own_codes = &m_codes;
    context.firm = [] { return std::string("FZ00"); };
    context.delete_order = [&](int64_t id, int32_t&) {
        const TxRun run = Tx("FutDelOrder", {{3, std::to_string(id)}});
        deletes.push_back(run.output);
        return run.output.find("field 1 0\n") != std::string::npos;
    };
    context.message_box = [](int, const std::string&, uint32_t) { return IDOK; };

    COrdersLogPanes panes(m_doc.get(), {});
    RecordingPaneFrame frame;
    m_view = panes.NewOrdersView(frame);
    auto* view = dynamic_cast<CFutOrdersView*>(m_view.data());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(frame.docked.size(), 1u);
    EXPECT_EQ(frame.docked[0].key, "FutOrdersViewKey#0");
    EXPECT_EQ(frame.docked[0].caption, LoadResString(1800));
    EXPECT_EQ(panes.NewOrdersView(frame), view);

    const auto row_of = [&](const std::string& comment) {
        view->OnUpdate();
        for (int row = 0; row < view->ItemCount(); ++row)
            if (view->CellText(row, 6) == comment) return row;
        return -1;
    };
    const TxRun run = Tx("FutAddOrder", {{8, Codes().future_resting_bid}, {9, "own pane"}});
    ASSERT_NE(run.output.find("reply 1101\nfield 1 0\n"), std::string::npos) << run.output;
    ASSERT_TRUE(zvtest::WaitUntil([&] { return row_of("own pane") >= 0; }))
        << run.output << view->ItemCount() << " rows of "
        << m_doc->GetOrderBookReader()->GetAllOrders().size();
    const int row = row_of("own pane");
    EXPECT_EQ(view->CellText(row, 2), "2");
    EXPECT_EQ(view->CellText(row, 3), "001");
    EXPECT_EQ(view->CellText(row, 4), "");

    // Client 999: none of the firm's orders of client 001.
    view->ClientCombo()->SelectSourceItem(2);
    EXPECT_EQ(row_of("own pane"), -1);
    view->ClientCombo()->SelectSourceItem(1);
    ASSERT_GE(row_of("own pane"), 0);

    // Delete: the exchange's delete of that order, and the row goes.
    view->List()->selectionModel()->select(
        view->List()->model()->index(row_of("own pane"), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->OnCommand(COwnOrdersViewBase::ID_DELETE);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_NE(deletes[0].find("field 1 0\n"), std::string::npos) << deletes[0];
    EXPECT_TRUE(zvtest::WaitUntil([&] { return row_of("own pane") < 0; }));
    SetResourceModule(nullptr);
    g_szFirmCode.Set(firm);
}

// The panes over the session's instruments, with the terminal's own
// transaction connection and the order entry dialog; the main frame's
// commands open them through the orders-log document's panes.
class OwnOrdersRoundTrip : public OwnOrdersOnExchange,
                           public IProtocolBoxUi,
                           public IFrameDocuments {
  protected:
    bool HasDocument(FrameDocument document) override {
        return document == FrameDocument::orders_log && m_panes != nullptr;
    }
    void AddView(FrameDocument, QWidget*) override {}
    void NewPane(FramePane pane) override {
        if (pane == FramePane::own_orders) m_view = m_panes->NewOrdersView(*m_frame);
        if (pane == FramePane::multileg_orders) m_view = m_panes->NewMultilegOrdersView(*m_frame);
    }

    // The dialog's questions are answered OK and kept.
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t) override {
        m_boxes.push_back(text);
        return IDOK;
    }

    void TearDown() override {
        std::vector<QPointer<CInputClaimDlg>> dialogs;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<CInputClaimDlg*>(w)) dialogs.emplace_back(d);
        for (const auto& d : dialogs) delete d.data();
        SetOrderEntryContext({});
        SetProtocolBoxUi(nullptr);
        m_panes.reset();
        m_frame.reset();
        m_view.clear();
        Context() = COwnOrdersContext{};
        m_doc.reset();
        SetMainFrameWindow(nullptr);
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        m_transactions.reset();
        m_tx.reset();
        m_selections.reset();
        for (ext::CZvDataStreamBase* s : {static_cast<ext::CZvDataStreamBase*>(m_fut_info.get()),
                                          static_cast<ext::CZvDataStreamBase*>(m_sess.get())})
            if (s) s->RequestClose();
        m_base.reset();
        m_fut_info.reset();
        m_sess.reset();
        g_nCurrentIsinId = 0;
        g_nFutSessId = 0;
        g_nFirmCount = 0;
        PendingOrder{}.Publish();
        SetResourceModule(nullptr);
        g_szFirmCode.Set(m_firm);
        OwnOrdersOnExchange::TearDown();
    }

    bool Wait(const std::function<bool()>& done) {
        return zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return done();
        });
    }
    template <class Store>
    void AddStream(const ext::ref_ptr<Store>& store) {
        m_base->AddDataStream(store);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return store->IsOnline(); }));
    }

    // The exchange, the instruments and firms, the transactions, the
    // orders-log document and its panes.
    void Open() {
        StartTerminalExchange({"--clock", "virtual"});
        ASSERT_FALSE(HasFatalFailure());
        SetResourceModule(&ZezizeRussianTable);
        SetProtocolBoxUi(this);
        m_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        m_sess->SetSessionFilter(kSessionId);
        AddStream(m_sess);
        m_fut_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_base.get()));
        AddStream(m_fut_info);
        if (HasFatalFailure()) return;
        settings.instruments = m_sess.get();
        g_pMainFrame = new CMainFrame();
        g_pMainFrame->setGeometry(100, 100, 900, 700);
        SetMainFrameWindow(g_pMainFrame);
        g_pMainFrame->Context().firm_count = 1;
        g_pMainFrame->Context().documents = this;
        m_tx = std::make_unique<CZvMQConnection>(settings.environment, "transaction");
        m_transactions = std::make_unique<CTradeTransactions>(m_tx.get(), "FZ00");
        g_nFutSessId = kSessionId;
        OrderEntryContext entry;
        entry.settings = &settings;
        entry.instruments = m_sess.get();
        entry.fut_info = m_fut_info.get();
        entry.add_order = [this](const LastOrderParams& order) {
            return m_transactions->AddOrder(order);
        };
        SetOrderEntryContext(entry);
        g_nFirmCount = 1;
        m_selections = std::make_unique<CAppSelections>(m_fut_info);
        OpenDocument();
    }
    // The orders-log document and its panes (again: the next run's).
    void OpenDocument() {
        m_panes.reset();
        m_frame.reset();
        m_doc.reset();
        CFutOrdersLogDoc::Settings s;
        s.app = &settings;
        s.make_stores = [] { return MakeOwnOrderStores({}); };
        m_doc = std::make_unique<CFutOrdersLogDoc>(s);
        ASSERT_TRUE(m_doc->OnNewDocument());
        ASSERT_TRUE(Wait([&] { return m_doc->Stores()->IsSwitched(); }));
        COwnOrdersContext& context = Context();
        context = COwnOrdersContext{};
        context.document = m_doc.get();
        context.instruments = m_sess;
        context.settings = &settings;
        context.selections = &m_selections->selections;
        context.own_codes = &m_codes;
        context.firm = [] { return std::string("FZ00"); };
        context.delete_order = [this](int64_t id, int32_t& deleted) {
            return m_transactions->ExecFutDelOrder(id, &deleted);
        };
        context.message_box = [this](int, const std::string& text, uint32_t) {
            m_asked.push_back(text);
            return IDOK;
        };
        m_panes = std::make_unique<COrdersLogPanes>(m_doc.get(), CFutOrdersLogView::Options{});
        m_frame = std::make_unique<RecordingPaneFrame>();
    }
    // Ctrl+1's command of the main frame.
    CFutOrdersView* OwnOrders() {
        g_pMainFrame->OnFrameCommand(339);
        auto* view = dynamic_cast<CFutOrdersView*>(m_view.data());
        if (view) view->show();
        return view;
    }

    int32_t FutureId() { return m_sess->FindInstrumentByCode(Codes().future)->isin_id; }
    // A price of the future `steps` price steps above its lower limit, as
    // the transactions write it.
    std::string Price(int steps) {
        const auto future = m_sess->FindInstrumentByCode(Codes().future);
        char text[32];
        std::snprintf(text, sizeof text, "%.5f",
                      std::stod(Codes().future_resting_bid) + steps * future->min_step);
        return text;
    }
    std::string Shown(const std::string& price) {
        return m_sess->FormatPrice(FutureId(), std::stod(price), false);
    }
    // A resting buy of client 001 through another terminal of the firm:
    // its order number.
    int64_t Rest(const std::string& price, const std::string& comment, int amount = 2) {
        const TxRun run = Tx("FutAddOrder", {{7, std::to_string(amount)}, {8, price}, {9, comment}});
        EXPECT_NE(run.output.find("reply 1101\nfield 1 0\n"), std::string::npos) << run.output;
        const size_t at = run.output.find("field 3 ");
        return at == std::string::npos ? 0 : std::stoll(run.output.substr(at + 8));
    }
    static int RowOf(COwnOrdersViewBase& view, int column, const std::string& text) {
        view.OnUpdate();
        for (int row = 0; row < view.ItemCount(); ++row)
            if (view.CellText(row, column) == text) return row;
        return -1;
    }
    static void Select(COwnOrdersViewBase& view, std::initializer_list<int> rows) {
        auto* list = view.List();
        list->selectionModel()->clearSelection();
        for (int row : rows) {
            list->selectionModel()->select(list->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
            list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                                    QItemSelectionModel::NoUpdate);
        }
    }
    // The exchange's delete lines of the firm's orders, by order number.
    std::vector<int64_t> Deletes() const {
        std::vector<int64_t> ids;
        const std::string out = m_exchange->Output(), line = "1037 FutDelOrder \"FZ00\" 7001 ";
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
            ids.push_back(std::stoll(out.substr(at + line.size())));
        return ids;
    }

    std::string m_firm;
    std::unique_ptr<CZvMQConnection> m_base, m_tx;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    ext::ref_ptr<CZvFutInfoDataStream> m_fut_info;
    std::unique_ptr<CTradeTransactions> m_transactions;
    std::unique_ptr<CAppSelections> m_selections;
    std::unique_ptr<COrdersLogPanes> m_panes;
    std::unique_ptr<RecordingPaneFrame> m_frame;
    std::vector<std::string> m_asked, m_boxes;
};

// Ctrl+1 opens the own orders pane. Edit on a resting order: the order
// entry dialog opens with the pane as
// its opener, the pane deletes the order on the exchange, and the order
// entered at a new price is the pane's row at that price.
TEST_F(OwnOrdersRoundTrip, AChangeInTheEntryDialogDeletesThenAddsOnTheExchange) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    CFutOrdersView* view = OwnOrders();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(m_frame->docked.size(), 1u);
    EXPECT_EQ(m_frame->docked[0].key, "FutOrdersViewKey#0");
    const int64_t id = Rest(Price(0), "to change");
    ASSERT_NE(id, 0);
    ASSERT_TRUE(Wait([&] { return RowOf(*view, 6, "to change") >= 0; }));
    const int row = RowOf(*view, 6, "to change");
    EXPECT_EQ(view->CellText(row, 0), m_sess->GetInstrumentName(FutureId()));
    EXPECT_EQ(view->CellText(row, 1), Shown(Price(0)));
    EXPECT_EQ(view->CellText(row, 2), "2");
    EXPECT_EQ(view->CellText(row, 3), "001");
    EXPECT_EQ(view->CellText(row, 4), "");  // a buy
    EXPECT_EQ(view->CellText(row, 7), "");  // no expiry
    EXPECT_EQ(view->CellText(row, 8), "");

    Select(*view, {row});
    view->OnCommand(COwnOrdersViewBase::ID_EDIT);
    QPointer<CInputClaimDlg> dialog;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<CInputClaimDlg*>(w)) dialog = d;
    ASSERT_TRUE(dialog);
    // The exchange writes its log as it goes.
    EXPECT_TRUE(Wait([&] { return !Deletes().empty(); }));
    EXPECT_EQ(Deletes(), (std::vector<int64_t>{id}));
    EXPECT_EQ(view->DeletedAmount(), 2);
    EXPECT_EQ(dialog->Order().amount, 2);

    qobject_cast<QorControls::CQorEdit*>(dialog->Item(CInputClaimDlg::kPrice))
        ->setText(QString::fromStdString(Shown(Price(3))));
    qobject_cast<QPushButton*>(dialog->Item(CInputClaimDlg::kEnterButton))->click();
    ASSERT_TRUE(Wait([&] { return dialog.isNull() || !dialog->isVisible(); }))
        << (m_boxes.empty() ? "" : m_boxes.back());
    ASSERT_TRUE(Wait([&] {
        const int r = RowOf(*view, 6, "to change");
        return r >= 0 && view->CellText(r, 1) == Shown(Price(3));
    })) << m_exchange->Output();
    EXPECT_EQ(view->CellText(RowOf(*view, 6, "to change"), 2), "2");
    // The new order went after the deletion.
    ASSERT_TRUE(Wait([&] {
        const std::string out = m_exchange->Output();
        const size_t del = out.find("1037 FutDelOrder");
        return del != std::string::npos && out.find("1036 FutAddOrder", del) != std::string::npos;
    })) << m_exchange->Output();
}

// Three selected orders: one question with their count, then three deletes
// on the exchange in the pane's order (client, instrument, price), and the
// rows go.
TEST_F(OwnOrdersRoundTrip, ThreeSelectedOrdersAreDeletedInListOrder) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    CFutOrdersView* view = OwnOrders();
    ASSERT_NE(view, nullptr);
    const int64_t high = Rest(Price(2), "del high");
    const int64_t low = Rest(Price(0), "del low");
    const int64_t mid = Rest(Price(1), "del mid");
    ASSERT_TRUE(Wait([&] {
        return RowOf(*view, 6, "del high") >= 0 && RowOf(*view, 6, "del low") >= 0 &&
               RowOf(*view, 6, "del mid") >= 0;
    }));
    const int rows[] = {RowOf(*view, 6, "del low"), RowOf(*view, 6, "del mid"),
                        RowOf(*view, 6, "del high")};
    ASSERT_LT(rows[0], rows[1]);
    ASSERT_LT(rows[1], rows[2]);
    Select(*view, {rows[0], rows[1], rows[2]});
    view->OnCommand(COwnOrdersViewBase::ID_DELETE);
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0], FormatResString(COwnOrdersViewBase::IDS_DELETE_MANY, std::string("3")));
    EXPECT_TRUE(Wait([&] { return Deletes().size() >= 3; }));
    EXPECT_EQ(Deletes(), (std::vector<int64_t>{low, mid, high})) << m_exchange->Output();
    EXPECT_TRUE(Wait([&] {
        return RowOf(*view, 6, "del high") < 0 && RowOf(*view, 6, "del low") < 0 &&
               RowOf(*view, 6, "del mid") < 0;
    }));
}

// Ctrl+2's pane lists the spread's multi-leg orders of the firm.
TEST_F(OwnOrdersRoundTrip, TheMultilegPaneListsTheSpreadsOrders) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    g_pMainFrame->OnFrameCommand(378);  // Ctrl+2
    auto* view = dynamic_cast<CMultilegOrdersView*>(m_view.data());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(m_frame->docked.size(), 1u);
    EXPECT_EQ(m_frame->docked[0].key, "MultilegOrdersViewKey#0");
    const int32_t spread = Codes().spread_id;
    const std::string swap = Codes().spread_price;
    const TxRun run = Tx("FutAddMultiLegOrder", {{6, "2"}, {7, "3"}, {9, swap}, {10, "ml pane"}});
    ASSERT_NE(run.output.find("field 1 0\n"), std::string::npos) << run.output;
    ASSERT_TRUE(Wait([&] { return RowOf(*view, 7, "ml pane") >= 0; })) << m_exchange->Output();
    const int row = RowOf(*view, 7, "ml pane");
    const auto instrument = m_sess->GetInstrument(spread);
    EXPECT_EQ(view->CellText(row, 0), m_sess->GetInstrumentName(spread));
    EXPECT_EQ(view->CellText(row, 2), instrument->FormatPriceB(std::stod(swap)));
    EXPECT_EQ(view->CellText(row, 3), "3");
    EXPECT_EQ(view->CellText(row, 5), "001");
    EXPECT_EQ(view->CellText(row, 6), LoadResString(1434));
}

// The sort, instrument and client chosen in the pane go into the layout
// file; the next run's pane comes back with them and lists accordingly.
TEST_F(OwnOrdersRoundTrip, TheChoicesComeBackInTheNextRun) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    CFutOrdersView* view = OwnOrders();
    ASSERT_NE(view, nullptr);
    Rest(Price(0), "kept");
    ASSERT_TRUE(Wait([&] { return RowOf(*view, 6, "kept") >= 0; }));
    view->SortCombo()->setCurrentIndex(1);
    view->OnSortOrderComboSelChange();
    const int isin_item = view->IsinCombo()->findData(FutureId());
    ASSERT_GT(isin_item, 0);
    view->IsinCombo()->setCurrentIndex(isin_item);
    view->OnIsinComboSelChange();
    view->ClientCombo()->SelectSourceItem(1);  // 001
    ASSERT_GE(RowOf(*view, 6, "kept"), 0);
    m_view.clear();
    m_frame.reset();  // the pane goes

    // The layout file of this run, and a new run reading it.
    const std::string file = folder.Path("ini/Zezize.ap");
    {
        tinyxml2::XMLDocument xml;
        tinyxml2::XMLElement* boxes = xml.NewElement("ComboBoxes");
        xml.InsertEndChild(boxes);
        tinyxml2::XMLElement* inv = xml.NewElement("InvComboBoxes");
        boxes->InsertEndChild(inv);
        m_selections->selections.Save(inv);
        ASSERT_EQ(xml.SaveFile(file.c_str()), tinyxml2::XML_SUCCESS);
    }
    m_selections.reset();
    m_selections = std::make_unique<CAppSelections>(m_fut_info);
    {
        tinyxml2::XMLDocument xml;
        ASSERT_EQ(xml.LoadFile(file.c_str()), tinyxml2::XML_SUCCESS);
        ASSERT_TRUE(m_selections->selections.Restore(xml.FirstChildElement("ComboBoxes")));
    }
    OpenDocument();
    ASSERT_FALSE(HasFatalFailure());
    view = OwnOrders();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->SortCombo()->currentIndex(), 1);
    EXPECT_EQ(view->IsinCombo()->currentData().toInt(), FutureId());
    EXPECT_EQ(view->ClientCombo()->GetSelectedText(), "001");
    ASSERT_TRUE(Wait([&] { return RowOf(*view, 6, "kept") >= 0; }));
    for (int row = 0; row < view->ItemCount(); ++row) {
        EXPECT_EQ(view->CellText(row, 3), "001") << row;
        EXPECT_EQ(view->GetOrderAt(row)->isin_id, FutureId()) << row;
    }
}

}  // namespace
