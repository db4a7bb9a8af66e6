/*
 * Checks a counting semaphore with real threads: under contention, with timed takes and with
 * several units released at once. Atomic counters record what the threads reached, and waits with
 * a limit turn a missed wake-up into a failed check where possible. After each test's threads are
 * joined, the number of available units must match what was given minus what was taken.
 */
#include "plat/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "zvtest/deadline.h"

namespace {

using plat::Semaphore;
using namespace std::chrono_literals;

// Threads that outnumber the units take and give them back as fast as they
// can: a lost wake-up leaves a thread asleep with units left, and the run
// never ends.
TEST(Semaphore, ContendedTakersAllFinishAndEveryUnitComesBack) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    Semaphore sem(2);
    std::atomic<int> inside{0}, most{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                sem.Acquire();
                const int now = inside.fetch_add(1) + 1;
                // Raises the maximum without a lock. A failed exchange reloads seen, so the loop
                // ends once most is at least now: with now 2 and most 1 it stores 2, and with most
                // already 2 it does nothing.
                for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                // Must come before Release. In the other order a new taker could enter while this
                // thread is still counted, and most could reach 3 with only two units.
                inside.fetch_sub(1);
                sem.Release();
            }
            done.fetch_add(1);
        });
    const bool finished = zvtest::WaitUntil([&] { return done.load() == kThreads; });
    if (!finished) sem.Release(kThreads);  // let the sleepers out, to report
    for (auto& t : threads) t.join();
    ASSERT_TRUE(finished) << "a taker slept with units left";
    EXPECT_LE(most.load(), 2);
    EXPECT_EQ(sem.Available(), 2);
}

TEST(Semaphore, TimedTakeGivesUpOrTakesAUnitGivenMeanwhile) {
    Semaphore sem;
    EXPECT_FALSE(sem.TryAcquire());
    EXPECT_FALSE(sem.TryAcquireFor(0ms));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sem.TryAcquireFor(50ms));
    EXPECT_TRUE(zvtest::GaveUpAfter(zvtest::MsSince(start), 50));

    std::atomic<bool> took{false};
    std::thread waiter(
        [&] { took = sem.TryAcquireFor(std::chrono::milliseconds(zvtest::kWaitScaled)); });
    // May run before or after the waiter goes to sleep; in both cases the unit must be taken and
    // none be left.
    sem.Release();
    waiter.join();
    EXPECT_TRUE(took.load());
    EXPECT_EQ(sem.Available(), 0);
}

TEST(Semaphore, ReleasingSeveralWakesAsManyWaiters) {
    Semaphore sem;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            sem.Acquire();
            woken.fetch_add(1);
        });
    sem.Release(2);
    // The last unit is held back until two waiters have got through, which shows that Release(2)
    // alone woke both.
    EXPECT_TRUE(zvtest::WaitUntil([&] { return woken.load() == 2; }));
    sem.Release(1);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(sem.Available(), 0);
}

}  // namespace
