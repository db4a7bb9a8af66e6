#include "plat/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using plat::Event;

TEST(Event, ManualResetStaysSetUntilReset) {
    Event e(Event::Mode::ManualReset);
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0));  // waiting does not clear it
    e.Reset();
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.Wait(10));
}

TEST(Event, MadeWithoutThrowingAndAdoptedFromADescriptor) {
    std::error_code ec;
    Event made = Event::Create(Event::Mode::AutoReset, true, ec);
    ASSERT_TRUE(made.valid()) << ec.message();
    EXPECT_TRUE(made.Wait(0));

    // One end makes the descriptor, the other adopts a copy (as a process
    // that received it would): a set on either wakes the other.
    plat::UniqueFd fd = plat::CreateEventFd(false, ec);
    ASSERT_TRUE(fd.valid());
    Event adopted = Event::Adopt(std::move(fd), Event::Mode::AutoReset);
    EXPECT_FALSE(adopted.Wait(0));
    EXPECT_TRUE(adopted.Set());
    EXPECT_TRUE(adopted.TryConsume());
    EXPECT_FALSE(adopted.TryConsume());

    Event broken = Event::Adopt(plat::UniqueFd(), Event::Mode::ManualReset);
    EXPECT_FALSE(broken.valid());
    EXPECT_FALSE(broken.Set());
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
    Event e(Event::Mode::AutoReset, /*initially_set=*/true);
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));  // the first wait consumed it
    e.Set();
    e.Set();  // two sets before a wait still count once
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, AutoResetHandsEachSignalToExactlyOneThread) {
    Event e(Event::Mode::AutoReset);
    Event stop(Event::Mode::ManualReset);
    std::atomic<int> woken{0};
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            Event* both[] = {&e, &stop};
            while (plat::WaitAny(both, -1) == 0) woken.fetch_add(1);
        });
    }
    constexpr int kSignals = 200;
    for (int i = 0; i < kSignals; ++i) {
        e.Set();
        // Wait until a waiter took it, so that no two sets merge into one.
        while (e.IsSet()) std::this_thread::yield();
    }
    while (woken.load() < kSignals) std::this_thread::yield();
    stop.Set();
    waiters.clear();
    EXPECT_EQ(woken.load(), kSignals);
}

TEST(Event, WaitAnyReportsLowestSignalledAndTimesOut) {
    Event a(Event::Mode::ManualReset), b(Event::Mode::AutoReset), c(Event::Mode::ManualReset);
    Event* all[] = {&a, &b, &c};
    EXPECT_EQ(plat::WaitAny(all, 20), plat::kWaitTimeout);
    c.Set();
    b.Set();
    EXPECT_EQ(plat::WaitAny(all, 0), 1);  // b, and it is consumed
    EXPECT_EQ(plat::WaitAny(all, 0), 2);
}

TEST(Event, WakesAWaiterInAnotherThread) {
    Event e(Event::Mode::AutoReset);
    std::jthread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        e.Set();
    });
    EXPECT_TRUE(e.Wait(5000));
}

}  // namespace
