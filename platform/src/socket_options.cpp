/*
 * Sets options on sockets that the caller owns, duplicates them, and connects one while watching a
 * second descriptor that can call the attempt off. The functions keep no state. Each sets ec on
 * failure and clears it otherwise, a stopped connect included.
 */
#include "plat/socket_options.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace plat {

namespace {

std::error_code LastError() {
    return {errno, std::system_category()};
}

}  // namespace

// The size in force is read back because the kernel may change what it is given: Linux doubles the
// value for its own overhead and caps it, so asking for 65536 can report 131072. in_force may be
// null.
bool SetSocketBufferSize(int fd, SocketBuffer which, int size, int* in_force, std::error_code& ec) {
    const int option = which == SocketBuffer::kSend ? SO_SNDBUF : SO_RCVBUF;
    if (::setsockopt(fd, SOL_SOCKET, option, &size, sizeof size) != 0) {
        ec = LastError();
        return false;
    }
    int actual = 0;
    socklen_t length = sizeof actual;
    if (::getsockopt(fd, SOL_SOCKET, option, &actual, &length) != 0) {
        ec = LastError();
        return false;
    }
    if (in_force) *in_force = actual;
    ec = {};
    return true;
}

bool SetTcpNoDelay(int fd, bool on, std::error_code& ec) {
    const int value = on ? 1 : 0;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) {
        ec = LastError();
        return false;
    }
    ec = {};
    return true;
}

UniqueFd DuplicateSocket(int fd, std::error_code& ec) {
    // The close-on-exec flag is set in the same call, so a child started by another thread at that
    // moment cannot inherit the copy. Both descriptors share one open socket, and with it flags
    // such as O_NONBLOCK.
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    ec = copy.valid() ? std::error_code() : LastError();
    return copy;
}

// The stop descriptor is watched only once connect reports EINPROGRESS, so fd must be non-blocking
// for a stop to take effect. The function never closes fd; after kStopped the attempt may still be
// under way on it.
ConnectOutcome ConnectOrStop(int fd, const Ipv4Endpoint& peer, int stop_fd, std::error_code& ec) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = peer.address;
    sa.sin_port = htons(peer.port);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        ec = {};
        return ConnectOutcome::kConnected;
    }
    if (errno != EINPROGRESS) {
        ec = LastError();
        return ConnectOutcome::kFailed;
    }
    pollfd p[2] = {{stop_fd, POLLIN, 0}, {fd, POLLOUT, 0}};
    int ready;
    do {
        ready = ::poll(p, 2, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        ec = LastError();
        return ConnectOutcome::kFailed;
    }
    // Stop is looked at first and wins when both are ready. A hangup or error on stop_fd counts as
    // a stop too.
    if (p[0].revents != 0) {
        ec = {};
        return ConnectOutcome::kStopped;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // A socket turns writable when the attempt ends, well or badly; only SO_ERROR tells which.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        ec = LastError();
        return ConnectOutcome::kFailed;
    }
    if (error != 0) {
        ec = {error, std::system_category()};
        return ConnectOutcome::kFailed;
    }
    ec = {};
    return ConnectOutcome::kConnected;
}

}  // namespace plat
