// The firm dialogs on the stand-in exchange (TerminalOnExchange), over a
// reference-data store fed by the exchange: the trading periods follow the
// exchange's days (yesterday red, today green, and after the next day
// begins, that day green); "Change" on FZ01 reaches the exchange as
// FutChangeBFOperatorInput ("FZ01", 1) and the list shows the flag once the
// firm's row comes back; a client hidden and applied leaves the client
// combos, is saved as a HiddenInvestor element and stays hidden in the
// store of the next run; after a switch to FZ01 the configuration saved by
// the main frame keeps each firm's hidden clients, not the firm: the next
// run starts on the user's first firm with both firms' clients hidden.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/orderslog/orders_log_doc.h"
#include "base/ownorders/fut_order_book_store.h"
#include "base/ownorders/multileg_orders_store.h"
#include "base/ownorders/own_order_stores.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/client_sources.h"
#include "base/selections/combo_selections.h"
#include "base/stores/fut_info_store.h"
#include "base/trade/ui_post.h"
#include "base/trade_transactions.h"
#include "controls/list_view_ctrl.h"
#include "ext/mq_connection.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"
#include "firm/diler_choice.h"
#include "firm/firm_views.h"
#include "firm/investor_filter.h"
#include "firm/session_dialogs.h"
#include "gui/app_listeners.h"
#include "gui/busy_wait.h"
#include "gui/orders_log_panes.h"
#include "gui/own_orders_view.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "offsystem/no_system_order.h"
#include "plat/process.h"
#include "recording_pane_frame.h"
#include "selection_hooks.h"
#include "terminal_on_exchange.h"
#include "testing/protocol_box.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

using Texts = std::vector<std::string>;

class FirmOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        StartTerminalExchange();
        ASSERT_FALSE(HasFatalFailure());
        SetResourceModule(&ZezizeRussianTable);
        SetProtocolBoxUi(&m_box);
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        g_szOwnClientCode = "FZ00000";
        m_old_fut = g_nFutSessId;
        g_nFutSessId = kSessionId;
        settings.re_ask_period = 250;
        settings.OptionBeepAnyError = 0;
        Connect();
    }
    void TearDown() override {
        SetDilerChoiceSources({});
        SetKwantStore(nullptr);
        SetInvestorDialogsStore(nullptr);
        SetProtocolBoxUi(nullptr);
        m_transactions.reset();
        m_tx.reset();
        Disconnect();
        g_szFirmCode.Set(m_old_firm);
        g_nFutSessId = m_old_fut;
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    // A connection and a reference-data store with the application's session
    // listener posting to the trading-periods dialog (a new run of the
    // terminal each time).
    void Connect() {
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_base.get()));
        m_listeners = std::make_unique<CAppListeners>(&m_poster, m_info.get());
        m_listeners->SetAutoRestart(false);
        m_info->AddSessionListener(m_listeners.get(), &CAppListeners::OnSessionRecord);
        if (m_restore) m_restore(m_info);
        m_base->AddDataStream(m_info);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_info->IsOnline(); }));
        SetKwantStore(m_info.get());
        SetInvestorDialogsStore(m_info.get());
    }
    void Disconnect() {
        if (m_info) m_info->RequestClose();
        m_base.reset();
        m_info = {};
        m_listeners.reset();
    }
    static bool Wait(const std::function<bool()>& done) {
        return zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return done();
        });
    }
    std::vector<std::string> TxLines(const std::string& type) const {
        std::vector<std::string> lines;
        std::istringstream in(m_exchange->Output());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("exchsim: tx ", 0) == 0 &&
                line.find(" " + type + " ") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    CQtUiPoster m_poster;
    basetest::FakeBox m_box;
    std::unique_ptr<CZvMQConnection> m_base;
    std::unique_ptr<CZvMQConnection> m_tx;
    std::unique_ptr<CTradeTransactions> m_transactions;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    std::unique_ptr<CAppListeners> m_listeners;
    // Run on each new store before it goes online (the saved configuration).
    std::function<void(const ext::ref_ptr<CZvFutInfoDataStream>&)> m_restore;
    std::string m_old_firm;
    int32_t m_old_fut = 0;
};

