// A counting semaphore that processes of one user share by path: a FIFO
// (mode 0600) whose count is the number of bytes waiting in it. Every
// process opens it read/write and non-blocking; taking a unit is reading one
// byte (a process that polled and lost the byte to another polls again until
// its deadline), releasing n units is writing n bytes, and the count is what
// FIONREAD reports. The descriptor polls for POLLIN beside a program's own,
// so a semaphore is a wait handle like any other.
//
// The FIFO lives while its path does; the pipe's buffer bounds the count
// (64 KiB on Linux), far above what callers keep in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>

#include "plat/fd.h"

namespace plat {

class FifoSemaphore {
  public:
    FifoSemaphore() = default;

    // Makes the FIFO with `initial` units. file_exists when the path exists
    // (replace: a FIFO of this user there is removed and made anew first).
    static FifoSemaphore Create(const std::string& path, uint32_t initial, bool replace,
                                std::error_code& ec);
    // Opens an existing FIFO of this user, not through a symbolic link;
    // invalid_argument for another kind of file, another owner or a mode
    // open to others.
    static FifoSemaphore Open(const std::string& path, std::error_code& ec);

    // Takes one unit, waiting up to `timeout` (0: only what is there now).
    // False on time-out (ec clear) or failure (ec set).
    // `likely_empty` polls before the first read (a unit that someone else
    // has yet to give: one call fewer).
    bool Wait(std::chrono::milliseconds timeout, std::error_code& ec,
              bool likely_empty = false) noexcept;
    // The same on a semaphore's descriptor handed out as a wait handle.
    static bool WaitOn(int fd, std::chrono::milliseconds timeout, std::error_code& ec,
                       bool likely_empty = false) noexcept;
    // Adds n units; `previous` (may be null) receives the count before.
    bool Release(uint32_t n, uint32_t* previous, std::error_code& ec) noexcept;
    // The units now in it; 0 when it cannot tell.
    uint32_t Count() const noexcept;

    int fd() const noexcept { return fd_.get(); }
    explicit operator bool() const noexcept { return fd_.valid(); }

  private:
    UniqueFd fd_;
};

}  // namespace plat
