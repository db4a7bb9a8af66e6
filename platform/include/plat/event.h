// plat::Event: the Windows event (manual or auto reset) over an eventfd.
//
// Set() signals the event. A manual-reset event stays signalled until Reset();
// an auto-reset event releases exactly one waiter per Set() and is then clear
// again. The descriptor can be polled together with sockets and other events:
// after poll() reports it readable, an auto-reset waiter must call TryConsume()
// and wait again when it returns false (another waiter took the signal).
// All members are thread-safe; the descriptor lives as long as the object.
#pragma once

#include <cstdint>
#include <span>

#include "plat/fd.h"

namespace plat {

class Event {
  public:
    enum class Mode { ManualReset, AutoReset };

    // Throws std::system_error when no descriptor can be made.
    explicit Event(Mode mode, bool initially_set = false);

    void Set();
    void Reset();
    bool IsSet() const;  // looks without consuming

    // Waits at most timeout_ms (negative: forever). True when signalled
    // (an auto-reset event is then consumed by this caller).
    bool Wait(int timeout_ms = -1);

    // For callers that poll the descriptor themselves. Manual events: true
    // when set. Auto events: true when this caller took the signal.
    bool TryConsume();

    int fd() const noexcept { return fd_.get(); }
    bool auto_reset() const noexcept { return mode_ == Mode::AutoReset; }

  private:
    UniqueFd fd_;
    Mode mode_;
};

inline constexpr int kWaitTimeout = -1;
inline constexpr int kWaitFailed = -2;

// Waits until one of the events is signalled; returns its index (the lowest
// signalled one, consumed when auto-reset), kWaitTimeout or kWaitFailed.
int WaitAny(std::span<Event* const> events, int timeout_ms);

}  // namespace plat