// Each row of the dialog as its day (the store's session at that place; the
// dialog shows no id) and its state icon (0 red, 2 green).
std::vector<std::pair<std::string, int>> PeriodRows(const CKwant& d, CZvFutInfoDataStream& store) {
    std::vector<std::pair<std::string, int>> rows;
    ext::scoped_lock lock(store.GetLock());
    auto it = store.Sessions().begin();
    for (int row = 0; row < d.List()->GetItemCount() && it != store.Sessions().end(); ++row, ++it)
        rows.emplace_back(*it ? std::to_string(ext::ReadField(
                                    (*it)->data(), ext::schemes::fut_info::session::sess_id))
                              : std::string("?"),
                          d.RowIcon(row));
    return rows;
}

TEST_F(FirmOnExchange, TradingPeriodsShowYesterdayRedTodayGreenAndFollowTheNextDay) {
    ASSERT_FALSE(HasFatalFailure());
    CKwant d;
    m_poster.Register(ui_target::kwant_dialog, &d);
    d.show();
    using Rows = std::vector<std::pair<std::string, int>>;
    EXPECT_TRUE(Wait([&] {
        return PeriodRows(d, *m_info) == Rows{{"7000", 0}, {"7001", 2}};
    })) << ::testing::PrintToString(PeriodRows(d, *m_info));

    std::string out;
    ASSERT_EQ(Ctl({"newday"}, &out), 0) << out;
    // The exchange's new life: its rows come again, with today ended and
    // the next day trading, and reach the open dialog by the listener.
    EXPECT_TRUE(Wait([&] {
        const Rows rows = PeriodRows(d, *m_info);
        return !rows.empty() && rows.back() == std::pair<std::string, int>{"7002", 2} &&
               std::count(rows.begin(), rows.end(), std::pair<std::string, int>{"7001", 0}) == 1;
    })) << ::testing::PrintToString(PeriodRows(d, *m_info));
    m_poster.Unregister(ui_target::kwant_dialog, &d);
}

// The list's row of `code` (-1 none).
int RowOf(const CDilerChoice& d, const std::string& code) {
    auto* owner = d.List()->Owner();
    for (int row = 0; row < d.List()->GetItemCount(); ++row)
        if (owner->CellText(row, 0) == code) return row;
    return -1;
}

