// UDP over IPv4: a non-blocking datagram socket, its options, membership of
// a multicast group, and one datagram in or out with the peer's address.
//
// The descriptor is closed on exec and owned by the socket. Each call that
// can fail returns false (or nothing) with `ec` set to the system's error;
// a call that would block is not a failure: ReceiveFrom returns nothing with
// `ec` clear, SendTo returns false with `ec` == errc::operation_would_block.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "plat/fd.h"

namespace plat {

class UdpSocket {
  public:
    static UdpSocket Open(std::error_code& ec);

    bool SetReceiveBuffer(int bytes, std::error_code& ec);
    bool SetSendBuffer(int bytes, std::error_code& ec);
    // What the system granted (Linux reports twice the usable size, and caps
    // a request at net.core.rmem_max); -1 when it cannot be read.
    int ReceiveBuffer() const;
    bool SetReuseAddress(std::error_code& ec);
    bool Bind(in_addr address, uint16_t port, std::error_code& ec);
    // Joins `group` on the interface with address `iface` (INADDR_ANY: the
    // one the routing table gives the group). The socket then receives only
    // the groups it joined itself, not those other sockets of the machine
    // joined on the same port.
    bool JoinGroup(in_addr group, in_addr iface, std::error_code& ec);
    // For a sender: the interface of outgoing group datagrams, their TTL and
    // whether members on this machine receive them.
    bool SetMulticastSending(in_addr iface, int ttl, bool loop, std::error_code& ec);

    // One datagram, its first `head_size` bytes into `head` and the rest
    // into `body`. Returns its whole length, which exceeds the two buffers
    // when it was cut; nothing when none waits (ec clear) or on a failure.
    std::optional<size_t> ReceiveFrom(void* head, size_t head_size, void* body, size_t body_size,
                                      sockaddr_in* from, std::error_code& ec);
    // Sends one datagram; `sent` is what the system took.
    bool SendTo(const void* bytes, size_t size, const sockaddr_in& to, size_t* sent,
                std::error_code& ec);

    // The bound port (0 when it cannot be read).
    uint16_t LocalPort() const;
    int fd() const noexcept { return fd_.get(); }
    explicit operator bool() const noexcept { return fd_.valid(); }

  private:
    UniqueFd fd_;
};

// "a.b.c.d" for `address`.
std::string FormatIPv4(in_addr address);
// An IPv4 address in the numbers-and-dots forms inet_aton(3) takes (also
// "127.1" and hexadecimal parts); false for anything else.
bool ParseIPv4(const std::string& text, in_addr& out);

}  // namespace plat
