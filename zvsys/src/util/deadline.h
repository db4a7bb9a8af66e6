// Deadlines: a time-out in milliseconds becomes a point on the monotonic
// counter (plat::MonotonicNs), and the time left before that point is read
// back in milliseconds.
//
// The message-queue client's deadlines go through the counter's frequencies
// (ticks per millisecond and the remainder per thousand), made by the
// library's load in its fixed order; the time left is rounded to the nearest
// millisecond. Waits on descriptors (poll) take PollMsLeft instead: rounded
// up, so that a wait never ends before its deadline.
#pragma once

#include <cstdint>

namespace NS_ZvSys {

void MakeCounterFrequencies();
void DropCounterFrequencies();

uint64_t CounterNow();
// now + timeout_ms, on the counter.
uint64_t DeadlineAfter(uint32_t timeout_ms);
// Milliseconds left before `deadline`, rounded to the nearest; 0 once it has
// passed.
uint32_t RemainingMs(uint64_t deadline);

// now + timeout_ms, without the frequencies (usable at any time).
uint64_t DeadlineAfterMs(uint32_t timeout_ms);
// Milliseconds left before `deadline`, rounded up, at most INT_MAX; 0 once
// it has passed.
int PollMsLeft(uint64_t deadline);

}  // namespace NS_ZvSys

namespace NS_ZvMQ {
using NS_ZvSys::CounterNow;
using NS_ZvSys::DeadlineAfter;
using NS_ZvSys::DropCounterFrequencies;
using NS_ZvSys::MakeCounterFrequencies;
using NS_ZvSys::RemainingMs;
}  // namespace NS_ZvMQ
