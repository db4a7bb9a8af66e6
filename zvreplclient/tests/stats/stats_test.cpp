// Stream statistics as the statistics registry reports them, and the time
// profile's report line.
#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>

#include "stats/stream_stats.h"
#include "stats/time_profile.h"
#include "support/data_fixture.h"
#include "zvsys/mqstat.h"
#include "zvtest/stat_query.h"

namespace zvrepltest {
namespace {

// The registry's answer to a query, as a statistics request gets it.
std::string Ask(const char* query) {
    return zvtest::AskStatistics(query, nullptr, "node.admin");
}

// The values of a statistic, one per module that has it, in listing order.
std::vector<std::string> Values(const std::string& listing, const std::string& stat) {
    std::vector<std::string> out;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        if (line.find("; " + stat + "; ") == std::string::npos) continue;
        out.push_back(line.substr(line.rfind("; ") + 2));
    }
    return out;
}

ZvTIME g_now{};
void FixedNow(ZvTIME* t) {
    *t = g_now;
}

using nm_ZvReplClient::CStreamStats;

TEST(StreamStats, DeltasCloseIntoTheMinutesHistogram) {
    CStreamStats::SetClock(&FixedNow);
    ZvTimeGetFromStr(&g_now, "2026/03/02 10:15:30.500");
    NS_ZvSysScheme::ZvDBScheme* scheme = MakeSchemeOf(
        {{"T0", {"at,t"}, {{"histStepSize", "100"}, {"histStepNum", "10"}}}, {"T1", {"v,i4"}}});
    std::vector<nm_ZvReplClient::TableLayout> layouts(2);
    layouts[0].time_field = 3;
    const std::atomic<uint32_t> state{35};
    {
        nm_ZvReplClient::CStreamStats stats;
        ASSERT_EQ(stats.Register(&state, "FUT", &state, "node1.replsrv", scheme, layouts, "t"), 0u);
        NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
        ZvSchemeGetTableByIndex(scheme, 0, &table);
        ZvDBRecord* record = nullptr;
        ASSERT_EQ(ZvRecordCreateInMemory(&record, table), 0u);
        ZvTIME stamp = g_now;
        ZvTimeAddEx(&stamp, zvtime::MILLISECONDS, -250);
        const int64_t id = 42, rev = 7, live = 0, gone = 42;
        ZvRecordSetFieldByIndex(record, 0, &id, 8);
        ZvRecordSetFieldByIndex(record, 1, &rev, 8);
        ZvRecordSetFieldByIndex(record, 2, &live, 8);
        ZvRecordSetFieldByIndex(record, 3, &stamp, sizeof stamp);
        stats.Record(0, record, nullptr, 5, "t");
        // A deleted row: execution figures only.
        ZvRecordSetFieldByIndex(record, 2, &gone, 8);
        ZvTimeAddEx(&stamp, zvtime::MILLISECONDS, -10000);
        ZvRecordSetFieldByIndex(record, 3, &stamp, sizeof stamp);
        stats.Record(0, record, nullptr, 9, "t");
        stats.Record(5, record, nullptr, 1, "t");  // no such table: a warning only
        ZvRecordFree(record);
        ZvSchemeFreeTableScheme(table);

        ZvTimeAddEx(&g_now, zvtime::MINUTES, 1);
        stats.CloseMinutes();
        const std::string t = Ask("GET STATS Table@Datastream");
        EXPECT_EQ(Values(t, "Records processed"), (std::vector<std::string>{"2", "0"}));
        EXPECT_EQ(Values(t, "Last ID"), (std::vector<std::string>{"42", "0"}));
        EXPECT_EQ(Values(t, "Last time delta")[0], "250");
        EXPECT_EQ(Values(t, "Last time delta avg")[0], "250");
        EXPECT_EQ(Values(t, "Max execution time")[0], "9");
        EXPECT_EQ(Values(t, "Min execution time")[0], "5");
        EXPECT_EQ(Values(t, "Average execution time")[0], "7");
        EXPECT_EQ(Values(t, "Recs Number with delta from 200 to 300 msec"),
                  (std::vector<std::string>{"1"}));
        EXPECT_EQ(Values(t, "Recs Number with delta from 900 to infinity msec"),
                  (std::vector<std::string>{"0"}));
        const std::string d = Ask("GET STATS Datastream@ReplClient");
        EXPECT_EQ(Values(d, "Stream name"), (std::vector<std::string>{"FUT"}));
        EXPECT_EQ(Values(d, "Stream state"), (std::vector<std::string>{"35"}));
        EXPECT_EQ(Values(d, "Stream source"), (std::vector<std::string>{"node1.replsrv"}));
    }
    EXPECT_TRUE(Values(Ask("GET STATS Table@Datastream"), "Records processed").empty());
    ZvSchemeFreeScheme(scheme);
    CStreamStats::SetClock(nullptr);
}

// Histogram settings are read from the scheme, which may be the server's:
// a count of buckets beyond 100 is cut to 100 (each bucket is a statistic),
// bounds of a wide step are counted without overflow, and a count without
// a step makes no buckets (they would all be named alike, and the table's
// statistics could not be registered).
TEST(StreamStats, HistogramSettingsAreBounded) {
    zvtest::CaptureLog();
    NS_ZvSysScheme::ZvDBScheme* scheme = MakeSchemeOf(
        {{"T0", {"at,t"}, {{"histStepSize", "2147483647"}, {"histStepNum", "2000000000"}}},
         {"T1", {"at,t"}, {{"histStepNum", "5"}, {"histLocStepNum", "3"}}}});
    std::vector<nm_ZvReplClient::TableLayout> layouts(2);
    const std::atomic<uint32_t> state{35};
    {
        nm_ZvReplClient::CStreamStats stats;
        ASSERT_EQ(stats.Register(&state, "FUT", &state, "node1.replsrv", scheme, layouts, "t"), 0u);
        const std::string t = Ask("GET STATS Table@Datastream");
        size_t buckets = 0;
        for (size_t at = t.find("Recs Number with delta from "); at != std::string::npos;
             at = t.find("Recs Number with delta from ", at + 1))
            ++buckets;
        EXPECT_EQ(buckets, 100u);
        EXPECT_NE(t.find("Recs Number with delta from 2147483647 to 4294967294 msec"),
                  std::string::npos);
        EXPECT_NE(t.find("Recs Number with delta from 212600881053 to infinity msec"),
                  std::string::npos);
        EXPECT_EQ(Values(t, "Records processed"), (std::vector<std::string>{"0", "0"}));
        EXPECT_EQ(t.find("Local delta number from"), std::string::npos);
    }
    EXPECT_NE(zvtest::GetCapturedLog().find("Histogram of table 'T0' cut to 100 buckets"),
              std::string::npos);
    ZvSchemeFreeScheme(scheme);
}

int64_t g_ns = 1;
int64_t StepClock() {
    return g_ns += 1500;
}

TEST(TimeProfile, ReportLineAndRestartedCounter) {
    zvtest::CaptureLog();
    nm_ZvReplClient::CTimeProfile::SetClock(&StepClock);
    nm_ZvReplClient::CTimeProfile p;
    nm_ZvReplClient::RegisterStreamCounters(p);
    EXPECT_EQ(p.Register("data"), 0u);
    p.Start(nm_ZvReplClient::kTpData);
    p.Stop(nm_ZvReplClient::kTpData);
    p.Start(nm_ZvReplClient::kTpParse);
    p.Stop(nm_ZvReplClient::kTpParse);
    p.Start(nm_ZvReplClient::kTpParse);
    p.Stop(nm_ZvReplClient::kTpParse);
    p.Start(nm_ZvReplClient::kTpStat);
    p.Start(nm_ZvReplClient::kTpStat);
    p.Stop(nm_ZvReplClient::kTpStat);
    p.Report();
    nm_ZvReplClient::CTimeProfile::SetClock(nullptr);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("Counter 'data' has already registered"), std::string::npos);
    EXPECT_NE(log.find("Counter 'stat' has already started"), std::string::npos);
    EXPECT_NE(log.find("data: 1.50 mcs  begin trans: 0.00 mcs  process_tables: 0.00 mcs  "
                       "commit: 0.00 mcs  parse: 3.00 mcs (2 x 1.50 mcs)  stat: 1.50 mcs  "
                       "user cbk: 0.00 mcs  5: 0.00 mcs  "),
              std::string::npos)
        << log;
}

