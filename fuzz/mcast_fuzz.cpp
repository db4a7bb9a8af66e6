// Multicast datagrams from arbitrary bytes, through the whole sub-queue:
// the datagram checks, sequencing, the cache and retransmit requests. The
// input is a script of steps; each step is an operation byte and, for a
// datagram, a 16-bit length and that many bytes:
//   op % 4 == 0   a datagram from the server's address
//   op % 4 == 1   a datagram from another address
//   op % 4 == 2   the clock moves by (op >> 2) milliseconds
//   op % 4 == 3   a read with nothing arriving
// The first byte chooses the first sequence number (1-256) and the second
// the cache's size (1-64 slots). After every step the queue is read until it
// has nothing more. Whatever arrives, every delivery must be whole records,
// the records delivered must be exactly the ones the expected number moved
// past, and every request must be 14 bytes asking for 1 to 30000 records.
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "mq/transport/mcast/mcast_packet.h"
#include "mq/transport/mcast/mcast_subqueue.h"
#include "zvsys/errors.h"

namespace {

using namespace NS_ZvMQ::transport;

uint64_t g_now = 1'000'000'000;
uint64_t Now() {
    return g_now;
}

sockaddr_in Source(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = port;
    a.sin_addr.s_addr = 0x0100007F;
    return a;
}

class ScriptPort final : public IDatagramPort {
  public:
    std::deque<std::pair<std::vector<uint8_t>, sockaddr_in>> incoming;

    std::optional<size_t> Receive(unsigned char* head, unsigned char* payload,
                                  sockaddr_in* from) override {
        if (incoming.empty()) return std::nullopt;
        const auto [bytes, source] = std::move(incoming.front());
        incoming.pop_front();
        const size_t head_part = std::min<size_t>(bytes.size(), kMcastHeaderSize);
        if (head_part) std::memcpy(head, bytes.data(), head_part);
        const size_t rest = std::min(bytes.size() - head_part, kMcastPayloadSize);
        if (rest) std::memcpy(payload, bytes.data() + head_part, rest);
        *from = source;
        return bytes.size();
    }
    void Send(const unsigned char* bytes, size_t size, const sockaddr_in&) override {
        if (size != kMcastHeaderSize) __builtin_trap();
        const McastHeader h = ReadMcastHeader(bytes);
        if (h.count == 0 || h.count > subqueue_mcast::kMaxRequest || h.session != 7)
            __builtin_trap();
    }
    int WaitFd() const override { return -1; }
};

// The number of whole records in a delivery, or a trap.
uint64_t CountRecords(const unsigned char* data, size_t size) {
    if (size == 0 || size > kMcastPayloadSize) __builtin_trap();
    uint64_t records = 0;
    size_t at = 0;
    while (at < size) {
        if (size - at < kMcastRecordHeaderSize) __builtin_trap();
        uint32_t length;
        std::memcpy(&length, data + at + 12, 4);
        if (length > size - at - kMcastRecordHeaderSize) __builtin_trap();
        at += kMcastRecordHeaderSize + length;
        ++records;
    }
    return records;
}

// One datagram on its own: the checks never let a walk leave the payload.
void CheckAlone(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < kMcastHeaderSize) return;
    const McastHeader h = ReadMcastHeader(bytes.data());
    uint16_t offsets[kMcastMaxRecords + 1];
    if (CheckMcastPacket(h, bytes.data() + kMcastHeaderSize, bytes.size(), offsets) !=
            McastCheck::kOk ||
        h.count == 0 || h.count == kMcastSpecialCount)
        return;
    if (offsets[0] != 0 || offsets[h.count] != bytes.size() - kMcastHeaderSize) __builtin_trap();
    for (uint16_t i = 0; i < h.count; ++i)
        if (size_t{offsets[i + 1]} - offsets[i] < kMcastRecordHeaderSize) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint64_t first = uint64_t{data[0]} + 1;
    const std::string url =
        "mcast://239.1.2.3:4000;subcache_entries=" + std::to_string(data[1] % 64 + 1) +
        ";session_timeout=1000";
    auto port = std::make_unique<ScriptPort>();
    ScriptPort* script = port.get();
    std::unique_ptr<subqueue_mcast> q;
    try {
        q = std::make_unique<subqueue_mcast>(url, 7, first, std::move(port), &Now);
    } catch (const std::system_error&) {
        __builtin_trap();
    }

    uint64_t delivered = 0;
    bool ended = false;
    size_t at = 2;
    while (at < size) {
        const uint8_t op = data[at++];
        switch (op % 4) {
            case 0:
            case 1: {
                if (size - at < 2) return 0;
                size_t length = data[at] | size_t{data[at + 1]} << 8;
                at += 2;
                length = std::min(length, size - at);
                std::vector<uint8_t> bytes(data + at, data + at + length);
                at += length;
                CheckAlone(bytes);
                script->incoming.emplace_back(std::move(bytes), Source(op % 4 == 0 ? 1 : 2));
                break;
            }
            case 2:
                g_now += static_cast<uint64_t>(op >> 2) * 1'000'000;
                break;
            default:
                break;
        }
        for (int reads = 0; reads < 200; ++reads) {
            const uint64_t before = q->NextExpected();
            try {
                const unsigned char* out = nullptr;
                const size_t got = q->Read(&out);
                if (ended) __builtin_trap();  // an ended session only raises
                if (got == 0) break;
                const uint64_t records = CountRecords(out, got);
                if (q->NextExpected() - before != records) __builtin_trap();
                delivered += records;
                q->Taken();
            } catch (const std::system_error& e) {
                const auto code = static_cast<uint32_t>(e.code().value());
                if (code == zverr::REPL_CHANNEL_DISCONNECT_ON_TIMEOUT ||
                    code == zverr::REPL_SERVER_SHUTDOWN ||
                    (code == zverr::COMMON_OVERFLOW &&
                     std::string(e.what()).find("couldn't retransmit") != std::string::npos))
                    ended = true;
                break;
            }
        }
        if (q->NextExpected() - first != delivered) __builtin_trap();
        const CMcastSubCache& cache = q->Cache();
        if (cache.Used() > cache.Capacity()) __builtin_trap();
        if (!cache.Empty() && !cache.Holds(cache.Front())) __builtin_trap();
        if (cache.Empty() && cache.HeldBytes() != 0) __builtin_trap();
    }
    return 0;
}
