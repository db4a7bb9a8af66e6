/*
 * Carries a multicast session's datagrams over one UDP socket behind the IDatagramPort interface.
 * OpenMulticastPort builds the port, and its constructor does the whole set-up, so a port that
 * exists is already bound and joined to the group. After that Receive and Send work straight on
 * the socket and keep no state between calls. The socket calls report through an error_code, which
 * Raise turns into the exception the caller sees.
 */
#include "mq/transport/mcast/mcast_port.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "mq/transport/mcast/mcast_packet.h"
#include "plat/clock.h"
#include "plat/udp_socket.h"
#include "util/internal_log.h"

namespace NS_ZvMQ::transport {

namespace {

// Puts the number into the system category whatever category it came in, so callers have one
// category to compare against.
[[noreturn]] void Raise(const std::error_code& ec, const char* what) {
    throw std::system_error(ec.value(), std::system_category(), what);
}

class CUdpMulticastPort final : public IDatagramPort {
  public:
    // Together these bound the wait on a full send buffer: 100 attempts with 10,000 ns after each
    // make about 1 ms, spent spinning in the caller's thread.
    static constexpr int kSendAttempts = 100;
    static constexpr uint64_t kSendPauseNs = 10'000;

    CUdpMulticastPort(in_addr group, uint16_t port, int buffer_bytes) {
        std::error_code ec;
        m_socket = plat::UdpSocket::Open(ec);
        if (!m_socket) Raise(ec, "socket failed");
        if (!m_socket.SetReceiveBuffer(buffer_bytes, ec)) Raise(ec, "set SO_RCVBUF failed");
        // Linux caps the buffer at net.core.rmem_max and reports twice what
        // it grants: a burst larger than that is lost to the socket.
        const int granted = m_socket.ReceiveBuffer() / 2;
        if (granted >= 0 && granted < buffer_bytes)
            NS_ZvSys::LogLine(NS_ZvSys::kLogWarning, "sub-multicast",
                              "Socket receive buffer is %d bytes, %d asked; raise "
                              "net.core.rmem_max to keep bursts",
                              granted, buffer_bytes);
        // The option has to be set before the bind, which is where it takes effect.
        if (!m_socket.SetReuseAddress(ec)) Raise(ec, "Couldn't set SO_RESUSEADDR option");
        in_addr any{};
        any.s_addr = htonl(INADDR_ANY);
        if (!m_socket.Bind(any, port, ec)) Raise(ec, "Couldn't bind socket");
        if (!m_socket.JoinGroup(group, any, ec))
            Raise(ec, "Join to multicast group (IP_ADD_MEMBERSHIP) failed");
    }

    std::optional<size_t> Receive(unsigned char* head, unsigned char* payload,
                                  sockaddr_in* from) override {
        std::error_code ec;
        const auto got =
            m_socket.ReceiveFrom(head, kMcastHeaderSize, payload, kMcastPayloadSize, from, ec);
        if (ec) Raise(ec, "recvfrom failed");
        return got;
    }

    void Send(const unsigned char* bytes, size_t size, const sockaddr_in& to) override {
        std::error_code ec;
        for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
            size_t sent = 0;
            if (m_socket.SendTo(bytes, size, to, &sent, ec)) {
                // A datagram can't be continued with a second send, so a short count is raised as
                // EMSGSIZE instead of sending the rest.
                if (sent != size)
                    Raise(std::error_code(EMSGSIZE, std::generic_category()),
                          "udp sendto function sends less then required");
                return;
            }
            // Only a full send buffer is tried again; other errors leave the loop at once. When
            // the attempts run out, the last would-block error is what gets raised below.
            if (ec != std::errc::operation_would_block) break;
            // A full send buffer drains in microseconds; a request is worth
            // a short busy wait rather than a sleep.
            const uint64_t until = plat::MonotonicNs() + kSendPauseNs;
            while (plat::MonotonicNs() < until) {
            }
        }
        Raise(ec, "sendto failed");
    }

    int WaitFd() const override { return m_socket.fd(); }

  private:
    plat::UdpSocket m_socket;
};

}  // namespace

std::unique_ptr<IDatagramPort> OpenMulticastPort(in_addr group, uint16_t port, int buffer_bytes) {
    return std::make_unique<CUdpMulticastPort>(group, port, buffer_bytes);
}

}  // namespace NS_ZvMQ::transport
