// CWTimer: the scheduler's waitable timer, a timerfd on the monotonic clock,
// so that a change of the system time neither fires nor holds it back.
//
// Due times are 100-ns units: greater than 0 an absolute monotonic time
// (see SchClockNow), 0 or less relative to now; kSchNever and later disarm.
// The timer stays signalled (its descriptor readable) until it is set again
// or Consume() is called. A timer that cannot be made or set ends the process
// ("CRITICAL ERROR", exit 13).
#pragma once

#include <cstdint>

#include "plat/timer.h"

inline constexpr int64_t kSchNever = 0x7FFFFFFFFFFFFFFE;

// Now on the monotonic clock, in 100-ns units.
int64_t SchClockNow();

class CWTimer {
  public:
    // The timer is always manual-reset here: a pass consumes it explicitly.
    explicit CWTimer(bool manual_reset = true);

    void Set(int64_t due, uint32_t period_ms);
    void Cancel();
    // True when it fired within timeout_ms (negative: no limit); consumes it.
    bool Wait(int timeout_ms);
    void Consume() { m_timer.Consume(); }

    int fd() const { return m_timer.fd(); }

  private:
    plat::TimerFd m_timer;
};