// Through a stream: the rows delivered are the records processed, the last
// row's id and revision are the table's, and a close removes the modules.
class StreamStatsTest : public DataTest {
  protected:
    // The stream "ALL" of five rows a table, online with the sink.
    ZvReplDatastream Online(Sink* sink) {
        zvexch::StreamData d;
        d.rows = 5;
        m_server->AddStream("ALL", MakeSchemeOf(AllTypes()), -1, d);
        ZvReplDatastream h = OpenSink(1, sink, "ALL");
        EXPECT_TRUE(Pump([&] { return sink->Has("notif 5 0x0"); }));
        return h;
    }
};

TEST_F(StreamStatsTest, TableStatisticsFollowTheRowsDelivered) {
    Sink sink;
    ZvReplDatastream h = Online(&sink);
    if (HasFailure()) return;
    const std::string t = Ask("GET STATS Table@Datastream");
    std::vector<std::string> records, ids, revs;
    {
        std::lock_guard<std::mutex> g(sink.mutex);
        for (uint64_t table = 0; table < 3; ++table) {
            size_t n = 0;
            const Row* last = nullptr;
            for (const Row& r : sink.rows)
                if (r.table == table) ++n, last = &r;
            records.push_back(std::to_string(n));
            ids.push_back(std::to_string(last ? last->id : 0));
            revs.push_back(std::to_string(last ? last->rev : 0));
        }
    }
    EXPECT_EQ(Values(t, "Records processed"), records);
    EXPECT_EQ(Values(t, "Last ID"), ids);
    EXPECT_EQ(Values(t, "Last REV"), revs);
    const std::string ds = Ask("GET STATS Datastream@ReplClient");
    EXPECT_EQ(Values(ds, "Stream name"), (std::vector<std::string>{"ALL"}));
    EXPECT_EQ(Values(ds, "Stream state"), (std::vector<std::string>{"35"}));
    EXPECT_EQ(Values(ds, "Stream source"), (std::vector<std::string>{"node1.replsrv"}));
    TakeLog();
    ASSERT_EQ(ZvReplCloseDatastream(h), 0u);
    EXPECT_NE(TakeLog().find("user cbk: "), std::string::npos);  // the close's report
    EXPECT_TRUE(Values(Ask("GET STATS Table@Datastream"), "Records processed").empty());
    EXPECT_TRUE(Values(Ask("GET STATS Datastream@ReplClient"), "Stream name").empty());
}

