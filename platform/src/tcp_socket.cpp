/*
 * Wraps IPv4 TCP sockets: creating, connecting, listening, accepting, sending and receiving, plus
 * name lookup and waits with a timeout. Sockets made here are non-blocking and close-on-exec, so
 * Send, Receive and TryAccept report operation_would_block instead of waiting; WaitSocket does the
 * waiting, and Accept and ConnectIPv4 build on it. The free functions work on descriptors that the
 * caller owns, while TcpSocket and TcpListener hold their own. Failures come back in ec, which is
 * cleared on success in most paths, so the return value is what to test.
 */
#include "plat/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "plat/clock.h"

namespace plat {

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// What accept reports for one attempt, EINTR aside: none waiting, a
// connection that died before it was taken (the transient errors accept(2)
// passes on), or a failure of the listener.
std::error_code AcceptError(int error) {
    switch (error) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return std::make_error_code(std::errc::operation_would_block);
        case ECONNABORTED:
        case ENETDOWN:
        case EPROTO:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            return std::make_error_code(std::errc::connection_aborted);
        default:
            return {error, std::generic_category()};
    }
}

// One accept4; a signal gives EINTR to the caller. The system hands over a
// connection that its peer reset while it waited: it is no connection any
// more and is reported as connection_aborted.
UniqueFd AcceptOnce(int listen_fd, Ipv4Endpoint* peer, std::error_code& ec) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // On Linux an accepted socket does not take over the listener's O_NONBLOCK, so both flags are
    // asked for here.
    UniqueFd fd(
        ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
        ec = errno == EINTR ? std::make_error_code(std::errc::interrupted) : AcceptError(errno);
        return {};
    }
    int pending = 0;
    socklen_t plen = sizeof pending;
    // An error already waiting on the new socket means the connection is dead.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &pending, &plen) != 0 || pending != 0) {
        ec = std::make_error_code(std::errc::connection_aborted);
        return {};
    }
    if (peer) *peer = FromSockaddr(sa);
    ec = {};
    return fd;
}

bool EndOf(int fd, bool peer, Ipv4Endpoint& out, std::error_code& ec) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (rc != 0) {
        ec = LastError();
        return false;
    }
    // The address of another family may be longer than sockaddr_in and is cut off, but the family
    // stands at its front and can still be checked.
    if (sa.sin_family != AF_INET) {
        ec = std::make_error_code(std::errc::address_family_not_supported);
        return false;
    }
    out = FromSockaddr(sa);
    ec = {};
    return true;
}

}  // namespace

sockaddr_in ToSockaddr(const Ipv4Endpoint& e) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = e.address;
    sa.sin_port = htons(e.port);
    return sa;
}

Ipv4Endpoint FromSockaddr(const sockaddr_in& address) {
    return {address.sin_addr, ntohs(address.sin_port)};
}

bool LocalEndpoint(int fd, Ipv4Endpoint& out, std::error_code& ec) {
    return EndOf(fd, false, out, ec);
}

bool PeerEndpoint(int fd, Ipv4Endpoint& out, std::error_code& ec) {
    return EndOf(fd, true, out, ec);
}

UniqueFd CreateTcpSocket(std::error_code& ec) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ec = fd ? std::error_code{} : LastError();
    return fd;
}

TcpSocket TcpSocket::Create(std::error_code& ec) {
    TcpSocket socket;
    socket.fd_ = CreateTcpSocket(ec);
    return socket;
}

// The descriptor's flags stay as they are. If it is a blocking one, Send and Receive will block.
TcpSocket TcpSocket::Adopt(UniqueFd fd) noexcept {
    TcpSocket socket;
    socket.fd_ = std::move(fd);
    return socket;
}

// True with *pending set means the attempt has only begun: wait until the socket is writable, then
// ask ConnectResult how it ended. pending must not be null.
bool TcpSocket::Connect(in_addr address, uint16_t port, bool* pending, std::error_code& ec) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = address;
    sa.sin_port = htons(port);
    *pending = false;
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
        ec = {};
        return true;
    }
    if (errno != EINPROGRESS) {
        ec = LastError();
        return false;
    }
    *pending = true;
    ec = {};
    return true;
}

