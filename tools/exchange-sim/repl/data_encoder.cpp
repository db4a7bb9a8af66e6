/*
 * Turns rows into the blocks of one DATA message. EncodeData walks the runs in order and appends
 * their rows to one shared record buffer, either field by field through EncodeField or as padded
 * copies of the row images, and collects null flags and table entries beside it. The info block is
 * put together after the rows because it carries the total size of the record data, and
 * compression comes last. EncodedRowSize measures a row by the same rules, so a change to one path
 * must be made in the other.
 */
#include "data_encoder.h"

#include <lz4.h>
#include <snappy-c.h>

#include <cstring>

namespace zvexch {

namespace {

// Least significant byte first, whatever the host's own order: 0x1234 goes out as 34 12 00 00.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutBytes(std::vector<uint8_t>& b, const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
}

// Works from the type word alone, digits in the high byte and scale in the low one. Digits 10 and
// scale 2 give 2 + 5 = 7 bytes; an odd number in either adds one, so 10 and 3 give 8. Zero digits
// give 0, and the field then adds nothing to the record.
uint32_t DecimalLength(uint16_t type) {
    const uint32_t digits = type >> 8, scale = type & 0xFF;
    if (digits == 0) return 0;
    return 2 + digits / 2 + (((digits | scale) & 1) ? 1 : 0);
}

void EncodeField(std::vector<uint8_t>& out, const FieldShape& s, const uint8_t* row) {
    const uint8_t* at = row + s.offset;
    switch (s.letter) {
        case 'c': {
            // The scan stops at s.n, so a value that fills its field needs no terminator in the
            // row. The length sent counts the added one: "ab" goes out as 3, then a, b, 0.
            const size_t len = strnlen(reinterpret_cast<const char*>(at), s.n);
            Put32(out, static_cast<uint32_t>(len + 1));
            PutBytes(out, at, len);
            out.push_back(0);
            return;
        }
        case 'w': {
            // Counts two-byte units, but the length sent is in bytes with the terminator included:
            // three units give 8.
            uint32_t units = 0;
            while (units < s.n && (at[2 * units] | at[2 * units + 1]) != 0) ++units;
            Put32(out, (units + 1) * 2);
            PutBytes(out, at, units * 2);
            out.push_back(0);
            out.push_back(0);
            return;
        }
        case 'b':
            Put32(out, s.n);
            PutBytes(out, at, s.n);
            return;
        case 'z': {
            // The row holds its own byte count in front of the data, and that count is sent, not
            // s.n.
            uint32_t count;
            std::memcpy(&count, at, 4);
            Put32(out, count);
            PutBytes(out, at + 4, count);
            return;
        }
        case 'a':
            PutBytes(out, at, 1);
            return;
        case 'i':
        case 'u':
            PutBytes(out, at, s.n);
            return;
        case 'f':
            PutBytes(out, at, 8);
            return;
        case 't':
            PutBytes(out, at, 7);
            // Byte 7 of the row is skipped, so the field takes 9 bytes on the wire.
            PutBytes(out, at + 8, 2);
            return;
        case 'd':
        case 's': {
            if (s.n == 0) return;
            uint16_t type;
            std::memcpy(&type, at, 2);
            PutBytes(out, at, DecimalLength(type));
            return;
        }
        default:
            return;
    }
}

uint32_t RawSize(const ReplTable& t) {
    // Rounds up to a multiple of 4: 13 becomes 16, 16 stays 16.
    return (t.StructSize() + 3) & ~3u;
}

}  // namespace

uint32_t EncodedRowSize(const TableCodec& codec, const ReplRow& row) {
    if (codec.raw) return RawSize(*codec.table);
    // The row is encoded into a scratch buffer just to be measured. Null flags are not counted.
    std::vector<uint8_t> out;
    for (uint32_t f : codec.fields) EncodeField(out, codec.table->Fields()[f], row.image.data());
    return static_cast<uint32_t>(out.size());
}

EncodedData EncodeData(const DataSpec& spec) {
    EncodedData e;
    std::vector<uint8_t>& data = e.record_data;
    std::vector<uint8_t> entries;
    for (const TableRun& run : spec.runs) {
        const TableCodec& c = *run.codec;
        Put32(entries, c.wire_index);
        Put32(entries, static_cast<uint32_t>(run.rows.size()));
        // Both offsets are taken before the run's rows are added, so they point at its first
        // record and first null flag.
        Put32(entries, static_cast<uint32_t>(data.size()));
        Put32(entries, static_cast<uint32_t>(e.nulls.size()));
        entries.push_back(static_cast<uint8_t>((run.eof ? 1 : 0) | (c.raw ? 2 : 0)));
        const auto& fields = c.table->Fields();
        for (const ReplRow* row : run.rows) {
            if (c.raw) {
                PutBytes(data, row->image.data(), row->image.size());
                data.resize(data.size() + (RawSize(*c.table) - row->image.size()), 0);
                if (spec.nulls)
                    for (size_t f = 3; f < fields.size(); ++f) e.nulls.push_back(row->nulls[f]);
                continue;
            }
            for (uint32_t f : c.fields) EncodeField(data, fields[f], row->image.data());
            if (!spec.nulls) continue;
            // Bits, least significant first, a fresh byte per record.
            const size_t first = c.server_order ? 3 : 0;
            if (c.server_order && c.fields.size() < 4) continue;
            uint8_t byte = 0;
            int bit = 0;
            // Ten flagged fields take two bytes, the second holding two bits. A null is a set bit.
            for (size_t i = first; i < c.fields.size(); ++i) {
                if (row->nulls[c.fields[i]]) byte |= static_cast<uint8_t>(1u << bit);
                if (++bit == 8) {
                    e.nulls.push_back(byte);
                    byte = 0;
                    bit = 0;
                }
            }
            if (bit != 0) e.nulls.push_back(byte);
        }
    }
    e.has_nulls = spec.nulls;
    Put32(e.info, spec.flags);
    Put32(e.info, static_cast<uint32_t>(data.size()));
    Put32(e.info, spec.compress);
    PutBytes(e.info, entries.data(), entries.size());
    for (const auto& [table, revision] : spec.rdi2) {
        Put32(e.rdi2, table);
        PutBytes(e.rdi2, &revision, 8);
    }
    switch (spec.compress) {
        case 2: {
            // Goes in as the room available and comes back as the bytes used, hence the second
            // resize.
            size_t size = snappy_max_compressed_length(data.size());
            e.body.resize(size);
            snappy_compress(reinterpret_cast<const char*>(data.data()), data.size(),
                            reinterpret_cast<char*>(e.body.data()), &size);
            e.body.resize(size);
            break;
        }
        case 3: {
            const int bound = LZ4_compressBound(static_cast<int>(data.size()));
            e.body.resize(static_cast<size_t>(bound));
            const int n = LZ4_compress_default(reinterpret_cast<const char*>(data.data()),
                                               reinterpret_cast<char*>(e.body.data()),
                                               static_cast<int>(data.size()), bound);
            e.body.resize(static_cast<size_t>(n > 0 ? n : 0));
            break;
        }
        // Kind 0, like any value but 2 and 3, sends the record data as it is.
        default:
            e.body = data;
    }
    return e;
}

}  // namespace zvexch
