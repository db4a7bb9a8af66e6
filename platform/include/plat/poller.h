// plat::Poller: a readiness set (epoll) that several threads may wait on at once,
// with a built-in wake-up counter.
//
// A descriptor is registered under a caller's 64-bit key with its interest
// (kPollIn, kPollOut, optionally kPollOneShot). Wait() fills ready (key, events)
// pairs; a one-shot registration reports once and stays silent until Modify()
// arms it again, so exactly one waiting thread handles each readiness.
// Wake() adds to a counter: each unit is reported to exactly one waiter as
// kWakeKey, however many threads wait. Keys are the caller's; kWakeKey is taken.
// A poller opened without the counter is a bare epoll set (one descriptor) for
// a waiter that nothing but its members ever needs to wake; Wake() then fails.
// All members are thread-safe. A descriptor must be removed (or closed) by the
// caller; the poller never owns it. Errors come back as std::error_code.
#pragma once

#include <sys/epoll.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

#include "plat/fd.h"

namespace plat {

inline constexpr uint32_t kPollIn = EPOLLIN;
inline constexpr uint32_t kPollOut = EPOLLOUT;
inline constexpr uint32_t kPollErr = EPOLLERR;  // reported, never asked for
inline constexpr uint32_t kPollHup = EPOLLHUP;  // reported, never asked for
inline constexpr uint32_t kPollRdHup = EPOLLRDHUP;
inline constexpr uint32_t kPollOneShot = EPOLLONESHOT;

inline constexpr uint64_t kWakeKey = ~uint64_t{0};

struct PollEvent {
    uint64_t key = 0;
    uint32_t events = 0;
};

class Poller {
  public:
    Poller() = default;
    Poller(Poller&&) noexcept = default;
    Poller& operator=(Poller&&) noexcept = default;

    // Makes the epoll set and, unless told otherwise, its wake counter. Must
    // succeed before any other call.
    std::error_code Open(bool wake_counter = true);
    bool is_open() const noexcept { return epoll_.valid(); }

    std::error_code Add(int fd, uint64_t key, uint32_t events);
    // Changes the key and interest; re-arms a one-shot registration.
    std::error_code Modify(int fd, uint64_t key, uint32_t events);
    std::error_code Remove(int fd);

    // Adds `count` units to the wake counter.
    std::error_code Wake(uint32_t count = 1);

    // Waits at most timeout_ms (negative: forever; 0: a look) for ready
    // descriptors or a wake unit. `ready` receives the count filled in (0 on a
    // time-out). A wake unit is consumed by the waiter that reports it.
    std::error_code Wait(std::span<PollEvent> out, int timeout_ms, size_t& ready);

    int fd() const noexcept { return epoll_.get(); }

  private:
    UniqueFd epoll_;
    UniqueFd wake_;
};

}  // namespace plat
