// plat::UniqueFd owns one file descriptor and closes it exactly once.
// It is the only place in the tree where close() is called on a descriptor.
// Beside it, what every kind of descriptor offers: the blocking mode, and
// the shutdown of a socket.
#pragma once

#include <system_error>
#include <utility>

namespace plat {

void CloseFd(int fd) noexcept;

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept {
        int old = std::exchange(fd_, fd);
        if (old >= 0) CloseFd(old);
    }

  private:
    int fd_ = -1;
};

// Clears or sets O_NONBLOCK (the flag is shared by every copy of the
// descriptor, in this process or another).
bool SetBlocking(int fd, bool blocking, std::error_code& ec);

// Ends both directions of a connected socket; the peer sees the end. A
// socket that is not connected (ENOTCONN) counts as done.
bool ShutdownSocket(int fd, std::error_code& ec);

// Whether reading `fd` would not block now: data waits, or the other end
// has gone (a pipe's writer, a peer). False for -1.
bool FdReadable(int fd);
// Reads and drops what waits in a non-blocking descriptor: true when there
// was anything.
bool DrainFd(int fd);

}  // namespace plat
