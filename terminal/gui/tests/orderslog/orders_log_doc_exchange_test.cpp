// The orders-log document on the stand-in exchange (TerminalOnExchange):
// its "orders" connection and orders-log stream fill the day's cache file;
// closing the pane drops the stream's channel and opening it again resumes
// after the last stored record; the document is made and destroyed many
// times while the exchange's bots trade, each destruction back quickly; the
// user's active orders are counted from the document's own-orders store;
// the orders-log pane over the live document, whose export equals the
// independent python3 formatting of the day's cache file; on the real main
// frame, as the application wires it: command 346 opens the pane, an order
// of an instrument with decimals shows its price in the instrument's
// format, and a moved column is saved with the configuration and shown
// moved after the terminal is made again from its folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/orderslog/orders_log_doc.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/flat_header_ctrl.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_progress_ctrl.h"
#include "ext/mq_connection.h"
#include "ext/scoped_lock.h"
#include "ext/streams/trade_streams.h"
#include "gui/orders_log_format.h"
#include "gui/orders_log_panes.h"
#include "gui/trade_app.h"
#include "mainframe/column_keepers.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "orders_log_app_doc.h"
#include "recording_pane_frame.h"
#include "stand_ins.h"
#include "terminal_on_exchange.h"
#include "zezize_ru.h"
#include "zvsys/msg.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"

namespace {

namespace fs = std::filesystem;

// The export texts the python3 formatter (orders_log_file.py) writes too.
class PythonsFormat : public orderslog::IExportFormat {
  public:
    std::string InstrumentName(int32_t isin) override {
        return isin == 5 ? "Си-3.27" : "I" + std::to_string(isin);
    }
    std::string OrderPriceFormat(int32_t isin) override {
        return "%." + std::to_string(isin % 4) + "f";
    }
    double ContractValue(int32_t isin, double price, double rate) override {
        if (isin == 77) return price * 0.9;
        if (rate != 0) return std::floor(price / 0.01 * 0.5 * 100 + 0.5) / 100 / rate;
        return 0;
    }
    std::string FirmCode() override { return "AB01"; }
    int ProfitDigits() override { return 2; }
    std::string SellWord() override { return "Прод"; }
    std::string ActionWord(int action) override {
        static const char* words[] = {"Уничтожена", "Добавлена", "Сведена"};
        return action >= 0 && action <= 2 ? words[action] : "";
    }
};

class OrdersLogDocOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    std::unique_ptr<CFutOrdersLogDoc> Make(bool with_stores = false) {
        CFutOrdersLogDoc::Settings s;
        s.app = &settings;
        if (with_stores) s.make_stores = [] { return MakeOwnOrderStores({}); };
        auto doc = std::make_unique<CFutOrdersLogDoc>(s);
        EXPECT_TRUE(doc->OnNewDocument());
        return doc;
    }
    // A document once the router has let the previous "orders" connection
    // of the node go (until then it refuses a second one of that name).
    std::unique_ptr<CFutOrdersLogDoc> MakeAgain(bool with_stores) {
        std::unique_ptr<CFutOrdersLogDoc> doc;
        EXPECT_TRUE(zvtest::WaitUntil([&] {
            CFutOrdersLogDoc::Settings s;
            s.app = &settings;
            if (with_stores) s.make_stores = [] { return MakeOwnOrderStores({}); };
            doc = std::make_unique<CFutOrdersLogDoc>(s);
            return doc->OnNewDocument();
        }));
        return doc;
    }
    // The online orders-log channels of the exchange.
    int LogChannels() { return apptest::OnlineChannels(Channels(), "VALMO_FUTTRADE_REPL").first; }
    static uint64_t FileRecords(const std::string& pattern_dir) {
        uint64_t bytes = 0;
        if (fs::is_directory(pattern_dir))
            for (const auto& e : fs::directory_iterator(pattern_dir))
                if (e.path().extension() == ".dat") bytes += fs::file_size(e.path());
        return bytes / orderslog::kRecordSize;
    }
};