// An empty optional means the socket could not be asked, with the reason in ec. Otherwise the
// value is the outcome, and zero means connected. Call it only once the socket is writable, since
// an attempt still under way also reads as zero, and call it once, since reading SO_ERROR clears
// it.
std::optional<std::error_code> TcpSocket::ConnectResult(std::error_code& ec) {
    int pending = 0;
    socklen_t len = sizeof pending;
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &pending, &len) != 0) {
        ec = LastError();
        return std::nullopt;
    }
    ec = {};
    return std::error_code(pending, std::generic_category());
}

size_t TcpSocket::SendRoom() const {
    int buffer = 0;
    socklen_t length = sizeof buffer;
    int queued = 0;
    // If the kernel cannot say, the answer is no limit, so that a caller who goes by it is not
    // held back for good.
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_SNDBUF, &buffer, &length) != 0 ||
        ::ioctl(fd_.get(), SIOCOUTQ, &queued) != 0)
        return SIZE_MAX;
    // Linux reports twice the buffer size that was asked for, the other half being meant for
    // overhead. A buffer of 131072 with 20000 bytes queued leaves 65536 - 20000 = 45536. The queue
    // can exceed the half, and the room is then 0.
    const long room = static_cast<long>(buffer) / 2 - queued;
    return room > 0 ? static_cast<size_t>(room) : 0;
}

bool TcpSocket::SetNoDelay(bool on, std::error_code& ec) {
    const int value = on ? 1 : 0;
    if (::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) {
        ec = LastError();
        return false;
    }
    ec = {};
    return true;
}

// May take only part of the bytes; the caller sends the rest. MSG_NOSIGNAL turns a closed
// connection into EPIPE instead of a SIGPIPE.
std::optional<size_t> TcpSocket::Send(const void* bytes, size_t size, std::error_code& ec) {
    for (;;) {
        const ssize_t n = ::send(fd_.get(), bytes, size, MSG_NOSIGNAL);
        if (n >= 0) {
            ec = {};
            return static_cast<size_t>(n);
        }
        if (errno == EINTR) continue;
        ec = errno == EAGAIN || errno == EWOULDBLOCK
                 ? std::make_error_code(std::errc::operation_would_block)
                 : LastError();
        return std::nullopt;
    }
}

// A result of 0 with room above 0 means that the peer has finished sending. Nothing there yet is
// an empty optional with operation_would_block.
std::optional<size_t> TcpSocket::Receive(void* into, size_t room, std::error_code& ec) {
    for (;;) {
        const ssize_t n = ::recv(fd_.get(), into, room, 0);
        if (n >= 0) {
            ec = {};
            return static_cast<size_t>(n);
        }
        if (errno == EINTR) continue;
        ec = errno == EAGAIN || errno == EWOULDBLOCK
                 ? std::make_error_code(std::errc::operation_would_block)
                 : LastError();
        return std::nullopt;
    }
}

bool TcpSocket::Shutdown(std::error_code& ec) {
    return ShutdownSocket(fd_.get(), ec);
}

