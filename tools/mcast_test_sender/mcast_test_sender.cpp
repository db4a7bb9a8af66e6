/*
 * Builds multicast datagrams of numbered records, sends them to a group over loopback, and answers
 * requests for records to be sent again. Packets share one little-endian header: session, first
 * sequence number, record count. SetStream stores the records, SendStream sends them with seeded
 * losses, duplicates and reordering, and ServeRequests turns answering on. A reader thread,
 * started by the constructor, logs each request and resends the range through SendRange. That
 * thread and the callers share the stored records, the request list and the set of dropped numbers
 * under m_mutex, which is released before datagrams go out.
 */
#include "mcast_test_sender.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

namespace zvmcast {

namespace {

// Packet header: session at 0, sequence at 4, count at 12. Requests read by ReadRequests have the
// same layout.
constexpr size_t kHeader = 14;
// Limit on the record bytes SendRange and SendStream put in one packet; with the header a datagram
// reaches at most 1472 bytes. SendRecords does not apply it.
constexpr size_t kPayload = 1458;
// Record header: tag at 0, data length at 12. Bytes 8 to 11 are neither set by Record nor looked
// at by RecordTags.
constexpr size_t kRecordHeader = 16;

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t Get64(const uint8_t* p) {
    return uint64_t{Get32(p)} | uint64_t{Get32(p + 4)} << 32;
}

// Makes the data computable from the tag, so a receiver can check it without a copy. The sum wraps
// at 256: tag 10, index 0 gives 310, stored as 54.
uint8_t DataByte(uint64_t tag, size_t i) {
    return static_cast<uint8_t>(tag * 31 + i * 7);
}

}  // namespace

Bytes Record(uint64_t tag, const Bytes& data) {
    Bytes out(kRecordHeader + data.size());
    Put64(out.data(), tag);
    Put32(out.data() + 12, static_cast<uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), out.begin() + kRecordHeader);
    return out;
}

Bytes Record(uint64_t tag, size_t size) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = DataByte(tag, i);
    return Record(tag, data);
}

Bytes Packet(uint32_t session, uint64_t seq, uint16_t count, const Bytes& payload) {
    Bytes out(kHeader + payload.size());
    Put32(out.data(), session);
    Put64(out.data() + 4, seq);
    out[12] = static_cast<uint8_t>(count);
    out[13] = static_cast<uint8_t>(count >> 8);
    std::copy(payload.begin(), payload.end(), out.begin() + kHeader);
    return out;
}

Bytes Packet(uint32_t session, uint64_t seq, const std::vector<Bytes>& records) {
    Bytes payload;
    for (const Bytes& r : records) payload.insert(payload.end(), r.begin(), r.end());
    return Packet(session, seq, static_cast<uint16_t>(records.size()), payload);
}

// Walks records laid end to end and checks each data byte against DataByte, so only data made by
// the size overload of Record passes. Empty input is valid. On false, tags keeps those of the
// records before the bad one.
bool RecordTags(const uint8_t* data, size_t size, std::vector<uint64_t>* tags) {
    size_t at = 0;
    while (at < size) {
        if (size - at < kRecordHeader) return false;
        const uint64_t tag = Get64(data + at);
        const uint32_t length = Get32(data + at + 12);
        // Comparing with the bytes left, rather than adding length to the position, cannot
        // overflow; the check above keeps the subtraction from going below zero.
        if (length > size - at - kRecordHeader) return false;
        for (uint32_t i = 0; i < length; ++i)
            if (data[at + kRecordHeader + i] != DataByte(tag, i)) return false;
        tags->push_back(tag);
        at += kRecordHeader + length;
    }
    return true;
}

CMcastTestSender::CMcastTestSender(const std::string& group, uint16_t port, uint32_t session)
    : m_session(session) {
    std::error_code ec;
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    m_group.sin_family = AF_INET;
    m_group.sin_port = htons(port);
    if (::inet_pton(AF_INET, group.c_str(), &m_group.sin_addr) != 1) {
        m_error = "bad group " + group;
        return;
    }
    m_socket = plat::UdpSocket::Open(ec);
    if (m_socket && m_socket.Bind(loopback, 0, ec) &&
        m_socket.SetMulticastSending(loopback, 0, true, ec)) {
        // Started last, since the thread polls the socket at once. On failure no thread exists and
        // m_error holds the reason.
        m_reader = std::thread([this] { ReadRequests(); });
        return;
    }
    m_error = "sender socket: " + ec.message();
}

CMcastTestSender::~CMcastTestSender() {
    // The reader polls without a timeout, so the join would hang unless m_stop woke it first.
    m_stop.Set();
    if (m_reader.joinable()) m_reader.join();
}

// Retries only while the socket would block, waiting up to 10 ms each time, so about 10 seconds in
// all; any other error fails at once.
bool CMcastTestSender::SendDatagram(const Bytes& bytes) {
    std::error_code ec;
    size_t sent = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (m_socket.SendTo(bytes.data(), bytes.size(), m_group, &sent, ec))
            return sent == bytes.size();
        if (ec != std::errc::operation_would_block) return false;
        pollfd p{m_socket.fd(), POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
    return false;
}

bool CMcastTestSender::SendRecords(uint64_t seq, const std::vector<Bytes>& records) {
    return SendDatagram(Packet(m_session, seq, records));
}

// A count of 0 announces the next sequence number without carrying records.
bool CMcastTestSender::Heartbeat(uint64_t next) {
    return SendDatagram(Packet(m_session, next, 0));
}

// Count 0xFFFF is a marker, not a number of records: with sequence 0 it closes the session, while
// Refuse sends it with the sequence refused.
bool CMcastTestSender::Close() {
    return SendDatagram(Packet(m_session, 0, 0xFFFF));
}

bool CMcastTestSender::Refuse(uint64_t seq) {
    return SendDatagram(Packet(m_session, seq, 0xFFFF));
}

// Counts all requests since construction, not since the call, as the list only grows.
bool CMcastTestSender::WaitRequests(size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [&] { return m_requests.size() >= count; });
}

