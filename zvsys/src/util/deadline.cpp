/*
 * Turns millisecond time-outs into points on the monotonic counter and back. DeadlineAfter and
 * RemainingMs depend on g_freq, so MakeCounterFrequencies must run before them; DeadlineAfterMs
 * and PollMsLeft use fixed nanoseconds instead.
 */
#include "util/deadline.h"

#include <climits>
#include <limits>

#include "plat/clock.h"

namespace NS_ZvSys {

namespace {

// The monotonic counter counts nanoseconds.
constexpr uint64_t kCounterPerSecond = 1'000'000'000;

struct Frequencies {
    uint64_t per_ms;
    uint64_t remainder;  // ticks per second beyond whole ticks per ms * 1000
};
Frequencies g_freq = {0, 0};

}  // namespace

void MakeCounterFrequencies() {
    g_freq = {kCounterPerSecond / 1000, kCounterPerSecond % 1000};
}

void DropCounterFrequencies() {
    g_freq = {0, 0};
}

uint64_t CounterNow() {
    return plat::MonotonicNs();
}

uint64_t DeadlineAfter(uint32_t timeout_ms) {
    // With the frequencies still 0 this is the present moment, a deadline already reached.
    return CounterNow() + g_freq.per_ms * timeout_ms + g_freq.remainder * timeout_ms / 1000;
}

uint32_t RemainingMs(uint64_t deadline) {
    const uint64_t now = CounterNow();
    // The test for 0 also guards the divisions below.
    if (deadline <= now || g_freq.per_ms == 0) return 0;
    const uint64_t ticks_per_second = g_freq.per_ms * 1000 + g_freq.remainder;
    // Half a second of ticks gives the rounding: 1,500,000 ns left answer 2, but 400,000 ns answer
    // 0 before the deadline has passed.
    const uint64_t left = deadline - now;
    // Whole seconds first, so that the product cannot overflow.
    const uint64_t ms =
        left / ticks_per_second * 1000 +
        ((left % ticks_per_second) * 1000 + ticks_per_second / 2) / ticks_per_second;
    return ms > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                     : static_cast<uint32_t>(ms);
}

uint64_t DeadlineAfterMs(uint32_t timeout_ms) {
    // Widened first: in 32 bits the product would overflow from 4295 ms on.
    return plat::MonotonicNs() + uint64_t{timeout_ms} * 1'000'000;
}

int PollMsLeft(uint64_t deadline) {
    const uint64_t now = plat::MonotonicNs();
    if (now >= deadline) return 0;
    const uint64_t left = deadline - now;
    // A single nanosecond left still gives 1.
    const uint64_t ms = left / 1'000'000 + (left % 1'000'000 != 0);
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace NS_ZvSys
