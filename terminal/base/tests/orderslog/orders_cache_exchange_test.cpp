// The orders-log cache against the stand-in exchange on a real router: the
// from-start orders-log stream of the day on an "orders" connection fills
// the cache with the rows the replication probe reads, field by field; new
// orders and a deletion reach it; a stream opened again after the cache's
// last revision adds no record twice; a new day (a new life number) starts
// a new cache; the stream's listeners are called newest first.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/orderslog/orders_cache.h"
#include "ext/environment.h"
#include "ext/mq_connection.h"
#include "ext/ref_ptr.h"
#include "ext/schemes/fut_trade_orders.h"
#include "ext/streams/trade_streams.h"
#include "openings.h"
#include "row_text.h"
#include "testing/ext_fixture.h"
#include "trading_fixture.h"
#include "zvsys/record.h"
#include "zvtest/deadline.h"
#include "zvtest/log_capture.h"
#include "zvtest/scratch_dir.h"

namespace {

using exchsimtest::RowLine;
using exttest::CountOf;
using orderslog::COrdersCache;
using orderslog::kRecordSize;
using orderslog::OrdersLogRecord;
using Row = ext::schemes::fut_trade_orders::orders_log;

constexpr int32_t kDay = 7001;
constexpr char kStreamName[] = "VALMO_FUTTRADE_REPL (orders_log from start)";

template <class T>
T Field(const OrdersLogRecord& r, ext::int_field<T> field) {
    return ext::ReadField(r.data(), field);
}

// A cached record as the probe prints its row: every field of the reader's
// table scheme as text, by name.
std::map<std::string, std::string> FieldsOf(const OrdersLogRecord& record) {
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    EXPECT_EQ(CreateFutTradeOrdersScheme(&scheme), 0u);
    EXPECT_EQ(ZvSchemeGetTableByIndex(scheme, Row::kIndex, &table), 0u);
    OrdersLogRecord bytes = record;
    uint64_t size = bytes.size();
    ZvDBRecord* in_memory = nullptr;
    EXPECT_EQ(ZvRecordCreateInMemoryEx(&in_memory, table, nullptr, &size, bytes.data()), 0u);
    exchsim_probe::RowText text;
    if (in_memory != nullptr) {
        EXPECT_TRUE(exchsim_probe::ReadRowText(in_memory, &text));
    }
    ZvRecordFree(in_memory);
    ZvSchemeFreeTableScheme(table);
    ZvSchemeFreeScheme(scheme);
    return text.fields;
}

// A listener that notes its name in a shared journal.
struct Recorder {
    Recorder(std::string n, std::vector<std::string>* j, std::mutex* m)
        : name(std::move(n)), journal(j), lock(m) {}
    void OnRow(const void*) {
        std::lock_guard<std::mutex> guard(*lock);
        journal->push_back(name);
    }
    std::string name;
    std::vector<std::string>* journal;
    std::mutex* lock;
};

class OrdersCacheExchangeTest : public exchsimtest::TradingTest {
  protected:
    void SetUp() override { zvtest::CaptureLog(); }
    void TearDown() override {
        CloseStream();
        m_conn.reset();
        m_env.reset();
        m_cache.reset();
        TradingTest::TearDown();
        const std::string log = zvtest::GetCapturedLog();
        if (HasFailure()) std::cerr << "--- log ---\n" << log;
    }

    static std::string Log() { return zvtest::PeekCapturedLog(); }
    int Online() const {
        return CountOf(Log(), std::string("ZvREPL_CLIENT_NOTIF_ONLINE received; datastream ") +
                                  kStreamName);
    }

