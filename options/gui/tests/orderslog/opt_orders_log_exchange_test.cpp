// The options orders log and own orders as the options terminal's main
// frame opens them, on the stand-in exchange (TerminalOnExchange in its
// options form): command 345 opens the orders-log pane, whose progress
// reaches 100 with one row per orders_log row of the options day that the
// replication probe reads; command 337 opens the own-orders pane; an order
// another terminal enters shows in both through their timers; Space on it
// opens the options order entry of the opposite side; "Удалить"
// on it sends OptDelOrder with its number and it leaves the own orders;
// the export then writes one line per cached record. Over the day's
// options store, the own orders' instrument filter lists the day's option
// codes and filters by them, and with OptionManyInput off a second order
// entry of one side is refused.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/trade_transactions.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_progress_ctrl.h"
#include "ext/mq_connection.h"
#include "ext/stream_locker.h"
#include "gui/trade_app.h"
#include "orders_log_app_doc.h"
#include "plat/process.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "vireza/opt_order_entry.h"
#include "vireza/opt_orders_log_doc.h"
#include "vireza/opt_orders_log_format.h"
#include "vireza/opt_orders_log_view.h"
#include "vireza/opt_orders_view.h"
#include "vireza/order_entry_registry.h"
#include "vireza/vireza_names.h"
#include "vireza_frame.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"

namespace {

class ScriptedBoxes final : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t) override {
        shown.push_back(text);
        return IDOK;
    }
    std::vector<std::string> shown;
};

// The application's documents as the frame reaches them: the orders-log
// document only.
class OrdersLogDocuments final : public IFrameDocuments {
  public:
    bool HasDocument(FrameDocument document) override {
        return document == FrameDocument::orders_log && doc != nullptr;
    }
    void AddView(FrameDocument, QWidget*) override {}
    void NewPane(FramePane pane) override {
        if (!doc || !g_pMainFrame) return;
        if (pane == FramePane::orders_log) doc->NewOrdersLogView(*g_pMainFrame, options);
        if (pane == FramePane::own_orders) doc->NewOrdersView(*g_pMainFrame);
    }
    COrdersLogAppDocument* doc = nullptr;
    CFutOrdersLogView::Options options;
};

class OptOrdersLogOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        terminal_names = &kVirezaNames;
        SetResourceModule(&ZezizeRussianTable);
        m_old_protocol = g_strProtocolFile;
        g_strProtocolFile = folder.Path("log/Vireza.log");
        SetProtocolBoxUi(&boxes);
        g_nOptSessId = 7101;
        g_szFirmCode.Set("FZ00");
    }
    void TearDown() override {
        m_variant.reset();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        m_documents.doc = nullptr;
        if (m_doc) m_doc->DetachStreams();
        m_doc.reset();
        ConnectOptOrdersViews({});
        m_transactions.reset();
        m_transaction.reset();
        if (m_options) m_options->RequestClose();
        if (m_futures) m_futures->RequestClose();
        m_options.reset();
        m_futures.reset();
        m_base.reset();
        SetProtocolBoxUi(nullptr);
        g_strProtocolFile = m_old_protocol;
        SetResourceModule(nullptr);
        g_nOptSessId = 0;
        g_nFirmCount = 0;
        g_szFirmCode.Set("");
        TerminalOnExchange::TearDown();
    }

    // The orders-log document made as the options terminal makes it, and
    // the options frame over it.
    void StartFrame() {
        m_transaction = std::make_unique<CZvMQConnection>(settings.environment, "transaction");
        m_transactions = std::make_unique<CTradeTransactions>(m_transaction.get(), "FZ00");
        settings.OptionAllCode = 1;  // the probe's orders are another login's
        settings.OptionConfirmDelete = 1;
        CFutOrdersLogDoc::Settings s;
        s.app = &settings;
        s.make_stores = [] { return MakeOptOwnOrderStores({}); };
        m_doc = std::make_unique<COrdersLogAppDocument>(
            CDocTemplateInfo{105, "COptOrdersLogDoc", "CNoMaxMDIChildWnd", "COptOrdersLogView"},
            std::make_unique<COptOrdersLogDoc>(std::move(s), 7101));
        m_doc->Panes().SetForm({{{"COptOrdersLogView", COptOrdersLogView::GetViewKey()},
                                 {"COptOrdersView", COptOrdersView::GetViewKey()},
                                 {nullptr, nullptr}}},
                               [](CFutOrdersLogDoc* document,
                                  const CFutOrdersLogView::Options& options, QWidget* parent) {
                                   return new COptOrdersLogView(
                                       static_cast<COptOrdersLogDoc*>(document), options, parent);
                               });
        m_doc->SetFormat(std::make_unique<COptOrdersLogFormat>(nullptr, &settings));
        ASSERT_TRUE(m_doc->OnNewDocument());
        OptOrdersViewsSources sources;
        sources.document = &m_doc->Document();
        sources.settings = &settings;
        sources.options = m_options.get();
        sources.transactions = [this] { return m_transactions.get(); };
        ConnectOptOrdersViews(sources);
        m_documents.doc = m_doc.get();
        m_documents.options.ask_export_path = [this] { return folder.Path("export.txt"); };

        ctx.names = {"OPTION_MAINFRAME_WND", "Vireza", m_ini.c_str(), m_layout.c_str(),
                     "Vireza.help/index.html"};
        ctx.settings = &settings;
        ctx.firm_count = 1;
        ctx.firm_code = "FZ00";
        ctx.login_code = "FZ00001";
        ctx.user_exchange_code = "FZ00";
        ctx.transaction = m_transaction.get();
        ctx.documents = &m_documents;
        g_pMainFrame = new CMainFrame(ctx);
        ASSERT_TRUE(g_pMainFrame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        COptAppContext context;
        context.settings = &settings;
        m_variant = std::make_unique<CVirezaFrame>(*g_pMainFrame, context);
    }

    // The day's futures and options stores on a "base" connection, online.
    void OpenOptions() {
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_futures = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        m_futures->SetSessionFilter(kSessionId);
        m_base->AddDataStream(m_futures);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_futures->IsOnline(); }));
        m_options = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(m_base.get(), m_futures));
        m_options->SetSessionFilter(7101);
        m_base->AddDataStream(m_options);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_options->IsOnline(); }));
    }

    // Waits with the GUI's events served (the panes' timers run).
    template <class Done>
    static bool Served(Done&& done, int ms = zvtest::kWaitMs) {
        return zvtest::WaitUntil(
            [&] {
                QApplication::processEvents();
                return done();
            },
            ms);
    }

    // The options day's orders_log rows as a reader from the start gets them
    // (by the exchange's own scheme, which holds sess_id). Each read is a
    // node of its own: the router may still hold the previous one.
    size_t LogRows() {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields",
             m_exchange->ConnString("probe" + std::to_string(++m_probes)), "VALMO_OPTTRADE_REPL",
             "0x101", "|FILE|" + m_exchange->DataDir() + "/server_schemes.ini|VALMO_OPTTRADE_REPL",
             "20"},
            &output, 60000);
        EXPECT_EQ(rc, 0) << output;
        size_t rows = 0;
        for (const exchsimtest::RowLine& r : exchsimtest::ParseRows(output))
            if (r.table == 0 && r.fields.count("sess_id") && r.fields.at("sess_id") == "7101")
                ++rows;
        return rows;
    }
    static int OwnRowOf(COptOrdersView* view, int64_t id) {
        for (int row = 0; row < view->List()->GetItemCount(); ++row)
            if (const auto order = view->GetOrderAt(row); order && order->id_ord == id) return row;
        return -1;
    }
    static bool LogHas(CFutOrdersLogView* view, const std::string& id) {
        const int rows = view->List()->GetItemCount();
        for (int row = rows - 1; row >= 0 && row >= rows - 20; --row)
            if (view->CellText(row, 8) == id) return true;
        return false;
    }

    ScriptedBoxes boxes;
    CMainFrameContext ctx;
    OrdersLogDocuments m_documents;
    std::string m_ini = "ini/Vireza.ini", m_layout = "ini/Vireza.ap", m_old_protocol;
    std::unique_ptr<CZvMQConnection> m_base;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    std::unique_ptr<CZvMQConnection> m_transaction;
    std::unique_ptr<CTradeTransactions> m_transactions;
    std::unique_ptr<COrdersLogAppDocument> m_doc;
    std::unique_ptr<CVirezaFrame> m_variant;
    int m_probes = 0;
};

