// A stand-in for the server of a multicast record stream, for tests on
// loopback. Test equipment, not product: it trusts its client.
//
// It sends packets to a group from a port of its own, through the loopback
// interface with TTL 0 (nothing leaves the machine), and reads the
// retransmit requests that come back to that port. A test sends packets one
// by one (records, heartbeats, a close, a refusal, raw datagrams) or hands
// it a whole stream, which it sends once with faults (drops, duplicates,
// reordering) and then serves: every request is answered by sending the
// records asked for again, except for the answers the test chose to drop.
//
// Records made here carry a tag (normally their sequence number) in their
// first 8 bytes, so a test can read back what was delivered.
//
// One thread reads requests; all members are thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plat/event.h"
#include "plat/udp_socket.h"

namespace zvmcast {

using Bytes = std::vector<uint8_t>;

// A record: tag (u64), 4 zero bytes, data length (u32), then `data`.
Bytes Record(uint64_t tag, const Bytes& data);
// A record whose `size` data bytes are made from its tag.
Bytes Record(uint64_t tag, size_t size);
// A packet: header (session, sequence number, count), then the payload.
Bytes Packet(uint32_t session, uint64_t seq, uint16_t count, const Bytes& payload = {});
// A packet of whole records numbered from `seq`.
Bytes Packet(uint32_t session, uint64_t seq, const std::vector<Bytes>& records);
// The tags of the whole records in `data`; false when the bytes are not a
// run of whole records or a record's data is not what Record made.
bool RecordTags(const uint8_t* data, size_t size, std::vector<uint64_t>* tags);

struct Request {
    uint32_t session = 0;
    uint64_t first = 0;
    uint16_t count = 0;
    bool operator==(const Request&) const = default;
};

// Faults of a stream's first sending, the same for the same seed.
struct Faults {
    int drop_percent = 0;
    int duplicate_percent = 0;
    int reorder_percent = 0;  // a packet held back and sent after the next
    uint32_t seed = 1;
};

class CMcastTestSender {
  public:
    CMcastTestSender(const std::string& group, uint16_t port, uint32_t session);
    ~CMcastTestSender();
    CMcastTestSender(const CMcastTestSender&) = delete;
    CMcastTestSender& operator=(const CMcastTestSender&) = delete;

    // Empty when the sender is ready, else why not.
    const std::string& Error() const { return m_error; }
    uint16_t Port() const { return m_socket.LocalPort(); }

    bool SendDatagram(const Bytes& bytes);
    bool SendRecords(uint64_t seq, const std::vector<Bytes>& records);
    bool Heartbeat(uint64_t next);
    bool Close();
    bool Refuse(uint64_t seq);

    // Requests received so far, in order; waits until there are `count`.
    bool WaitRequests(size_t count, int timeout_ms);
    std::vector<Request> Requests() const;

    // The stream to serve: records tagged with their sequence numbers from
    // `first`, packed greedily into packets of at most `max_records`.
    void SetStream(uint64_t first, std::vector<Bytes> records, uint16_t max_records);
    // Sends the whole stream once with `faults`; returns the sequence
    // numbers of the records it dropped.
    std::set<uint64_t> SendStream(const Faults& faults);
    // Answers requests from now on; the first `drop_answers` answers to
    // requests for records the stream dropped are lost too (the client must
    // ask again).
    void ServeRequests(int drop_answers);

  private:
    void ReadRequests();
    void Answer(const Request& r);
    // The stream's records [from, to) in packets; false when one failed.
    bool SendRange(uint64_t from, uint64_t to);

    const uint32_t m_session;
    std::string m_error;
    plat::UdpSocket m_socket;
    sockaddr_in m_group{};
    plat::Event m_stop{plat::Event::Mode::ManualReset};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Request> m_requests;
    uint64_t m_first = 0;
    std::vector<Bytes> m_records;
    uint16_t m_max_records = 1;
    bool m_serving = false;
    int m_drop_answers = 0;
    std::set<uint64_t> m_dropped;

    std::thread m_reader;
};

}  // namespace zvmcast
