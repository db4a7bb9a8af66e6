// SimClock: the exchange's time. Real: the local wall clock for the rows
// and the monotonic clock for what falls due. Virtual: starts at a local
// time and runs `speed` times as fast as the monotonic clock (speed 0: it
// stands still, so every run of one transaction script stamps its rows
// alike); its one count of milliseconds serves both.
//
// Times are counted as milliseconds of the local calendar (no time zone:
// the calendar days of the time value).
#pragma once

#include <cstdint>

#include "trade/tx_call.h"
#include "zvsys/zv_time.h"

namespace exchsim {

// Milliseconds since 1970-01-01 00:00 of the time value's calendar, and back.
int64_t CalendarMs(const ZvTIME& t);
ZvTIME TimeOfCalendarMs(int64_t ms);

class SimClock {
  public:
    SimClock();  // the real clock
    // A virtual clock from `start`, `speed_milli` thousandths as fast as real time.
    static SimClock Virtual(const ZvTIME& start, int64_t speed_milli);

    bool IsVirtual() const { return m_virtual; }
    TxClock Now() const;
    // Real milliseconds until Now().ms reaches `ms`: 0 when it has, -1 when
    // it never will (a virtual clock standing still).
    int64_t RealWaitUntil(int64_t ms) const;

  private:
    bool m_virtual = false;
    int64_t m_start_ms = 0;     // the virtual clock's start
    uint64_t m_start_mono = 0;  // the monotonic clock then (ns)
    int64_t m_speed_milli = 1000;
};

}  // namespace exchsim