// The registry reads a stream's figures in place, without the stream's
// lock: one thread asks for them while the pumping thread takes changes
// (and closes minutes on its time checks) and a third sets filters and
// extra information. Each row is counted once; clean under ThreadSanitizer.
TEST_F(StreamStatsTest, StatisticsAreReadWhileRowsArrive) {
    Sink sink;
    ZvReplDatastream h = Online(&sink);
    if (HasFailure()) return;
    const auto rows = [&] {
        std::lock_guard<std::mutex> g(sink.mutex);
        return sink.rows.size();
    };
    const size_t snapshot = rows();
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::thread asker([&] {
        while (!stop) {
            Ask("GET STATS Table@Datastream");
            Ask("GET STATS Datastream@ReplClient");
            ++asked;
        }
    });
    std::thread setter([&] {
        const char* text = "(set res 1)";
        const uint64_t index = 0;
        while (!stop) {
            ZvReplSetFilter(h, 1, &index, &text);
            ZvReplSetExtraInfo(h, "terminal=7");
        }
    });
    constexpr int kChanges = 300;
    for (int i = 0; i < kChanges; ++i)
        ASSERT_TRUE(m_server->Change("ALL", static_cast<uint32_t>(i % 3), "update", 1 + i % 5));
    EXPECT_TRUE(Pump([&] { return rows() >= snapshot + kChanges && asked > 0; }, 30000));
    stop = true;
    asker.join();
    setter.join();
    uint64_t processed = 0;
    for (const std::string& v : Values(Ask("GET STATS Table@Datastream"), "Records processed"))
        processed += std::stoull(v);
    EXPECT_EQ(processed, rows());
    EXPECT_EQ(rows(), snapshot + kChanges);
}

}  // namespace
}  // namespace zvrepltest
