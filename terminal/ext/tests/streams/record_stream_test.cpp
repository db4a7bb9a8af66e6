// The record streams on a real connection to the replication server: each
// class opens its stream with its name, type, scheme and filter and hands
// its listeners every row of its table, each field as the server has it;
// a new row goes once to every listener, newest listener first, also across
// a reopen; an old revision and a row of another table are dropped with
// their lines; a stream whose removal was asked for advances its revision
// and calls no listener; a listener that throws costs its row only.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ext/schemes.h"
#include "ext/stream_locker.h"
#include "ext/streams/trade_streams.h"
#include "ext/streams/window_streams.h"
#include "testing/handler_fixture.h"
#include "testing/row_maker.h"
#include "zvtest/files.h"

namespace exttest {
namespace {

namespace schemes = ext::schemes;
using ext::terminal_kind;
using Deal = schemes::deals::deal;

class RecordStreamTest : public HandlerTest {
  protected:
    // Registers the stream with the connection, opens it, adds rows 100 and
    // 101 to the server's table and waits until the listener has every row
    // of the table that passes `passes`; then checks each of them, field by
    // field, and the stream's settings.
    template <class Table, class S>
    void ReceivesItsTable(ext::ref_ptr<S> s, const char* display_name, uint32_t type,
                          const char* stream, const char* table,
                          bool (*passes)(const zvexch::ReplRow&) = nullptr) {
        SCOPED_TRACE(display_name);
        RowCollector<Table> rows;
        s->AddRecordListener(&rows, &RowCollector<Table>::OnRow);
        EXPECT_EQ(s->GetName(), display_name);
        EXPECT_EQ(s->GetStreamType(), type);
        m_conn->AddDataStream(s);
        ASSERT_NO_FATAL_FAILURE(OpenOnline(s));
        const zvexch::ReplTable& server = ServerTable(stream, table);
        // The stored rows (an online-only stream has none), then the rows
        // that came after the stream went online.
        std::vector<zvexch::ReplRow> expected;
        if (type != Stream::kTypeOnlyOnline)
            for (const zvexch::ReplRow* r : server.From(0)) expected.push_back(*r);
        const auto index = static_cast<uint32_t>(m_server->Stream(stream)->TableIndex(table));
        ASSERT_TRUE(m_server->Apply(stream, {Upsert(index, 100, Image(server, 100, 1)),
                                             Upsert(index, 101, Image(server, 101, 1))}));
        expected.push_back(*server.Find(100));
        expected.push_back(*server.Find(101));
        if (passes != nullptr) std::erase_if(expected, [&](const auto& r) { return !passes(r); });
        ASSERT_TRUE(WaitUntil([&] {
            const std::vector<int64_t> next = s->GetNextRevisions();
            return !next.empty() && next[0] > expected.back().revision;
        }));
        Settle(s.get());
        const auto got = rows.Rows();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ExpectRowIsServers<Table>(got[i].data(), server, expected[i]);
        const auto channels = m_server->Channels();
        ASSERT_FALSE(channels.empty());
        EXPECT_EQ(channels.back().stream, stream);
        s->RemoveAllListeners(&rows);
        s->RequestClose();
        Pass();
        EXPECT_EQ(s->GetState(), Stream::kRemoved);
        Retire(s);
    }