    // The exchange, the day filter of the terminal's opening and a cache.
    void StartAll() {
        StartTrading();
        if (HasFatalFailure()) return;
        for (const exchsimtest::Opening& o :
             exchsimtest::ReadOpenings(m_exchange->DataDir() + "/openers.ini", kDay))
            if (o.name == "Zezize orders log from start") {
                ASSERT_EQ(o.stream, "VALMO_FUTTRADE_REPL");
                ASSERT_EQ(o.scheme, "FutTradeOrders");
                ASSERT_EQ(o.type, "0x101");
                ASSERT_EQ(o.filters.size(), 1u);
                ASSERT_EQ(o.filters[0].first, 0u);
                m_filter = o.filters[0].second;
            }
        ASSERT_NE(m_filter.find(std::to_string(kDay)), std::string::npos) << m_filter;
        MakeCache();
    }
    // The exchange, an "orders" connection and the stream from the start of
    // the day's log, online.
    void StartStreaming() {
        StartAll();
        if (HasFatalFailure()) return;
        Connect();
        OpenStream(0);
    }
    void MakeCache() {
        COrdersCache::Config config;
        config.folder = m_dir.Path("log/orders") + "/";
        config.node = "N1";
        config.session = kDay;
        COrdersCache::Hooks hooks;
        hooks.request_close = [this] {
            if (m_stream) m_stream->RequestClose();
        };
        hooks.protocol = [](const std::string& line) { std::cerr << "protocol: " << line << "\n"; };
        hooks.load_string = [](uint32_t id) { return "string " + std::to_string(id); };
        m_cache = std::make_unique<COrdersCache>(config, hooks);
        m_cache->InitOrdersCache();
    }
    // Each connection under a name of its own: the router may not have let
    // go of the one before under its name yet.
    void Connect() {
        const std::string settings = m_dir.Path("settings.ini");
        std::ofstream(settings, std::ios::trunc)
            << "[options:mq]\ndata_connecton_string="
            << m_exchange->ConnString("orders" + std::to_string(++m_connections))
            << "\ntimeout=" << zvtest::Scaled(30000)
            << "\nreconnect_timeout=100\nget_msg_timeout=100\n[options:repl]\nreconnect_timeout=200\n";
        m_env = std::make_unique<CZvEnvironment>(settings.c_str());
        m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "orders");
    }
    // As the document opens it: the day filter and the start revision set
    // before the stream goes to its connection, the cache's listener right
    // after. Waits for its ONLINE.
    void OpenStream(int64_t start) {
        const int online = Online();
        m_stream = ext::ref_ptr<CZvOrdersLogFromStartDataStream>(
            new CZvOrdersLogFromStartDataStream(m_conn.get()));
        m_stream->AddFilter(0, m_filter);
        if (start != 0) m_stream->SetStartRevision(start);
        m_conn->AddDataStream(m_stream);
        m_cache->ListenTo(*m_stream);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return Online() > online; }, 60000)) << Log();
    }
    // The close asked for first, then the listener removed; waits for the
    // connection to drop the stream.
    void CloseStream() {
        if (!m_stream) return;
        m_stream->RequestClose();
        if (m_cache) m_cache->StopListening(*m_stream);
        EXPECT_TRUE(zvtest::WaitUntil([&] { return m_stream->IsClosed(); }, 30000));
        m_stream.reset();
    }

    std::vector<OrdersLogRecord> Cached() {
        std::vector<OrdersLogRecord> records;
        const uint64_t count = m_cache->GetCacheRecordCount();
        std::map<int64_t, OrdersLogRecord> map;
        for (uint64_t i = 0; i < count; ++i) {
            m_cache->ReadCacheRange(static_cast<int64_t>(i), static_cast<int64_t>(i), map);
            records.push_back(map.at(static_cast<int64_t>(i)));
        }
        return records;
    }
    bool WaitForRecords(uint64_t count) {
        return zvtest::WaitUntil([&] { return m_cache->GetCacheRecordCount() >= count; }, 10000);
    }
    // The cache holds the rows the probe reads with the same filter, in
    // revision order, field by field, each once.
    void ExpectCacheEqualsTheStream() {
        const std::vector<RowLine> rows = Rows("VALMO_FUTTRADE_REPL", "FutTradeOrders",
                                               Row::kIndex, {"--filter", "0=" + m_filter});
        const std::vector<OrdersLogRecord> cached = Cached();
        ASSERT_EQ(cached.size(), rows.size());
        std::set<int64_t> ids, revisions;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(FieldsOf(cached[i]), rows[i].fields) << "record " << i;
            ids.insert(Field(cached[i], Row::replID));
            revisions.insert(Field(cached[i], Row::replRev));
            if (i > 0) {
                EXPECT_LT(Field(cached[i - 1], Row::replRev), Field(cached[i], Row::replRev));
            }
        }
        EXPECT_EQ(ids.size(), cached.size()) << "an action twice";
    }
    // A FutAddOrder of the day's future resting on its book: the order's number.
    int64_t AddOrder() {
        const exchsimtest::ProbeRun run =
            Tx(Case("FutAddOrder", {{8, m_codes.future_resting_bid}, {9, "cache test"}}));
        EXPECT_NE(run.output.find(exchsimtest::Answer(1101, 0)), std::string::npos) << run.output;
        const size_t at = run.output.find("field 3 ");
        return at == std::string::npos ? 0 : std::stoll(run.output.substr(at + 8));
    }

    zvtest::ScratchDir m_dir;
    std::string m_filter;
    int m_connections = 0;
    std::unique_ptr<COrdersCache> m_cache;
    std::unique_ptr<CZvEnvironment> m_env;
    std::unique_ptr<CZvMQConnection> m_conn;
    ext::ref_ptr<CZvOrdersLogFromStartDataStream> m_stream;
};

