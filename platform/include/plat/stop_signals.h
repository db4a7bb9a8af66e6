// Stop requests by signal: SIGINT, SIGTERM, SIGQUIT and SIGHUP reach a
// program as readable records of a signal descriptor instead of running a
// handler at a random point of a random thread.
//
// BlockStopSignals must run first in main, before any thread is started:
// threads inherit the blocked set, so no thread is interrupted by these
// signals and they stay pending until a StopSignalFd reads them. It also
// ignores SIGPIPE (a closed peer is reported by the write's error).
// ChildProcess (spawn.h) gives a child every signal at its default again.
#pragma once

#include <system_error>

#include "plat/fd.h"

namespace plat {

// Blocks the four stop signals in the calling thread and ignores SIGPIPE.
bool BlockStopSignals(std::error_code& ec);

class StopSignalFd {
  public:
    // The descriptor for the four stop signals (close-on-exec, non-blocking);
    // valid() false with ec set when it cannot be made.
    static StopSignalFd Create(std::error_code& ec);

    // Waits at most timeout_ms (negative: no limit) for a stop signal or for
    // `wake_fd` (an event descriptor, -1 for none) to become readable. The
    // signal's number; 0 on time-out or when wake_fd is readable (it is not
    // consumed); -1 with ec set on a failure.
    int Wait(int wake_fd, int timeout_ms, std::error_code& ec);

    bool valid() const noexcept { return fd_.valid(); }
    int fd() const noexcept { return fd_.get(); }

  private:
    UniqueFd fd_;
};

}  // namespace plat
