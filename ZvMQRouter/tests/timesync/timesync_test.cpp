// Time synchronisation on a fake routing module: links are fake connections
// whose kind the router answers, broadcasts are recorded, the local clock is
// the test's and the scheduler runs on a hand-moved clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/router_test_support.h"
#include "timesync/time_sync_service.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvtest/deadline.h"
#include "zvtest/log_capture.h"
#include "zvtest/router_stub.h"

namespace {

using NS_RouterTimeSync::TimeSyncService;
using Bytes = std::vector<unsigned char>;

// The scheduler's clock counts in these units, so 10,000,000 of 100 ns make one second and
// Advance(60 * kSecond) moves it by one minute.
constexpr int64_t kSecond = 10'000'000;  // 100-ns units

// Kept at file level because the service takes the clock as a plain function pointer, which can
// carry no context. The last field is milliseconds and the sixth is seconds, as the delta checks
// below show.
ZvTIME g_local{2026, 12, 14, 10, 0, 0, 0, 0};
void LocalClock(ZvTIME* now) { *now = g_local; }

struct Broadcasted {
    uint32_t type;
    Bytes body;
    uint32_t selector;
};

struct Router : zvtest::RouterStub {
    // The terminator needs a byte too, so a size equal to the name's length is refused: "N1" needs
    // a buffer of 3. The lock is needed because one test renames the node while the scheduler is
    // running.
    ZvErrCode GetNodeName(char* buffer, size_t size) override {
        std::lock_guard<std::mutex> guard(lock);
        if (size <= node.size()) return zverr::COMMON_BUFFER_TOO_SMALL;
        std::memcpy(buffer, node.c_str(), node.size() + 1);
        return 0;
    }
    // Counts the question before answering it, so a test can see that a scheduled run has happened
    // even when that run broadcasts nothing.
    uint32_t GetNodeType() override {
        ++type_asks;
        return node_type;
    }
    // A connection that is not in the map, a null one included, gets 0x80, which is none of the
    // four kinds set in SetUp. The call still succeeds, so the service has to decide by the kind
    // and not by the error code.
    ZvErrCode GetLinkKind(IMsgConnection* c, uint32_t* kind) override {
        const auto it = kinds.find(c);
        *kind = it == kinds.end() ? 0x80 : it->second;
        return 0;
    }
    // Copies the body, so the record outlives the caller's buffer. The flags are not recorded, and
    // the lock keeps this apart from a test thread that reads the list through Sent().
    ZvErrCode Broadcast(uint32_t type, const void* body, uint32_t size, uint32_t,
                        uint32_t selector) override {
        const auto* p = static_cast<const unsigned char*>(body);
        std::lock_guard<std::mutex> guard(lock);
        sent.push_back({type, Bytes(p, p + size), selector});
        return 0;
    }
    // Returns a copy taken under the lock, so a test can index it while a scheduled run may still
    // be adding broadcasts.
    std::vector<Broadcasted> Sent() {
        std::lock_guard<std::mutex> guard(lock);
        return sent;
    }

    std::string node = "N1";
    // 0 is an ordinary node and 2 is the root. Both this and the counter are atomic because tests
    // read or change them while the scheduler runs.
    std::atomic<uint32_t> node_type{0};
    std::atomic<int> type_asks{0};
    std::map<IMsgConnection*, uint32_t> kinds;
    std::mutex lock;
    std::vector<Broadcasted> sent;
};

// Records the statistic announced over the delta.
struct Stat : IStat {
    // The handle is only this object's address under another type. It gives the service something
    // non-null to pass back, and nothing here dereferences it as a module.
    ZvErrCode RegisterModule(const void*, const char* n, ZvMQStatModule** m) override {
        module_name = n;
        *m = reinterpret_cast<ZvMQStatModule*>(this);
        return 0;
    }
    ZvErrCode UnregisterModule(ZvMQStatModule*) override { return 0; }
    // Keeps the pointer and not the value, so a later change of the delta shows through `data`
    // without a new announcement. The memory belongs to the service, so `data` may be read only
    // while the service lives.
    ZvErrCode AnnounceStatisticForUserData(ZvMQStatModule*, const char* n, uint32_t t,
                                           const void* d, uint64_t s, int32_t,
                                           ZvMQStatStatistic**) override {
        name = n;
        type = t;
        data = static_cast<const int32_t*>(d);
        size = s;
        return 0;
    }
    ZvErrCode AnnounceFunctor(ZvMQStatModule*, const char*, IStatFunctor*, int32_t, int32_t,
                              ZvMQStatStatistic**) override {
        return 0;
    }
    ZvErrCode LockStatisticData(ZvMQStatModule*, ZvMQStatStatistic*) override { return 0; }
    ZvErrCode UnlockStatisticData(ZvMQStatModule*, ZvMQStatStatistic*) override { return 0; }
    ZvErrCode RevokeStatisticData(ZvMQStatModule*, ZvMQStatStatistic*) override { return 0; }
    ZvErrCode PurgeStatistics(ZvMQStatModule*) override { return 0; }
    ZvErrCode OnRouterStarted(IRouter*) override { return 0; }
    void LogBinaryModules() override {}

