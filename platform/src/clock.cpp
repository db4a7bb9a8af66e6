#include "plat/clock.h"

#include <time.h>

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

}  // namespace

uint64_t MonotonicNs() {
    return Read(CLOCK_MONOTONIC);
}

uint32_t CoarseTickMs() {
    return static_cast<uint32_t>(Read(CLOCK_MONOTONIC_COARSE) / 1'000'000u);
}

int64_t RealtimeNs() {
    return static_cast<int64_t>(Read(CLOCK_REALTIME));
}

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
