/*
 * Turns dates into counts of milliseconds and back, and reads the simulator's time in one of two
 * modes. A real clock takes the row stamps from the wall clock and its count from the monotonic
 * clock, so the two cannot be converted into each other; a virtual clock scales the monotonic time
 * since its start and derives the stamp from the count. RealWaitUntil measures against the same
 * count that Now returns.
 */
#include "sim/sim_clock.h"

#include <algorithm>
#include <chrono>

#include "plat/clock.h"

namespace exchsim {

namespace {

constexpr int64_t kDayMs = 86400000;

int64_t MonoMs() {
    return static_cast<int64_t>(plat::MonotonicNs() / 1000000);
}

}  // namespace

int64_t CalendarMs(const ZvTIME& t) {
    using namespace std::chrono;
    // std::chrono::day is spelt out because in this initializer the plain name already means the
    // variable being declared.
    const sys_days day = year{t.year} / month{t.month} / std::chrono::day{t.day};
    return static_cast<int64_t>(day.time_since_epoch().count()) * kDayMs +
           ((t.hour * 60 + t.minute) * 60 + t.second) * int64_t{1000} + t.millisecond;
}

ZvTIME TimeOfCalendarMs(int64_t ms) {
    using namespace std::chrono;
    // Rounds down for negative counts too, so in_day stays within the day: -1 gives day -1 and
    // 86399999, which is 1969-12-31 23:59:59.999.
    const int64_t days = ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs);
    const int64_t in_day = ms - days * kDayMs;
    const year_month_day ymd{sys_days{std::chrono::days{days}}};
    ZvTIME t{};
    t.year = static_cast<uint16_t>(static_cast<int>(ymd.year()));
    t.month = static_cast<uint8_t>(static_cast<unsigned>(ymd.month()));
    t.day = static_cast<uint8_t>(static_cast<unsigned>(ymd.day()));
    t.hour = static_cast<uint8_t>(in_day / 3600000);
    t.minute = static_cast<uint8_t>(in_day / 60000 % 60);
    t.second = static_cast<uint8_t>(in_day / 1000 % 60);
    t.millisecond = static_cast<uint16_t>(in_day % 1000);
    return t;
}

SimClock::SimClock() = default;

SimClock SimClock::Virtual(const ZvTIME& start, int64_t speed_milli) {
    SimClock c;
    c.m_virtual = true;
    c.m_start_ms = CalendarMs(start);
    c.m_start_mono = plat::MonotonicNs();
    c.m_speed_milli = std::max<int64_t>(speed_milli, 0);
    return c;
}

TxClock SimClock::Now() const {
    TxClock now;
    if (!m_virtual) {
        const plat::LocalTime t = plat::NowLocal();
        now.local.year = static_cast<uint16_t>(t.year);
        now.local.month = static_cast<uint8_t>(t.month);
        now.local.day = static_cast<uint8_t>(t.day);
        now.local.hour = static_cast<uint8_t>(t.hour);
        now.local.minute = static_cast<uint8_t>(t.minute);
        // A leap second reported as 60 is stamped as 59.
        now.local.second = static_cast<uint8_t>(std::min(t.second, 59));
        now.local.millisecond = static_cast<uint16_t>(t.millisecond);
        now.ms = MonoMs();
        return now;
    }
    // Real nanoseconds times thousandths of speed, in 128 bits: no overflow.
    const unsigned __int128 elapsed =
        static_cast<unsigned __int128>(plat::MonotonicNs() - m_start_mono) *
        static_cast<uint64_t>(m_speed_milli) / 1000000000u;
    // For example 1.5 s at speed_milli 2000: 1500000000 * 2000 / 1000000000 = 3000 ms.
    now.ms = m_start_ms + static_cast<int64_t>(elapsed);
    now.local = TimeOfCalendarMs(now.ms);
    return now;
}

int64_t SimClock::RealWaitUntil(int64_t ms) const {
    if (!m_virtual) return std::max<int64_t>(ms - MonoMs(), 0);
    const int64_t ahead = ms - Now().ms;
    if (ahead <= 0) return 0;
    if (m_speed_milli == 0) return -1;
    // Rounded up so the wait does not end early: 10 ms ahead at speed_milli 3000 is 4 real ms, as
    // 3 would cover only 9.
    return (ahead * 1000 + m_speed_milli - 1) / m_speed_milli;
}

}  // namespace exchsim