TEST_F(FirmOnExchange, ChangeOnASecondFirmReachesTheExchangeAndTheListShowsTheFlag) {
    ASSERT_FALSE(HasFatalFailure());
    m_tx = std::make_unique<CZvMQConnection>(settings.environment, "transaction");
    m_transactions = std::make_unique<CTradeTransactions>(m_tx.get(), "FZ00");
    m_transactions->SetWaitCallback([] { WaitPump(); });
    DilerChoiceSources sources;
    sources.fut_info = m_info.get();
    sources.settings = &settings;
    sources.bf_operator_input = [this](const std::string& firm, int32_t value) {
        return m_transactions->ExecFutChangeBFOperatorInput(firm, value);
    };
    sources.rf_operator_input = [this](const std::string& code, int32_t value) {
        return m_transactions->ExecFutChangeRFOperatorInput(code, value);
    };
    SetDilerChoiceSources(sources);

    CDilerChoice d;
    ASSERT_EQ(d.Template(), CDilerChoice::IDD_CHOICE);
    d.show();
    // The rows come with the refresh timer: the RF row first, then the firms.
    int row = -1;
    ASSERT_TRUE(Wait([&] { return (row = RowOf(d, "FZ01000")) >= 0; }));
    EXPECT_EQ(d.List()->Owner()->CellText(0, 0), "FZ");
    EXPECT_LT(RowOf(d, "FZ00000"), row);
    ASSERT_EQ(d.List()->Owner()->CellText(row, 2), "0");
    d.List()->setCurrentIndex(d.List()->model()->index(row, 0));
    d.List()->selectionModel()->select(
        d.List()->model()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_box.answer = IDYES;
    d.findChild<QPushButton*>("700")->click();
    ASSERT_EQ(m_box.shown.size(), 1u);
    EXPECT_EQ(m_box.shown[0], LoadResString(1271));

    ASSERT_TRUE(zvtest::WaitUntil([&] { return !TxLines("FutChangeBFOperatorInput").empty(); }))
        << m_exchange->Output();
    const std::string line = TxLines("FutChangeBFOperatorInput")[0];
    EXPECT_TRUE(
        std::regex_search(line, std::regex(R"( 1048 FutChangeBFOperatorInput .*\bFZ01\b.*\b1\b)")))
        << line;
    EXPECT_EQ(line.find("FZ00"), std::string::npos) << line;
    // The firm's row comes back with the operator flag; the other firm's stays.
    EXPECT_TRUE(Wait([&] { return d.List()->Owner()->CellText(RowOf(d, "FZ01000"), 2) == "1"; }));
    EXPECT_EQ(d.List()->Owner()->CellText(RowOf(d, "FZ00000"), 2), "0");
    EXPECT_EQ(m_box.shown.size(), 1u) << m_box.shown.back();
}

TEST_F(FirmOnExchange, AHiddenClientLeavesTheCombosIsSavedAndStaysHiddenInTheNextRun) {
    ASSERT_FALSE(HasFatalFailure());
    FutInfoStoreRef store = m_info;
    COwnCodesDataSource own(store);
    const auto texts = [](const QorControls::CComboDataSource& combo) {
        Texts out;
        for (int i = 0; i < combo.GetCount(); ++i) out.push_back(combo.GetText(i));
        return out;
    };
    ASSERT_TRUE(Wait([&] { return own.GetCount() == 3; })) << own.GetCount();
    const Texts before = texts(own);
    {
        CChangeInvestorView d;
        ASSERT_EQ(d.Codes(0), (Texts{"FZ00000", "FZ00001", "FZ00002"}));
        d.VisibleList()->selectionModel()->select(
            d.VisibleList()->model()->index(2, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        d.OnHideSelected();
        EXPECT_EQ(d.Codes(1), (Texts{"FZ00002"}));
        d.findChild<QPushButton*>("435")->click();
    }
    const Texts after = texts(own);
    ASSERT_EQ(after.size(), 2u) << ::testing::PrintToString(after);
    for (const std::string& text : after)
        EXPECT_EQ(text.find("002"), std::string::npos) << ::testing::PrintToString(after);
    EXPECT_NE(std::find(before.begin(), before.end(), after[0]), before.end());

    // Saved with the configuration...
    tinyxml2::XMLDocument doc;
    auto* boxes = doc.NewElement("ComboBoxes");
    doc.InsertEndChild(boxes);
    auto* inv = doc.NewElement("InvComboBoxes");
    boxes->InsertEndChild(inv);
    CComboSelections(m_info).Save(inv);
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    const std::string xml = printer.CStr();
    EXPECT_TRUE(std::regex_search(xml, std::regex("<HiddenInvestor[^>]*FZ00002"))) << xml;

    // ...and the next run restores it before the exchange's clients arrive.
    Disconnect();
    m_restore = [boxes](const ext::ref_ptr<CZvFutInfoDataStream>& next) {
        EXPECT_TRUE(CComboSelections(next).Restore(boxes));
    };
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    FutInfoStoreRef next = m_info;
    COwnCodesDataSource own_next(next);
    EXPECT_TRUE(Wait([&] { return texts(own_next) == after; }))
        << ::testing::PrintToString(texts(own_next));
    CChangeInvestorView d;
    EXPECT_EQ(d.Codes(0), (Texts{"FZ00000", "FZ00001"}));
    EXPECT_EQ(d.Codes(1), (Texts{"FZ00002"}));
}

// The switch from FZ00 to FZ01 with the own orders and the off-system
// orders dialog open, wired as the application wires them: the firm code
// changes under the order stores' locks, the own orders list is rebuilt
// for FZ01 (none of FZ00's left), and the off-system dialog stays, FZ01's firm row having its
// off-system code; the own orders pane, open before the switch with FZ00's orders, shows FZ01's
// (none) after it. The own orders panes' registry outlives every test: one context.
COwnOrdersContext& OwnOrdersContext() {
    static COwnOrdersContext context;
    static const bool registered = RegisterOwnOrdersViews(&context);
    (void)registered;
    return context;
}

class FirmSwitchOnExchange : public FirmOnExchange {
  protected:
    void SetUp() override {
        FirmOnExchange::SetUp();
        if (HasFatalFailure()) return;
        g_strUserCode = "FZ00";
        g_nFirmCount = 2;
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        m_sess->SetSessionFilter(kSessionId);
        m_base->AddDataStream(m_sess);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_sess->IsOnline(); }));
        CFutOrdersLogDoc::Settings s;
        s.app = &settings;
        s.make_stores = [this] { return MakeOwnOrderStores(m_sess); };
        m_doc = std::make_unique<CFutOrdersLogDoc>(s);
        ASSERT_TRUE(m_doc->OnNewDocument());
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_doc->Stores()->IsSwitched(); }));
        m_tx = std::make_unique<CZvMQConnection>(settings.environment, "transaction");
        m_transactions = std::make_unique<CTradeTransactions>(m_tx.get(), "FZ00");
        m_transactions->SetWaitCallback([] { WaitPump(); });

        CNoSystemContext context;
        context.settings = &settings;
        context.instruments = m_sess;
        context.fut_info = m_info.get();
        context.order_book = [this] { return m_doc->GetOrderBookReader(); };
        context.multileg_orders = [this] { return m_doc->GetMultilegOrdersReader(); };
        SetNoSystemContext(context);
        g_pMainFrame = new CMainFrame();
        g_pMainFrame->setGeometry(40, 40, 1000, 700);
        g_pMainFrame->show();
        SetMainFrameWindow(g_pMainFrame);
        g_pMainFrame->Context().firm_has_off_system_rights = [this](bool) {
            return FirmHasOffSystemRights(m_info.get());
        };
        ClearFrameWindows();
        RegisterNoSystemDialogs();

        DilerChoiceSources sources;
        sources.fut_info = m_info.get();
        sources.settings = &settings;
        sources.set_firm_codes = [this](const std::string& own) {
            const std::string firm = own.substr(0, 4);
            g_szOwnClientCode = own;
            m_doc->Stores()->Stores()->SwitchFirm(g_szFirmCode, firm);
            m_transactions->SetFirmCode(firm);
            g_pMainFrame->Context().firm_code = firm;
            g_pMainFrame->Context().client_code = own;
        };
        SetDilerChoiceSources(sources);
        FirmChangeViews views;
        views.order_stores = [this]() -> std::vector<FirmChangeViews::Refresh> {
            COwnOrderStores* stores = m_doc->Stores()->Stores();
            auto book = stores->OrderBook();
            auto multileg = stores->MultilegOrders();
            return {[book] { book->ApplyFilter(); }, [book] { book->RebuildFirmOrders(); },
                    [multileg] { multileg->ApplyFilter(); },
                    [multileg] { multileg->RebuildFirmOrders(); }};
        };
        SetFirmChangeViews(std::move(views));
    }
    void TearDown() override {
        OwnOrdersContext() = COwnOrdersContext{};
        SetFirmChangeViews({});
        ClearFrameWindows();
        SetMainFrameWindow(nullptr);
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        SetNoSystemContext({});
        m_transactions.reset();
        m_tx.reset();
        m_doc.reset();
        if (m_sess) m_sess->RequestClose();
        m_sess = {};
        g_strUserCode.clear();
        g_nFirmCount = 0;
        FirmOnExchange::TearDown();
    }
    // The ids of the own orders list.
    std::vector<int64_t> OwnOrders() {
        std::vector<int64_t> ids;
        auto reader = m_doc->GetOrderBookReader();
        for (const auto& r : reader->GetFilteredOrders()) ids.push_back(r->id_ord());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::string AllOrders() {
        std::string out;
        auto reader = m_doc->GetOrderBookReader();
        for (const auto& r : reader->GetAllOrders())
            out += std::to_string(r->id_ord()) + ":" + std::string(r->firm_code()) + ":" +
                   std::string(r->client_code()) + " ";
        return out;
    }

    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    std::unique_ptr<CFutOrdersLogDoc> m_doc;
};

