// transport::IDatagramPort: where the multicast sub-queue takes its
// datagrams from and sends its retransmit requests to. The one product
// implementation is the UDP socket joined to the group; tests put a port of
// their own in its place.
//
// Failures are raised as std::system_error in the system category with the
// operation's text ("Couldn't bind socket", "recvfrom failed", ...).
// Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "plat/udp_socket.h"

namespace NS_ZvMQ::transport {

class IDatagramPort {
  public:
    virtual ~IDatagramPort() = default;

    // One datagram: its first 14 bytes into `head`, the rest (at most 1458
    // bytes) into `payload`, its source into `from`. Returns its whole
    // length, which exceeds 1472 when it arrived cut; nothing when none
    // waits.
    virtual std::optional<size_t> Receive(unsigned char* head, unsigned char* payload,
                                          sockaddr_in* from) = 0;
    // Sends one datagram whole to `to`.
    virtual void Send(const unsigned char* bytes, size_t size, const sockaddr_in& to) = 0;
    // Readable when a datagram may wait.
    virtual int WaitFd() const = 0;
};

// A non-blocking UDP socket with a receive buffer of `buffer_bytes`, bound
// to `port` on every interface with SO_REUSEADDR, member of `group` on the
// interface the routing table gives it.
std::unique_ptr<IDatagramPort> OpenMulticastPort(in_addr group, uint16_t port, int buffer_bytes);

}  // namespace NS_ZvMQ::transport