    // The two-table scheme `name` of the tables A and B (named a and b).
    template <class A, class B>
    std::string TwoTables(const char* name, const char* a, const char* b) {
        const std::string path = m_dir.Path(std::string(name) + ".ini");
        zvtest::WriteFile(path, TableIni<A>(name, a) + TableIni<B>(name, b) + "[dbscheme:" + name +
                                    "]\ntable=" + a + "\ntable=" + b + "\n");
        return path;
    }
};

bool FuturesPosition(const zvexch::ReplRow& r) {
    return r.image[28] == 0;  // opt_type of the server's position table
}

TEST_F(RecordStreamTest, EachStreamReceivesItsTable) {
    using namespace schemes;
    CZvMQConnection* c = m_conn.get();
    // Futures positions have opt_type 0: rows 1 and 3 of five.
    const zvexch::ReplTable& positions = ServerTable("VALMO_POS_REPL", "position");
    ASSERT_EQ(positions.Fields()[4].offset, 28u);
    std::vector<zvexch::RowChange> kinds;
    for (int64_t id = 1; id <= 5; ++id)
        kinds.push_back(Upsert(0, id, Image(positions, id, 0, {{"opt_type", id % 2 ? 0 : 1}})));
    ASSERT_TRUE(m_server->Apply("VALMO_POS_REPL", kinds));

    ReceivesItsTable<fut_trade_orders::orders_log>(
        ext::ref_ptr<CZvOrdersLogDataStream>(new CZvOrdersLogDataStream(c)),
        "VALMO_FUTTRADE_REPL (orders_log)", 0x101, "VALMO_FUTTRADE_REPL", "orders_log");
    ReceivesItsTable<fut_trade_orders::orders_log>(
        ext::ref_ptr<CZvOrdersLogFromStartDataStream>(new CZvOrdersLogFromStartDataStream(c)),
        "VALMO_FUTTRADE_REPL (orders_log from start)", 0x101, "VALMO_FUTTRADE_REPL", "orders_log");
    ReceivesItsTable<deals::deal>(ext::ref_ptr<CZvDealDataStream>(new CZvDealDataStream(c)),
                                  "VALMO_DEALS_REPL (deal)", 0x102, "VALMO_DEALS_REPL", "deal");
    ReceivesItsTable<deals::deal>(
        ext::ref_ptr<CZvDealFromScratchDataStream>(new CZvDealFromScratchDataStream(c)),
        "VALMO_DEALS_REPL (deal) from scratch", 0x101, "VALMO_DEALS_REPL", "deal");
    ReceivesItsTable<fut_user_deal::user_deal>(
        ext::ref_ptr<CZvUserDealDataStream>(new CZvUserDealDataStream(c)),
        "VALMO_FUTTRADE_REPL (user_deal)", 0x102, "VALMO_FUTTRADE_REPL", "user_deal");
    ReceivesItsTable<fut_user_deal::user_deal>(
        ext::ref_ptr<CZvUserDealFromScratchDataStream>(new CZvUserDealFromScratchDataStream(c)),
        "VALMO_FUTTRADE_REPL (user_deal) from scratch", 0x101, "VALMO_FUTTRADE_REPL", "user_deal");
    ReceivesItsTable<fut_trade_repo_deals::multileg_deal>(
        ext::ref_ptr<CZvMultilegDealDataStream>(new CZvMultilegDealDataStream(c)),
        "VALMO_FUTTRADE_REPL (multileg_deal)", 0x101, "VALMO_FUTTRADE_REPL", "multileg_deal");
    ReceivesItsTable<pos::position>(ext::ref_ptr<CZvPosDataStream>(new CZvPosDataStream(c)),
                                    "VALMO_POS_REPL filtered (opt_type = 0)", 0x101,
                                    "VALMO_POS_REPL", "position", FuturesPosition);
    EXPECT_TRUE(m_server->Channels().back().has_filter);
    EXPECT_NE(Log().find(std::string("Table 0 is filtered with this filter : ") +
                         CZvPosDataStream::kFuturesFilter),
              std::string::npos);
    ReceivesItsTable<part::part>(ext::ref_ptr<CZvPartDataStream>(new CZvPartDataStream(c)),
                                 "VALMO_PART_REPL", 0x101, "VALMO_PART_REPL", "part");
    ReceivesItsTable<vqn_index::vqn_index>(
        ext::ref_ptr<CZvIndexDataStream>(new CZvIndexDataStream(c)), "VQN_INDEX_REPL", 0x101,
        "VQN_INDEX_REPL", "vqn_index");
    ReceivesItsTable<money_transfers::money_transfers>(
        ext::ref_ptr<CZvMoneyTransfersDataStream>(new CZvMoneyTransfersDataStream(c)),
        "VALMO_FUTINFO_REPL (money_transfers)", 0x101, "VALMO_FUTINFO_REPL", "money_transfers");

    // The options terminal's.
    const auto options = terminal_kind::options;
    ReceivesItsTable<opt_trade_orders::orders_log>(
        ext::ref_ptr<CZvOrdersLogFromStartDataStream>(
            new CZvOrdersLogFromStartDataStream(c, options)),
        "VALMO_OPTTRADE_REPL (orders_log from start)", 0x101, "VALMO_OPTTRADE_REPL", "orders_log");
    ReceivesItsTable<opt_user_deal::user_deal>(
        ext::ref_ptr<CZvUserDealFromScratchDataStream>(
            new CZvUserDealFromScratchDataStream(c, options)),
        "VALMO_OPTTRADE_REPL (user_deal) from scratch", 0x101, "VALMO_OPTTRADE_REPL", "user_deal");
    ReceivesItsTable<opt_user_deal::user_deal>(
        ext::ref_ptr<CZvUserDealDataStream>(new CZvUserDealDataStream(c, options)),
        "VALMO_OPTTRADE_REPL (user_deal)", 0x102, "VALMO_OPTTRADE_REPL", "user_deal");
    ReceivesItsTable<pos::position>(
        ext::ref_ptr<CZvPosDataStream>(new CZvPosDataStream(c, options)), "VALMO_POS_REPL", 0x101,
        "VALMO_POS_REPL", "position");
    EXPECT_FALSE(m_server->Channels().back().has_filter);
}

// Who was called with which row, in call order.
struct Calls {
    struct Listener {
        void OnRow(const void* row) {
            std::lock_guard<std::mutex> lock(calls->mutex);
            calls->seen.emplace_back(tag, ext::ReadField(row, Deal::replID));
        }
        Calls* calls;
        char tag;
    };
    std::vector<std::pair<char, int64_t>> Seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    std::mutex mutex;
    std::vector<std::pair<char, int64_t>> seen;
};

TEST_F(RecordStreamTest, ANewRowGoesOnceToEveryListenerNewestFirst) {
    ext::ref_ptr<CZvDealFromScratchDataStream> s(new CZvDealFromScratchDataStream(m_conn.get()));
    Calls calls;
    Calls::Listener a{&calls, 'a'}, b{&calls, 'b'};
    s->AddRecordListener(&a, &Calls::Listener::OnRow);
    s->AddRecordListener(&b, &Calls::Listener::OnRow);
    m_conn->AddDataStream(s);
    ASSERT_NO_FATAL_FAILURE(OpenOnline(s));
    ASSERT_TRUE(m_server->Change("VALMO_DEALS_REPL", 0, "update", 2));
    ASSERT_TRUE(m_server->Change("VALMO_DEALS_REPL", 0, "insert", 6));
    ASSERT_TRUE(WaitCaughtUp(s.get(), "VALMO_DEALS_REPL", "deal"));
    // A reopen asks from the next revision: nothing comes twice.
    ASSERT_TRUE(m_server->Command("cleardeleted 9 1"));
    ASSERT_TRUE(WaitNotification("ERROR", s.get(), 0));
    Pass();
    ASSERT_TRUE(WaitNotification("ONLINE", s.get(), 1));
    ASSERT_TRUE(m_server->Change("VALMO_DEALS_REPL", 0, "insert", 7));
    ASSERT_TRUE(WaitCaughtUp(s.get(), "VALMO_DEALS_REPL", "deal"));
    Settle(s.get());

    // The seed, then the changes in their order.
    std::vector<std::pair<char, int64_t>> expected;
    for (int64_t id : {1, 2, 3, 4, 5, 2, 6, 7}) {
        expected.emplace_back('b', id);
        expected.emplace_back('a', id);
    }
    EXPECT_EQ(calls.Seen(), expected);
    s->RemoveAllListeners(&a);
    s->RemoveAllListeners(&b);
}

// A stream whose table 1 is another table of the server's stream, and whose
// revision of table 0 a test can raise.
template <class Base>
class TwoTableStream : public Base {
  public:
    TwoTableStream(CZvMQConnection* c, std::string ini, const char* scheme)
        : Base(c), m_ini(std::move(ini)), m_scheme_name(scheme) {}
    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override {
        return ZvSchemeCreateSchemeFromIni2(scheme, m_ini.c_str(), m_scheme_name.c_str());
    }
    void RaiseNextRevision(int64_t revision) {
        ext::scoped_lock lock(this->GetLock());
        this->m_next_revisions[0] = revision;
    }