TEST_F(OrdersLogDocOnExchange, StreamFillsTheCacheStopsAndResumes) {
    StartTerminalExchange({"--clock", "virtual"});
    ASSERT_FALSE(HasFatalFailure());
    auto doc = Make();
    ASSERT_NE(doc->Connection(), nullptr);
    EXPECT_FALSE(doc->OrdersLogStream());
    doc->StartOrdersLogStream();
    auto stream = doc->OrdersLogStream();
    ASSERT_TRUE(stream);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return stream->IsOnline(); }));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return doc->Cache().GetCacheRecordCount() > 0; }));
    EXPECT_TRUE(zvtest::WaitUntil([&] { return LogChannels() == 1; }));
    // The exchange's warm-up log of the day, all of it in the day's file.
    const uint64_t count = doc->Cache().GetCacheRecordCount();
    EXPECT_EQ(FileRecords("log/orders"), count);
    EXPECT_TRUE(fs::exists(doc->Cache().FileName(doc->Cache().FirstRevision())));

    // The pane closes: the channel goes; it opens again: the stream
    // resumes after the last stored record, nothing twice.
    doc->StopOrdersLogStream();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return LogChannels() == 0; })) << Channels();
    const int64_t last = doc->Cache().LastRevision();
    doc->StartOrdersLogStream();
    EXPECT_EQ(doc->OrdersLogStream().get(), stream.get());
    ASSERT_TRUE(zvtest::WaitUntil([&] { return LogChannels() == 1; }));
    ASSERT_EQ(Ctl({"rate", "50"}), 0);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return doc->Cache().LastRevision() > last; }));
    ASSERT_EQ(Ctl({"rate", "0"}), 0);
    // The revisions stay one per record, in order, with no gap or repeat.
    const int64_t first = doc->Cache().FirstRevision();
    std::map<int64_t, orderslog::OrdersLogRecord> rows;
    const uint64_t n = doc->Cache().GetCacheRecordCount();
    ASSERT_GT(n, count);
    doc->Cache().ReadCacheRange(static_cast<int64_t>(n) - 2, static_cast<int64_t>(n) - 1, rows);
    int64_t prev = 0, cur = 0;
    std::memcpy(&prev, rows.at(static_cast<int64_t>(n) - 2).data() + 8, 8);
    std::memcpy(&cur, rows.at(static_cast<int64_t>(n) - 1).data() + 8, 8);
    EXPECT_LT(prev, cur);
    EXPECT_LE(first, prev);

    doc->DetachStreams();
    doc.reset();
    EXPECT_TRUE(zvtest::WaitUntil([&] { return LogChannels() == 0; }));
}