TEST_F(OptOrdersLogOnExchange, CommandsOpenTheLogAndOwnOrdersAndAnOrderComesAndGoes) {
    StartTerminalExchange({"--clock", "virtual"});
    ASSERT_FALSE(HasFatalFailure());
    StartFrame();
    ASSERT_FALSE(HasFatalFailure());
    CMainFrame& frame = *g_pMainFrame;

    // 345 opens the options orders log (the futures frame's refresh is
    // another command); its progress reaches 100 with the day's log.
    EXPECT_TRUE(frame.OnFrameCommand(345));
    auto* log = dynamic_cast<COptOrdersLogView*>(m_doc->OrdersLogView());
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(Served([&] { return log->Progress()->value() == 100; }, 10000))
        << log->Progress()->value();
    const size_t day_rows = LogRows();
    EXPECT_GT(day_rows, 0u);
    ASSERT_TRUE(Served([&] {
        return static_cast<size_t>(log->List()->GetItemCount()) == day_rows;
    })) << log->List()->GetItemCount()
        << " rows, " << day_rows << " in the day's log";

    // 337 opens the own orders; an order entered by another terminal of the
    // firm shows in both panes as their timers refresh them.
    EXPECT_TRUE(frame.OnFrameCommand(337));
    auto* own = dynamic_cast<COptOrdersView*>(m_doc->Panes().View(COrdersLogPanes::own_orders));
    ASSERT_NE(own, nullptr);
    // A sale at twice the option's price, above every buy of its book (and
    // within its limits), so that it stands.
    const std::string high = exchsimtest::Text5(exchsimtest::Scaled5(Codes().option_price) * 2);
    const TxRun add = Tx("OptAddOrder", {{4, "001"}, {6, "2"}, {8, high}, {9, "olog"}});
    ASSERT_NE(add.output.find("reply 1109\nfield 1 0\n"), std::string::npos) << add.output;
    const size_t at = add.output.find("field 3 ");
    ASSERT_NE(at, std::string::npos) << add.output;
    const int64_t id = std::stoll(add.output.substr(at + 8));
    ASSERT_TRUE(Served([&] { return OwnRowOf(own, id) >= 0 && LogHas(log, std::to_string(id)); }))
        << add.output;

    // Space on it (a sale): the options order entry opens a purchase of the
    // option at its premium.
    {
        const int row = OwnRowOf(own, id);
        own->List()->setCurrentIndex(own->List()->model()->index(row, 0));
        const auto order = own->GetOrderAt(row);
        ASSERT_TRUE(order);
        const size_t dialogs = COrderEntryRegistry::Count();
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QApplication::sendEvent(own->List(), &space);
        EXPECT_EQ(COrderEntryRegistry::Count(), dialogs + 1);
        const vireza::OptOrderMemory& memory = vireza::OrderMemory();
        EXPECT_EQ(memory.side, 1);
        EXPECT_EQ(memory.is_new, 1);
        EXPECT_EQ(memory.current_isin_id, order->isin_id);
        EXPECT_DOUBLE_EQ(memory.premium, order->price);
        COrderEntryRegistry::ForEach([](QWidget* dialog) { delete dialog; });
    }

    // "Удалить" on it: one question, OptDelOrder with its number, and it
    // leaves the own orders.
    auto* remove = own->findChild<QPushButton*>(QString::number(COptOrdersView::IDC_DELETE));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text().toStdString(), "Удалить");
    const int row = OwnRowOf(own, id);
    own->List()->selectionModel()->clearSelection();
    own->List()->selectionModel()->select(own->List()->model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    own->List()->setCurrentIndex(own->List()->model()->index(row, 0));
    remove->click();
    EXPECT_EQ(boxes.shown.size(), 1u);
    // The exchange's line of request 1042 that names the order.
    const auto sent = [&] {
        const std::string out = m_exchange->Output();
        for (size_t at = out.find("1042 OptDelOrder"); at != std::string::npos;
             at = out.find("1042 OptDelOrder", at + 1)) {
            const std::string line = out.substr(at, out.find('\n', at) - at);
            if (line.find(" " + std::to_string(id)) != std::string::npos) return true;
        }
        return false;
    };
    ASSERT_TRUE(zvtest::WaitUntil(sent)) << m_exchange->Output();
    EXPECT_TRUE(Served([&] { return OwnRowOf(own, id) < 0; }));

    // The export: one line per cached record, once the deletion is cached.
    ASSERT_TRUE(Served([&] {
        return log->Progress()->value() == 100 &&
               static_cast<size_t>(log->List()->GetItemCount()) == LogRows();
    }));
    const uint64_t cached = m_doc->Document().Cache().GetCacheRecordCount();
    log->OnCommand(COptOrdersLogView::ID_EXPORT);
    const std::string text = zvtest::ReadFile(folder.Path("export.txt"));
    size_t lines = 0;
    for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2))
        ++lines;
    EXPECT_EQ(lines, cached);
}

