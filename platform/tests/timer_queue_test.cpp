/*
 * Creates timers on a TimerQueue and watches from the test thread what their callbacks do on the
 * queue's thread. Callbacks report through Fired, whose mutex and condition variable carry the
 * count and thread name across. CreateTimer takes a delay and a period, with period 0 for a timer
 * that fires once, and hands back the id that DeleteTimer needs. Callbacks hold raw pointers to
 * locals of the tests, so timers are deleted before those locals go out of scope.
 */
#include "plat/timer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "plat/clock.h"
#include "plat/thread.h"

namespace {

using namespace std::chrono_literals;
using plat::TimerId;
using plat::TimerQueue;

// What a callback saw, waited for with a deadline.
struct Fired {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    std::string thread;

    void Add() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            ++count;
            thread = plat::CurrentThreadName();
        }
        // Notifying after the lock is released lets the woken waiter take the mutex without
        // blocking on this thread.
        changed.notify_all();
    }
    bool WaitAtLeast(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is checked before sleeping, so callbacks that ran before this call count
        // too. False means that 10 seconds passed without reaching n.
        return changed.wait_for(lock, 10s, [&] { return count >= n; });
    }
    int Count() {
        std::lock_guard<std::mutex> guard(mutex);
        return count;
    }
    // Timers take a plain function and a void pointer, so the object travels as param.
    static void Callback(void* param) { static_cast<Fired*>(param)->Add(); }
};

class TimerQueueTest : public ::testing::Test {
  protected:
    // The queue's calls return an error code that is true on failure, hence ASSERT_FALSE for
    // success here and below.
    void SetUp() override { ASSERT_FALSE(queue.Open("tq-test")); }
    TimerQueue queue;
};

TEST_F(TimerQueueTest, PeriodicAndOneShotTimersOnTheQueueThread) {
    Fired periodic, once;
    TimerId a = 0, b = 0;
    ASSERT_FALSE(queue.CreateTimer(0, 5, Fired::Callback, &periodic, a));
    ASSERT_FALSE(queue.CreateTimer(0, 0, Fired::Callback, &once, b));
    EXPECT_NE(a, b);
    ASSERT_TRUE(periodic.WaitAtLeast(4));
    ASSERT_TRUE(once.WaitAtLeast(1));
    EXPECT_EQ(periodic.thread, "tq-test");
    EXPECT_FALSE(queue.DeleteTimer(a));
    // Taken after DeleteTimer has returned, when no callback of that timer can still be running,
    // so the number must not change again.
    const int after_delete = periodic.Count();
    // A one-shot timer fires once and stays until deleted.
    EXPECT_EQ(once.Count(), 1);
    EXPECT_FALSE(queue.DeleteTimer(b));
    EXPECT_EQ(queue.DeleteTimer(b), std::errc::invalid_argument);
    EXPECT_EQ(queue.DeleteTimer(12345), std::errc::invalid_argument);
    // Nothing runs once deleted: a timer made afterwards fires, the old one not.
    Fired later;
    TimerId c = 0;
    // With a delay of 20 against the old period of 5, a periodic timer that was still alive would
    // have had time to fire several times before this one.
    ASSERT_FALSE(queue.CreateTimer(20, 0, Fired::Callback, &later, c));
    ASSERT_TRUE(later.WaitAtLeast(1));
    EXPECT_EQ(periodic.Count(), after_delete);
    EXPECT_FALSE(queue.DeleteTimer(c));
}

// Deleting a timer whose callback is running returns only after it.
TEST_F(TimerQueueTest, DeleteWaitsForTheRunningCallback) {
    struct Slow {
        std::atomic<bool> started{false};
        std::atomic<bool> finished{false};
        static void Callback(void* param) {
            auto* self = static_cast<Slow*>(param);
            self->started = true;
            // The long sleep makes sure DeleteTimer is called while the callback is still inside;
            // finished could be false if the delete returned early.
            std::this_thread::sleep_for(200ms);
            self->finished = true;
        }
    } slow;
    TimerId id = 0;
    ASSERT_FALSE(queue.CreateTimer(10, 10, Slow::Callback, &slow, id));
    const uint64_t deadline = plat::MonotonicNs() + 10'000'000'000ull;
    while (!slow.started && plat::MonotonicNs() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(slow.started);
    EXPECT_FALSE(queue.DeleteTimer(id));
    EXPECT_TRUE(slow.finished);
}

// From its own callback a timer cannot be deleted (that would wait for
// itself); another timer can.
TEST_F(TimerQueueTest, OwnCallbackDeleteIsRefusedOthersAreNot) {
    struct Self {
        TimerQueue* queue = nullptr;
        TimerId own = 0;
        TimerId other = 0;
        std::error_code own_result, other_result;
        Fired done;
        static void Callback(void* param) {
            auto* self = static_cast<Self*>(param);
            // Waiting here for the running callback would mean the queue's thread waiting for
            // itself, so this delete must come back with an error.
            self->own_result = self->queue->DeleteTimer(self->own);
            self->other_result = self->queue->DeleteTimer(self->other);
            // Comes last because it releases the test thread, which then reads both results; the
            // mutex inside Add makes those writes visible to it.
            self->done.Add();
        }
    } self;
    self.queue = &queue;
    Fired other_fired;
    // Created first because the next timer may fire at once and its callback needs this id. The
    // long delay keeps this timer from firing before it is deleted.
    ASSERT_FALSE(queue.CreateTimer(60000, 0, Fired::Callback, &other_fired, self.other));
    ASSERT_FALSE(queue.CreateTimer(0, 0, Self::Callback, &self, self.own));
    ASSERT_TRUE(self.done.WaitAtLeast(1));
    EXPECT_EQ(self.own_result, std::errc::resource_deadlock_would_occur);
    EXPECT_FALSE(self.other_result);
    // The refused delete left the timer in place, so it can still be deleted from outside its
    // callback.
    EXPECT_FALSE(queue.DeleteTimer(self.own));
    EXPECT_EQ(queue.DeleteTimer(self.other), std::errc::invalid_argument);
}

TEST(TimerQueueDefault, OneQueueForTheProcess) {
    std::error_code ec;
    TimerQueue* queue = TimerQueue::Default(ec);
    ASSERT_NE(queue, nullptr) << ec.message();
    EXPECT_EQ(TimerQueue::Default(ec), queue);
    Fired fired;
    TimerId id = 0;
    ASSERT_FALSE(queue->CreateTimer(0, 0, Fired::Callback, &fired, id));
    ASSERT_TRUE(fired.WaitAtLeast(1));
    EXPECT_EQ(fired.thread, "timer-queue");
    // The default queue outlives this test, so the timer must be gone before fired is destroyed.
    EXPECT_FALSE(queue->DeleteTimer(id));
}

}  // namespace
