// The holder of one timer on the default timer queue.
#include "ext/timer_queue_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "testing/ext_fixture.h"

namespace {

using namespace std::chrono_literals;

struct Slow {
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    static void Callback(void* param) {
        auto* self = static_cast<Slow*>(param);
        self->inside = true;
        ++self->calls;
        std::this_thread::sleep_for(200ms);
        self->inside = false;
    }
};

// Destroying the timer while its callback sleeps returns after the call.
TEST(TimerQueueTimer, DestructionWaitsForTheRunningCallback) {
    Slow slow;
    {
        CTimerQueueTimer timer(10, Slow::Callback, &slow);
        ASSERT_TRUE(exttest::WaitUntil([&] { return slow.inside.load(); }));
    }
    EXPECT_FALSE(slow.inside);
}

TEST(TimerQueueTimer, FirstCallAtOnceThenEveryPeriod) {
    std::atomic<int> calls{0};
    CTimerQueueTimer timer(
        5, [](void* param) { ++*static_cast<std::atomic<int>*>(param); }, &calls);
    EXPECT_TRUE(exttest::WaitUntil([&] { return calls >= 3; }));
}

}  // namespace