TEST_F(OrdersCacheExchangeTest, TheDaysLogFillsTheCacheAndResumesAfterItsLastRecord) {
    StartStreaming();
    if (HasFatalFailure()) return;
    ExpectCacheEqualsTheStream();
    const uint64_t before = m_cache->GetCacheRecordCount();
    ASSERT_GT(before, 0u) << "the day's warm-up leaves orders in the log";

    // Three orders and a deletion: four records, in order.
    std::vector<int64_t> numbers;
    for (int i = 0; i < 3; ++i) numbers.push_back(AddOrder());
    const exchsimtest::ProbeRun del =
        Tx(Case("FutDelOrder", {{3, std::to_string(numbers[0])}}));
    EXPECT_NE(del.output.find(exchsimtest::Answer(1102, 0)), std::string::npos) << del.output;
    ASSERT_TRUE(WaitForRecords(before + 4)) << m_cache->GetCacheRecordCount();
    std::vector<OrdersLogRecord> cached = Cached();
    ASSERT_EQ(cached.size(), before + 4);
    const std::vector<int64_t> orders = {numbers[0], numbers[1], numbers[2], numbers[0]};
    for (size_t i = 0; i < 4; ++i) {
        const OrdersLogRecord& r = cached[before + i];
        EXPECT_EQ(Field(r, Row::action), i < 3 ? 1 : 0) << i;
        EXPECT_EQ(Field(r, Row::id_ord), orders[i]) << i;
    }
    ExpectCacheEqualsTheStream();

    // The terminal stops and starts again: the file is reopened and the
    // stream asks for the log after the cache's last record.
    const int64_t last = m_cache->LastRevision();
    CloseStream();
    m_conn.reset();
    m_env.reset();
    MakeCache();
    EXPECT_EQ(m_cache->LastRevision(), last);
    EXPECT_EQ(m_cache->GetCacheRecordCount(), before + 4);
    const int asked = CountOf(Log(), "Revision of table 0 is " + std::to_string(last + 1));
    Connect();
    OpenStream(last + 1);
    if (HasFatalFailure()) return;
    EXPECT_GT(CountOf(Log(), "Revision of table 0 is " + std::to_string(last + 1)), asked);
    const int64_t next = AddOrder();
    ASSERT_TRUE(WaitForRecords(before + 5));
    cached = Cached();
    ASSERT_EQ(cached.size(), before + 5);
    EXPECT_EQ(Field(cached.back(), Row::replRev), last + 1);
    EXPECT_EQ(Field(cached.back(), Row::id_ord), next);
    ExpectCacheEqualsTheStream();
}

// A new day comes under a new life number: the log is delivered again from
// its start, and the cache starts anew instead of holding every action twice.
TEST_F(OrdersCacheExchangeTest, ANewLifeNumberStartsANewCache) {
    StartStreaming();
    if (HasFatalFailure()) return;
    AddOrder();
    ASSERT_TRUE(WaitForRecords(1));
    const int online = Online();
    exchsimtest::ProbeRun day;
    day.code = zvtest::RunProgram({plat::ExecutableDir() + "/exchsim-ctl", "--timeout", "120000",
                                   m_exchange->ConnString("ctl"), "newday"},
                                  &day.output, 150000);
    ASSERT_EQ(day.code, 0) << day.output;
    ASSERT_TRUE(zvtest::WaitUntil([&] { return CountOf(Log(), "Reset revisions") > 0; }, 60000));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Online() > online; }, 60000));
    ExpectCacheEqualsTheStream();
}

// Listeners added A then B are called B, then A, for every row.
TEST_F(OrdersCacheExchangeTest, ListenersAreCalledNewestFirst) {
    StartAll();
    if (HasFatalFailure()) return;
    Connect();
    std::mutex lock;
    std::vector<std::string> journal;
    Recorder a("A", &journal, &lock), b("B", &journal, &lock);
    m_stream = ext::ref_ptr<CZvOrdersLogFromStartDataStream>(
        new CZvOrdersLogFromStartDataStream(m_conn.get()));
    m_stream->AddFilter(0, m_filter);
    m_stream->AddRecordListener(&a, &Recorder::OnRow);
    m_stream->AddRecordListener(&b, &Recorder::OnRow);
    const int online = Online();
    m_conn->AddDataStream(m_stream);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Online() > online; }, 60000));
    const auto size = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return journal.size();
    };
    const size_t before = size();
    AddOrder();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return size() >= before + 2; }, 10000));
    m_stream->RequestClose();
    m_stream->RemoveRecordListener(&a);
    m_stream->RemoveRecordListener(&b);
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(journal.size() % 2, 0u);
    for (size_t i = 0; i < journal.size(); i += 2) {
        EXPECT_EQ(journal[i], "B") << i;
        EXPECT_EQ(journal[i + 1], "A") << i;
    }
}

}  // namespace