// The orders-log pane as the orders-log command opens it: the day's cache
// file's records, an order another terminal adds as the last row with the
// resources' word and the progress at 100 once the own-orders store reads
// the log; a second opening only activates it; after a close the next pane
// shows the cached rows at once.
TEST_F(OrdersLogDocOnExchange, ThePaneShowsTheCacheAndAnOrderAddedAsItsLastRow) {
    StartTerminalExchange({"--clock", "virtual"});
    ASSERT_FALSE(HasFatalFailure());
    SetResourceModule(&ZezizeRussianTable);
    auto doc = Make(true);
    COrdersLogFormat format({}, &settings);
    CFutOrdersLogView::Options options;
    options.format = &format;
    COrdersLogPanes panes(doc.get(), options);
    RecordingPaneFrame frame;
    auto* view = dynamic_cast<CFutOrdersLogView*>(panes.NewOrdersLogView(frame));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(frame.docked.size(), 1u);
    EXPECT_EQ(frame.docked[0].key, "FutOrdersLogViewKey#0");
    EXPECT_EQ(frame.docked[0].caption, LoadResString(CFutOrdersLogView::IDS_CAPTION));
    const auto rows = [&] {
        view->OnUpdate();
        return static_cast<uint64_t>(view->List()->GetItemCount());
    };
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        view->OnUpdate();
        return view->Progress()->value() == 100;
    })) << view->Progress()->value();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return rows() == FileRecords("log/orders"); }))
        << rows() << " rows, " << FileRecords("log/orders") << " records";

    const TxRun run = Tx("FutAddOrder", {{8, Codes().future_resting_bid}, {9, "pane test"}});
    const size_t at = run.output.find("field 3 ");
    ASSERT_NE(at, std::string::npos) << run.output;
    const std::string number = std::to_string(std::stoll(run.output.substr(at + 8)));
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        const int n = static_cast<int>(rows());
        return n > 0 && view->CellText(n - 1, 8) == number;
    })) << run.output;
    const int last = static_cast<int>(rows()) - 1;
    EXPECT_EQ(view->CellText(last, 6), LoadResString(1661));
    EXPECT_EQ(view->CellText(last, 10), "pane test");
    EXPECT_EQ(rows(), FileRecords("log/orders"));

    const auto stream = doc->OrdersLogStream();
    EXPECT_EQ(panes.NewOrdersLogView(frame), view);
    EXPECT_EQ(frame.activated, std::vector<std::string>{"FutOrdersLogViewKey#0"});
    EXPECT_EQ(doc->OrdersLogStream().get(), stream.get());

    // Closed and opened again: the cached rows at once, on the same stream
    // (the channel's close and the resume are the document's test above).
    delete view;
    const uint64_t cached = doc->Cache().GetCacheRecordCount();
    view = dynamic_cast<CFutOrdersLogView*>(panes.NewOrdersLogView(frame));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(static_cast<uint64_t>(view->List()->GetItemCount()), cached);
    EXPECT_EQ(doc->OrdersLogStream().get(), stream.get());
    SetResourceModule(nullptr);
}

// With the own-orders stores: once the own-orders store reads the orders
// log after its snapshot and the cache holds the log up to its revision,
// the progress is 100.
TEST_F(OrdersLogDocOnExchange, ProgressFollowsTheOwnOrdersStore) {
    StartTerminalExchange({"--clock", "virtual"});
    ASSERT_FALSE(HasFatalFailure());
    auto doc = Make(true);
    ASSERT_NE(doc->Stores(), nullptr);
    EXPECT_EQ(doc->GetLoadProgress(), 0);
    doc->StartOrdersLogStream();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return doc->Stores()->IsSwitched(); }));
    EXPECT_TRUE(zvtest::WaitUntil([&] { return doc->GetLoadProgress() == 100; }))
        << doc->GetLoadProgress();
}

// With the own-orders stores on the same stream: closing the pane drops
// the orders-log channel only, even when the client's time-out reaches the
// stream between the close and the pass that carries it out; destroying
// the document drops the stores' channels as well.
TEST_F(OrdersLogDocOnExchange, PaneClosedWhileATimeOutArrivesDropsItsChannel) {
    StartTerminalExchange({"--clock", "virtual"});
    ASSERT_FALSE(HasFatalFailure());
    auto doc = Make(true);
    ASSERT_NE(doc->Stores(), nullptr);
    doc->StartOrdersLogStream();
    const auto stream = doc->OrdersLogStream();
    ASSERT_TRUE(stream);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return doc->Stores()->IsSwitched(); }));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return stream->IsOnline(); }));
    // The orders log, the own-orders log and the multileg orders log.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return LogChannels() == 3; })) << Channels();
    {
        // The connection's pass waits for the stream's lock: the time-out
        // comes in after the pane asked for the close, before the close.
        ext::scoped_lock hold(stream->GetLock());
        doc->StopOrdersLogStream();
        CZvMsgPtr timeout;
        ASSERT_EQ(ZvMsgCreateMessage(timeout.Put()), 0u);
        ZvMsgSetType(timeout, ZvREPL_CLIENT_NOTIF_TIMEOUT);
        ext::CZvDataStreamBase::DataStreamCallback(nullptr, 0, timeout, stream.get(), 0);
        EXPECT_EQ(stream->GetState(), ext::CZvDataStreamBase::kCloseRequested);
    }
    EXPECT_TRUE(
        zvtest::WaitUntil([&] { return stream->GetState() == ext::CZvDataStreamBase::kClosed; }));
    EXPECT_TRUE(zvtest::WaitUntil([&] { return LogChannels() == 2; })) << Channels();

    doc.reset();
    EXPECT_TRUE(zvtest::WaitUntil([&] { return LogChannels() == 0; })) << Channels();
}