TEST_F(FirmSwitchOnExchange,
       SwitchingToTheSecondFirmRebuildsTheOwnOrdersAndKeepsTheOffSystemDialog) {
    ASSERT_FALSE(HasFatalFailure());
    // The day's warm-up left FZ00 orders; the exchange sends this terminal
    // no FZ01 order (its orders stream carries the user's firm's), so FZ01's
    // list is empty after the switch.
    ASSERT_TRUE(Wait([&] { return !OwnOrders().empty(); })) << AllOrders();
    // The own orders pane shows FZ00's orders.
    COwnOrdersContext& context = OwnOrdersContext();
    context.document = m_doc.get();
    context.settings = &settings;
    context.firm = [] { return g_szFirmCode.Get(); };
    context.message_box = [](int, const std::string&, uint32_t) { return IDOK; };
    COrdersLogPanes panes(m_doc.get(), {});
    RecordingPaneFrame frame;
    QPointer<Docking::CDockView> pane = panes.NewOrdersView(frame);
    auto* own = dynamic_cast<CFutOrdersView*>(pane.data());
    ASSERT_NE(own, nullptr);
    const auto shown = [&] {
        own->OnUpdate();
        return static_cast<size_t>(own->ItemCount());
    };
    ASSERT_TRUE(Wait([&] { return shown() == OwnOrders().size(); }))
        << shown() << " rows, " << OwnOrders().size() << " orders";
    g_pMainFrame->OnFrameCommand(frame_cmd::kNoSystemOrders);
    QDialog* off_system = g_pMainFrame->TradingWindow(frame_cmd::kNoSystemOrders);
    ASSERT_NE(off_system, nullptr);
    ASSERT_TRUE(off_system->isVisible());

    CDilerChoice d;
    d.show();
    int row = -1;
    ASSERT_TRUE(Wait([&] { return (row = RowOf(d, "FZ01000")) >= 0; }));
    d.List()->setCurrentIndex(d.List()->model()->index(row, 0));
    d.List()->selectionModel()->select(
        d.List()->model()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    d.findChild<QPushButton*>("1")->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(g_szFirmCode.Get(), "FZ01");
    EXPECT_EQ(g_szOwnClientCode, "FZ01000");
    EXPECT_EQ(m_transactions->GetFirmCode(), "FZ01");
    // The own orders list was rebuilt for FZ01 at once: none of FZ00's left.
    EXPECT_TRUE(OwnOrders().empty()) << ::testing::PrintToString(OwnOrders());
    {
        auto reader = m_doc->GetOrderBookReader();
        EXPECT_FALSE(reader->GetAllOrders().empty());
    }
    EXPECT_TRUE(off_system->isVisible());
    EXPECT_TRUE(m_box.shown.empty()) << m_box.shown[0];
    // The pane's next refresh shows FZ01's list: the FZ01 orders the
    // replication probe shows resting in the day's book.
    std::string output;
    ASSERT_EQ(zvtest::RunProgram(
                  {plat::ExecutableDir() + "/zvrepl_probe", "--fields", "--filter",
                   "0=(if(=(field rec sess_id) " + std::to_string(kSessionId) +
                       ")(set res 1)(set res 0))",
                   m_exchange->ConnString("probe"), "VALMO_FUTORDERBOOK_REPL", "0x100",
                   "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|FutOrderBook", "20"},
                  &output, 60000),
              0)
        << output;
    const auto field = [](const std::string& line, const std::string& name) {
        const size_t at = line.find(" " + name + "=");
        if (at == std::string::npos) return std::string();
        const size_t from = at + name.size() + 2;
        return line.substr(from, line.find(' ', from) - from);
    };
    std::vector<int64_t> resting;
    size_t book_rows = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("row 0 ", 0) != 0) continue;
        ++book_rows;
        if (field(line, "client_code").rfind("FZ01", 0) == 0 &&
            std::stoll(field(line, "amount_rest")) > 0)
            resting.push_back(std::stoll(field(line, "id_ord")));
    }
    EXPECT_GT(book_rows, 0u) << output;
    std::sort(resting.begin(), resting.end());
    EXPECT_EQ(OwnOrders(), resting);
    EXPECT_EQ(shown(), resting.size());
    delete pane.data();
}

