// The options, exchange information, variation-margin and heartbeat stores
// on real connections to the replication server (hosted by the test peer
// over loopback): with the application's session filters they reach ONLINE
// holding the server's rows of the chosen days; the heartbeat store opens
// online-only and passes new rows to its listeners; and readers on other
// threads read the variation-margin, options and instruments stores in
// their lock order while two connections' message threads file rows into
// all three (ZV_STORE_LOCK_SECONDS sets how long; a few seconds by default).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/stores/exinfo_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/heartbeat_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/stores/vm_store.h"
#include "ext/mq_connection.h"
#include "ext/schemes/heartbeat.h"
#include "ext/stream_locker.h"
#include "server_field.h"
#include "testing/handler_fixture.h"

namespace storetest {
namespace {

using Instruments = ext::CZvFutSessContentsDataStream;
using Options = CZvOptSessContentsDataStream;
using VM = CZvVMDataStream;

// Each name is used twice in AddServerStream, so the stream a store subscribes to and the key the
// tests pass to Stream, ServerTable and Apply are the same string.
constexpr char kFutInfo[] = "VALMO_FUTINFO_REPL";
constexpr char kOptInfo[] = "VALMO_OPTINFO_REPL";
constexpr char kVm[] = "VALMO_VM_REPL";
constexpr char kInfo[] = "VALMO_INFO_REPL";
constexpr char kDeals[] = "VALMO_DEALS_REPL";
// The two sessions are far enough apart that neither equals the other plus one: futures rows fall
// in 7 or 8, options rows in 9 or 10. A store that swapped its two filters would therefore match
// none of ApplyDay's rows.
constexpr int32_t kFutSession = 7;
constexpr int32_t kOptSession = 9;
// Divisible by 2, 3 and 5, so ApplyDay's patterns come out even: 15 rows with an odd id, 20 in the
// chosen session and 10 in the other, 6 for each of five underlyings.
constexpr uint32_t kRows = 30;

// Fixture that keeps the server's tables as the reference and compares the stores with them. SetUp
// applies day 1 before a store is opened; a test then calls OpenDay and, after it, OpenVm, because
// each store is built on the one before. The Ids helpers read a store under its lock, while Live
// and OfSession compute the expected answer from the server's own rows.
class OptStoreConnectionTest : public exttest::HandlerTest {
  protected:
    void AddServerStreams() override {
        for (const char* name : {kFutInfo, kOptInfo, kVm, kInfo, kDeals})
            AddServerStream(name, name, exttest::kServerLifeNum, kRows);
    }
    void SetUp() override {
        HandlerTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before m_server is used.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(ApplyDay(1));
        // Brokers with a limit (a negative one with nothing used is a deletion).
        std::vector<zvexch::RowChange> brokers;
        // The limit equals the id, 1 to 30, so no row has a zero or negative limit and the broker
        // count can be compared with the whole table.
        for (int64_t id = 1; id <= kRows; ++id)
            brokers.push_back(Row(kInfo, "broker_params", id, 1, {{"limit_spot_sell", id}}));
        ASSERT_TRUE(m_server->Apply(kInfo, brokers));
    }
    void TearDown() override {
        // The second connection was made on m_env, so it goes before the base fixture's own
        // teardown runs.
        m_trade.reset();
        HandlerTest::TearDown();
    }