// The own orders over the day's options: the instrument filter lists
// " All contracts" and the options in the order of their codes; choosing
// the option of an order entered by another terminal lists only that
// option's orders, another option's leaves it out. With OptionManyInput
// off, Space on the sale opens a purchase once; a second Space is refused
// with 1050 while a new sale still opens.
TEST_F(OptOrdersLogOnExchange, OwnOrdersFilterByTheDaysOptionsAndCountTheOrderEntries) {
    StartTerminalExchange({"--clock", "virtual"});
    ASSERT_FALSE(HasFatalFailure());
    OpenOptions();
    ASSERT_FALSE(HasFatalFailure());
    StartFrame();
    ASSERT_FALSE(HasFatalFailure());

    std::vector<std::pair<std::string, int>> options;  // code, isin_id
    int32_t order_option = 0;
    {
        ext::CZvDSLockReader<CZvOptSessContentsDataStream> reader(m_options);
        for (const auto& option : m_options->Options()) {
            if (option->signs & 0x10) options.emplace_back(option->short_isin, option->isin_id);
            if (option->isin == Codes().option) order_option = option->isin_id;
        }
    }
    std::stable_sort(options.begin(), options.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    ASSERT_GE(options.size(), 2u);
    ASSERT_NE(order_option, 0);

    EXPECT_TRUE(g_pMainFrame->OnFrameCommand(337));
    auto* own = dynamic_cast<COptOrdersView*>(m_doc->Panes().View(COrdersLogPanes::own_orders));
    ASSERT_NE(own, nullptr);
    QComboBox* combo = own->IsinCombo();
    std::vector<std::pair<std::string, int>> items;
    for (int i = 0; i < combo->count(); ++i)
        items.emplace_back(combo->itemText(i).toStdString(), combo->itemData(i).toInt());
    options.emplace(options.begin(), LoadResString(1431), -1);
    EXPECT_EQ(items, options);

    const std::string high = exchsimtest::Text5(exchsimtest::Scaled5(Codes().option_price) * 2);
    const TxRun add = Tx("OptAddOrder", {{4, "001"}, {6, "2"}, {8, high}, {9, "filter"}});
    ASSERT_NE(add.output.find("reply 1109\nfield 1 0\n"), std::string::npos) << add.output;
    const int64_t id = std::stoll(add.output.substr(add.output.find("field 3 ") + 8));
    ASSERT_TRUE(Served([&] { return OwnRowOf(own, id) >= 0; })) << add.output;

    const auto choose = [&](int32_t isin_id) {
        const int index = combo->findData(isin_id);
        ASSERT_GE(index, 0) << isin_id;
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    };
    choose(order_option);
    EXPECT_GE(OwnRowOf(own, id), 0);
    for (int row = 0; row < own->ItemCount(); ++row)
        EXPECT_EQ(own->GetOrderAt(row)->isin_id, order_option) << row;
    choose(options[1].second == order_option ? options[2].second : options[1].second);
    EXPECT_LT(OwnRowOf(own, id), 0);
    choose(-1);
    ASSERT_GE(OwnRowOf(own, id), 0);

    // A user of a brokerage firm: the order entries stay open.
    g_nFirmCount = 1;
    settings.OptionManyInput = 0;
    own->List()->setCurrentIndex(own->List()->model()->index(OwnRowOf(own, id), 0));
    const auto key = [&](int which) {
        QKeyEvent press(QEvent::KeyPress, which, Qt::NoModifier);
        QApplication::sendEvent(own->List(), &press);
    };
    const size_t dialogs = COrderEntryRegistry::Count();
    key(Qt::Key_Space);
    EXPECT_EQ(COrderEntryRegistry::Count(), dialogs + 1);
    key(Qt::Key_Space);
    EXPECT_EQ(COrderEntryRegistry::Count(), dialogs + 1);
    EXPECT_EQ(g_pMainFrame->statusBar()->currentMessage().toStdString(), LoadResString(1050));
    key(Qt::Key_Return);
    EXPECT_EQ(COrderEntryRegistry::Count(), dialogs + 2);
    EXPECT_EQ(vireza::OrderMemory().side, 2);
    COrderEntryRegistry::ForEach([](QWidget* dialog) { delete dialog; });
}

}  // namespace
