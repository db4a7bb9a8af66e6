/*
 * Wraps a non-blocking IPv4 UDP socket, with multicast joining and sending. Open comes first, then
 * options and Bind, then ReceiveFrom and SendTo, which retry when a signal interrupts them.
 * Methods with an error_code clear it on success, and the two transfer calls report a socket that
 * is not ready in different ways. Addresses are in network byte order, ports in host order.
 */
#include "plat/udp_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace plat {

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

bool SetOption(int fd, int level, int name, int value, std::error_code& ec) {
    // Passes an int, so it suits only options of that type; the membership request and interface
    // address go to setsockopt directly.
    if (::setsockopt(fd, level, name, &value, sizeof value) != 0) {
        ec = LastError();
        return false;
    }
    ec = {};
    return true;
}

}  // namespace

UdpSocket UdpSocket::Open(std::error_code& ec) {
    UdpSocket s;
    s.fd_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP));
    ec = s.fd_ ? std::error_code{} : LastError();
    return s;
}

bool UdpSocket::SetReceiveBuffer(int bytes, std::error_code& ec) {
    return SetOption(fd_.get(), SOL_SOCKET, SO_RCVBUF, bytes, ec);
}

bool UdpSocket::SetSendBuffer(int bytes, std::error_code& ec) {
    return SetOption(fd_.get(), SOL_SOCKET, SO_SNDBUF, bytes, ec);
}

// Linux reports twice the size that was set, as it adds room for its own bookkeeping, and caps
// requests at a system limit. -1 means failure.
int UdpSocket::ReceiveBuffer() const {
    int value = 0;
    socklen_t len = sizeof value;
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &value, &len) != 0) return -1;
    return value;
}

// Has to come before Bind to have an effect on it.
bool UdpSocket::SetReuseAddress(std::error_code& ec) {
    return SetOption(fd_.get(), SOL_SOCKET, SO_REUSEADDR, 1, ec);
}

bool UdpSocket::Bind(in_addr address, uint16_t port, std::error_code& ec) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = address;
    // Port 0 lets the kernel choose one, which LocalPort then tells.
    sa.sin_port = htons(port);
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        ec = LastError();
        return false;
    }
    ec = {};
    return true;
}

bool UdpSocket::JoinGroup(in_addr group, in_addr iface, std::error_code& ec) {
    ip_mreq request{};
    request.imr_multiaddr = group;
    request.imr_interface = iface;
    if (::setsockopt(fd_.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
        ec = LastError();
        return false;
    }
    // By default Linux also delivers datagrams of groups that other sockets on the host have
    // joined; 0 limits the socket to its own groups.
    return SetOption(fd_.get(), IPPROTO_IP, IP_MULTICAST_ALL, 0, ec);
}

bool UdpSocket::SetMulticastSending(in_addr iface, int ttl, bool loop, std::error_code& ec) {
    if (::setsockopt(fd_.get(), IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface) != 0) {
        ec = LastError();
        return false;
    }
    // Options are set in turn and the first failure stops the rest, leaving the earlier ones in
    // force.
    return SetOption(fd_.get(), IPPROTO_IP, IP_MULTICAST_TTL, ttl, ec) &&
           SetOption(fd_.get(), IPPROTO_IP, IP_MULTICAST_LOOP, loop ? 1 : 0, ec);
}

// Fills head first and body with what follows. The result may exceed both together: with 8 and 100
// bytes of room, a datagram of 150 returns 150 and stores 108, so the caller must compare. An
// empty datagram returns 0, while nullopt with a clear ec means nothing is waiting.
std::optional<size_t> UdpSocket::ReceiveFrom(void* head, size_t head_size, void* body,
                                             size_t body_size, sockaddr_in* from,
                                             std::error_code& ec) {
    iovec parts[2] = {{head, head_size}, {body, body_size}};
    sockaddr_in source{};
    msghdr m{};
    m.msg_name = &source;
    m.msg_namelen = sizeof source;
    m.msg_iov = parts;
    m.msg_iovlen = 2;
    for (;;) {
        // MSG_TRUNC: the datagram's own length, also when it was cut.
        const ssize_t n = ::recvmsg(fd_.get(), &m, MSG_TRUNC);
        if (n >= 0) {
            ec = {};
            if (from) *from = source;
            return static_cast<size_t>(n);
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            ec = {};
            return std::nullopt;
        }
        ec = LastError();
        return std::nullopt;
    }
}

bool UdpSocket::SendTo(const void* bytes, size_t size, const sockaddr_in& to, size_t* sent,
                       std::error_code& ec) {
    for (;;) {
        const ssize_t n = ::sendto(fd_.get(), bytes, size, MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (n >= 0) {
            ec = {};
            if (sent) *sent = static_cast<size_t>(n);
            return true;
        }
        if (errno == EINTR) continue;
        // Unlike in ReceiveFrom, a full send buffer is an error here, always under the one code
        // operation_would_block.
        ec = errno == EAGAIN || errno == EWOULDBLOCK
                 ? std::make_error_code(std::errc::operation_would_block)
                 : LastError();
        return false;
    }
}

// Returns 0 on failure and also while the socket has no port yet.
uint16_t UdpSocket::LocalPort() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

std::string FormatIPv4(in_addr address) {
    // Sixteen bytes hold the longest form: twelve digits, three dots and the terminating zero.
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// inet_aton also accepts shortened, octal and hexadecimal forms, so text that parses may differ
// from what FormatIPv4 gives back.
bool ParseIPv4(const std::string& text, in_addr& out) {
    return ::inet_aton(text.c_str(), &out) != 0;
}

}  // namespace plat