    // The fields in ints are pinned to the given values, and salt seeds the rest of the image.
    // Applying the same id with another salt thus gives a new version whose session and instrument
    // stay put.
    zvexch::RowChange Row(const char* stream, const char* table, int64_t id, uint32_t salt,
                          const std::map<std::string, int64_t>& ints) {
        return Upsert(m_server->Stream(stream)->TableIndex(table), id,
                      Image(ServerTable(stream, table), id, salt, ints));
    }
    // New versions of the day's rows: every third row of the session tables
    // is of another session; ids keep their instruments.
    bool ApplyDay(uint32_t salt) {
        std::vector<zvexch::RowChange> fut, opt, vm;
        for (int64_t id = 1; id <= kRows; ++id) {
            const bool other = id % 3 == 0;
            // Unlike the other session tables, all of these rows are in the chosen session.
            // Options refer to futures 101 to 105, which are ids 1 to 5; if id 3 were in another
            // session, the filter would drop future 103 and leave its options without an
            // underlying.
            fut.push_back(Row(kFutInfo, "fut_sess_contents", id, salt,
                              {{"sess_id", kFutSession}, {"isin_id", 100 + id}}));
            // Ids 1, 6, 11 and so on share future 102, while id 5 gives 101 and id 4 gives 105.
            // The underlying is always one of the futures above.
            opt.push_back(Row(kOptInfo, "opt_sess_contents", id, salt,
                              {{"sess_id", other ? kOptSession + 1 : kOptSession},
                               {"isin_id", 1000 + id},
                               {"fut_isin_id", 101 + id % 5}}));
            opt.push_back(
                Row(kOptInfo, "opt_exp_orders", id, salt,
                    {{"sess_id", other ? kOptSession + 1 : kOptSession}, {"isin_id", 1000 + id}}));
            // Even ids name no future and odd ids name one, 15 of each; the first test expects the
            // store to divide the table into two equal halves.
            opt.push_back(Row(kOptInfo, "opt_exprule", id, salt,
                              {{"fut_isin_id", id % 2 == 0 ? 0 : 100 + id}}));
            vm.push_back(Row(
                kVm, "fut_vm", id, salt,
                {{"sess_id", other ? kFutSession + 1 : kFutSession}, {"isin_id", 101 + id % 5}}));
            // Same session split and instrument as the option of the same id, so a margin row that
            // passes the filter has its option in the options store. Id 4 is option 1004 in
            // session 9 in both tables.
            vm.push_back(
                Row(kVm, "opt_vm", id, salt,
                    {{"sess_id", other ? kOptSession + 1 : kOptSession}, {"isin_id", 1000 + id}}));
        }
        // Futures go first, then options, then margin, so the server has an underlying before an
        // option's new version names it. The first refusal stops the chain, and the later streams
        // keep the previous version.
        return m_server->Apply(kFutInfo, fut) && m_server->Apply(kOptInfo, opt) &&
               m_server->Apply(kVm, vm);
    }

    size_t Live(const char* stream, const char* table) {
        return ServerTable(stream, table).From(0).size();
    }
    // The replIDs of the server's live rows of the session.
    std::set<int64_t> OfSession(const char* stream, const char* table, int32_t session) {
        const zvexch::ReplTable& t = ServerTable(stream, table);
        std::set<int64_t> ids;
        for (const zvexch::ReplRow* r : t.From(0))
            if (ServerField(t, *r, "sess_id") == session) ids.insert(r->id);
        return ids;
    }

    // Passes until the stream is open (the new connection's thread runs a
    // pass of its own when it starts), then its first ONLINE.
    void OpenOnlineOn(CZvMQConnection* conn, ext::CZvDataStreamBase* s) {
        // Counted before the first pass, so an ONLINE that arrives while the loop below is still
        // waiting is not missed.
        const int online = Seen("ONLINE", s->GetName());
        ASSERT_TRUE(exttest::WaitUntil([&] {
            if (s->GetState() < ext::CZvDataStreamBase::kOpened) conn->ServiceDataStreams();
            return s->GetState() == ext::CZvDataStreamBase::kOpened;
        }));
        ASSERT_TRUE(WaitNotification("ONLINE", s, online));
    }
    void OpenTrade() { m_trade = std::make_unique<CZvMQConnection>(m_env.get(), "trade"); }

    // The day's stores on "base", as the application makes them.
    void OpenDay() {
        // The session filter is set before the stream is added, so it is in place when the
        // connection opens it. Instruments are ONLINE before the options store is made, since that
        // store takes them in its constructor and gets the underlyings' short codes from them.
        m_instruments = ext::ref_ptr<Instruments>(new Instruments(m_conn.get()));
        m_instruments->SetSessionFilter(kFutSession);
        m_conn->AddDataStream(m_instruments);
        ASSERT_NO_FATAL_FAILURE(OpenOnline(m_instruments));
        m_options = ext::ref_ptr<Options>(new Options(m_conn.get(), m_instruments));
        m_options->SetSessionFilter(kOptSession);
        m_conn->AddDataStream(m_options);
        ASSERT_NO_FATAL_FAILURE(OpenOnline(m_options));
    }
    // Needs OpenDay first, for m_options. The connection is a parameter so that margin rows can be
    // filed either by the day's own message thread or by that of "trade".
    void OpenVm(CZvMQConnection* conn) {
        m_vm = ext::ref_ptr<VM>(new VM(conn, m_options));
        m_vm->SetSessionFilters(kFutSession, kOptSession);
        conn->AddDataStream(m_vm);
        ASSERT_NO_FATAL_FAILURE(OpenOnlineOn(conn, m_vm.get()));
    }

