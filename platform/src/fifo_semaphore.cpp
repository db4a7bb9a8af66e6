/*
 * A counting semaphore kept in a named pipe: the count is the number of unread bytes, so processes
 * that open the same path share it. Release writes one byte per unit and Wait reads one byte to
 * take a unit. Create makes the pipe and then goes through Open, which accepts only a pipe that
 * belongs to the effective user and is closed to group and others.
 */
#include "plat/fifo_semaphore.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plat/clock.h"

namespace plat {

namespace {

std::error_code LastError() {
    return std::error_code(errno, std::system_category());
}

bool IsPrivateFifoOfUser(const struct stat& st) {
    return S_ISFIFO(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

FifoSemaphore FifoSemaphore::Create(const std::string& path, uint32_t initial, bool replace,
                                    std::error_code& ec) {
    ec.clear();
    if (::mkfifo(path.c_str(), 0600) != 0) {
        if (errno != EEXIST || !replace) {
            ec = LastError();
            return {};
        }
        struct stat st {};
        // Only a pipe of the same user is replaced. lstat looks at the name itself, so a link to
        // such a pipe is refused too.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid()) {
            ec = std::make_error_code(std::errc::file_exists);
            return {};
        }
        if (::unlink(path.c_str()) != 0 || ::mkfifo(path.c_str(), 0600) != 0) {
            ec = LastError();
            return {};
        }
    }
    // The umask may have taken bits away; owner-only is what is meant.
    FifoSemaphore s = Open(path, ec);
    // The initial count is put in like any other release; if that fails, the handle is dropped and
    // the new pipe removed below, with ec still holding the cause.
    if (s && initial > 0 && !s.Release(initial, nullptr, ec)) s = {};
    if (!s) ::unlink(path.c_str());
    return s;
}

FifoSemaphore FifoSemaphore::Open(const std::string& path, std::error_code& ec) {
    ec.clear();
    // Opening for both reading and writing succeeds without a peer on Linux, and since this handle
    // is itself a writer, reads never see end of file.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        ec = errno == ELOOP ? std::make_error_code(std::errc::invalid_argument) : LastError();
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        ec = LastError();
        return {};
    }
    // Checks the descriptor already opened, so the answer holds for the pipe in use even if the
    // path changes.
    if (!IsPrivateFifoOfUser(st)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    FifoSemaphore s;
    s.fd_ = std::move(fd);
    return s;
}

bool FifoSemaphore::Wait(std::chrono::milliseconds timeout, std::error_code& ec,
                         bool likely_empty) noexcept {
    return WaitOn(fd_.get(), timeout, ec, likely_empty);
}

// Returns false with ec clear on a timeout and with ec set on a failure. After poll wakes, the
// loop must read again, since another waiter may have taken the byte.
bool FifoSemaphore::WaitOn(int fd, std::chrono::milliseconds timeout, std::error_code& ec,
                           bool likely_empty) noexcept {
    ec.clear();
    const int64_t deadline = static_cast<int64_t>(MonotonicNs()) + timeout.count() * 1000000;
    // Skips the first read, which would probably find nothing. With a zero timeout the read must
    // still happen, as it is the only attempt.
    bool poll_first = likely_empty && timeout.count() > 0;
    for (;;) {
        if (!poll_first) {
            unsigned char unit;
            const ssize_t n = ::read(fd, &unit, 1);
            if (n == 1) return true;
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                ec = LastError();
                return false;
            }
        }
        poll_first = false;
        const int64_t left = deadline - static_cast<int64_t>(MonotonicNs());
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ms = static_cast<int>((left + 999999) / 1000000);
        if (::poll(&p, 1, ms) < 0 && errno != EINTR) {
            ec = LastError();
            return false;
        }
    }
}

bool FifoSemaphore::Release(uint32_t n, uint32_t* previous, std::error_code& ec) noexcept {
    ec.clear();
    // A snapshot only: other processes may take or add units before the write below.
    if (previous) *previous = Count();
    unsigned char units[256];
    std::memset(units, 1, sizeof units);
    size_t done = 0;
    while (done < n) {
        // A release of 600 units goes out as 256, 256 and 88 bytes.
        const size_t chunk = n - done < sizeof units ? n - done : sizeof units;
        const ssize_t w = ::write(fd_.get(), units, chunk);
        if (w < 0) {
            if (errno == EINTR) continue;
            ec = LastError();
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

uint32_t FifoSemaphore::Count() const noexcept {
    int count = 0;
    if (::ioctl(fd_.get(), FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<uint32_t>(count);
}

}  // namespace plat