// The exit question's count: an order another terminal of the firm adds
// through the trading service is counted for the firm and its client, not
// for another client or firm, and not among the off-system orders.
TEST_F(OrdersLogDocOnExchange, ActiveOrdersAreCountedFromTheOwnOrdersStore) {
    StartTerminalExchange({"--clock", "virtual"});
    ASSERT_FALSE(HasFatalFailure());
    auto doc = Make(true);
    ASSERT_NE(doc->Stores(), nullptr);
    EXPECT_TRUE(doc->GetOrderBookReader());
    EXPECT_TRUE(doc->GetMultilegOrdersReader());
    ASSERT_TRUE(zvtest::WaitUntil([&] { return doc->Stores()->IsSwitched(); }));
    const long firm = doc->CountActiveOrders(0, "FZ00", "");
    const long client = doc->CountActiveOrders(0, "FZ00", "001");
    const long other = doc->CountActiveOrders(0, "FZ00", "999");
    const long off_system = doc->CountActiveOrders(1, "FZ00", "");
    EXPECT_LE(client, firm);
    const TxRun run = Tx("FutAddOrder", {{8, Codes().future_resting_bid}});
    ASSERT_NE(run.output.find("reply 1101\nfield 1 0\n"), std::string::npos) << run.output;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        return doc->CountActiveOrders(0, "FZ00", "") == firm + 1;
    })) << doc->CountActiveOrders(0, "FZ00", "");
    // The firm code counts by its first four characters.
    EXPECT_EQ(doc->CountActiveOrders(0, "FZ00XY", "001"), client + 1);
    EXPECT_EQ(doc->CountActiveOrders(0, "FZ00", "999"), other);
    EXPECT_EQ(doc->CountActiveOrders(0, "ZZ99", ""), 0);
    EXPECT_EQ(doc->CountActiveOrders(1, "FZ00", ""), off_system);
}

// Once the progress is 100, the pane's export (an order of another terminal
// among its rows) writes byte for byte what the python3 formatter writes
// from the day's cache file.
TEST_F(OrdersLogDocOnExchange, TheExportEqualsThePythonFormattingOfTheCache) {
    StartTerminalExchange({"--clock", "virtual"});
    ASSERT_FALSE(HasFatalFailure());
    SetResourceModule(&ZezizeRussianTable);
    auto doc = Make(true);
    PythonsFormat format;
    const std::string exported = folder.Path("log.tsv");
    CFutOrdersLogView::Options options;
    options.format = &format;
    options.usd_rate = 65.5;
    options.ask_export_path = [&] { return exported; };
    COrdersLogPanes panes(doc.get(), options);
    RecordingPaneFrame frame;
    auto* view = dynamic_cast<CFutOrdersLogView*>(panes.NewOrdersLogView(frame));
    ASSERT_NE(view, nullptr);
    const auto rows = [&] {
        view->OnUpdate();
        return static_cast<uint64_t>(view->List()->GetItemCount());
    };
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        view->OnUpdate();
        return view->Progress()->value() == 100;
    })) << view->Progress()->value();
    const TxRun run = Tx("FutAddOrder", {{8, Codes().future_resting_bid}, {9, "export test"}});
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        const int n = static_cast<int>(rows());
        return n > 0 && view->CellText(n - 1, 10) == "export test";
    })) << run.output;
    ASSERT_TRUE(zvtest::WaitUntil([&] { return rows() == FileRecords("log/orders"); }));
    // The own-orders store reads the log after the cache (above 100 until
    // it has the cache's last record).
    int progress = 0;
    ASSERT_TRUE(zvtest::WaitUntil([&] { return (progress = doc->GetLoadProgress()) == 100; }))
        << progress;

    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator("log/orders"))
        if (e.path().extension() == ".dat") files.push_back(fs::absolute(e.path()).string());
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    view->OnCommand(CFutOrdersLogView::ID_EXPORT);
    ASSERT_TRUE(fs::exists(exported));
    std::string python;
    ASSERT_EQ(zvtest::RunProgram({ZV_PYTHON3, ZV_ORDERS_LOG_PY, "export", files[0], "65.5"},
                                 &python, 60000),
              0)
        << python;
    const std::string written = zvtest::ReadFile(exported);
    EXPECT_GT(written.size(), 0u);
    EXPECT_EQ(written, python);
    SetResourceModule(nullptr);
}

