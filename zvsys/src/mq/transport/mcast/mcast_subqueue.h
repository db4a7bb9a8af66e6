// transport::subqueue_mcast: one session of a multicast record stream,
// put back into sequence order.
//
// Made from a group URL ("mcast://239.x.y.z:port;subcache_entries=..;
// subsocket_buffer=..;session_timeout=.."), a session id and the first
// sequence number wanted. Read returns the records now deliverable in order
// (whole records, at most 1458 bytes) and returns the same bytes again until
// Taken. Records that arrive ahead of a gap wait in the sub-cache; the gap is
// asked for with a retransmit request to the server, repeated every 50 ms
// while it stays open.
//
// The server is the source of the first well-formed datagram; from then on
// datagrams from any other address are dropped and counted, as are
// datagrams whose lengths do not add up (shorter than a header, cut, records
// that do not fill the payload). A dropped datagram counts as none.
//
// Errors are raised as std::system_error: a library code in zverr::category
// (the session's end, a request too large, a bad URL) or a system error in
// std::system_category (the socket). A session that ended (time-out, closed
// by the server, session changed, retransmission refused) raises its error
// again on every later Read.
//
// Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "mq/transport/mcast/mcast_cache.h"
#include "mq/transport/mcast/mcast_packet.h"
#include "mq/transport/mcast/mcast_port.h"
#include "plat/udp_socket.h"

namespace NS_ZvMQ::transport {

// The monotonic clock in nanoseconds; tests give one of their own.
using NowFn = uint64_t (*)();

// A queue of data that signals through a descriptor.
class subqueue {
  public:
    virtual ~subqueue() = default;
    // The deliverable bytes (at *data), 0 when there are none.
    virtual size_t Read(const unsigned char** data) = 0;
    virtual void Taken() = 0;
    virtual int WaitFd() const = 0;
    // When the queue wants a Read even if nothing arrives (its timers), on
    // the NowFn clock; UINT64_MAX for never.
    virtual uint64_t WakeAt() const = 0;
};

class subqueue_mcast final : public subqueue {
  public:
    static constexpr int32_t kDefaultCacheEntries = 100000;
    static constexpr int32_t kDefaultSocketBufferMiB = 32;
    static constexpr int32_t kDefaultSessionTimeoutMs = 10000;
    static constexpr uint64_t kMaxRequest = 30000;
    static constexpr uint64_t kFirstRepeatNs = 1'000'000;
    static constexpr uint64_t kRepeatNs = 50'000'000;

    struct Counters {
        uint64_t datagrams = 0;  // every datagram received, dropped ones too
        uint64_t foreign = 0;    // dropped: not from the server
        uint64_t malformed = 0;  // dropped: lengths that do not add up
        uint64_t requests = 0;   // retransmit requests sent, repeats too
    };

    // `port` null: the group's UDP socket. `now` null: the monotonic clock.
    subqueue_mcast(std::string_view url, uint32_t session_id, uint64_t first_seq,
                   std::unique_ptr<IDatagramPort> port = nullptr, NowFn now = nullptr);
    ~subqueue_mcast() override;

    size_t Read(const unsigned char** data) override;
    void Taken() override { m_pending = 0; }
    int WaitFd() const override { return m_port->WaitFd(); }
    uint64_t WakeAt() const override;

    uint64_t NextExpected() const { return m_next; }
    const Counters& Stats() const { return m_counters; }
    const CMcastSubCache& Cache() const { return *m_cache; }
    std::optional<sockaddr_in> Server() const { return m_server; }

  private:
    // One datagram from the server into m_head and m_out, checked; false
    // when none (or only a dropped one) came.
    bool Receive(McastHeader* h);
    bool Outstanding() const { return m_requested > m_next; }
    void Request(uint64_t n, uint64_t h);
    void RepeatIfDue();
    void SendRequest(uint64_t first, uint16_t count);
    void Drop(uint64_t& counter, const char* why, const sockaddr_in& from);
    [[noreturn]] void End(uint32_t code, const std::string& text);

    const NowFn m_now;
    std::unique_ptr<CMcastSubCache> m_cache;
    std::unique_ptr<IDatagramPort> m_port;
    std::optional<sockaddr_in> m_server;
    std::optional<std::system_error> m_ended;
    uint64_t m_retransmit_at = 0;  // 0: not set
    uint64_t m_deadline = 0;
    uint64_t m_requested = 0;  // one past the last sequence number asked for
    uint64_t m_timeout_ns = 0;
    uint32_t m_session = 0;
    uint64_t m_next = 0;
    size_t m_pending = 0;
    Counters m_counters;
    unsigned char m_head[kMcastHeaderSize];
    unsigned char m_out[kMcastPayloadSize];
    uint16_t m_offsets[kMcastMaxRecords + 1];
};

}  // namespace NS_ZvMQ::transport
