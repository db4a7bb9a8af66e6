/*
 * Reads the system's clocks in the units callers want: nanoseconds, wrapping 32-bit milliseconds,
 * or split calendar fields. SpanTicks serves cheap interval timing: it reads the processor's
 * time-stamp counter where that runs at a constant rate, otherwise the monotonic clock.
 * SpanTicksPerMs gives the matching rate, both taken from one measurement made on first use.
 */
#include "plat/clock.h"

#include <time.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace plat {

namespace {

uint64_t Read(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

LocalTime Split(bool local) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    if (local)
        localtime_r(&ts.tv_sec, &parts);
    else
        gmtime_r(&ts.tv_sec, &parts);
    return LocalTime{parts.tm_year + 1900,
                     parts.tm_mon + 1,
                     parts.tm_mday,
                     parts.tm_hour,
                     parts.tm_min,
                     parts.tm_sec,
                     static_cast<int>(ts.tv_nsec / 1'000'000),
                     parts.tm_wday};
}

// Whether SpanTicks reads the time-stamp counter, and its rate; set once.
struct SpanClock {
    bool tsc = false;
    // The default fits the fallback, where ticks are nanoseconds: 1,000,000 in a millisecond.
    double per_ms = 1e6;
};

#if defined(__x86_64__)
// The highest extended leaf is asked for first, since leaf 0x80000007 holds the invariant flag
// (EDX bit 8) only where it exists.
bool HasInvariantTsc() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d) == 0 || a < 0x80000007u) return false;
    if (__get_cpuid(0x80000007u, &a, &b, &c, &d) == 0) return false;
    return (d & (1u << 8)) != 0;
}

// Spins for at least 2 ms and compares both clocks: 6,000,000 ticks over 2,000,000 ns give
// 3,000,000 ticks per ms.
SpanClock MeasureSpanClock() {
    SpanClock clock;
    if (!HasInvariantTsc()) return clock;
    constexpr uint64_t kMeasureNs = 2'000'000;
    const uint64_t ns0 = Read(CLOCK_MONOTONIC);
    const uint64_t tsc0 = __rdtsc();
    uint64_t ns1 = ns0;
    while (ns1 - ns0 < kMeasureNs) ns1 = Read(CLOCK_MONOTONIC);
    const uint64_t tsc1 = __rdtsc();
    if (tsc1 <= tsc0) return clock;
    clock.tsc = true;
    clock.per_ms = static_cast<double>(tsc1 - tsc0) * 1e6 / static_cast<double>(ns1 - ns0);
    return clock;
}
#else
SpanClock MeasureSpanClock() {
    return SpanClock{};
}
#endif

const SpanClock& TheSpanClock() {
    static const SpanClock clock = MeasureSpanClock();
    return clock;
}

}  // namespace

uint64_t MonotonicNs() {
    return Read(CLOCK_MONOTONIC);
}

uint64_t SpanTicks() {
#if defined(__x86_64__)
    if (TheSpanClock().tsc) return __rdtsc();
#endif
    return Read(CLOCK_MONOTONIC);
}

double SpanTicksPerMs() {
    return TheSpanClock().per_ms;
}

// Wraps to 0 after 2^32 ms, about 49.7 days; an unsigned 32-bit difference stays right across one
// wrap.
uint32_t CoarseTickMs() {
    return static_cast<uint32_t>(Read(CLOCK_MONOTONIC_COARSE) / 1'000'000u);
}

int64_t RealtimeNs() {
    return static_cast<int64_t>(Read(CLOCK_REALTIME));
}

// The boot clock also counts time spent suspended, which the monotonic clock leaves out.
uint32_t TickCount32() {
    return static_cast<uint32_t>(Read(CLOCK_BOOTTIME) / 1'000'000u);
}

LocalTime NowLocal() {
    return Split(true);
}
LocalTime NowUtc() {
    return Split(false);
}

}  // namespace plat
