// The own-orders stores on a real "orders" connection to the stand-in
// exchange (seed 7, a virtual clock, no bots unless a test starts them):
// the snapshot, its switch to the orders log from the revision its info row
// names, the orders it leaves against what the replication probe reads,
// orders added and deleted through zvtx_probe, a multi-leg order keyed by
// its spread's price, and a change of firm while the bots trade and eight
// threads read.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/ownorders/own_order_stores.h"
#include "base/stores/fut_sess_contents_store.h"
#include "ext/environment.h"
#include "ext/mq_connection.h"
#include "plat/process.h"
#include "row_lines.h"
#include "testing/ext_fixture.h"
#include "tx_cases.h"
#include "zvtest/child_process.h"
#include "zvtest/exchange_process.h"

namespace ownorderstest {
namespace {

using exchsimtest::RowLine;
using exttest::CountOf;
using exttest::WaitUntil;

constexpr int32_t kSession = 7001;

std::string SessionFilterText() {
    return "(if(=(field rec sess_id) 7001)(set res 1)(set res 0))";
}

// "field <n> <value>" of a probe's answer ("" when missing).
std::string Field(const std::string& output, int n) {
    const std::string mark = "field " + std::to_string(n) + " ";
    const size_t at = output.find(mark);
    if (at == std::string::npos) return {};
    const size_t from = at + mark.size();
    return output.substr(from, output.find('\n', from) - from);
}

// (id_ord, amount) of an order list.
template <class List>
std::multiset<std::pair<int64_t, int32_t>> OrderSet(const List& list) {
    std::multiset<std::pair<int64_t, int32_t>> out;
    for (const auto& r : list) out.emplace(r->id_ord(), r->amount());
    return out;
}

class OwnOrdersExchangeTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_firm.Set("FZ00");
    }
    void TearDown() override {
        m_stores.RequestClose();
        if (m_instruments) m_instruments->RequestClose();
        WaitUntil([&] { return m_stores.AreClosed(); });
        m_orders.reset();
        m_base.reset();
        m_env.reset();
        if (m_exchange) {
            m_exchange->Stop();
            m_exchange->PrintOnFailure();
        }
        ExtTest::TearDown();
    }

    void Start(const std::string& node) {
        zvtest::ExchangeOptions options;
        options.args = {"--list", "--clock", "virtual", "--seed", "7", "--rate", "0"};
        m_exchange = std::make_unique<zvtest::ExchangeProcess>(options);
        m_exchange->Start();
        if (HasFatalFailure()) return;
        m_codes = exchsimtest::ReadDayCodes(exchsimtest::ParseListing(m_exchange->Output()));
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + m_exchange->ConnString("X") +
                              "\nreconnect_timeout=100\nget_msg_timeout=100\n",
                          "reconnect_timeout=100\n")
                .c_str());
        m_base = std::make_unique<CZvMQConnection>(m_env.get(), "base");
        m_instruments.reset(new ext::CZvFutSessContentsDataStream(m_base.get()));
        m_instruments->SetSessionFilter(kSession);
        m_base->AddDataStream(ext::ref_ptr<ext::CZvDataStreamBase>(m_instruments));
        ASSERT_TRUE(
            WaitUntil([&] { return m_instruments->IsOnline(); }, 30000 * zvtest::kTimeScale));
        m_orders = std::make_unique<CZvMQConnection>(m_env.get(), "orders");
        m_stores.Create(m_orders.get(), m_instruments, kSession, node, &m_firm);
        ASSERT_TRUE(WaitUntil(
            [&] {
                return m_stores.OrderBook()->IsOnline() && m_stores.MultilegOrders()->IsOnline();
            },
            30000 * zvtest::kTimeScale))
            << Log();
    }

    // zvtx_probe with the valid case of `name`, some fields replaced.
    std::string Tx(const std::string& name, const std::map<size_t, std::string>& changes) {
        const exchsimtest::TxCase c = exchsimtest::ValidTransaction(m_codes, name, changes);
        // A loaded exchange (its bots at 200 events a second, a sanitizer
        // build) may take long to answer: the probe waits for a minute.
        std::vector<std::string> argv = {plat::ExecutableDir() + "/zvtx_probe",
                                         "--timeout",
                                         "60000",
                                         m_exchange->ConnString("tx" + std::to_string(++m_probes)),
                                         std::to_string(c.type),
                                         c.format};
        argv.insert(argv.end(), c.fields.begin(), c.fields.end());
        argv.push_back("--reply");
        argv.push_back(c.reply_format);
        std::string output;
        EXPECT_EQ(zvtest::RunProgram(argv, &output, 120000), 0) << output;
        return output;
    }
    // A resting buy of the first future for client `client` of `firm`: its
    // order number.
    int64_t AddOrder(const std::string& firm, const std::string& client) {
        const std::string out =
            Tx("FutAddOrder", {{1, firm}, {4, client}, {8, m_codes.future_resting_bid}});
        EXPECT_EQ(Field(out, 1), "0") << out;
        const std::string number = Field(out, 3);
        return number.empty() ? 0 : std::stoll(number);
    }

    // The rows of the order book's snapshot as the probe reads them with the
    // session's filter.
    std::vector<RowLine> BookRows() {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", "--filter",
             "0=" + SessionFilterText(), m_exchange->ConnString("probe"), "VALMO_FUTORDERBOOK_REPL",
             "0x100", "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|FutOrderBook", "20"},
            &output, 60000);
        EXPECT_EQ(rc, 0) << output;
        return exchsimtest::ParseRows(output);
    }

    bool Listed(int64_t id) {
        auto reader = m_stores.GetOrderBookReader();
        for (const auto& r : reader->GetFilteredOrders())
            if (r->id_ord() == id) return true;
        return false;
    }
    int64_t BuyVolume(const std::string& firm, int32_t isin) {
        auto reader = m_stores.GetOrderBookReader();
        const auto& counts = reader->GetIndexes().Counts();
        const auto f = counts.find(firm);
        if (f == counts.end()) return 0;
        const auto i = f->second.find(isin);
        return i == f->second.end() ? 0 : i->second.buy_volume;
    }
    int32_t FutureId() { return m_instruments->FindInstrumentByCode(m_codes.future)->isin_id; }

    CSharedCode m_firm;
    std::unique_ptr<zvtest::ExchangeProcess> m_exchange;
    exchsimtest::DayCodes m_codes;
    std::unique_ptr<CZvEnvironment> m_env;
    std::unique_ptr<CZvMQConnection> m_base, m_orders;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_instruments;
    COwnOrderStores m_stores;
    int m_probes = 0;
};

