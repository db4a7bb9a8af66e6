// Clocks: the monotonic counter (ns since an arbitrary start, never goes
// back), the 32-bit millisecond tick that wraps like the Windows tick count,
// and the local wall-clock time with milliseconds.
#pragma once

#include <cstdint>

namespace plat {

uint64_t MonotonicNs();
// A cheap counter for timing short spans, such as one row's handling: the
// processor's invariant time-stamp counter where it has one (x86-64), else
// MonotonicNs. It never goes back on one thread; a span read on two threads
// may come out negative by a little, which a reader takes as 0.
uint64_t SpanTicks();
// SpanTicks per millisecond: measured against MonotonicNs by the first call
// in the process (which takes about 2 ms), 1e6 without a time-stamp counter.
double SpanTicksPerMs();
uint32_t TickCount32();  // ms since boot, wraps every 49.7 days
// Milliseconds of the coarse monotonic clock (a few ms of resolution, and
// far cheaper to read), cut to 32 bits.
uint32_t CoarseTickMs();
// The wall clock: ns since 1970-01-01 UTC. It may step back or forward.
int64_t RealtimeNs();

struct LocalTime {
    int year;         // e.g. 2026
    int month;        // 1..12
    int day;          // 1..31
    int hour;         // 0..23
    int minute;       // 0..59
    int second;       // 0..60
    int millisecond;  // 0..999
    int weekday;      // 0 = Sunday
};

LocalTime NowLocal();
LocalTime NowUtc();

}  // namespace plat
