/*
 * Turns the stop signals into something a thread can wait for. BlockStopSignals must run first,
 * and before other threads start, because they inherit its mask; a signal left unblocked in some
 * thread would take its default action there instead of reaching the descriptor. Create then opens
 * a signalfd for the same set, and Wait reads one signal at a time from it.
 */
#include "plat/stop_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) sigaddset(&set, sig);
    return set;
}

std::error_code Errno() {
    return std::error_code(errno, std::generic_category());
}

}  // namespace

bool BlockStopSignals(std::error_code& ec) {
    ec.clear();
    const sigset_t set = StopSet();
    // pthread_sigmask returns its error and does not set errno.
    if (const int err = pthread_sigmask(SIG_BLOCK, &set, nullptr); err != 0) {
        ec = std::error_code(err, std::generic_category());
        return false;
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // With SIGPIPE ignored, a write to a closed pipe or socket fails with EPIPE instead of ending
    // the process.
    if (sigaction(SIGPIPE, &ignore, nullptr) != 0) {
        ec = Errno();
        return false;
    }
    return true;
}

StopSignalFd StopSignalFd::Create(std::error_code& ec) {
    ec.clear();
    const sigset_t set = StopSet();
    StopSignalFd out;
    out.fd_ = UniqueFd(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!out.fd_.valid()) ec = Errno();
    return out;
}

// Returns the signal number, 0 on timeout or when wake_fd is ready, and -1 with ec on failure.
// wake_fd may be negative for none; it is not read here, so it stays ready until the caller drains
// it.
int StopSignalFd::Wait(int wake_fd, int timeout_ms, std::error_code& ec) {
    ec.clear();
    for (;;) {
        pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_fd, POLLIN, 0}};
        const int n = poll(fds, wake_fd >= 0 ? 2 : 1, timeout_ms < 0 ? -1 : timeout_ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = Errno();
            return -1;
        }
        if (n == 0) return 0;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            const ssize_t got = read(fd_.get(), &info, sizeof info);
            if (got == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
            // Another reader may have taken the signal between poll and read.
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            ec = got < 0 ? Errno() : std::make_error_code(std::errc::io_error);
            return -1;
        }
        if (wake_fd >= 0 && fds[1].revents != 0) return 0;
        // An error flag without POLLIN would come back from each poll, and the loop would spin.
        if (fds[0].revents != 0) {
            ec = std::make_error_code(std::errc::bad_file_descriptor);
            return -1;
        }
    }
}

}  // namespace plat