TEST_F(OrdersLogDocOnExchange, WithoutFirmsNoOrdersConnection) {
    StartTerminalExchange({"--empty-table", "VALMO_FUTINFO_REPL.investr"});
    ASSERT_FALSE(HasFatalFailure());
    settings.firm_count = 0;
    auto doc = Make(true);
    EXPECT_EQ(doc->Connection(), nullptr);
    doc->StartOrdersLogStream();
    EXPECT_FALSE(doc->OrdersLogStream());
    EXPECT_TRUE(fs::is_directory("log/orders"));
    const std::string channels = Channels();
    EXPECT_EQ(channels.find("VALMO_FUTTRADE_REPL"), std::string::npos) << channels;
    EXPECT_EQ(channels.find("VALMO_FUTORDERBOOK_REPL"), std::string::npos) << channels;
    EXPECT_EQ(doc->Stores(), nullptr);
    // Nothing to read and nothing to count.
    EXPECT_FALSE(doc->GetOrderBookReader());
    EXPECT_FALSE(doc->GetMultilegOrdersReader());
    EXPECT_EQ(doc->CountActiveOrders(0, "FZ00", ""), 0);
}

// Made and destroyed while records flow: no destruction waits on a
// listener (each is back well within 5 s), and the sanitizers stay quiet.
TEST_F(OrdersLogDocOnExchange, MadeAndDestroyedWhileTrading) {
    StartTerminalExchange();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Ctl({"rate", "200"}), 0);
    const int cycles = 100;
    for (int i = 0; i < cycles && !HasFailure(); ++i) {
        auto doc = MakeAgain(i % 2 == 0);
        doc->StartOrdersLogStream();
        if (i % 3 == 0)
            zvtest::WaitUntil([&] { return doc->Cache().GetCacheRecordCount() > 0; }, 2000);
        const auto begin = std::chrono::steady_clock::now();
        doc.reset();
        const auto took = std::chrono::steady_clock::now() - begin;
        ASSERT_LT(took, std::chrono::seconds(5)) << "cycle " << i;
    }
    ASSERT_EQ(Ctl({"rate", "0"}), 0);
}

// The terminal's main frame over the working folder's files and the
// orders-log document made as the application makes it, wired as the
// application wires them: the frame's command 346 opens the document's
// pane, and the document's column sets go into the layout file and come
// back from it.
class OrdersLogOnTheMainFrame : public OrdersLogDocOnExchange {
  protected:
    void TearDown() override {
        EndRun();
        SetInstrumentSource({});
        if (m_sess) m_sess->RequestClose();
        m_sess = {};
        m_conn.reset();
        g_szFirmCode.Set(m_old_firm);
        g_nFirmCount = 0;
        SetResourceModule(nullptr);
        OrdersLogDocOnExchange::TearDown();
    }

