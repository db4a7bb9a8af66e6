/*
 * Small descriptor helpers for closing, switching blocking mode, shutting down sockets, and
 * testing or emptying a descriptor.
 */
#include "plat/fd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

void CloseFd(int fd) noexcept {
    // Linux releases the descriptor even when close reports EINTR: never retry.
    ::close(fd);
}

bool SetBlocking(int fd, bool blocking, std::error_code& ec) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 ||
        ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) < 0) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    ec.clear();
    return true;
}

bool ShutdownSocket(int fd, std::error_code& ec) {
    // A peer that has already gone gives ENOTCONN, which counts as success because nothing is left
    // to shut down.
    if (::shutdown(fd, SHUT_RDWR) != 0 && errno != ENOTCONN) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    ec.clear();
    return true;
}

bool FdReadable(int fd) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    int n;
    do n = ::poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    // Hang-up and error count as readable, because a read would then return at once instead of
    // blocking.
    return n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Stops at end of file, on an error or when a non-blocking descriptor runs empty; a blocking one
// can wait here for more data.
bool DrainFd(int fd) {
    bool any = false;
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return any;
    }
}

}  // namespace plat
