// Both stores of VALMO_FUTINFO_REPL on a real connection to the replication
// server (hosted by the test peer over loopback): the instruments store with
// the application's session filter and the reference-data store reach
// ONLINE and hold the server's rows; then eight threads hold lock readers of
// both stores and read them while rows flow.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "ext/stream_locker.h"
#include "server_field.h"
#include "testing/handler_fixture.h"

namespace storetest {
namespace {

using Instruments = ext::CZvFutSessContentsDataStream;
using FutInfo = CZvFutInfoDataStream;

constexpr char kStream[] = "VALMO_FUTINFO_REPL";
constexpr int32_t kSession = 7;
constexpr uint32_t kRows = 30;  // seeded rows of each table
// The isin_id of the session rows of each id (every new version keeps it).
constexpr int64_t kIsinBase = 100;

class StoreConnectionTest : public exttest::HandlerTest {
  protected:
    void AddServerStreams() override {
        AddServerStream(kStream, kStream, exttest::kServerLifeNum, kRows);
    }
    void SetUp() override {
        HandlerTest::SetUp();
        // Every third row of the session tables is of another session; each id
        // keeps its isin_id.
        std::vector<zvexch::RowChange> changes;
        for (const char* table : {"fut_sess_contents", "multileg_dict"})
            for (int64_t id = 1; id <= kRows; ++id) changes.push_back(SessionRow(table, id, 1));
        ASSERT_TRUE(m_server->Apply(kStream, changes));
    }
    zvexch::RowChange SessionRow(const char* table, int64_t id, uint32_t salt) {
        return Upsert(m_server->Stream(kStream)->TableIndex(table), id,
                      Image(ServerTable(kStream, table), id, salt,
                            {{"sess_id", id % 3 == 0 ? kSession + 1 : kSession},
                             {"isin_id", kIsinBase + id}}));
    }

    // The server's live rows of a table, and those of the session.
    size_t Live(const char* table) { return ServerTable(kStream, table).From(0).size(); }
    size_t OfSession(const char* table) {
        const zvexch::ReplTable& t = ServerTable(kStream, table);
        size_t n = 0;
        for (const zvexch::ReplRow* r : t.From(0)) n += ServerField(t, *r, "sess_id") == kSession;
        return n;
    }
    // The distinct isin_id of the session's fut_sess_contents rows.
    size_t SessionInstruments() {
        const zvexch::ReplTable& t = ServerTable(kStream, "fut_sess_contents");
        std::set<int32_t> ids;
        for (const zvexch::ReplRow* r : t.From(0))
            if (ServerField(t, *r, "sess_id") == kSession)
                ids.insert(ServerField(t, *r, "isin_id"));
        return ids.size();
    }

    // (instruments, legs) of the instruments store; the replID-keyed lists of
    // the reference-data store.
    std::pair<size_t, size_t> Counts(const ext::ref_ptr<Instruments>& s) {
        ext::CZvDSLockReader<Instruments> reader(s);
        EXPECT_EQ(reader->GetIdMap().size(), reader->GetInstruments().size());
        return {reader->GetInstruments().size(), reader->GetLegs().size()};
    }
    std::vector<size_t> Counts(const ext::ref_ptr<FutInfo>& s) {
        ext::CZvDSLockReader<FutInfo> reader(s);
        return {reader->Sessions().size(),
                reader->Instruments().size(),
                reader->Firms().size(),
                reader->DollarRates().size(),
                reader->TransferAccounts().size(),
                reader->TransferAccountMap().size(),
                reader->TradeModes().size()};
    }
    std::vector<size_t> ServerCounts() {
        return {Live("session"),    Live("fut_instruments"), Live("diler"),
                Live("usd_online"), Live("trf_accounts"),    Live("trf_accounts_map"),
                Live("trade_modes")};
    }

    std::pair<ext::ref_ptr<Instruments>, ext::ref_ptr<FutInfo>> OpenBoth() {
        ext::ref_ptr<FutInfo> info(new FutInfo(m_conn.get()));
        m_conn->AddDataStream(info);
        OpenOnline(info);
        ext::ref_ptr<Instruments> instruments(new Instruments(m_conn.get()));
        instruments->SetSessionFilter(kSession);
        m_conn->AddDataStream(instruments);
        OpenOnline(instruments);
        return {instruments, info};
    }
};

TEST_F(StoreConnectionTest, BothStoresGoOnlineWithTheServersRows) {
    const auto [instruments, info] = OpenBoth();
    EXPECT_TRUE(instruments->IsOnline());
    EXPECT_TRUE(info->IsOnline());
    ASSERT_GT(OfSession("fut_sess_contents"), 0u);
    ASSERT_LT(OfSession("fut_sess_contents"), Live("fut_sess_contents"));
    EXPECT_EQ(Counts(instruments),
              std::make_pair(SessionInstruments(), OfSession("multileg_dict")));
    EXPECT_EQ(Counts(info), ServerCounts());
    info->RequestClose();
    instruments->RequestClose();
}

TEST_F(StoreConnectionTest, EightReadersRunCleanWhileRowsFlow) {
    const auto [instruments, info] = OpenBoth();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([&, i] {
            while (!stop) {
                if (i % 2 == 0) {
                    ext::CZvDSLockReader<Instruments> reader(instruments);
                    for (const auto& r : reader->GetInstruments())
                        EXPECT_EQ(reader->GetInstrument(r->isin_id)->isin_id, r->isin_id);
                } else {
                    ext::CZvDSLockReader<FutInfo> reader(info);
                    for (const auto& [isin, row] : reader->InstrumentMap())
                        EXPECT_EQ(FindFutInstrument(info.get(), isin), row);
                }
                ++reads;
            }
        });
    }
    // New revisions of every session row and of the reference data.
    for (uint32_t salt = 2; salt < 6; ++salt) {
        std::vector<zvexch::RowChange> changes;
        for (int64_t id = 1; id <= kRows; ++id) {
            changes.push_back(SessionRow("fut_sess_contents", id, salt));
            changes.push_back(SessionRow("multileg_dict", id, salt));
            const uint32_t index = m_server->Stream(kStream)->TableIndex("fut_instruments");
            changes.push_back(
                Upsert(index, id, Image(ServerTable(kStream, "fut_instruments"), id, salt)));
        }
        ASSERT_TRUE(m_server->Apply(kStream, changes));
    }
    EXPECT_TRUE(exttest::WaitUntil([&] {
        return Counts(info) == ServerCounts() &&
               Counts(instruments) ==
                   std::make_pair(SessionInstruments(), OfSession("multileg_dict")) &&
               instruments->GetInstrument(kIsinBase + 1)->replRev ==
                   ServerTable(kStream, "fut_sess_contents").Find(1)->revision;
    }));
    EXPECT_TRUE(exttest::WaitUntil([&] { return reads > 8; }));
    stop = true;
    for (auto& t : readers) t.join();
    info->RequestClose();
    instruments->RequestClose();
}

}  // namespace
}  // namespace storetest
