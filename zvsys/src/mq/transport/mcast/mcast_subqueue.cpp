/*
 * Turns datagrams that may come late, twice or not at all into one gapless run of records. Read
 * drives it all: it serves the sub-cache first, else takes at most one datagram through Receive,
 * then delivers it, stores it or asks the server for the missing range. While m_requested lies
 * above m_next a request is open and no second range is asked for. m_out is both receive and
 * delivery buffer, so Taken must be called before Read can move on. Time-out and repeats happen
 * only inside Read, at the times WakeAt gives.
 */
#include "mq/transport/mcast/mcast_subqueue.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <string>

#include "mq/wire/transport_url.h"
#include "plat/clock.h"
#include "plat/udp_socket.h"
#include "util/internal_log.h"
#include "zvsys/errors.h"

namespace NS_ZvMQ::transport {

namespace {

constexpr char kCategory[] = "sub-multicast";
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

[[noreturn]] void Refuse(const std::string& text) {
    throw std::system_error(static_cast<int>(zverr::COMMON_WRONG_ARGUMENTS), zverr::category(),
                            text);
}

int32_t Option(const CTransportUrl& url, const char* key, int32_t def, int32_t low, int32_t high) {
    const int32_t value = url.GetInt(key, def);
    if (value < low || value > high)
        Refuse(std::string("subqueue_mcast: ") + key + " " + url.GetStr(key, "") +
               " is out of range " + std::to_string(low) + ".." + std::to_string(high));
    return value;
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

std::string AddressText(const sockaddr_in& a) {
    return plat::FormatIPv4(a.sin_addr) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

subqueue_mcast::subqueue_mcast(std::string_view url_text, uint32_t session_id, uint64_t first_seq,
                               std::unique_ptr<IDatagramPort> port, NowFn now)
    : m_now(now ? now : &plat::MonotonicNs), m_session(session_id), m_next(first_seq) {
    // Everything the URL and the request can get wrong is refused before a
    // socket is made.
    const CTransportUrl url(url_text);
    const std::string type = url.Type();
    if (type != "mcast") Refuse("wrong url type " + type);
    const std::string address = url.Address();
    in_addr group{};
    const bool dotted = ::inet_pton(AF_INET, address.c_str(), &group) == 1;
    const uint32_t octet = dotted ? ntohl(group.s_addr) >> 24 : 0;
    if (octet < 224 || octet > 239)
        Refuse("address " + address +
               " is not multicast address. Use OrganizationLocal-scoped address 239.0.0.0 - "
               "239.255.255.255");
    if (octet != 239)
        Refuse("multicast group address " + address +
               " is reserved or globally-scoped. Use OrganizationLocal-scoped address 239.0.0.0 - "
               "239.255.255.255");
    // Read relies on m_next being at least 1: sequence 0 marks the server's closing notice and
    // also stands for "no datagram".
    if (first_seq == 0) Refuse("subqueue_mcast: seqnum is 0");
    const int32_t group_port = url.GetRequiredInt("__port__");
    if (group_port < 1 || group_port > 0xFFFF)
        Refuse("mcast url: port " + url.GetStr("__port__", "") + " is out of range");
    const int32_t entries = Option(url, "subcache_entries", kDefaultCacheEntries, 1,
                                   std::numeric_limits<int32_t>::max());
    // Shifted left by 20 below: the largest that stays an int.
    const int32_t buffer_mib = Option(url, "subsocket_buffer", kDefaultSocketBufferMiB, 1, 2047);
    const int32_t timeout_ms = Option(url, "session_timeout", kDefaultSessionTimeoutMs, 0,
                                      std::numeric_limits<int32_t>::max());

    m_cache = std::make_unique<CMcastSubCache>(static_cast<uint32_t>(entries));
    m_port = port ? std::move(port)
                  : OpenMulticastPort(group, static_cast<uint16_t>(group_port), buffer_mib << 20);
    // Widened before the multiplication: the default 10000 ms is 10,000,000,000 ns, too large for
    // 32 bits.
    m_timeout_ns = static_cast<uint64_t>(timeout_ms) * 1'000'000;
    m_deadline = m_now() + m_timeout_ns;
}

subqueue_mcast::~subqueue_mcast() = default;

// Keeps the error before throwing it, so that later Reads raise it again and WakeAt asks for no
// more wake-ups.
void subqueue_mcast::End(uint32_t code, const std::string& text) {
    m_ended.emplace(static_cast<int>(code), zverr::category(), text);
    throw *m_ended;
}

uint64_t subqueue_mcast::WakeAt() const {
    if (m_ended) return kNever;
    uint64_t at = m_deadline;
    if (Outstanding()) at = std::min(at, m_retransmit_at);
    return at;
}

void subqueue_mcast::Drop(uint64_t& counter, const char* why, const sockaddr_in& from) {
    ++counter;
    // The first of each kind, then every thousandth: a noisy neighbour on
    // the group must not flood the log.
    if (counter % 1000 == 1)
        NS_ZvSys::LogLine(NS_ZvSys::kLogWarning, kCategory,
                          "Datagram from %s dropped: %s; %" PRIu64 " dropped so far; session %u",
                          AddressText(from).c_str(), why, counter, m_session);
}

bool subqueue_mcast::Receive(McastHeader* h) {
    sockaddr_in from{};
    const std::optional<size_t> got = m_port->Receive(m_head, m_out, &from);
    bool taken = false;
    if (got) {
        ++m_counters.datagrams;
        *h = ReadMcastHeader(m_head);
        if (m_server && !SameAddress(from, *m_server)) {
            Drop(m_counters.foreign, "not from the server", from);
        } else if (CheckMcastPacket(*h, m_out, *got, m_offsets) != McastCheck::kOk) {
            Drop(m_counters.malformed, "lengths do not add up", from);
        } else {
            taken = true;
            if (!m_server) m_server = from;
        }
    }
    if (!taken) {
        // Dropped datagrams come through here too and leave the deadline where it was, so foreign
        // traffic can't keep a silent session alive.
        if (m_now() >= m_deadline)
            End(zverr::REPL_CHANNEL_DISCONNECT_ON_TIMEOUT, "subqueue_mcast: session timeout");
        return false;
    }
    if (h->count == kMcastSpecialCount && h->seq == 0)
        End(zverr::REPL_SERVER_SHUTDOWN, "subqueue_mcast: session closed by server");
    m_deadline = m_now() + m_timeout_ns;
    return true;
}

size_t subqueue_mcast::Read(const unsigned char** data) {
    *data = m_out;
    if (m_ended) throw *m_ended;
    // m_out still holds bytes the caller has not taken; receiving now would overwrite them.
    if (m_pending != 0) return m_pending;

    const uint64_t n = m_next;
    // A packet stored behind a gap that has since closed is next in line. It goes out without
    // reading the socket in this call.
    if (!m_cache->Empty() && m_cache->Front() == n) {
        uint32_t records = 0;
        m_pending = m_cache->TakeFront(m_out, kMcastPayloadSize, &records);
        m_next += records;
        return m_pending;
    }

    McastHeader h;
    // No datagram is treated as an empty packet at sequence 0. Since m_next is at least 1, that is
    // neither ahead nor deliverable, and control falls through to the gap handling at the end.
    if (!Receive(&h)) h = {m_session, 0, 0};
    if (h.session != m_session)
        End(zverr::REPL_SERVER_SHUTDOWN,
            "subqueue_mcast: session changed to " + std::to_string(h.session));
    const uint64_t s = h.seq;
    const uint32_t c = h.count;

    if (c == kMcastSpecialCount) {
        // A refusal ends the session only when it names the record wanted next; for another
        // sequence number it is ignored.
        if (s == n)
            End(zverr::COMMON_OVERFLOW,
                "subqueue_mcast: server couldn't retransmit for seq " + std::to_string(s));
        return 0;
    }
    // The packet lies beyond a gap. With m_next 10, this packet at 15 and 13 the lowest cached,
    // the request covers 10 to 12. If a request is already open, only its repeat timer is looked
    // at.
    if (s > n) {
        m_cache->Store(s, c, m_out, m_offsets);
        if (Outstanding())
            RepeatIfDue();
        else
            Request(n, m_cache->Empty() ? s : std::min(m_cache->Front(), s));
        return 0;
    }
    // The packet may begin with records already delivered. With m_next 10 and a packet of 5
    // records from 8, m_offsets[2] is where record 10 starts; records 10 to 12 move to the front
    // of m_out and m_next becomes 13. Source and target can overlap, hence memmove.
    if (s + c > n) {
        const size_t from = m_offsets[n - s];
        const size_t length = m_offsets[c] - from;
        std::memmove(m_out, m_out + from, length);
        m_next = s + c;
        m_cache->ReleaseBelow(m_next);
        // Progress inside an open request moves its repeat to 1 ms from now, so records still
        // flowing in are not asked for again.
        if (Outstanding()) m_retransmit_at = m_now() + kFirstRepeatNs;
        m_pending = length;
        return length;
    }
    // Reached when nothing new came: no usable datagram, or only records below m_next. A further
    // gap left after the last request was filled is asked for here: with m_next 20 and 25 the
    // lowest cached, that is 20 to 24.
    if (Outstanding())
        RepeatIfDue();
    else if (!m_cache->Empty())
        Request(n, m_cache->Front());
    return 0;
}

// Asks for the records from n up to but not including h. The kMaxRequest limit also keeps the
// count within 16 bits. A larger gap is thrown without End, so m_ended stays unset.
void subqueue_mcast::Request(uint64_t n, uint64_t h) {
    if (h <= n) return;
    if (h - n > kMaxRequest)
        throw std::system_error(static_cast<int>(zverr::COMMON_OVERFLOW), zverr::category(),
                                "subqueue_mcast: Request for retransmit is too large (>" +
                                    std::to_string(kMaxRequest) + ")");
    const auto count = static_cast<uint16_t>(h - n);
    SendRequest(n, count);
    m_requested = h;
    m_retransmit_at = m_now() + kFirstRepeatNs;
    NS_ZvSys::LogLine(NS_ZvSys::kLogInfo, kCategory, "Retransmit request %" PRIu64 " count %d", n,
                      static_cast<int>(count));
}

// Callers check Outstanding first, so the count is above zero. Only what is still missing is asked
// for: after a request for 10 to 19, with m_next now 14, the repeat names 14 and a count of 6.
void subqueue_mcast::RepeatIfDue() {
    const uint64_t now = m_now();
    if (m_retransmit_at != 0 && m_retransmit_at >= now) return;
    const auto count = static_cast<uint16_t>(m_requested - m_next);
    SendRequest(m_next, count);
    m_retransmit_at = now + kRepeatNs;
    NS_ZvSys::LogLine(NS_ZvSys::kLogInfo, kCategory,
                      "Repeat retransmit request %" PRIu64 " count %d", m_next,
                      static_cast<int>(count));
}

void subqueue_mcast::SendRequest(uint64_t first, uint16_t count) {
    // A request follows a datagram of the server, so its address is known.
    if (!m_server) return;
    unsigned char bytes[kMcastHeaderSize];
    WriteMcastHeader({m_session, first, count}, bytes);
    m_port->Send(bytes, sizeof bytes, *m_server);
    ++m_counters.requests;
}

}  // namespace NS_ZvMQ::transport
