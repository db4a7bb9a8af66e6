/*
 * Exercises a poller and a timer descriptor against real sockets, threads and the monotonic clock,
 * then checks scatter reads and gather writes. The poller tests share a fixture that opens a fresh
 * poller and turns one wait into a vector of events, so a test registers one end of a socket pair,
 * makes it ready from the other end and looks at what comes back. Poller and timer calls that can
 * fail return an error code that is false on success, hence the many ASSERT_FALSE checks on calls
 * that must work.
 */
#include "plat/poller.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>
#include <vector>

#include "plat/clock.h"
#include "plat/stream_io.h"
#include "plat/timer.h"

namespace {

using plat::Poller;
using plat::PollEvent;

// Both ends are non-blocking, so reading an empty one reports an error at once where a blocking
// socket would hang the test.
struct SocketPair {
    plat::UniqueFd a, b;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
        a.reset(fds[0]);
        b.reset(fds[1]);
    }
};

class PollerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(poller.Open()); }

    // Takes at most eight events in one wait. Only the first n entries are filled, so the vector
    // is built from the range evs to evs + n and is empty after a time-out.
    std::vector<PollEvent> WaitFor(int timeout_ms) {
        PollEvent evs[8];
        size_t n = 0;
        EXPECT_FALSE(poller.Wait(evs, timeout_ms, n));
        return {evs, evs + n};
    }

    Poller poller;
};

TEST_F(PollerTest, OneShotReportsOnceUntilRearmedUnderItsKey) {
    SocketPair s;
    ASSERT_FALSE(poller.Add(s.a.get(), 17, plat::kPollIn | plat::kPollOneShot));
    EXPECT_TRUE(WaitFor(0).empty());
    ASSERT_EQ(::write(s.b.get(), "x", 1), 1);
    auto ready = WaitFor(1000);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].key, 17u);
    EXPECT_TRUE(ready[0].events & plat::kPollIn);
    EXPECT_TRUE(WaitFor(0).empty());  // still readable, but disarmed

    // Modify both rearms the descriptor and replaces its key, 17 by 18. The byte was never read
    // and the send buffer has room, so a single event carries the in and the out bit.
    ASSERT_FALSE(poller.Modify(s.a.get(), 18, plat::kPollIn | plat::kPollOut | plat::kPollOneShot));
    ready = WaitFor(1000);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].key, 18u);
    EXPECT_EQ(ready[0].events & (plat::kPollIn | plat::kPollOut), plat::kPollIn | plat::kPollOut);

    ASSERT_FALSE(poller.Remove(s.a.get()));
    // Added again without one-shot, the same unread byte is reported by each of the two waits that
    // follow.
    ASSERT_FALSE(poller.Add(s.a.get(), 19, plat::kPollIn));
    EXPECT_EQ(WaitFor(0).size(), 1u);
    EXPECT_EQ(WaitFor(0).size(), 1u);  // level-triggered without one-shot
    ASSERT_FALSE(poller.Remove(s.a.get()));
    EXPECT_TRUE(WaitFor(0).empty());
}

TEST_F(PollerTest, PeerCloseIsReportedAsHangUp) {
    SocketPair s;
    ASSERT_FALSE(poller.Add(s.a.get(), 5, plat::kPollIn | plat::kPollRdHup));
    s.b.reset();
    auto ready = WaitFor(1000);
    ASSERT_EQ(ready.size(), 1u);
    // Either bit counts as the hang-up.
    EXPECT_TRUE(ready[0].events & (plat::kPollRdHup | plat::kPollHup));
}

TEST_F(PollerTest, BadRegistrationsAreRefusedWithTheirCode) {
    SocketPair s;
    EXPECT_EQ(poller.Add(-1, 1, plat::kPollIn), std::errc::bad_file_descriptor);
    // The descriptor is valid here; it is the key that is refused, because wake events are told
    // apart from descriptor events by kWakeKey alone.
    EXPECT_EQ(poller.Add(s.a.get(), plat::kWakeKey, plat::kPollIn), std::errc::invalid_argument);
    ASSERT_FALSE(poller.Add(s.a.get(), 1, plat::kPollIn));
    EXPECT_EQ(poller.Add(s.a.get(), 1, plat::kPollIn), std::errc::file_exists);
    // s.b was never added, so there is no registration to change or remove.
    EXPECT_EQ(poller.Modify(s.b.get(), 1, plat::kPollIn), std::errc::no_such_file_or_directory);
    EXPECT_EQ(poller.Remove(s.b.get()), std::errc::no_such_file_or_directory);

    Poller closed;
    PollEvent ev;
    // Starts at 7 so that the zero checked below proves that a failing Wait still sets the count.
    size_t n = 7;
    EXPECT_EQ(closed.Wait({&ev, 1}, 0, n), std::errc::bad_file_descriptor);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(closed.Wake(), std::errc::bad_file_descriptor);
}

