// Router threads: the start gate, joins, watchdog registration.
#include "runtime/thread.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>

#include "plat/event.h"
#include "plat/thread.h"
#include "router_test_support.h"
#include "zvtest/log_capture.h"

namespace {

// Carries what a thread routine saw back to the test that started it. ProbeMain writes the plain
// fields affinity, nice and name, so a test reads them only after a join; finished is atomic
// because the last test polls it with no join at all.
struct Probe {
    std::atomic<bool> ran{false};
    std::atomic<bool> finished{false};
    cpu_set_t affinity;
    int nice = 0;
    std::string name;
    // When set, the routine waits on it for up to 10 s before it ends, which lets a test keep the
    // thread alive for as long as it needs.
    plat::Event* hold = nullptr;
};

// Records the settings of its own thread as its first act, so an option applied only after the
// start could be missed and fail the test.
uint32_t ProbeMain(void* p) {
    Probe* probe = static_cast<Probe*>(p);
    CPU_ZERO(&probe->affinity);
    sched_getaffinity(0, sizeof probe->affinity, &probe->affinity);
    probe->nice = getpriority(PRIO_PROCESS, plat::CurrentThreadId());
    probe->name = plat::CurrentThreadName();
    probe->ran = true;
    if (probe->hold) probe->hold->Wait(10000);
    probe->finished = true;  // the probe's last use
    return 7;
}

TEST(RouterThread, OptionsApplyBeforeTheRoutineRuns) {
    Probe probe;
    ThreadOptions options;
    options.affinity_mask = 1;                                     // CPU 0 only
    // Tried only from nice 0: a process already at a higher nice value could need a privilege to
    // come down to 4, and the check for 4 below is left out with it.
    if (getpriority(PRIO_PROCESS, 0) == 0) options.priority = -1;  // nice 4: allowed to anyone
    ThreadRecord* thread = nullptr;
    ASSERT_EQ(ThreadCreate(&thread, ProbeMain, &probe, &options, "Probe"), 0u);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(thread->id, 0u);
    // The join orders the routine's plain writes before the reads that follow.
    ASSERT_EQ(ThreadJoin(thread, 10000), 0u);
    ThreadFreeRecord(thread);
    EXPECT_TRUE(probe.ran);
    EXPECT_EQ(CPU_COUNT(&probe.affinity), 1);
    EXPECT_TRUE(CPU_ISSET(0, &probe.affinity));
    if (options.priority) {
        EXPECT_EQ(probe.nice, 4);
    }
    EXPECT_EQ(probe.name, "Probe");
}

TEST(RouterThread, OptionsThatCannotApplyLeaveNoThreadAndNoRun) {
    Probe probe;
    ThreadOptions options;
    options.affinity_mask = uint64_t{1} << 63;  // a CPU this machine lacks
    // With 64 or more processors bit 63 could name a real one and the option could apply, so there
    // is nothing to test.
    if (CPU_SETSIZE > 63 && std::thread::hardware_concurrency() > 63) GTEST_SKIP();
    // A start value other than null shows that the null found below was written by ThreadCreate.
    ThreadRecord* thread = reinterpret_cast<ThreadRecord*>(1);
    EXPECT_EQ(ThreadCreate(&thread, ProbeMain, &probe, &options), zverr::COMMON_SYSCALL_FAILED);
    EXPECT_EQ(thread, nullptr);
    EXPECT_FALSE(probe.ran);
}

TEST(RouterThread, JoinWaitsItsTimeThenJoins) {
    plat::Event hold(plat::Event::Mode::ManualReset);
    Probe probe;
    probe.hold = &hold;
    ThreadRecord* thread = nullptr;
    ASSERT_EQ(ThreadCreate(&thread, ProbeMain, &probe), 0u);
    // The event still holds the routine, so the 20 ms run out; the record stays usable for the
    // second join.
    EXPECT_EQ(ThreadJoin(thread, 20), zverr::COMMON_TIMEOUT);
    hold.Set();
    EXPECT_EQ(ThreadJoin(thread, 10000), 0u);
    ThreadFreeRecord(thread);
    EXPECT_EQ(ThreadJoin(nullptr, 10), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ThreadSetOptions(nullptr, ThreadOptions{}), zverr::COMMON_WRONG_ARGUMENTS);
}

// Hands its thread id back through the argument, to be matched with the id the watchdog was given.
uint32_t WatchedMain(void* p) {
    *static_cast<uint32_t*>(p) = plat::CurrentThreadId();
    return 0;
}

TEST(RouterThread, WatchedThreadsRegisterForTheirRun) {
    routertest::RecordingWatchDog watchdog;
    routertest::TestServices services;
    services.watchdog = &watchdog;
    CThreadWithStop thread("Watched");
    uint32_t id = 0;
    ASSERT_EQ(thread.StartWithWatchDog(WatchedMain, &id, &services, "Der Scheduler", 30000, 300000),
              0u);
    thread.JoinOrDie(10000);
    ASSERT_EQ(watchdog.registered.size(), 1u);
    EXPECT_EQ(watchdog.registered[0].id, id);
    EXPECT_EQ(watchdog.registered[0].category, "Der Scheduler");
    EXPECT_EQ(watchdog.registered[0].warning_ms, 30000u);
    EXPECT_EQ(watchdog.registered[0].error_ms, 300000u);
    ASSERT_EQ(watchdog.unregistered.size(), 1u);
    EXPECT_EQ(watchdog.unregistered[0], id);

    // Services without a watchdog: the routine runs, nothing registers.
    services.watchdog = nullptr;
    // Cleared so that a non-zero id proves the second run; the one entry in registered is still
    // that of the first.
    id = 0;
    ASSERT_EQ(thread.StartWithWatchDog(WatchedMain, &id, &services, "Pool", 1, 2), 0u);
    thread.JoinOrDie(10000);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(watchdog.registered.size(), 1u);
}

TEST(RouterThread, AThreadDestroyedUnjoinedIsReported) {
    zvtest::CaptureLog();
    plat::Event hold(plat::Event::Mode::ManualReset);
    Probe probe;
    probe.hold = &hold;
    {
        // The inner scope destroys the object while its thread still waits on hold, which is the
        // state to be reported.
        CThreadWithStop thread("Left");
        ASSERT_EQ(thread.Start(ProbeMain, &probe), 0u);
    }
    // The thread still uses hold and probe on this stack, so it is released here and the last loop
    // waits for finished before they go.
    hold.Set();
    EXPECT_NE(zvtest::GetCapturedLog().find("Thread destroyed while not joined;thread "),
              std::string::npos);
    while (!probe.finished) std::this_thread::yield();
}

}  // namespace