    // The options' replIDs, the expiration orders' and the VM lists'.
    std::set<int64_t> OptionIds() {
        ext::CZvDSLockReader<Options> reader(m_options);
        std::set<int64_t> ids;
        for (const auto& r : reader->Options()) ids.insert(r->replID);
        return ids;
    }
    std::set<int64_t> ExpOrderIds() {
        ext::CZvDSLockReader<Options> reader(m_options);
        std::set<int64_t> ids;
        // Orders are keyed by firm, client and instrument. Every id has its own isin_id, so no
        // order hides another and the set can be compared with the server's rows.
        for (const auto& [firm, clients] : reader->ExpirationOrders())
            for (const auto& [client, orders] : clients)
                for (const auto& [isin, row] : orders) ids.insert(stores::ReplIdOf(*row));
        return ids;
    }
    std::set<int64_t> VmIds(bool option) {
        ext::CZvDSLockReader<VM> reader(m_vm);
        std::set<int64_t> ids;
        for (const auto& [firm, list] : option ? reader->Options() : reader->Futures())
            for (const auto& r : list) ids.insert(r->replID);
        return ids;
    }
    bool FilterSent(const char* stream) {
        for (const auto& c : m_server->Channels())
            if (c.stream == stream && c.has_filter) return true;
        return false;
    }

