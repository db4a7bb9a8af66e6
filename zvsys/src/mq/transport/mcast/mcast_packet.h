// The datagrams of a multicast record stream, as the client reads and
// writes them. All integers little-endian, no padding.
//
// A packet is a 14-byte header (session id u32, sequence number of its
// first record u64, count of records u16) and up to 1458 bytes of payload:
// `count` records numbered upwards from the sequence number. A record is a
// 16-byte header whose last 4 bytes (offset 12) hold the length of the data
// after it; its first 12 bytes belong to the server and travel unchanged.
// Count 0 is a heartbeat (the sequence number is the next one the server
// will send); count 0xFFFF with sequence number 0 closes the session, with
// N says the server cannot send N again. A retransmit request is a header
// alone: session id, first missing sequence number, number of records.
//
// CheckMcastPacket is the one place where a received datagram's lengths are
// checked: nothing else reads a header or walks records before it passed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace NS_ZvMQ::transport {

inline constexpr size_t kMcastHeaderSize = 14;
inline constexpr size_t kMcastPayloadSize = 1458;
inline constexpr size_t kMcastDatagramSize = kMcastHeaderSize + kMcastPayloadSize;
inline constexpr size_t kMcastRecordHeaderSize = 16;
inline constexpr uint16_t kMcastSpecialCount = 0xFFFF;
// The most records one payload can hold.
inline constexpr uint16_t kMcastMaxRecords = kMcastPayloadSize / kMcastRecordHeaderSize;

struct McastHeader {
    uint32_t session = 0;
    uint64_t seq = 0;
    uint16_t count = 0;
};

McastHeader ReadMcastHeader(const unsigned char* bytes);
void WriteMcastHeader(const McastHeader& h, unsigned char* bytes);

enum class McastCheck {
    kOk,
    kShort,        // less than a header
    kTooLong,      // more than a header and 1458 bytes (it arrived cut)
    kBadRecords,   // the records' lengths do not fill the payload exactly
    kBadSequence,  // the records' numbers run past the largest sequence number
};

// Checks a datagram of `length` bytes whose header is `h` and whose payload
// (length - 14 bytes) is at `payload`. Heartbeats and the 0xFFFF packets
// carry no records and their payload is not read. For a data packet,
// `offsets[i]` becomes the start of record i in the payload and
// `offsets[count]` the payload's end; `offsets` has room for
// kMcastMaxRecords + 1 entries.
McastCheck CheckMcastPacket(const McastHeader& h, const unsigned char* payload, size_t length,
                            uint16_t* offsets);

}  // namespace NS_ZvMQ::transport
