// How a test waits. It waits for a condition (a log line, a frame, a state)
// until a deadline of several seconds, never for a fixed time; a time-out it
// hands to the code under test for something that should simply happen (a
// connect, a read of an answer) is such a deadline too. A wait ends as soon
// as its condition holds, so a generous deadline costs nothing when all is
// well and keeps a loaded machine from failing the test.
//
// Deadlines are scaled for the build: the sanitizers slow everything down
// several times. A time-out that is itself the behaviour under test (a call
// that must give up after N ms) keeps its N unscaled and is checked with
// GaveUpAfter: no earlier than N, within N plus a generous margin.
//
//     zvtest::Deadline deadline;                       // kWaitMs, scaled
//     while (!Done() && !deadline.Passed()) ...
//     ASSERT_TRUE(zvtest::WaitUntil([&] { return Done(); }));
//     rc = Read(&body, deadline.LeftMs());
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace zvtest {

#if defined(__SANITIZE_THREAD__)
inline constexpr int kTimeScale = 5;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kTimeScale = 3;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr int kTimeScale = 5;
#elif __has_feature(address_sanitizer)
inline constexpr int kTimeScale = 3;
#else
inline constexpr int kTimeScale = 1;
#endif
#else
inline constexpr int kTimeScale = 1;
#endif

// `ms` of a normal build, in this build.
constexpr int Scaled(int ms) {
    return ms * kTimeScale;
}

// The wait for something that should happen at once, before scaling, and
// as a time-out handed to the code under test in this build.
inline constexpr int kWaitMs = 20000;
inline constexpr int kWaitScaled = Scaled(kWaitMs);

class Deadline {
  public:
    using Clock = std::chrono::steady_clock;

    // `ms` from now, scaled for the build.
    explicit Deadline(int ms = kWaitMs)
        : end_(Clock::now() + std::chrono::milliseconds(Scaled(ms))) {}

    bool Passed() const { return Clock::now() >= end_; }
    // What is left, for a call's time-out (0 once passed).
    uint32_t LeftMs() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
        return left > 0 ? static_cast<uint32_t>(left) : 0;
    }
    int LeftMsInt() const { return static_cast<int>(LeftMs()); }

  private:
    Clock::time_point end_;
};

// Looks at `done` until it holds (true) or the deadline passes (false),
// every millisecond at first and every 20 ms later on.
template <class Done>
bool WaitUntil(Done&& done, int ms = kWaitMs) {
    const Deadline deadline(ms);
    for (int round = 0;; ++round) {
        if (done()) return true;
        if (deadline.Passed()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 + round, 20)));
    }
}

// For a time-out under test: `elapsed_ms` was no shorter than `timeout_ms`
// and no longer than it plus a margin that a loaded, sanitized machine keeps.
inline bool GaveUpAfter(double elapsed_ms, int timeout_ms) {
    return elapsed_ms >= timeout_ms - 1 && elapsed_ms <= timeout_ms + Scaled(5000);
}

// Milliseconds since `start`, for GaveUpAfter.
inline double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace zvtest
