/*
 * Wraps a monotonic timerfd: Open creates it, a Set method arms it, and Wait or Consume collects
 * its expiries. Arm does the work for both Set methods and for Disarm, and it rejects a timer that
 * is not open. The descriptor is non-blocking, so reading without an expiry returns at once.
 */
#include "plat/timer.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

namespace {

// The kernel wants nanoseconds below one second: 1'500'000'000 becomes 1 s and 500'000'000 ns.
timespec ToTimespec(uint64_t ns) {
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

std::error_code Arm(int fd, int flags, uint64_t first_ns, uint64_t period_ns) {
    if (fd < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    itimerspec spec{};
    // A zero first value disarms the timer whatever the period; a zero period makes it fire once.
    spec.it_value = ToTimespec(first_ns);
    spec.it_interval = ToTimespec(period_ns);
    if (::timerfd_settime(fd, flags, &spec, nullptr) != 0)
        return std::error_code(errno, std::generic_category());
    return {};
}

}  // namespace

std::error_code TimerFd::Open() {
    fd_.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    if (!fd_) return std::error_code(errno, std::generic_category());
    return {};
}

std::error_code TimerFd::SetRelative(uint64_t delay_ns, uint64_t period_ns) {
    return Arm(fd_.get(), 0, delay_ns, period_ns);
}

std::error_code TimerFd::SetAbsolute(uint64_t at_ns, uint64_t period_ns) {
    // A zero value would disarm: the earliest representable time expires at once.
    return Arm(fd_.get(), TFD_TIMER_ABSTIME, at_ns == 0 ? 1 : at_ns, period_ns);
}

std::error_code TimerFd::Disarm() {
    return Arm(fd_.get(), 0, 0, 0);
}

// A successful read returns the expiries since the last one and resets the count; 0 means there
// were none or the read failed.
uint64_t TimerFd::Consume() {
    uint64_t count = 0;
    for (;;) {
        if (::read(fd_.get(), &count, sizeof count) == sizeof count) return count;
        if (errno != EINTR) return 0;
    }
}

bool TimerFd::Wait(int timeout_ms) {
    pollfd p{fd_.get(), POLLIN, 0};
    for (;;) {
        int n = ::poll(&p, 1, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // The expiry is used up here, so a Consume after a successful Wait does not see it again.
        if (Consume() > 0) return true;
        // Another reader took the expiry (or the timer was re-armed): keep waiting.
        if (timeout_ms == 0) return false;
    }
}

}  // namespace plat
