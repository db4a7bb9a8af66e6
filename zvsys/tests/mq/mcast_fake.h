// What the multicast unit tests share: a datagram port that a test feeds by
// hand (in place of the group's UDP socket) and a clock it moves by hand.
#pragma once

#include <arpa/inet.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "mcast_test_sender.h"
#include "mq/transport/mcast/mcast_packet.h"
#include "mq/transport/mcast/mcast_port.h"
#include "plat/event.h"

namespace zvtest {

using zvmcast::Bytes;

inline std::atomic<uint64_t> g_fake_now{1'000'000'000'000};
inline uint64_t FakeNow() {
    return g_fake_now.load();
}
inline void AdvanceMs(uint64_t ms) {
    g_fake_now += ms * 1'000'000;
}

inline sockaddr_in Address(const char* ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

inline const sockaddr_in kServer = Address("127.0.0.1", 5001);

// The datagrams of a fake network: what arrives for the port and what the
// port sent. The port's descriptor is readable while datagrams wait.
struct FakeNet {
    std::mutex mutex;
    std::deque<std::pair<Bytes, sockaddr_in>> incoming;
    std::vector<std::pair<Bytes, sockaddr_in>> sent;
    plat::Event ready{plat::Event::Mode::ManualReset};
    int fail_errno = 0;  // Receive raises it when set

    void Arrive(const Bytes& datagram, const sockaddr_in& from = kServer) {
        std::lock_guard<std::mutex> guard(mutex);
        incoming.emplace_back(datagram, from);
        ready.Set();
    }
    // Retransmit requests sent so far, as {session, first, count}.
    std::vector<zvmcast::Request> Requests() {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<zvmcast::Request> out;
        for (const auto& [bytes, to] : sent) {
            const auto h = NS_ZvMQ::transport::ReadMcastHeader(bytes.data());
            out.push_back({h.session, h.seq, h.count});
        }
        return out;
    }
};

class CFakePort final : public NS_ZvMQ::transport::IDatagramPort {
  public:
    explicit CFakePort(std::shared_ptr<FakeNet> net) : m_net(std::move(net)) {}

    std::optional<size_t> Receive(unsigned char* head, unsigned char* payload,
                                  sockaddr_in* from) override {
        std::lock_guard<std::mutex> guard(m_net->mutex);
        if (m_net->fail_errno != 0)
            throw std::system_error(m_net->fail_errno, std::system_category(), "recvfrom failed");
        if (m_net->incoming.empty()) {
            m_net->ready.Reset();
            return std::nullopt;
        }
        auto [bytes, source] = std::move(m_net->incoming.front());
        m_net->incoming.pop_front();
        if (m_net->incoming.empty()) m_net->ready.Reset();
        const size_t head_part = std::min<size_t>(bytes.size(), 14);
        std::memcpy(head, bytes.data(), head_part);
        const size_t body_part = std::min<size_t>(bytes.size() - head_part, 1458);
        if (body_part) std::memcpy(payload, bytes.data() + head_part, body_part);
        *from = source;
        return bytes.size();
    }
    void Send(const unsigned char* bytes, size_t size, const sockaddr_in& to) override {
        std::lock_guard<std::mutex> guard(m_net->mutex);
        m_net->sent.emplace_back(Bytes(bytes, bytes + size), to);
    }
    int WaitFd() const override { return m_net->ready.fd(); }

  private:
    std::shared_ptr<FakeNet> m_net;
};

// Records tagged with their sequence numbers [first, first + count).
inline std::vector<Bytes> Records(uint64_t first, uint64_t count, size_t size = 20) {
    std::vector<Bytes> out;
    for (uint64_t i = 0; i < count; ++i) out.push_back(zvmcast::Record(first + i, size));
    return out;
}

}  // namespace zvtest
