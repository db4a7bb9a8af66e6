/*
 * Reads and writes the 14-byte packet header and checks a received datagram, working out where
 * each record starts so that later code can use the offsets without walking the lengths again.
 */
#include "mq/transport/mcast/mcast_packet.h"

#include <limits>

#include "util/little_endian.h"

namespace NS_ZvMQ::transport {

using NS_ZvSys::LoadLe16;
using NS_ZvSys::LoadLe32;
using NS_ZvSys::LoadLe64;
using NS_ZvSys::StoreLe16;
using NS_ZvSys::StoreLe32;
using NS_ZvSys::StoreLe64;

// Needs 14 readable bytes at `b`; the sequence number sits at offset 4, so it is loaded bytewise,
// not through a struct.
McastHeader ReadMcastHeader(const unsigned char* b) {
    McastHeader h;
    h.session = LoadLe32(b);
    h.seq = LoadLe64(b + 4);
    h.count = LoadLe16(b + 12);
    return h;
}

void WriteMcastHeader(const McastHeader& h, unsigned char* b) {
    StoreLe32(b, h.session);
    StoreLe64(b + 4, h.seq);
    StoreLe16(b + 12, h.count);
}

McastCheck CheckMcastPacket(const McastHeader& h, const unsigned char* payload, size_t length,
                            uint16_t* offsets) {
    if (length < kMcastHeaderSize) return McastCheck::kShort;
    if (length > kMcastDatagramSize) return McastCheck::kTooLong;
    // Must come before the record limit, which 0xFFFF would exceed.
    if (h.count == 0 || h.count == kMcastSpecialCount) return McastCheck::kOk;
    if (h.count > kMcastMaxRecords) return McastCheck::kBadRecords;
    if (h.seq > std::numeric_limits<uint64_t>::max() - h.count) return McastCheck::kBadSequence;
    NS_ZvSys::ByteReader records(payload, length - kMcastHeaderSize);
    for (uint16_t i = 0; i < h.count; ++i) {
        const size_t at = records.offset();
        const unsigned char* head = nullptr;
        if (!records.Bytes(kMcastRecordHeaderSize, &head) || !records.Skip(LoadLe32(head + 12)))
            return McastCheck::kBadRecords;
        // Offsets count the record headers: data lengths 20 and 4 give 0, 36 and the end 56. The
        // narrowing loses nothing, as a payload has at most 1458 bytes.
        offsets[i] = static_cast<uint16_t>(at);
    }
    if (records.left() != 0) return McastCheck::kBadRecords;
    offsets[h.count] = static_cast<uint16_t>(records.offset());
    return McastCheck::kOk;
}

}  // namespace NS_ZvMQ::transport