TEST_F(OwnOrdersExchangeTest, TheSnapshotSwitchesToTheLogAndOrdersComeAndGo) {
    Start("");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_stores.GetOrderBookReader()->IsSwitched());

    // The info row's logRev, as the probe reads it, is where the log goes on.
    const std::vector<RowLine> rows = BookRows();
    int64_t log_rev = -1;
    std::multiset<std::pair<int64_t, int32_t>> active;
    for (const RowLine& r : rows) {
        if (r.table == 1) log_rev = std::stoll(r.fields.at("logRev"));
        if (r.table != 0) continue;
        const std::string action = r.fields.at("action");
        if (action == "1")
            active.emplace(std::stoll(r.fields.at("id_ord")), std::stoi(r.fields.at("amount")));
        if (action == "2")
            active.emplace(std::stoll(r.fields.at("id_ord")),
                           std::stoi(r.fields.at("amount_rest")));
    }
    ASSERT_GT(log_rev, 0);
    ASSERT_FALSE(active.empty());
    const std::string log = Log();
    const size_t switched =
        log.find("Revision number for orders_log is : " + std::to_string(log_rev));
    ASSERT_NE(switched, std::string::npos) << log;
    EXPECT_NE(log.find("Revision of table 0 is " + std::to_string(log_rev + 1), switched),
              std::string::npos);
    EXPECT_NE(log.find("VALMO_FUTTRADE_REPL", switched), std::string::npos);
    {
        auto reader = m_stores.GetOrderBookReader();
        auto both = OrderSet(reader->GetAllOrders());
        const auto otc = OrderSet(reader->GetAllOtcOrders());
        both.insert(otc.begin(), otc.end());
        EXPECT_EQ(both, active);
        EXPECT_GE(reader->GetNextRevisions().at(0), log_rev + 1);
    }

    // An order of FZ00001 comes into the shown list and the indexes, and
    // leaves them with its delete.
    const int32_t isin = FutureId();
    const int64_t before = BuyVolume("FZ00", isin);
    const int64_t id = AddOrder("FZ00", "001");
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitUntil([&] { return Listed(id); }));
    EXPECT_GT(BuyVolume("FZ00", isin), before);
    const std::string del = Tx("FutDelOrder", {{3, std::to_string(id)}});
    EXPECT_EQ(Field(del, 1), "0") << del;
    ASSERT_TRUE(WaitUntil([&] { return !Listed(id); }));
    EXPECT_EQ(BuyVolume("FZ00", isin), before);

    // A multi-leg order on the calendar spread, counted at the price its
    // signs choose.
    const std::string out = Tx("FutAddMultiLegOrder", {{7, "1"}});
    ASSERT_EQ(Field(out, 1), "0") << out;
    const int64_t leg_id = std::stoll(Field(out, 3));
    ASSERT_TRUE(WaitUntil([&] {
        auto reader = m_stores.GetMultilegOrdersReader();
        for (const auto& r : reader->GetAllOrders())
            if (r->id_ord() == leg_id) return true;
        return false;
    })) << Log();
    const uint32_t signs = m_instruments->GetInstrument(m_codes.spread_id)->signs;
    auto reader = m_stores.GetMultilegOrdersReader();
    for (const auto& r : reader->GetAllOrders()) {
        if (r->id_ord() != leg_id) continue;
        const double key = (signs & 0x1000) != 0 ? r->rate_price : r->swap_price;
        const auto& prices = reader->GetIndexes().PriceVolume().at("FZ00").at(m_codes.spread_id);
        EXPECT_EQ(prices.count(key), 1u) << "signs " << signs;
        EXPECT_EQ(r->isin_id(), m_codes.spread_id);
    }
}