TEST_F(PollerTest, TimedWaitReturnsEmptyAfterItsTime) {
    uint64_t start = plat::MonotonicNs();
    EXPECT_TRUE(WaitFor(30).empty());
    // One millisecond less than the 30 asked for, to leave room for rounding in the timeout.
    EXPECT_GE(plat::MonotonicNs() - start, 29'000'000u);
}

// The 1000 single wakes and the one call worth 1000 must add up to 2000 events over six threads. A
// lost unit keeps the yield loop from ending; one delivered twice pushes the count past 2000 or is
// left for the last wait.
TEST_F(PollerTest, EachWakeUnitReachesExactlyOneOfManyWaiters) {
    constexpr int kWaiters = 6;
    constexpr int kUnits = 1000;
    std::atomic<int> woken{0};
    std::atomic<bool> stop{false};
    std::vector<std::jthread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            while (!stop) {
                PollEvent ev;
                size_t n = 0;
                // Room for one event means that a wait takes one unit at most. The 50 ms limit
                // brings an idle waiter back to look at stop.
                ASSERT_FALSE(poller.Wait({&ev, 1}, 50, n));
                if (n == 1 && ev.key == plat::kWakeKey) ++woken;
            }
        });
    }
    for (int i = 0; i < kUnits; ++i) ASSERT_FALSE(poller.Wake());
    ASSERT_FALSE(poller.Wake(kUnits));
    while (woken < 2 * kUnits) std::this_thread::yield();
    stop = true;
    // Destroying the jthreads joins them, so the count can no longer change when it is compared.
    waiters.clear();
    EXPECT_EQ(woken.load(), 2 * kUnits);
    EXPECT_TRUE(WaitFor(0).empty());
}

TEST(TimerFd, ExpiresOnTheMonotonicClockAndCanBePolled) {
    plat::TimerFd timer;
    ASSERT_FALSE(timer.Open());
    EXPECT_FALSE(timer.Wait(0));  // never armed

    // Times are in nanoseconds: 1'000'000 is 1 ms, while Wait takes milliseconds.
    ASSERT_FALSE(timer.SetRelative(1'000'000));
    EXPECT_TRUE(timer.Wait(1000));
    EXPECT_FALSE(timer.Wait(20));  // once only

    ASSERT_FALSE(timer.SetAbsolute(plat::MonotonicNs() - 1'000'000));  // already past
    EXPECT_TRUE(timer.Wait(1000));

    ASSERT_FALSE(timer.SetRelative(60'000'000'000));
    // Disarmed well before its 60 s are over, the timer must stay silent.
    ASSERT_FALSE(timer.Disarm());
    EXPECT_FALSE(timer.Wait(20));

    Poller poller;
    ASSERT_FALSE(poller.Open());
    ASSERT_FALSE(poller.Add(timer.fd(), 3, plat::kPollIn));
    // The second argument is the repeat interval. Several periods may pass before Consume runs, so
    // the number of expirations is at least one rather than exactly one.
    ASSERT_FALSE(timer.SetRelative(1'000'000, 1'000'000));
    PollEvent ev;
    size_t n = 0;
    ASSERT_FALSE(poller.Wait({&ev, 1}, 1000, n));
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(ev.key, 3u);
    EXPECT_GE(timer.Consume(), 1u);

    plat::TimerFd unopened;
    EXPECT_EQ(unopened.SetRelative(1), std::errc::bad_file_descriptor);
}

}  // namespace

namespace {

TEST(StreamIo, ScatterReadGatherWriteAndTheirErrors) {
    SocketPair s;
    char head[3], rest[8];
    // The buffers are filled in order: of the eleven bytes, "hel" goes to head and "lo world"
    // fills rest exactly.
    const plat::IoBuffer into[2] = {{head, sizeof head}, {rest, sizeof rest}};
    std::error_code ec;
    // Nothing has been written yet. An error gives an empty optional plus a code, which keeps it
    // apart from the zero that means end of stream.
    EXPECT_FALSE(plat::ReadSome(s.a.get(), into, ec));
    EXPECT_EQ(ec, std::errc::resource_unavailable_try_again);

    char hello[] = "hello", world[] = " world";
    const plat::IoBuffer out[2] = {{hello, 5}, {world, 6}};
    ec.clear();
    EXPECT_EQ(plat::WriteSome(s.b.get(), out, ec), std::optional<size_t>(11));
    EXPECT_EQ(plat::ReadSome(s.a.get(), into, ec), std::optional<size_t>(11));
    EXPECT_EQ(std::string(head, 3) + std::string(rest, 8), "hello world");

    s.a.reset();
    EXPECT_FALSE(plat::WriteSome(s.b.get(), out, ec));  // EPIPE, and no SIGPIPE
    EXPECT_EQ(ec, std::errc::broken_pipe);
    // All eleven bytes were read before the other end closed. On Linux, closing a Unix socket with
    // unread data would give its peer a connection reset instead of a plain end.
    EXPECT_EQ(plat::ReadSome(s.b.get(), into, ec), std::optional<size_t>(0));  // peer closed
}

}  // namespace