    // The exchange and the session's instruments, which the look-ups by an
    // instrument's id read, as the application sets them.
    void Start() {
        StartTerminalExchange({"--clock", "virtual"});
        ASSERT_FALSE(HasFatalFailure());
        SetResourceModule(&ZezizeRussianTable);
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        g_nFirmCount = 1;
        settings.re_ask_period = 250;
        m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "instruments");
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_conn.get()));
        m_sess->SetSessionFilter(kSessionId);
        m_conn->AddDataStream(m_sess);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_sess->IsOnline(); }));
        SetInstrumentSource({[s = m_sess](int32_t id) { return s->GetInstrument(id); },
                             [s = m_sess](const std::string& code) {
                                 return s->FindInstrumentByCode(code);
                             }});
    }

    // A run of the terminal: the frame (reading ini/Zezize.ap), then the
    // document over the frame's layout document.
    void StartRun() {
        m_frame_docs.exists[FrameDocument::orders_log] = [this] { return m_doc != nullptr; };
        m_frame_docs.panes[FramePane::orders_log] = [this] {
            if (!m_doc || !g_pMainFrame) return;
            CFutOrdersLogView::Options options;
            options.re_ask_period = static_cast<int>(settings.re_ask_period);
            m_doc->NewOrdersLogView(*g_pMainFrame, options);
        };
        CMainFrameContext ctx;
        ctx.settings = &settings;
        ctx.firm_count = 1;
        ctx.firm_code = "FZ00";
        ctx.documents = &m_frame_docs;
        g_pMainFrame = new CMainFrame(ctx);
        ASSERT_TRUE(g_pMainFrame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        g_pMainFrame->setGeometry(40, 40, 1000, 700);
        g_pMainFrame->show();
        settings.layout_document = &g_pMainFrame->Document()->Doc();

        CFutOrdersLogDoc::Settings s;
        s.app = &settings;
        s.make_stores = [this] { return MakeOwnOrderStores(m_sess); };
        // The router lets the previous run's "orders" connection go first.
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            m_doc = std::make_unique<COrdersLogAppDocument>(
                CDocTemplateInfo{105, "CFutOrdersLogDoc", "CNoMaxMDIChildWnd", "CFutOrdersLogView"},
                s);
            return m_doc->OnNewDocument();
        }));
        m_doc->SetFormat(std::make_unique<COrdersLogFormat>(m_sess, &settings));
        m_columns.store = [this] {
            if (m_doc) m_doc->Panes().StoreViewsColumns();
        };
        m_columns.write = [this](tinyxml2::XMLElement* grids) {
            if (m_doc) m_doc->Document().SaveColumns(grids);
        };
        m_columns.read = [this](const tinyxml2::XMLElement* grids) {
            if (m_doc) m_doc->Document().RestoreColumns(grids);
        };
        g_pMainFrame->SetColumnKeeper(ColumnOwner::orders_log_doc, &m_columns);
    }
    // The run ends in the application's order: the document's streams and
    // the document go, then the frame with its panes.
    void EndRun() {
        if (m_doc) m_doc->DetachStreams();
        m_doc.reset();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        settings.layout_document = nullptr;
    }

    CFutOrdersLogView* OpenByCommand() {
        EXPECT_TRUE(g_pMainFrame->OnFrameCommand(frame_cmd::kOrdersLog));
        return m_doc->OrdersLogView();
    }

    std::string m_old_firm;
    std::unique_ptr<CZvMQConnection> m_conn;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    CAppFrameDocuments m_frame_docs;
    CColumnKeeperFns m_columns;
    std::unique_ptr<COrdersLogAppDocument> m_doc;
};

