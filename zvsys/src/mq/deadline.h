// Deadlines for the client's time-outs: a time-out in milliseconds becomes a
// point on the monotonic counter, and the time left before that point is
// read back in milliseconds. The counter's frequencies (ticks per
// millisecond and the remainder per thousand) are made by the library's
// load, in its fixed order.
#pragma once

#include <cstdint>

namespace NS_ZvMQ {

void MakeCounterFrequencies();
void DropCounterFrequencies();

uint64_t CounterNow();
// now + timeout_ms, on the counter.
uint64_t DeadlineAfter(uint32_t timeout_ms);
// Milliseconds left before `deadline`, rounded to the nearest; 0 once it has
// passed.
uint32_t RemainingMs(uint64_t deadline);

}  // namespace NS_ZvMQ