    std::string module_name, name;
    uint32_t type = 0;
    const int32_t* data = nullptr;
    uint64_t size = 0;
};

struct Services : routertest::TestServices {
    IRouter* GetRouter() override { return router; }
    IScheduler* GetScheduler() override { return scheduler; }
    IStat* GetStat() override { return stat; }
    IRouter* router = nullptr;
    IScheduler* scheduler = nullptr;
    IStat* stat = nullptr;
};

// A size below that of the time cuts it short, and a larger one leaves zero bytes after it. With
// size 9 the result is the first nine bytes of the time.
Bytes TimeBytes(const ZvTIME& t, size_t size = sizeof(ZvTIME)) {
    Bytes b(size);
    std::memcpy(b.data(), &t, std::min(size, sizeof t));
    return b;
}

// The fields of a 0x10001 block.
struct LocalTime {
    std::string from, category;
    uint32_t type = 0;
    ZvTIME time{};
};
// The checks are non-fatal, so a block that fails to parse still returns a LocalTime, with empty
// strings and a zero time where nothing was found.
LocalTime ReadLocalTime(const Bytes& block) {
    LocalTime out;
    const char *from = nullptr, *to = nullptr, *category = nullptr;
    const void* body = nullptr;
    uint64_t send_id = 0, reply_id = 0, body_size = 0;
    EXPECT_EQ(ZvMsgGetStandartFieldsFromBlock(block.data(), block.size(), &out.type, &send_id,
                                              &reply_id, &from, &to, &category, &body, &body_size),
              0u);
    if (from) out.from = from;
    if (category) out.category = category;
    const void* time = nullptr;
    uint64_t size = 0;
    EXPECT_EQ(ZvMsgGetBinaryFieldFromBlock(block.data(), block.size(), "Zv_Time", &time, &size),
              0u);
    EXPECT_EQ(size, sizeof out.time);
    // The size is checked again because a failed EXPECT does not stop the function, and a field of
    // another size must not be copied over `time`.
    if (time && size == sizeof out.time) std::memcpy(&out.time, time, size);
    return out;
}

class TimeSyncTest : public ::testing::Test {
  protected:
    // The service is not created here, because the schedule test must start the scheduler before
    // it calls Make(). The four connections get the kinds 1, 2, 4 and 8, and the local time is
    // reset so that no test depends on an earlier one.
    void SetUp() override {
        ASSERT_EQ(port.Create(nullptr, 1, 1), 0u);
        services.router = &router;
        services.scheduler = &scheduler;
        services.stat = &stat;
        services.watchdog = &watchdog;
        router.kinds = {{&uplink, 1}, {&downlink, 2}, {&direct, 4}, {&local, 8}};
        g_local = {2026, 12, 14, 10, 0, 0, 0, 0};
    }
    // The service goes first, while the scheduler and the port it was working with still exist.
    // The scheduler stops next and the port last.
    void TearDown() override {
        service.reset();
        scheduler.Stop();
        port.Stop();
    }
    void Make() { service = std::make_unique<TimeSyncService>(&services, &LocalClock); }
    // Hands the message to the service directly on the test's thread, with the header's size taken
    // from the body. When it returns, the resulting broadcasts and delta can be checked without
    // waiting.
    ZvErrCode Process(const Bytes& body, IMsgConnection* from, uint32_t type = 0x10002) {
        const LLMsgHeader h{NS_ZvMQ::kLLMsgSignature, 1, static_cast<uint32_t>(body.size()), type,
                            0};
        return service->ProcessLLMsg(&h, body.data(), from);
    }

