// plat::Event: the Windows event (manual or auto reset) over an eventfd.
//
// Set() signals the event. A manual-reset event stays signalled until Reset();
// an auto-reset event releases exactly one waiter per Set() and is then clear
// again. The descriptor can be polled together with sockets and other events:
// after poll() reports it readable, an auto-reset waiter must call TryConsume()
// and wait again when it returns false (another waiter took the signal).
// All members are thread-safe; the descriptor lives as long as the object.
// An event can be made without throwing (Create) and can adopt an eventfd
// made elsewhere, e.g. received from another process (Adopt).
#pragma once

#include <cstdint>
#include <span>
#include <system_error>

#include "plat/fd.h"

namespace plat {

class Event {
  public:
    enum class Mode { ManualReset, AutoReset };

    // Throws std::system_error when no descriptor can be made.
    explicit Event(Mode mode, bool initially_set = false);
    // The same without throwing: an event that is not valid() (ec set) when
    // no descriptor can be made.
    static Event Create(Mode mode, bool initially_set, std::error_code& ec) noexcept;
    // Takes over an eventfd (non-blocking) made elsewhere.
    static Event Adopt(UniqueFd fd, Mode mode) noexcept;

    // False only when the descriptor refuses the signal (not an eventfd,
    // closed); a counter at its maximum is signalled already.
    bool Set();
    void Reset();
    bool IsSet() const;  // looks without consuming

    // Waits at most timeout_ms (negative: forever). True when signalled
    // (an auto-reset event is then consumed by this caller).
    bool Wait(int timeout_ms = -1);

    // For callers that poll the descriptor themselves. Manual events: true
    // when set. Auto events: true when this caller took the signal.
    bool TryConsume();

    int fd() const noexcept { return fd_.get(); }
    bool valid() const noexcept { return fd_.valid(); }
    bool auto_reset() const noexcept { return mode_ == Mode::AutoReset; }

  private:
    Event(UniqueFd fd, Mode mode) noexcept : fd_(std::move(fd)), mode_(mode) {}

    UniqueFd fd_;
    Mode mode_;
};

// A non-blocking eventfd, closed on exec, for an Event that another process
// adopts; invalid (ec set) when none can be made.
UniqueFd CreateEventFd(bool initially_set, std::error_code& ec) noexcept;

inline constexpr int kWaitTimeout = -1;
inline constexpr int kWaitFailed = -2;

// Waits until one of the events is signalled; returns its index (the lowest
// signalled one, consumed when auto-reset), kWaitTimeout or kWaitFailed.
int WaitAny(std::span<Event* const> events, int timeout_ms);

}  // namespace plat