    std::unique_ptr<CZvMQConnection> m_trade;
    ext::ref_ptr<Instruments> m_instruments;
    ext::ref_ptr<Options> m_options;
    ext::ref_ptr<VM> m_vm;
};

TEST_F(OptStoreConnectionTest, TheStoresHoldTheServersRowsOfTheChosenDays) {
    ASSERT_NO_FATAL_FAILURE(OpenDay());
    ASSERT_NO_FATAL_FAILURE(OpenVm(m_conn.get()));
    ext::ref_ptr<CZvExInfoDataStream> info(new CZvExInfoDataStream(m_conn.get()));
    m_conn->AddDataStream(info);
    ASSERT_NO_FATAL_FAILURE(OpenOnline(info));

    const auto options = OfSession(kOptInfo, "opt_sess_contents", kOptSession);
    // Guards for the comparisons below: an empty store cannot pass, and neither can one that
    // ignored the filter, because ids 3, 6 and so on up to 30 belong to session 10.
    ASSERT_FALSE(options.empty());
    ASSERT_LT(options.size(), Live(kOptInfo, "opt_sess_contents"));
    EXPECT_EQ(OptionIds(), options);
    EXPECT_EQ(ExpOrderIds(), OfSession(kOptInfo, "opt_exp_orders", kOptSession));
    EXPECT_EQ(VmIds(false), OfSession(kVm, "fut_vm", kFutSession));
    EXPECT_EQ(VmIds(true), OfSession(kVm, "opt_vm", kOptSession));
    EXPECT_TRUE(FilterSent(kOptInfo));
    EXPECT_TRUE(FilterSent(kVm));
    {
        ext::CZvDSLockReader<Options> reader(m_options);
        // Contracts are not limited by the session filter, so the whole table is expected.
        EXPECT_EQ(reader->Contracts().size(), Live(kOptInfo, "opt_vcb"));
        size_t rules = 0, prices = 0;
        for (const auto& [broker, list] : reader->ExpirationRules()) rules += list.size();
        for (const auto& [broker, list] : reader->ExpirationPrices()) prices += list.size();
        EXPECT_EQ(rules, kRows / 2);
        EXPECT_EQ(prices, kRows / 2);
        // Five underlyings, one expiration each option: every option has a
        // series, made with its underlying's short code.
        for (const auto& r : reader->Options()) EXPECT_GT(r->seriesNumber, 0);
        for (const auto& s : reader->Series()) EXPECT_FALSE(s.futCode.empty());
    }
    {
        // The options reader's block has ended by now. The lock order is margin before options, so
        // this lock must not be taken while that one is held.
        ext::CZvDSLockReader<VM> reader(m_vm);
        // Every option of the rows is known: nothing totals under underlying 0.
        for (const auto& [firm, totals] : reader->OptionsTotalsByUnderlying())
            EXPECT_EQ(totals.count(0), 0u) << firm;
    }
    {
        ext::CZvDSLockReader<CZvExInfoDataStream> reader(info);
        size_t brokers = 0, clients = 0;
        for (const auto& [broker, list] : reader->BrokerLists()) brokers += list.size();
        for (const auto& [firm, by_client] : reader->ContractsByClient())
            for (const auto& [client, list] : by_client) clients += list.size();
        EXPECT_EQ(brokers, Live(kInfo, "broker_params"));
        EXPECT_EQ(clients, Live(kInfo, "client_params"));
    }
    // Closed in the reverse of the order they were built on each other: margin uses options, and
    // options use instruments.
    info->RequestClose();
    m_vm->RequestClose();
    m_options->RequestClose();
    m_instruments->RequestClose();
}

// A listener that writes its name and the row's replID to a log shared with the other listener, so
// the log shows the order of calls across both. It owns neither the log nor the mutex; both must
// outlive its registration.
struct ServerTimes {
    std::string name;
    std::vector<std::string>* log;
    std::mutex* mutex;
    void OnServerTime(const void* row) {
        std::lock_guard<std::mutex> lock(*mutex);
        log->push_back(
            name + " " +
            std::to_string(ext::ReadField(row, ext::schemes::heartbeat::heartbeat::replID)));
    }
};

TEST_F(OptStoreConnectionTest, TheHeartbeatStoreOpensOnlineOnlyAndPassesNewRows) {
    OpenTrade();
    ext::ref_ptr<CZvHeartbeatDataStream> heartbeat(new CZvHeartbeatDataStream(m_trade.get()));
    std::mutex mutex;
    std::vector<std::string> log;
    ServerTimes first{"first", &log, &mutex}, second{"second", &log, &mutex};
    // Both listeners are registered before the stream is added, so no row can arrive unheard.
    heartbeat->AddListener(&first, &ServerTimes::OnServerTime);
    heartbeat->AddListener(&second, &ServerTimes::OnServerTime);
    m_trade->AddDataStream(heartbeat);
    ASSERT_NO_FATAL_FAILURE(OpenOnlineOn(m_trade.get(), heartbeat.get()));

    std::vector<zvexch::RowChange> rows;
    for (int64_t id = 101; id <= 103; ++id) rows.push_back(Row(kDeals, "heartbeat", id, 1, {}));
    ASSERT_TRUE(m_server->Apply(kDeals, rows));
    ASSERT_TRUE(exttest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        // Three rows to two listeners make six entries. Waiting for at least six and then settling
        // lets a surplus call show up, which the exact comparison then rejects.
        return log.size() >= 6;
    }));
    Settle(heartbeat.get());
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The listener added last is called first, and both get a row before the next row is
        // passed. Exact equality also rejects rows that were on the server before the store
        // opened.
        EXPECT_EQ(log, (std::vector<std::string>{"second 101", "first 101", "second 102",
                                                 "first 102", "second 103", "first 103"}));
    }
    // The server was asked for online rows only.
    bool online_only = false, with_revisions = false;
    for (const auto& c : m_server->Channels())
        if (c.stream == kDeals)
            for (const auto& e : c.events) {
                online_only |= e.type == 6;
                with_revisions |= e.type == 7;
            }
    EXPECT_TRUE(online_only);
    EXPECT_FALSE(with_revisions);
    // The listeners are declared after the store reference and so are destroyed before it;
    // removing them here keeps the store from holding pointers to dead locals.
    heartbeat->RemoveListener(&first);
    heartbeat->RemoveListener(&second);
    heartbeat->RequestClose();
}