    // The order of the members matters: the scheduler takes a reference to the clock, so the clock
    // must be built before it and destroyed after it.
    iocp::CIocp port{nullptr};
    routertest::RecordingWatchDog watchdog;
    routertest::ManualClock clock{1000 * kSecond};
    CScheduler scheduler{clock};
    Router router;
    Stat stat;
    Services services;
    routertest::FakeConnection uplink{1}, downlink{2}, direct{3}, local{4};
    std::unique_ptr<TimeSyncService> service;
};

TEST_F(TimeSyncTest, RootTimeFromTheUplinkIsKeptPassedDownAndToldToLocalPrograms) {
    Make();
    const ZvTIME root{2026, 12, 14, 10, 0, 1, 0, 500};  // 1.5 s ahead
    ASSERT_EQ(Process(TimeBytes(root), &uplink), 0u);
    // The delta is root time minus local time in milliseconds: one second and 500 ms ahead gives
    // 1500.
    EXPECT_EQ(service->RootTimeDelta(), 1500);

    // One accepted time causes two broadcasts in a fixed order: first the raw time to selector 2,
    // the downlink kind, then a message block to selector 8, the local kind.
    const auto sent = router.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, 0x10002u);
    EXPECT_EQ(sent[0].selector, 2u);
    EXPECT_EQ(sent[0].body, TimeBytes(root));
    EXPECT_EQ(sent[1].type, 0x10001u);
    EXPECT_EQ(sent[1].selector, 8u);
    const LocalTime told = ReadLocalTime(sent[1].body);
    EXPECT_EQ(told.from, "N1");
    EXPECT_EQ(told.type, 7u);
    EXPECT_EQ(told.category, "Zv_System");
    EXPECT_EQ(ZvTimeCmp(&told.time, &root), 0);

    // Behind the local clock: negative.
    const ZvTIME behind{2026, 12, 14, 9, 59, 58, 0, 0};
    ASSERT_EQ(Process(TimeBytes(behind), &uplink), 0u);
    EXPECT_EQ(service->RootTimeDelta(), -2000);
}

TEST_F(TimeSyncTest, BodiesThatAreNoTimeAreRefusedAndNotPassedOn) {
    Make();
    ZvTIME month13{2026, 13, 1, 0, 0, 0, 0, 0};
    ZvTIME hour24{2026, 12, 14, 24, 0, 0, 0, 0};
    // The first two bodies, of 9 and 0 bytes, fail on length. The other two are long enough but
    // hold month 13 and hour 24, so they fail on the value and log the other message.
    const std::vector<Bytes> bad = {TimeBytes(g_local, 9), Bytes{}, TimeBytes(month13),
                                    TimeBytes(hour24)};
    for (const Bytes& body : bad) {
        zvtest::CaptureLog();
        EXPECT_EQ(Process(body, &uplink), zverr::COMMON_INTERNAL_ERROR) << body.size();
        EXPECT_NE(zvtest::GetCapturedLog().find(body.size() < 10 ? "recv pBody is not correct for zvtime"
                                                   : "recv time is not correct time"),
                  std::string::npos);
    }
    EXPECT_TRUE(router.Sent().empty());
    EXPECT_EQ(service->RootTimeDelta(), 0);
}

