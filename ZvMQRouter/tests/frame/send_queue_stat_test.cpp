// Send-queue statistics on a clock the test turns, and statistics blocks
// read back through the real registry.
#include "frame/send_queue_stat.h"

#include <gtest/gtest.h>

#include <cstring>

#include "frame/stat_block.h"
#include "zvsys/msg.h"
#include "zvtest/log_capture.h"
#include "zvtest/module_services_stub.h"
#include "zvtest/stat_query.h"

namespace {

// Time stands still until a test moves it, which makes the averages exact.
uint64_t g_now = 0;
uint64_t TestClock() {
    return g_now;
}
// One millisecond in clock units, so the clock counts nanoseconds.
constexpr uint64_t kMs = 1'000'000;

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(SendQueueStat, TimedLinesCarryTimeWeightedMeans) {
    g_now = 1000 * kMs;
    int owner = 0;
    // The last two arguments are the byte limit, where 0 means none, and the reporting interval in
    // milliseconds, where 0 means lines go by buffer count instead.
    CSendQueueStat stat("TCP Connection", &owner, 0x2A, 0, 1000);
    stat.SetClock(TestClock);
    zvtest::CaptureLog();
    stat.Add(100);  // 1 buffer, 100 bytes for 500 ms
    g_now += 500 * kMs;
    stat.Add(200);  // 2 buffers, 300 bytes for 500 ms
    g_now += 500 * kMs;
    // Ends the 1000 ms window. The mean size is (1*500 + 2*500) / 1000 = 1.50 and the mean bytes
    // are (100*500 + 300*500) / 1000 = 200.00. The line also carries the state after this removal:
    // 1 buffer, 200 bytes.
    stat.Remove(100);  // the window is over: 1 buffer, 200 bytes
    g_now += 200 * kMs;
    // Only 200 ms into the next window, so no second line is due.
    stat.Add(1);  // a new window, not over yet
    const std::string log = zvtest::GetCapturedLog();
    char expected[200];
    // The owner's address is different on each run, so the expected text is built from it.
    std::snprintf(expected, sizeof expected,
                  ";router_stat;;Queue size 1 bytes 200; average size 1.50 average bytes "
                  "200.00; queue 'TCP Connection 0x%llX LUID 0x2a'",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&owner)));
    EXPECT_NE(log.find(expected), std::string::npos) << log << expected;
    EXPECT_EQ(Count(log, "Queue size"), 1) << log;
}

TEST(SendQueueStat, EveryHundredthBufferWithoutInterval) {
    int owner = 0;
    CSendQueueStat stat("LRPCQ Connection", &owner, 1, 0, 0);
    // Has no owner and gets the same additions, yet writes nothing: the total of three lines below
    // belongs to the other queue alone.
    CSendQueueStat unowned("TCP Connection", nullptr, 1, 0, 0);
    zvtest::CaptureLog();
    for (int i = 0; i < 250; ++i) {
        stat.Add(10);
        unowned.Add(10);
    }
    // Going from 250 down to 190 meets 200 a second time, so removals report as well as additions.
    for (int i = 0; i < 60; ++i) stat.Remove(10);  // passes 200 once more
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_EQ(Count(log, "Queue size 100 bytes 1000; queue 'LRPCQ Connection 0x"), 1) << log;
    EXPECT_EQ(Count(log, "Queue size 200 bytes 2000; queue"), 2) << log;
    EXPECT_EQ(Count(log, "Queue size"), 3) << log;
    EXPECT_EQ(stat.Count(), 190u);
    stat.Clear();
    EXPECT_EQ(stat.Count() + stat.Bytes(), 0u);
}

TEST(SendQueueStat, LimitIsReachedAtTheMaximum) {
    CSendQueueStat stat("TCP Connection", nullptr, 1, 1000, 0);
    stat.Add(600);
    EXPECT_FALSE(stat.Overflowed());
    // 600 + 400 is exactly the limit of 1000, and that already counts as overflowed.
    stat.Add(400);
    EXPECT_TRUE(stat.Overflowed());
    CSendQueueStat unlimited("TCP Connection", nullptr, 1, 0, 0);
    unlimited.Add(1u << 30);
    EXPECT_FALSE(unlimited.Overflowed());
}