// The firm switch and the saved configuration, wired as the application
// wires them: the main frame over the working folder's files with the
// remembered combo choices' hooks, and the switch's firm codes.
class FirmSavedOnExchange : public FirmOnExchange {
  protected:
    void TearDown() override {
        EndRun();
        g_szOwnClientCode = "FZ00000";
        g_nFirmCount = 0;
        FirmOnExchange::TearDown();
    }
    // A run of the terminal: its first firm, the reference data online,
    // then the frame (reading ini/Zezize.ap).
    void StartRun() {
        g_szFirmCode.Set("FZ00");
        g_szOwnClientCode = "FZ00000";
        g_nFirmCount = 2;
        if (!m_info) Connect();
        ASSERT_FALSE(HasFatalFailure());
        m_selections = std::make_unique<CComboSelections>(m_info);
        CMainFrameContext ctx;
        ctx.settings = &settings;
        ctx.firm_count = 2;
        ctx.firm_code = "FZ00";
        ctx.client_code = "FZ00000";
        ConnectComboSelections(ctx, *m_selections);
        g_pMainFrame = new CMainFrame(ctx);
        ASSERT_TRUE(g_pMainFrame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        g_pMainFrame->setGeometry(40, 40, 1000, 700);
        g_pMainFrame->show();
        DilerChoiceSources sources;
        sources.fut_info = m_info.get();
        sources.settings = &settings;
        sources.set_firm_codes = [](const std::string& own) {
            g_szOwnClientCode = own;
            g_szFirmCode.Set(own.substr(0, 4));
            g_pMainFrame->Context().firm_code = own.substr(0, 4);
            g_pMainFrame->Context().client_code = own;
        };
        SetDilerChoiceSources(sources);
    }
    void EndRun() {
        SetDilerChoiceSources({});
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        m_selections.reset();
        Disconnect();
    }

    // The firm dialog's Switch on the firm row `code`.
    void SwitchTo(const std::string& code) {
        CDilerChoice d;
        d.show();
        int row = -1;
        ASSERT_TRUE(Wait([&] { return (row = RowOf(d, code)) >= 0; }));
        d.List()->setCurrentIndex(d.List()->model()->index(row, 0));
        d.List()->selectionModel()->select(
            d.List()->model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        d.findChild<QPushButton*>("1")->click();
        ASSERT_EQ(g_szOwnClientCode, code);
    }
    // The client filter of the current firm: the visible client `code`
    // hidden and applied.
    void Hide(const std::string& code) {
        CChangeInvestorView d;
        const Texts visible = d.Codes(0);
        const auto at = std::find(visible.begin(), visible.end(), code);
        ASSERT_NE(at, visible.end()) << ::testing::PrintToString(visible);
        d.VisibleList()->selectionModel()->select(
            d.VisibleList()->model()->index(static_cast<int>(at - visible.begin()), 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        d.OnHideSelected();
        d.findChild<QPushButton*>("435")->click();
    }
    // The codes of the current firm's client combo (the firm's own code
    // left out, as the combo shows them).
    Texts Combo() {
        FutInfoStoreRef store = m_info;
        COwnCodesDataSource own(store);
        Texts out;
        for (int i = 0; i < own.GetCount(); ++i) out.push_back(own.GetText(i).substr(0, 3));
        return out;
    }
    std::string XPath(const std::string& expression) {
        std::string out;
        EXPECT_EQ(zvtest::RunProgram({"/usr/bin/xmllint", "--xpath", expression,
                                      folder.Path("ini/Zezize.ap")},
                                     &out, 60000),
                  0)
            << out;
        return out;
    }

    std::unique_ptr<CComboSelections> m_selections;
};

TEST_F(FirmSavedOnExchange, AfterASwitchTheSavedConfigurationKeepsEachFirmsHiddenClients) {
    ASSERT_FALSE(HasFatalFailure());
    Disconnect();
    StartRun();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Wait([&] { return Combo().size() == 3; })) << ::testing::PrintToString(Combo());
    Hide("FZ00002");
    ASSERT_FALSE(HasFatalFailure());
    SwitchTo("FZ01000");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Combo(), (Texts{"000", "001"}));
    Hide("FZ01001");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Combo(), (Texts{"000"}));

    g_pMainFrame->SaveConfig(true);
    EXPECT_EQ(XPath("count(//ComboBoxes/InvComboBoxes/HiddenInvestor)"), "2\n");
    EXPECT_EQ(XPath("count(//InvComboBoxes/HiddenInvestor[@key='FZ00002'])"), "1\n");
    EXPECT_EQ(XPath("count(//InvComboBoxes/HiddenInvestor[@key='FZ01001'])"), "1\n");
    EndRun();

    // The next run: the user's first firm, its hidden client still hidden;
    // the other firm's comes back hidden at the next switch to it.
    StartRun();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(g_szFirmCode.Get(), "FZ00");
    EXPECT_TRUE(Wait([&] { return Combo() == Texts{"000", "001"}; }))
        << ::testing::PrintToString(Combo());
    {
        CChangeInvestorView d;
        EXPECT_EQ(d.Codes(0), (Texts{"FZ00000", "FZ00001"}));
        EXPECT_EQ(d.Codes(1), (Texts{"FZ00002"}));
    }
    SwitchTo("FZ01000");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Combo(), (Texts{"000"}));
    CChangeInvestorView d;
    EXPECT_EQ(d.Codes(0), (Texts{"FZ01000"}));
    EXPECT_EQ(d.Codes(1), (Texts{"FZ01001"}));
}

}  // namespace