TEST_F(TimeSyncTest, NullTimeAndLongerBodiesAreAcceptedAndPassedOnUnchanged) {
    Make();
    const ZvTIME null_time{};
    Bytes longer = TimeBytes(g_local, 14);
    // The padding is zero, so a nonzero byte in the tail shows that the whole body is passed on
    // and not just the time rebuilt with zeros behind it.
    longer[12] = 0xAB;
    ASSERT_EQ(Process(TimeBytes(null_time), &uplink), 0u);
    ASSERT_EQ(Process(longer, &uplink, 0x10ABC), 0u);  // any type of the range
    const auto sent = router.Sent();
    // Each accepted time makes two broadcasts, so index 2 is the second body going down. It
    // arrived as type 0x10ABC but leaves as 0x10002.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].body, TimeBytes(null_time));
    EXPECT_EQ(sent[2].type, 0x10002u);
    EXPECT_EQ(sent[2].body, longer);
}

TEST_F(TimeSyncTest, RootTimeFromAnyLinkButTheUplinkOrAtTheRootIsDropped) {
    Make();
    routertest::FakeConnection unknown{9};
    // The last two sources are not in the router's map and so get kind 0x80. A dropped time is
    // logged but is no error, hence the result 0.
    for (IMsgConnection* from : std::vector<IMsgConnection*>{&downlink, &direct, &local, &unknown,
                                                             nullptr}) {
        zvtest::CaptureLog();
        EXPECT_EQ(Process(TimeBytes({2030, 1, 1, 0, 0, 0, 0, 0}), from), 0u);
        EXPECT_NE(zvtest::GetCapturedLog().find("Root time dropped"), std::string::npos);
    }
    // As the root, the node ignores even the uplink. The year 2030 is far from the local time, so
    // a time accepted by mistake would show in the delta.
    router.node_type = 2;
    EXPECT_EQ(Process(TimeBytes({2030, 1, 1, 0, 0, 0, 0, 0}), &uplink), 0u);
    EXPECT_TRUE(router.Sent().empty());
    EXPECT_EQ(service->RootTimeDelta(), 0);
}

TEST_F(TimeSyncTest, OnlyTheRootBroadcastsOnItsScheduleAndTheDeltaIsAStatistic) {
    ASSERT_EQ(scheduler.Start(&services), 0u);
    Make();
    ASSERT_EQ(service->Start(), 0u);
    EXPECT_EQ(stat.module_name, "TimeSync");
    EXPECT_EQ(stat.name, "ROOT time delta");
    EXPECT_EQ(stat.type, 6u);
    EXPECT_EQ(stat.size, 4u);

    // Not the root: the due runs send nothing.
    auto drain = [] {
        // The count of type questions rises in the middle of a run, before a broadcast could
        // follow. Waiting for a marker task queued afterwards lets that run finish before the list
        // is checked. A failed ASSERT in here leaves only the lambda, not the test.
        auto marker = routertest::NewTask();
        ASSERT_TRUE(iocp::PostTaskIfNotQueued(marker.get()));
        ASSERT_TRUE(marker->WaitRuns(1));
    };
    // The first run is due at once.
    clock.Advance(1);
    zvtest::WaitUntil([&] { return router.type_asks != 0; });
    ASSERT_EQ(router.type_asks, 1);
    drain();
    EXPECT_TRUE(router.Sent().empty());

    router.node_type = 2;
    {
        // The node type is atomic, but the name is a string and needs the lock. Both are changed
        // before the clock moves, so the next due run sees the root's values.
        std::lock_guard<std::mutex> guard(router.lock);
        router.node = "R";
    }
    clock.Advance(60 * kSecond);
    // Waits for at least two broadcasts, then drains, so that the exact count below would also
    // catch a surplus one.
    zvtest::WaitUntil([&] { return router.Sent().size() >= 2; });
    drain();
    auto sent = router.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, 0x10002u);
    EXPECT_EQ(sent[0].selector, 2u);
    EXPECT_EQ(sent[0].body, TimeBytes(g_local));
    const LocalTime told = ReadLocalTime(sent[1].body);
    EXPECT_EQ(told.from, "R");
    EXPECT_EQ(ZvTimeCmp(&told.time, &g_local), 0);

    // The statistic reads the service's delta.
    router.node_type = 0;
    const ZvTIME ahead{2026, 12, 14, 10, 0, 0, 0, 250};
    ASSERT_EQ(Process(TimeBytes(ahead), &uplink), 0u);
    EXPECT_EQ(*stat.data, 250);
}

}  // namespace