// Command 346 of the frame opens the pane as "FutOrdersLogViewKey#0" with
// the cache's records; a buy of the oil future (two decimals) that another
// terminal adds shows as the last row with its price in the instrument's
// format; a second 346 only activates the pane.
TEST_F(OrdersLogOnTheMainFrame, Command346OpensThePaneWithPricesInTheInstrumentsFormat) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    StartRun();
    ASSERT_FALSE(HasFatalFailure());
    CFutOrdersLogView* view = OpenByCommand();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetSettingsKey(), "FutOrdersLogViewKey#0");
    EXPECT_NE(g_pMainFrame->FindPane("FutOrdersLogViewKey#0"), nullptr);
    const auto rows = [&] {
        view->OnUpdate();
        return static_cast<uint64_t>(view->List()->GetItemCount());
    };
    ASSERT_TRUE(zvtest::WaitUntil([&] { return rows() > 0 && rows() == FileRecords("log/orders"); }))
        << rows() << " rows, " << FileRecords("log/orders") << " records";

    // The oil future of the day and a buy at its lower limit (it rests).
    std::string isin, price;
    int32_t isin_id = 0;
    const auto listing = exchsimtest::ParseListing(m_exchange->Output());
    for (const auto& r : listing.at("VALMO_FUTINFO_REPL.fut_sess_contents")) {
        const auto& f = r.fields;
        if (f.at("sess_id") != std::to_string(kSessionId) || f.at("is_spread") != "0" ||
            f.at("code_vcb") != "OIL" || !isin.empty())
            continue;
        isin = f.at("isin");
        isin_id = std::stoi(f.at("isin_id"));
        price = exchsimtest::Text5(exchsimtest::Scaled5(f.at("last_cl_quote")) -
                                   exchsimtest::Scaled5(f.at("limit_down")));
        ASSERT_EQ(f.at("roundto"), "2");
    }
    ASSERT_FALSE(isin.empty()) << m_exchange->Output();
    const TxRun run = Tx("FutAddOrder", {{3, isin}, {8, price}, {9, "oil price"}});
    ASSERT_NE(run.output.find("reply 1101\nfield 1 0\n"), std::string::npos) << run.output;
    int last = -1;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        last = static_cast<int>(rows()) - 1;
        return last >= 0 && view->CellText(last, 10) == "oil price";
    })) << run.output;
    ASSERT_GE(last, 0);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.2f", std::stod(price));
    EXPECT_EQ(view->CellText(last, 1), expected) << "the price " << price;
    EXPECT_EQ(view->CellText(last, 0), m_sess->GetInstrumentName(isin_id));
    EXPECT_EQ(view->CellText(last, 6), LoadResString(1661));

    // 346 again: the same pane, activated.
    const auto stream = m_doc->Document().OrdersLogStream();
    EXPECT_EQ(OpenByCommand(), view);
    EXPECT_EQ(g_pMainFrame->findChildren<CFutOrdersLogView*>().size(), 1);
    EXPECT_EQ(m_doc->Document().OrdersLogStream().get(), stream.get());
}

// A column moved by the column chooser (its list's order read back into the
// pane's layout, as the chooser's OK does) is written by the configuration's
// save into ini/Zezize.ap; the terminal made again from its folder shows
// the column moved in the pane command 346 opens.
TEST_F(OrdersLogOnTheMainFrame, AMovedColumnIsShownMovedAfterTheTerminalStartsAgain) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    StartRun();
    ASSERT_FALSE(HasFatalFailure());
    CFutOrdersLogView* view = OpenByCommand();
    ASSERT_NE(view, nullptr);
    QorControls::CListViewCtrl* list = view->List();
    list->Header()->moveSection(0, 5);
    ASSERT_TRUE(list->GetColumnState(view->Layout()));
    m_doc->Document().SetViewColumns(view->GetSettingsKey(), view->Layout());
    g_pMainFrame->SaveConfig(true);
    std::string count;
    EXPECT_EQ(zvtest::RunProgram({"/usr/bin/xmllint", "--xpath",
                                  "count(//Grids/FutOrdersLogColumns)",
                                  folder.Path("ini/Zezize.ap")},
                                 &count, 60000),
              0)
        << count;
    EXPECT_EQ(count, "1\n");
    EndRun();

    StartRun();
    ASSERT_FALSE(HasFatalFailure());
    view = OpenByCommand();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->List()->Header()->visualIndex(0), 5);
    EXPECT_EQ(view->List()->Header()->logicalIndex(0), 1);
}

}  // namespace
