/*
 * Supplies log times through a replaceable table of functions: callers reach the system clocks, or
 * an installed set, through one atomic pointer, and wall time is split into local calendar fields.
 */
#include "log/log_clock.h"

#include <time.h>

#include <atomic>

#include "plat/clock.h"

namespace NS_ZvSysLog {

namespace {

int64_t SystemTime() {
    return plat::RealtimeNs() / 100;
}

ZvTIME LocalTime(int64_t system) {
    const time_t seconds = static_cast<time_t>(system / 10'000'000);
    tm parts{};
    localtime_r(&seconds, &parts);
    ZvTIME t{};
    t.year = static_cast<uint16_t>(parts.tm_year + 1900);
    t.month = static_cast<uint8_t>(parts.tm_mon + 1);
    t.day = static_cast<uint8_t>(parts.tm_mday);
    t.hour = static_cast<uint8_t>(parts.tm_hour);
    t.minute = static_cast<uint8_t>(parts.tm_min);
    if (parts.tm_sec >= 60) {  // a leap second
        t.second = 59;
        t.millisecond = 999;
    } else {
        t.second = static_cast<uint8_t>(parts.tm_sec);
        // Units of 100 ns: 12'345'678 / 10'000 gives 1234 ms, and % 1000 leaves 234 ms within
        // second 1.
        t.millisecond = static_cast<uint16_t>(system / 10'000 % 1000);
    }
    return t;
}

uint64_t Counter() {
    return plat::MonotonicNs();
}

const LogClock kSystemClock{SystemTime, LocalTime, Counter, 1'000'000'000u};

std::atomic<const LogClock*> g_clock{&kSystemClock};

}  // namespace

const LogClock& Clock() {
    return *g_clock.load(std::memory_order_acquire);
}

void SetClock(const LogClock* clock) {
    // The release store pairs with the acquire load in Clock(), so a reader that sees the new
    // pointer also sees the filled-in table.
    g_clock.store(clock ? clock : &kSystemClock, std::memory_order_release);
}

ZvTIME CurrentLocalTime() {
    const LogClock& clock = Clock();
    return clock.local_time(clock.system_time());
}

}  // namespace NS_ZvSysLog
