// plat::TimerFd: a waitable timer on the monotonic clock (timerfd).
//
// A change of the system time neither fires nor holds back the timer. The
// descriptor becomes readable when the timer expires; it can be polled (see
// plat/poller.h) or waited on with Wait(). Consume() reads and clears the count
// of expirations since the last read. Errors come back as std::error_code.
#pragma once

#include <cstdint>
#include <system_error>

#include "plat/fd.h"

namespace plat {

class TimerFd {
  public:
    TimerFd() = default;

    std::error_code Open();
    bool is_open() const noexcept { return fd_.valid(); }

    // First expiry `delay_ns` from now (0 disarms), then every `period_ns` (0: once).
    std::error_code SetRelative(uint64_t delay_ns, uint64_t period_ns = 0);
    // First expiry at the monotonic time `at_ns` (see plat::MonotonicNs; a time
    // already past expires at once), then every `period_ns`.
    std::error_code SetAbsolute(uint64_t at_ns, uint64_t period_ns = 0);
    std::error_code Disarm();

    // Expirations since the last read; 0 when none (never blocks).
    uint64_t Consume();

    // Waits at most timeout_ms (negative: forever) for an expiry and consumes
    // it. True when the timer expired.
    bool Wait(int timeout_ms);

    int fd() const noexcept { return fd_.get(); }

  private:
    UniqueFd fd_;
};

}  // namespace plat