// ---- statistics blocks ----

struct Services : zvtest::ModuleServicesStub {
    // Filled in by ZvMQStatGetService at the start of the test, which must come before the block
    // is registered through these services.
    IStat* stat = nullptr;
    IStat* GetStat() override { return stat; }
};

// Lives on the test's stack, so Release only counts and never deletes. The count starts at 1 for
// the test itself.
struct Functor : IStatFunctor {
    int refs = 1;
    int calls = 0;
    int32_t AddRef() override { return ++refs; }
    int32_t Release() override { return --refs; }
    char* Call(bool) override {
        ++calls;
        // Allocated with malloc by strdup, so FreeText has to give it back with free.
        return strdup("done");
    }
    void FreeText(char* text) override { free(text); }
};

std::string Ask(const char* query) {
    return zvtest::AskStatistics(query);
}

TEST(RegisterStatBlock, EntriesReadBackThroughTheRegistry) {
    Services services;
    ASSERT_TRUE(ZvMQStatGetService(&services, &services.stat));
    int64_t received = 12345;
    int32_t count = 3;
    char host[256] = "tradehost";
    Functor show, act;
    // Entries hold addresses, not values, so the variables must outlive the registration.
    const StatBlockEntry entries[] = {
        {"Bytes Received", zvmqstat::INT64, 8, &received, nullptr},
        {"Connections Count", zvmqstat::INT32, 4, &count, nullptr},
        {"Bad \"name\"", zvmqstat::INT32, 4, &count, nullptr},  // refused, the rest go on
        {"Hostname", zvmqstat::TEXT, sizeof host, host, nullptr},
        {"Show", zvmqstat::FUNCTOR, 0, nullptr, &show},
        {"Disconnect", zvmqstat::ACTION, 0, nullptr, &act},
    };
    ZvMQStatModule* module = nullptr;
    zvtest::CaptureLog();
    // Answers 0 although one entry is refused; that entry only leaves a line in the log.
    ASSERT_EQ(RegisterStatBlock(&services, "Network@Router", &module, entries, 6, &services), 0u);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("Couldn't register stat data;module 'Network@Router';data 'Bad \"name\"'"),
              std::string::npos)
        << log;

    // Changed after registration: the query shows 99 and not 12345, so values are read when asked
    // for.
    received = 99;
    const std::string text = Ask("GET STATS Network@Router");
    EXPECT_NE(text.find("; Bytes Received; 0; 8; 99\n"), std::string::npos) << text;
    EXPECT_NE(text.find("; Connections Count; 1; 6; 3\n"), std::string::npos) << text;
    // The refused entry takes up no number, so Hostname follows Connections Count directly, as 2
    // after 1.
    EXPECT_NE(text.find("; Hostname; 2; 11; tradehost\n"), std::string::npos) << text;
    EXPECT_NE(text.find("; Show; 3; 14; done\n"), std::string::npos) << text;
    EXPECT_NE(text.find("; Disconnect; 4; 15; ***\n"), std::string::npos) << text;
    EXPECT_EQ(act.calls, 0);  // an action runs only when asked for by name

    // A second registration of the same owner and name is refused and logged.
    ZvMQStatModule* again = nullptr;
    zvtest::CaptureLog();
    EXPECT_NE(RegisterStatBlock(&services, "Network@Router", &again, entries, 1, &services), 0u);
    EXPECT_NE(
        zvtest::GetCapturedLog().find("Couldn't register stat module;module 'Network@Router'"),
        std::string::npos);

    // The module goes before the service that holds it. Both functors must then be back at 1, with
    // the references taken for them given back.
    EXPECT_EQ(services.stat->UnregisterModule(module), 0u);
    ZvMQStatFreeService(services.stat);
    EXPECT_EQ(show.refs, 1);
    EXPECT_EQ(act.refs, 1);
}

}  // namespace