TEST_F(OptStoreConnectionTest, ReadersInLockOrderRunCleanWhileTwoConnectionsFileRows) {
    OpenTrade();
    ASSERT_NO_FATAL_FAILURE(OpenDay());
    ASSERT_NO_FATAL_FAILURE(OpenVm(m_trade.get()));  // its own message thread

    // Text without a number reads as 0 seconds; the loop below still applies its minimum of three
    // days.
    const char* setting = std::getenv("ZV_STORE_LOCK_SECONDS");
    const auto run_for = std::chrono::seconds(setting != nullptr ? std::atoi(setting) : 2);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 6; ++i) {
        // The index is captured by value because the loop changes it. Everything else is by
        // reference, so the threads must be joined before this function returns. Six threads give
        // two readers for each starting store.
        readers.emplace_back([&, i] {
            while (!stop) {
                if (i % 3 == 0) {
                    // Variation margin, then options, then instruments.
                    ext::CZvDSLockReader<VM> reader(m_vm);
                    for (const auto& [firm, list] : reader->Options())
                        for (const auto& r : list) {
                            // Called with the margin lock held, so this lookup takes the options
                            // store second, as the lock order requires.
                            const auto option = m_options->GetRecord(r->isin_id);
                            if (option->isin_id != 0) option->GetSeriesStrike();
                        }
                } else if (i % 3 == 1) {
                    ext::CZvDSLockReader<Options> reader(m_options);
                    // Futures 101 to 105 are in every version ApplyDay makes, so the lookup must
                    // succeed even while the rows are being replaced.
                    for (const auto& r : reader->Options())
                        EXPECT_EQ(m_instruments->GetInstrument(r->fut_isin_id)->isin_id,
                                  r->fut_isin_id);
                } else {
                    ext::CZvDSLockReader<Instruments> reader(m_instruments);
                    for (const auto& r : reader->GetInstruments())
                        EXPECT_EQ(reader->GetInstrument(r->isin_id), r);
                }
                ++reads;
                // A reader's pace, as a window's redraw: a reader that takes
                // the lock again at once can keep a message thread out of it
                // for seconds on a busy machine (the lock is not fair).
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // Each day's rows once the stores have the last day's first rows (a new
    // version's seeded client code may file it under another firm).
    const auto caught_up = [&] {
        // Row 1 serves as the marker: 1 is not a multiple of 3, so its option 1001 and its margin
        // row pass the filters. Only this thread applies days, so the server's revisions stay
        // still while they are compared.
        const auto* option = ServerTable(kOptInfo, "opt_sess_contents").Find(1);
        const auto* vm = ServerTable(kVm, "opt_vm").Find(1);
        if (m_options->GetRecord(1001)->replRev != option->revision) return false;
        ext::CZvDSLockReader<VM> reader(m_vm);
        // All firms are searched, since the new version may be listed under a different one from
        // the last.
        for (const auto& [firm, list] : reader->Options())
            for (const auto& r : list)
                if (r->replID == 1 && r->replRev == vm->revision) return true;
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + run_for;
    uint32_t salt = 2;
    // Salts 2, 3 and 4 are applied however short the run time is; after that the clock decides.
    while (salt < 5 || std::chrono::steady_clock::now() < until) {
        if (!ApplyDay(salt++)) {
            // A failure is recorded and the loop left, rather than asserted: returning here would
            // destroy threads that are still joinable, which ends the process.
            ADD_FAILURE() << "day " << salt - 1 << " not applied";
            break;
        }
        if (!exttest::WaitUntil(caught_up)) {
            // Shows stored against server revisions for both stores, which tells whether "base"
            // (options) or "trade" (margin) fell behind.
            ADD_FAILURE() << "rows of day " << salt - 1 << " not filed: option "
                          << m_options->GetRecord(1001)->replRev << " of "
                          << ServerTable(kOptInfo, "opt_sess_contents").Find(1)->revision
                          << "; vm next " << m_vm->GetNextRevisions().at(1) << " of "
                          << ServerTable(kVm, "opt_vm").Find(1)->revision << " state "
                          << m_vm->GetState();
            break;
        }
    }
    // Ids and sessions are the same in every version, so these sets do not depend on which version
    // of a row was filed last.
    EXPECT_EQ(VmIds(true), OfSession(kVm, "opt_vm", kOptSession));
    EXPECT_EQ(OptionIds(), OfSession(kOptInfo, "opt_sess_contents", kOptSession));
    // Counts passes of all readers together, to show that they ran at all; it does not prove a
    // pass by each thread.
    EXPECT_TRUE(exttest::WaitUntil([&] { return reads > 6; }));
    stop = true;
    // Readers are joined before the stores are closed, so none is still reading during the close.
    for (auto& t : readers) t.join();
    m_vm->RequestClose();
    m_options->RequestClose();
    m_instruments->RequestClose();
}

}  // namespace
}  // namespace storetest