// Returns 1 when ready, 0 on timeout and -1 with errno set; a negative timeout waits without
// limit. Ready includes errors and hangups, so 1 promises only that the next call has something to
// report, not that it will succeed.
int WaitSocket(int fd, SocketReady what, int64_t timeout_ns) {
    pollfd p{fd, static_cast<short>(what == SocketReady::kRead ? POLLIN : POLLOUT), 0};
    // The end is fixed once, so signals that interrupt ppoll do not stretch the wait.
    const uint64_t deadline =
        timeout_ns < 0 ? 0 : MonotonicNs() + static_cast<uint64_t>(timeout_ns);
    for (;;) {
        timespec ts{};
        timespec* wait = nullptr;
        if (timeout_ns >= 0) {
            const uint64_t now = MonotonicNs();
            const uint64_t left = deadline > now ? deadline - now : 0;
            // 2,500,000,000 ns left become 2 s and 500,000,000 ns. Once the deadline has passed,
            // left is 0 and ppoll only checks.
            ts.tv_sec = static_cast<time_t>(left / 1'000'000'000);
            ts.tv_nsec = static_cast<long>(left % 1'000'000'000);
            wait = &ts;
        }
        const int n = ::ppoll(&p, 1, wait, nullptr);
        if (n > 0) return 1;
        if (n == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

bool ResolveIPv4(const std::string& host, in_addr& out, std::error_code& ec) {
    ec = {};
    // An address in dotted form needs no lookup. A name goes to the resolver, which can block for
    // as long as it likes.
    if (::inet_pton(AF_INET, host.c_str(), &out) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        // getaddrinfo has its own error codes, and only EAI_SYSTEM means that errno holds the
        // reason. EAI_AGAIN is kept apart because a later try may succeed.
        if (rc == EAI_AGAIN)
            ec = std::make_error_code(std::errc::resource_unavailable_try_again);
        else if (rc == EAI_SYSTEM && errno != 0)
            ec = LastError();
        else if (rc == EAI_MEMORY)
            ec = std::make_error_code(std::errc::not_enough_memory);
        else
            ec = std::make_error_code(std::errc::host_unreachable);
        if (found) ::freeaddrinfo(found);
        return false;
    }
    // The hints allow AF_INET only, so the cast holds. The first address is taken and the others
    // are dropped.
    out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

bool IsLocalIPv4(in_addr address) {
    // The whole 127 block is loopback, though the interface usually lists just 127.0.0.1. In host
    // order that is 0x7F000001, and shifted by 24 it leaves 127.
    if ((ntohl(address.s_addr) >> 24) == 127) return true;
    ifaddrs* list = nullptr;
    // If the interfaces cannot be listed, the address counts as not local.
    if (::getifaddrs(&list) != 0) return false;
    bool local = false;
    for (const ifaddrs* i = list; i != nullptr && !local; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            local = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr ==
                    address.s_addr;
    ::freeifaddrs(list);
    return local;
}

// Port 0 lets the system choose one; LocalEndpoint tells which.
bool BindIPv4(int fd, const Ipv4Endpoint& local, std::error_code& ec) {
    const sockaddr_in sa = ToSockaddr(local);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        ec = LastError();
        return false;
    }
    ec = {};
    return true;
}

// The timeout works on a non-blocking fd; on a blocking one connect itself does the waiting. After
// a timeout the attempt may still be going on, and fd remains the caller's to close.
bool ConnectIPv4(int fd, const Ipv4Endpoint& peer, int64_t timeout_ns, std::error_code& ec) {
    const sockaddr_in sa = ToSockaddr(peer);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        ec = {};
        return true;
    }
    // EALREADY comes from the loop above: a connect cut short by a signal goes on in the
    // background, and calling it again reports that. Both cases wait for the same end.
    if (errno != EINPROGRESS && errno != EALREADY) {
        ec = LastError();
        return false;
    }
    const int ready = WaitSocket(fd, SocketReady::kWrite, timeout_ns);
    if (ready <= 0) {
        ec = ready == 0 ? std::make_error_code(std::errc::timed_out) : LastError();
        return false;
    }
    int pending = 0;
    socklen_t len = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) {
        ec = LastError();
        return false;
    }
    ec = std::error_code(pending, std::generic_category());
    return pending == 0;
}

const int kMaxListenBacklog = SOMAXCONN;

bool ListenSocket(int fd, int backlog, std::error_code& ec) {
    if (::listen(fd, backlog) != 0) {
        ec = LastError();
        return false;
    }
    ec = {};
    return true;
}

UniqueFd AcceptIPv4(int fd, Ipv4Endpoint* peer, std::error_code& ec) {
    return AcceptOnce(fd, peer, ec);
}

bool ShutdownSocketHow(int fd, ShutdownHow how, std::error_code& ec) {
    const int h = how == ShutdownHow::kSend      ? SHUT_WR
                  : how == ShutdownHow::kReceive ? SHUT_RD
                                                 : SHUT_RDWR;
    // ENOTCONN means the connection is already gone, which is what the caller wanted, so it counts
    // as success.
    if (::shutdown(fd, h) != 0 && errno != ENOTCONN) {
        ec = LastError();
        return false;
    }
    ec = {};
    return true;
}

TcpListener TcpListener::Listen(const std::string& address, uint16_t port, std::error_code& ec) {
    return Listen(address, port, SOMAXCONN, nullptr, ec);
}

// Returns a listener that is bound and listening, or an empty one with ec set. failed may be null;
// otherwise it names the step that went wrong, or kNone after success. An address that cannot be
// parsed is reported as kBind.
TcpListener TcpListener::Listen(const std::string& address, uint16_t port, int backlog,
                                Step* failed, std::error_code& ec) {
    TcpListener l;
    Step step_seen = Step::kNone;
    // Without a place to report to, the steps go to a local, and the code below needs no null
    // checks.
    Step& step = failed ? *failed : step_seen;
    step = Step::kBind;
    in_addr addr{};
    if (::inet_pton(AF_INET, address.c_str(), &addr) != 1) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return l;
    }
    step = Step::kCreate;
    UniqueFd fd = CreateTcpSocket(ec);
    if (!fd) return l;
    // Lets a restarted server bind its port while old connections linger in TIME_WAIT. The result
    // is ignored because bind reports what matters.
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = ToSockaddr({addr, port});
    socklen_t len = sizeof sa;
    step = Step::kBind;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        ec = LastError();
        return l;
    }
    step = Step::kListen;
    // With port 0 the system picks the port, and getsockname fetches it for port_.
    if (::listen(fd.get(), backlog) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ec = LastError();
        return l;
    }
    step = Step::kNone;
    // The descriptor moves in only after the last step that can fail.
    l.fd_ = std::move(fd);
    l.port_ = ntohs(sa.sin_port);
    ec = {};
    return l;
}

// Does not wait: with no connection there it returns an empty descriptor and
// operation_would_block. peer may be null.
UniqueFd TcpListener::TryAccept(Ipv4Endpoint* peer, std::error_code& ec) {
    for (;;) {
        UniqueFd fd = AcceptOnce(fd_.get(), peer, ec);
        // By value: the comparison with an errc makes a virtual call that
        // the sanitizers check with a descriptor, which may be what ran out.
        if (fd || ec.value() != EINTR) return fd;
    }
}

UniqueFd TcpListener::Accept(int timeout_ms, std::error_code& ec) {
    // Widened before the multiplication: 3000 ms are 3,000,000,000 ns, more than 32 bits with a
    // sign can hold.
    const int64_t timeout_ns = timeout_ms < 0 ? -1 : int64_t{timeout_ms} * 1'000'000;
    // Accepts first and waits only if nothing is there. Readiness is no promise, since another
    // thread may take the connection first; the loop then waits again with the full timeout.
    for (;;) {
        UniqueFd fd(::accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (fd) {
            ec = {};
            return fd;
        }
        // Unlike TryAccept, this passes on the plain errno and does not turn a lost connection
        // into connection_aborted.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            ec = LastError();
            return {};
        }
        const int ready = WaitSocket(fd_.get(), SocketReady::kRead, timeout_ns);
        if (ready == 0) {
            ec = std::make_error_code(std::errc::timed_out);
            return {};
        }
        if (ready < 0) {
            ec = LastError();
            return {};
        }
    }
}

void TcpListener::Shutdown() noexcept {
    // On Linux this wakes a thread waiting in Accept, whose accept4 then fails. The descriptor
    // stays open, so its number cannot be reused while that thread still holds it.
    if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);
}

}  // namespace plat