// What the lists and indexes of a store must be for its all-orders and
// all-OTC lists and the current firm: checked under one reader.
template <class Reader>
void ExpectFirmModel(const Reader& reader, const std::string& firm) {
    using Record = std::decay_t<decltype(*reader->GetAllOrders().front())>;
    std::vector<const Record*> shown, firm_otc;
    for (const auto& r : reader->GetAllOrders())
        if (reader->MatchesFilter(*r)) shown.push_back(r.get());
    for (const auto& r : reader->GetAllOtcOrders())
        if (r->firm_code() == firm || r->broker_to().substr(0, 4) == firm)
            firm_otc.push_back(r.get());
    std::vector<const Record*> listed, listed_otc;
    for (const auto& r : reader->GetFilteredOrders()) {
        EXPECT_EQ(r->firm_code(), firm);
        listed.push_back(r.get());
    }
    for (const auto& r : reader->GetFirmOtcOrders()) listed_otc.push_back(r.get());
    EXPECT_EQ(listed, shown);
    EXPECT_EQ(listed_otc, firm_otc);
    const ownorders::order_indexes counted = reader->GetIndexes();
    reader->RebuildIndexes();
    EXPECT_TRUE(counted == reader->GetIndexes());
}

// A change of firm while the bots trade and eight threads read: no reader
// ever sees a shown list of two firms, and afterwards every list and index
// is that of the new firm.
TEST_F(OwnOrdersExchangeTest, AChangeOfFirmWhileTheBotsTradeAndThreadsRead) {
    Start("");
    if (HasFatalFailure()) return;
    const int64_t other = AddOrder("FZ01", "001");
    ASSERT_GT(other, 0);
    ASSERT_TRUE(WaitUntil([&] {
        auto reader = m_stores.GetOrderBookReader();
        for (const auto& r : reader->GetAllOrders())
            if (r->id_ord() == other) return true;
        return false;
    }));
    std::string ctl;
    ASSERT_EQ(zvtest::RunProgram({plat::ExecutableDir() + "/exchsim-ctl",
                                  m_exchange->ConnString("ctl"), "rate", "200"},
                                 &ctl, 60000),
              0)
        << ctl;

    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0}, reads{0}, sent{0};
    std::vector<std::thread> threads;
    // Whatever ends the test, the threads are stopped and joined first.
    struct Joiner {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Joiner() {
            stop = true;
            for (std::thread& t : threads) t.join();
        }
    } joiner{stop, threads};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            while (!stop.load()) {
                std::set<std::string> firms;
                if (t % 2 == 0) {
                    auto reader = m_stores.GetOrderBookReader();
                    for (const auto& r : reader->GetFilteredOrders())
                        firms.insert(std::string(r->firm_code()));
                    for (const auto& r : reader->GetAllOrders()) (void)r->amount();
                } else {
                    auto reader = m_stores.GetMultilegOrdersReader();
                    for (const auto& r : reader->GetFilteredOrders())
                        firms.insert(std::string(r->firm_code()));
                    (void)reader->GetIndexes().Counts().size();
                }
                if (firms.size() > 1) ++mixed;
                ++reads;
                std::this_thread::yield();
            }
        });
    // Orders of both firms keep the orders log busy across the change.
    threads.emplace_back([&] {
        for (int i = 0; i < 6 && !stop.load(); ++i) {
            AddOrder(i % 2 == 0 ? "FZ00" : "FZ01", "001");
            ++sent;
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return sent.load() >= 3 && reads.load() > 100; },
                          120000 * zvtest::kTimeScale));
    m_stores.SwitchFirm(m_firm, "FZ01");
    ASSERT_TRUE(WaitUntil([&] { return sent.load() >= 6; }, 120000 * zvtest::kTimeScale));
    // The last order is in the store: every block before it is merged.
    const std::string last =
        Tx("FutAddOrder", {{1, "FZ01"}, {4, "001"}, {8, m_codes.future_resting_bid}});
    const std::string number = Field(last, 3);
    ASSERT_FALSE(number.empty()) << last;
    ASSERT_TRUE(WaitUntil([&] {
        auto reader = m_stores.GetOrderBookReader();
        for (const auto& r : reader->GetFilteredOrders())
            if (r->id_ord() == std::stoll(number)) return true;
        return false;
    }, 120000 * zvtest::kTimeScale));  // eight readers spin beside the merge
    stop = true;
    EXPECT_EQ(mixed.load(), 0);

    {
        auto reader = m_stores.GetOrderBookReader();
        ExpectFirmModel(reader, "FZ01");
        bool found = false;
        for (const auto& r : reader->GetFilteredOrders()) found = found || r->id_ord() == other;
        EXPECT_TRUE(found);
    }
    auto multileg = m_stores.GetMultilegOrdersReader();
    ExpectFirmModel(multileg, "FZ01");
}

}  // namespace
}  // namespace ownorderstest
