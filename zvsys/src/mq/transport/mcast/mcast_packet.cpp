#include "mq/transport/mcast/mcast_packet.h"

#include <limits>

#include "zvsys/mq_transport.h"

namespace NS_ZvMQ::transport {

McastHeader ReadMcastHeader(const unsigned char* b) {
    McastHeader h;
    h.session = LoadLe32(b);
    h.seq = uint64_t{LoadLe32(b + 4)} | uint64_t{LoadLe32(b + 8)} << 32;
    h.count = static_cast<uint16_t>(b[12] | b[13] << 8);
    return h;
}

void WriteMcastHeader(const McastHeader& h, unsigned char* b) {
    StoreLe32(b, h.session);
    StoreLe32(b + 4, static_cast<uint32_t>(h.seq));
    StoreLe32(b + 8, static_cast<uint32_t>(h.seq >> 32));
    b[12] = static_cast<unsigned char>(h.count);
    b[13] = static_cast<unsigned char>(h.count >> 8);
}

McastCheck CheckMcastPacket(const McastHeader& h, const unsigned char* payload, size_t length,
                            uint16_t* offsets) {
    if (length < kMcastHeaderSize) return McastCheck::kShort;
    if (length > kMcastDatagramSize) return McastCheck::kTooLong;
    if (h.count == 0 || h.count == kMcastSpecialCount) return McastCheck::kOk;
    if (h.count > kMcastMaxRecords) return McastCheck::kBadRecords;
    if (h.seq > std::numeric_limits<uint64_t>::max() - h.count) return McastCheck::kBadSequence;
    const size_t size = length - kMcastHeaderSize;
    size_t at = 0;
    for (uint16_t i = 0; i < h.count; ++i) {
        if (size - at < kMcastRecordHeaderSize) return McastCheck::kBadRecords;
        const uint32_t data = LoadLe32(payload + at + 12);
        if (data > size - at - kMcastRecordHeaderSize) return McastCheck::kBadRecords;
        offsets[i] = static_cast<uint16_t>(at);
        at += kMcastRecordHeaderSize + data;
    }
    if (at != size) return McastCheck::kBadRecords;
    offsets[h.count] = static_cast<uint16_t>(at);
    return McastCheck::kOk;
}

}  // namespace NS_ZvMQ::transport