  private:
    std::string m_ini, m_scheme_name;
};

// Single-table kind: a row of table 1 is unexpected; by-index kind: it does
// not fit the buffer. Both: a revision below the next one is old. None of
// these rows reaches a listener or moves a revision on.
TEST_F(RecordStreamTest, OldRevisionsAndOtherTablesAreDroppedWithTheirLines) {
    using DealStream = TwoTableStream<CZvDealFromScratchDataStream>;
    using TransferStream = TwoTableStream<CZvMoneyTransfersDataStream>;
    ext::ref_ptr<DealStream> deals(new DealStream(
        m_conn.get(), TwoTables<Deal, schemes::heartbeat::heartbeat>("DH", "deal", "heartbeat"),
        "DH"));
    ext::ref_ptr<TransferStream> transfers(new TransferStream(
        m_conn.get(),
        TwoTables<schemes::money_transfers::money_transfers, schemes::fut_info::trade_modes>(
            "MT", "money_transfers", "trade_modes"),
        "MT"));
    RowCollector<Deal> deal_rows;
    RowCollector<schemes::money_transfers::money_transfers> transfer_rows;
    deals->AddRecordListener(&deal_rows, &RowCollector<Deal>::OnRow);
    transfers->AddRecordListener(&transfer_rows, &decltype(transfer_rows)::OnRow);
    m_conn->AddDataStream(deals);
    m_conn->AddDataStream(transfers);
    Pass();
    Pass();
    ASSERT_TRUE(WaitNotification("ONLINE", deals.get(), 0));
    ASSERT_TRUE(WaitNotification("ONLINE", transfers.get(), 0));
    ASSERT_TRUE(deal_rows.WaitCount(kSeededRows));
    ASSERT_TRUE(transfer_rows.WaitCount(kSeededRows));
    const auto deal_revisions = deals->GetNextRevisions();
    const auto transfer_revisions = transfers->GetNextRevisions();
    // The rows of the seed of table 1 were refused already.
    EXPECT_EQ(CountOf(Log(), "Recieved unexpected table index : '1'"), int{kSeededRows});
    EXPECT_EQ(CountOf(Log(), "Couldn't create record in memory;"), int{kSeededRows});

    const int unexpected = CountOf(Log(), "Recieved unexpected table index : '1'");
    const int not_laid = CountOf(Log(), "Couldn't create record in memory;");
    ASSERT_TRUE(m_server->Change("VALMO_DEALS_REPL", 1, "insert", 50));
    ASSERT_TRUE(m_server->Change(
        "VALMO_FUTINFO_REPL",
        static_cast<uint32_t>(m_server->Stream("VALMO_FUTINFO_REPL")->TableIndex("trade_modes")),
        "insert", 50));
    ASSERT_TRUE(WaitLog("Recieved unexpected table index : '1'", unexpected));
    ASSERT_TRUE(WaitLog("Couldn't create record in memory;", not_laid));

    deals->RaiseNextRevision(deal_revisions[0] + 100);
    transfers->RaiseNextRevision(transfer_revisions[0] + 100);
    ASSERT_TRUE(m_server->Change("VALMO_DEALS_REPL", 0, "insert", 51));
    ASSERT_TRUE(
        m_server->Change("VALMO_FUTINFO_REPL",
                         static_cast<uint32_t>(
                             m_server->Stream("VALMO_FUTINFO_REPL")->TableIndex("money_transfers")),
                         "insert", 51));
    const int64_t deal_rev = ServerTable("VALMO_DEALS_REPL", "deal").Head();
    const int64_t transfer_rev = ServerTable("VALMO_FUTINFO_REPL", "money_transfers").Head();
    ASSERT_TRUE(WaitLog("Recieved record with old revision : '" + std::to_string(deal_rev) + "'"));
    ASSERT_TRUE(
        WaitLog("Recieved record with old revision : '" + std::to_string(transfer_rev) + "'"));
    Settle(deals.get());
    Settle(transfers.get());
    EXPECT_EQ(deal_rows.Count(), size_t{kSeededRows});
    EXPECT_EQ(transfer_rows.Count(), size_t{kSeededRows});
    EXPECT_EQ(deals->GetNextRevisions(),
              (std::vector<int64_t>{deal_revisions[0] + 100, deal_revisions[1]}));
    EXPECT_EQ(transfers->GetNextRevisions(),
              (std::vector<int64_t>{transfer_revisions[0] + 100, transfer_revisions[1]}));
    deals->RemoveAllListeners(&deal_rows);
    transfers->RemoveAllListeners(&transfer_rows);
}

TEST_F(RecordStreamTest, AStreamBeingRemovedAdvancesItsRevisionButCallsNoListener) {
    ext::ref_ptr<CZvPartDataStream> s(new CZvPartDataStream(m_conn.get()));
    RowCollector<schemes::part::part> rows;
    s->AddRecordListener(&rows, &decltype(rows)::OnRow);
    m_conn->AddDataStream(s);
    ASSERT_NO_FATAL_FAILURE(OpenOnline(s));
    ASSERT_TRUE(rows.WaitCount(kSeededRows));
    s->RequestClose();
    ASSERT_TRUE(m_server->Change("VALMO_PART_REPL", 0, "insert", 9));
    ASSERT_TRUE(WaitCaughtUp(s.get(), "VALMO_PART_REPL", "part"));
    Settle(s.get());
    EXPECT_EQ(rows.Count(), size_t{kSeededRows});
    Pass();
    EXPECT_EQ(s->GetState(), Stream::kRemoved);
    s->RemoveAllListeners(&rows);
    Retire(s);
}

// A listener that throws: the row is logged as dropped, the stream's lock
// is left, and the next row goes on as before.
TEST_F(RecordStreamTest, AListenerThatThrowsCostsItsRowOnly) {
    struct Thrower {
        void OnRow(const void* row) {
            const int64_t id = ext::ReadField(row, Deal::replID);
            if (id == 20) throw std::runtime_error("listener failed");
            ids.push_back(id);
        }
        std::vector<int64_t> ids;  // under the stream's lock
    } listener;
    ext::ref_ptr<CZvDealDataStream> s(new CZvDealDataStream(m_conn.get()));
    s->AddRecordListener(&listener, &Thrower::OnRow);
    m_conn->AddDataStream(s);
    ASSERT_NO_FATAL_FAILURE(OpenOnline(s));
    ASSERT_TRUE(m_server->Change("VALMO_DEALS_REPL", 0, "insert", 20));
    ASSERT_TRUE(WaitLog("exception : listener failed"));
    // Another thread gets the lock: the message thread left it.
    auto reader = std::async(std::launch::async, [&] {
        ext::CZvDSLockReader<CZvDealDataStream> r(s);
        return r->GetName();
    });
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_TRUE(m_server->Change("VALMO_DEALS_REPL", 0, "insert", 21));
    ASSERT_TRUE(WaitCaughtUp(s.get(), "VALMO_DEALS_REPL", "deal"));
    {
        ext::CZvDSLockReader<CZvDealDataStream> r(s);
        EXPECT_EQ(listener.ids, std::vector<int64_t>{21});
    }
    s->RemoveAllListeners(&listener);
}

}  // namespace
}  // namespace exttest