std::vector<Request> CMcastTestSender::Requests() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_requests;
}

void CMcastTestSender::SetStream(uint64_t first, std::vector<Bytes> records, uint16_t max_records) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_first = first;
    m_records = std::move(records);
    // At least 1, or the packing loops would take no record and never advance.
    m_max_records = std::max<uint16_t>(max_records, 1);
}

// Sends the half-open range [from, to), cut to what is stored: with m_first 100 and 5 records, 98
// to 103 sends 100, 101 and 102. An empty range sends nothing and returns true.
bool CMcastTestSender::SendRange(uint64_t from, uint64_t to) {
    std::vector<Bytes> packets;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        from = std::max(from, m_first);
        to = std::min<uint64_t>(to, m_first + m_records.size());
        while (from < to) {
            std::vector<Bytes> records;
            size_t bytes = 0;
            const uint64_t seq = from;
            while (from < to && records.size() < m_max_records) {
                const Bytes& r = m_records[from - m_first];
                // Three records of 500 bytes make two packets: the third would bring the sum to
                // 1500.
                if (bytes + r.size() > kPayload) break;
                bytes += r.size();
                records.push_back(r);
                ++from;
            }
            packets.push_back(Packet(m_session, seq, records));
        }
    }
    for (const Bytes& p : packets)
        if (!SendDatagram(p)) return false;
    return true;
}

std::set<uint64_t> CMcastTestSender::SendStream(const Faults& faults) {
    struct Planned {
        uint64_t key;
        Bytes bytes;
    };
    std::vector<Planned> plan;
    std::set<uint64_t> dropped;
    std::mt19937 rng(faults.seed);
    // Draws 0 to 99, so 0 percent never hits and 100 always does. The order of draws must stay
    // fixed for a seed to repeat its faults.
    const auto roll = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        uint64_t seq = m_first;
        const uint64_t end = m_first + m_records.size();
        for (uint64_t i = 0; seq < end; ++i) {
            std::vector<Bytes> records;
            size_t bytes = 0;
            const uint64_t first = seq;
            while (seq < end && records.size() < m_max_records) {
                const Bytes& r = m_records[seq - m_first];
                if (bytes + r.size() > kPayload) break;
                bytes += r.size();
                records.push_back(r);
                ++seq;
            }
            Bytes packet = Packet(m_session, first, records);
            if (roll(faults.drop_percent)) {
                for (uint64_t s = first; s < seq; ++s) dropped.insert(s);
                continue;
            }
            // Keys order the sending: a held-back packet goes after the next
            // one, a duplicate three packets later.
            if (roll(faults.duplicate_percent)) plan.push_back({(i + 3) * 10 + 7, packet});
            plan.push_back(
                {roll(faults.reorder_percent) ? (i + 1) * 10 + 5 : i * 10, std::move(packet)});
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Recorded before anything is sent, so a request provoked by the first gap already finds
        // its numbers here.
        m_dropped.insert(dropped.begin(), dropped.end());
    }
    std::stable_sort(plan.begin(), plan.end(),
                     [](const Planned& a, const Planned& b) { return a.key < b.key; });
    for (const Planned& p : plan) SendDatagram(p.bytes);
    return dropped;
}

void CMcastTestSender::ServeRequests(int drop_answers) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_serving = true;
    m_drop_answers = drop_answers;
}

void CMcastTestSender::Answer(const Request& r) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_serving || r.session != m_session) return;
        // Finds the first dropped number at or after the request's start. With 5 dropped, a
        // request for 3 numbers from 3 covers it and uses up one unanswered request; repeats of
        // the same request count again.
        const auto hit = m_dropped.lower_bound(r.first);
        if (m_drop_answers > 0 && hit != m_dropped.end() && *hit < r.first + r.count) {
            --m_drop_answers;
            return;
        }
    }
    // Outside the block above because SendRange locks m_mutex itself.
    SendRange(r.first, r.first + r.count);
}

void CMcastTestSender::ReadRequests() {
    for (;;) {
        pollfd fds[2] = {{m_socket.fd(), POLLIN, 0}, {m_stop.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        uint8_t head[kHeader];
        uint8_t rest[64];
        std::error_code ec;
        const auto got = m_socket.ReceiveFrom(head, sizeof head, rest, sizeof rest, nullptr, ec);
        // Anything but exactly one header's length is ignored.
        if (!got || *got != kHeader) continue;
        const Request r{Get32(head), Get64(head + 4),
                        static_cast<uint16_t>(head[12] | head[13] << 8)};
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_requests.push_back(r);
        }
        // Waiters are told before the answer, so requests left unanswered are seen too.
        m_changed.notify_all();
        Answer(r);
    }
}

}  // namespace zvmcast
