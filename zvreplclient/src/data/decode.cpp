// Decoding the records of one table of a DATA message into the table's
// client record, field by field (by the server's field layout from protocol
// 14 on, by the desired table's below) or by raw copy of the server's row,
// with the null flags, and the hand-over of each record to the storage and
// then to the caller. Nothing is allocated per row.
#include <algorithm>
#include <cstring>

#include "data/byte_reader.h"
#include "stream/log.h"
#include "stream/stream.h"
#include "zvsys/trace.h"

namespace nm_ZvReplClient {

// A field that could not be decoded: its code and index.
struct ErrInField {
    // `field` indexes the wire layout in use, not the client's fields. It is -1 when a raw row
    // fails as a whole.
    ZvErrCode code;
    int32_t field;
};

// A bit position of 8 means that the current byte is used up, so the next call fetches another. A
// byte of 0x05 yields true, false, true and then five times false. If the fetch fails, the
// position stays at 8 and no old bits are handed out.
ZvErrCode CBitReader::Next(bool* set) {
    if (m_bit == 8) {
        if (ZvErrCode rc = m_bytes.Read(&m_byte, 1)) return rc;
        m_bit = 0;
        ZV_TRACE_OFF(ZvLogInfoEx, "NULL Fields", "Parse NULL fields %d", static_cast<int>(m_byte));
    }
    *set = (m_byte >> m_bit++) & 1;
    return 0;
}

namespace {

// Reads one field's wire form; writes it to `dest` (null: the field fills
// nothing) of the client field `client` of `record`.
void DecodeField(const FieldLayout& f, int32_t index, CByteReader& in, unsigned char* dest,
                 CCliRecord* record) {
    // Leaves by throwing, so the code after each check may rely on the check having passed.
    auto fail = [&](ZvErrCode code) { throw ErrInField{code, index}; };
    switch (f.kind) {
        case kWireText:
        case kWireWide:
        case kWireBytes:
        case kWireCounted: {
            // The four length-prefixed forms. The length is tested against what is left before any
            // byte of the value is looked at.
            uint32_t length = 0;
            if (in.U32(&length)) fail(zverr::MSG_BAD_PARSE_BLOCK);
            if (length > in.Left()) fail(zverr::MSG_BAD_PARSE_BLOCK);
            const unsigned char* value = in.Here();
            if (f.kind == kWireText && (length < 1 || value[length - 1] != 0))
                fail(zverr::MSG_BAD_PARSE_BLOCK);
            // The last whole 16-bit unit must be zero. Rounding down copes with an odd length: for
            // 7, bytes 4 and 5 are tested.
            if (f.kind == kWireWide &&
                (length < 2 || value[length / 2 * 2 - 2] != 0 || value[length / 2 * 2 - 1] != 0))
                fail(zverr::MSG_BAD_PARSE_BLOCK);
            // A counted value is stored together with its 4-byte length word, so 10 bytes need a
            // capacity of 14. The sum is made in 64 bits, as a length near the 32-bit limit would
            // wrap. The capacity is tested even when the field fills nothing.
            const uint64_t stored = f.kind == kWireCounted ? uint64_t{length} + 4 : length;
            if (stored > f.capacity) fail(zverr::COMMON_BUFFER_TOO_SMALL);
            if (dest != nullptr) {
                // U32 has just passed the length word, so value - 4 points at it, and the word and
                // the value lie together in the block.
                if (f.kind == kWireCounted) {
                    // With its length word, through the record.
                    if (ZvErrCode rc = record->SetFieldByIndex(
                            static_cast<uint32_t>(f.client_field), value - 4, stored))
                        fail(rc);
                } else {
                    std::memcpy(dest, value, length);
                    // The rest of the field: zeros, not the previous row's tail.
                    std::memset(dest + length, 0, f.capacity - length);
                }
            }
            in.Skip(length);
            return;
        }
        case kWireInt1:
        case kWireInt2:
        case kWireInt4:
        case kWireInt8:
        case kWireDouble: {
            // Single moves of 1, 2, 4 or 8 bytes.
            const uint32_t n = f.capacity;
            if (n > in.Left()) fail(zverr::MSG_BAD_PARSE_BLOCK);
            if (dest) {
                const unsigned char* src = in.Here();
                switch (n) {
                    case 1:
                        *dest = *src;
                        break;
                    case 2:
                        std::memcpy(dest, src, 2);
                        break;
                    case 4:
                        std::memcpy(dest, src, 4);
                        break;
                    default:
                        std::memcpy(dest, src, 8);
                        break;
                }
            }
            in.Advance(n);
            return;
        }
        case kWireTime: {
            if (in.Left() < 9) fail(zverr::MSG_BAD_PARSE_BLOCK);
            const unsigned char* p = in.Here();
            // Nine bytes on the wire fill ten in the record: the milliseconds go to offset 8, and
            // byte 7 is not written.
            if (dest) {
                std::memcpy(dest, p, 7);          // year, month .. second
                std::memcpy(dest + 8, p + 7, 2);  // milliseconds
            }
            in.Skip(9);
            return;
        }
        case kWireDecimal: {
            // The declared type: no digits take no bytes.
            if (f.capacity == 0) return;
            // The type word is only peeked at, because it is part of the stored value. The whole
            // length follows from it and must cover the two type bytes and at least one more.
            if (in.Left() < 2) fail(zverr::MSG_BAD_PARSE_BLOCK);
            const uint16_t type = static_cast<uint16_t>(in.Here()[0] | in.Here()[1] << 8);
            const uint32_t length = DecimalLength(type);
            if (length < 3 || length > f.capacity || length > in.Left())
                fail(zverr::MSG_BAD_PARSE_BLOCK);
            if (dest) {
                std::memcpy(dest, in.Here(), length);
                std::memset(dest + length, 0, f.capacity - length);
            }
            in.Skip(length);
            return;
        }
        default:
            fail(zverr::DB_WRONG_DB_SCHEME);
    }
}

}  // namespace

// Gives one decoded row to the storage and then to the caller's callback. `parsed` is the clock
// reading at the end of decoding; on success `*done` is the reading from which the next row's
// decoding is timed, and on failure it is left alone. The record is read-only just while the
// storage processes it.
ZvErrCode CStream::HandOver(uint32_t table, CCliRecord* record, int64_t parsed, int64_t* done) {
    if (!m_storage) {
        REPL_ERROR_CODE(zverr::COMMON_INVALID_OBJECT_STATE, "Cannot process rec,storage is NULL;%s",
                        m_tag);
        return zverr::COMMON_INVALID_OBJECT_STATE;
    }
    // The record processing holds a reference to the storage for the message.
    IReplClientStorage* storage = m_storage.get();
    record->SetReadOnly(true);
    const ZvErrCode rc = storage->ProcessRecord(table, record);
    record->SetReadOnly(false);
    // The storage turned the row down for its revision. That counts as success: the row gets no
    // callback and no statistics, and the table goes on.
    if (rc == zverr::REPL_CLIENT_INCORRECT_REVISION) {
        *done = CTimeProfile::Now();
        return 0;
    }
    if (rc) return rc;
    const int64_t processed = CTimeProfile::Now();
    const bool unchanged = NotifyUnlocked(storage, 0, 0, table, record, false);
    const int64_t notified = CTimeProfile::Now();
    m_profile.Add(kTpUserCallback, notified - processed);
    // This code makes RunTransaction undo the message, including the row just handed over.
    if (!unchanged) return zverr::REPL_OBJECT_CHANGED__;
    // The hand-over: the storage's processing and the row callback.
    const int64_t us = (notified - parsed) / 1000;
    // The time is clamped before the cast, so a clock difference below zero becomes 0 rather than
    // a huge number.
    m_stats.Record(table, record, record->Data(),
                   static_cast<uint32_t>(std::clamp<int64_t>(us, 0, UINT32_MAX)), m_tag);
    *done = CTimeProfile::Now();
    m_profile.Add(kTpStat, *done - notified);
    return 0;
}

// Decodes the table's rows one after another into the same client record and passes each to
// HandOver before the next overwrites it. Both readers must already stand at the table's offsets,
// as RunTransaction places them. The first failure ends the table.
ZvErrCode CStream::DecodeTable(uint32_t table, const MsgTable& entry, CByteReader& records,
                               CByteReader& nulls, bool has_nulls) {
    if (table >= m_records.size() || table >= m_layouts.size())
        return zverr::COMMON_WRONG_ARGUMENTS;
    // The reference keeps the record alive across callbacks. The row pointer taken from it is
    // still used for the dump after a failed hand-over.
    CZvRcPtr<CCliRecord> record = m_records[table];
    const TableLayout& layout = m_layouts[table];
    if (ZvErrCode rc = record->Clear()) return rc;
    unsigned char* row = record->Data();
    char* null_flags = nullptr;
    record->GetBuffers(nullptr, &null_flags);
    void* const* fields = record->FieldPointers();
    const size_t client_count = layout.fields.size();
    // Without a null block the flags are zeroed once here. With one they are zeroed before each
    // row, because the bit form below only ever sets them.
    if (!has_nulls && null_flags) std::memset(null_flags, 0, client_count);
    const bool by_server = m_server_version >= 14;
    // The server's layout also lists fields that the client did not ask for. They still have to be
    // read, or the next field would start in the wrong place.
    const std::vector<FieldLayout>& wire = by_server ? layout.server_fields : layout.fields;
    CBitReader bits(nulls);
    // Each row's stages are timed from one clock reading to the next: the
    // end of a row's hand-over starts the next row's decoding.
    int64_t started = entry.count > 0 ? CTimeProfile::Now() : 0;
    for (uint32_t k = 0; k < entry.count; ++k) {
        if (has_nulls && null_flags) std::memset(null_flags, 0, client_count);
        try {
            // Raw rows exist only from protocol 14 on; below it the entry's raw bit is ignored and
            // the row is read by fields.
            if (entry.raw && by_server) {
                const RawCopyPlan& plan = layout.raw;
                if (records.Left() < plan.server_record_size)
                    throw ErrInField{zverr::MSG_BAD_PARSE_BLOCK, -1};
                const unsigned char* src = records.Here();
                // Mode 0 copies the client's structure in one piece. Otherwise each range is moved
                // by itself: main_offset 32, sub_offset 24 and length 8 take bytes 32 to 39 of the
                // server's row to 24 to 31 of the client's.
                if (plan.mode == 0)
                    std::memcpy(row, src, plan.client_struct_size);
                else
                    for (const CopyEntry& e : plan.ranges)
                        std::memcpy(row + e.sub_offset, src + e.main_offset, e.length);
                // Raw rows carry one byte per flag, not one bit, and none for the first three
                // fields. Ten server fields give 7 bytes, and the flag of field 5 is flags[2].
                if (has_nulls && plan.server_fields > 3) {
                    const uint32_t n = plan.server_fields - 3;
                    if (nulls.Left() < n) throw ErrInField{zverr::MSG_BAD_PARSE_BLOCK, -1};
                    const unsigned char* flags = nulls.Here();
                    if (plan.mode == 0) {
                        for (uint32_t f = 3; f < plan.client_fields; ++f)
                            null_flags[f] = flags[f - 3] != 0;
                    } else {
                        // A range may begin among the first three fields, whose flags are not
                        // sent. With first_main_field 2 and first_sub_field 2, i = 0 is passed
                        // over and i = 1 puts flags[0] into client field 3.
                        for (const CopyEntry& e : plan.ranges)
                            for (uint32_t i = 0; i < e.field_count; ++i)
                                if (e.first_main_field + i >= 3)
                                    null_flags[e.first_sub_field + i] =
                                        flags[e.first_main_field + i - 3] != 0;
                    }
                    nulls.Skip(n);
                }
                // Moves by the server's row size, however little of the row the client took.
                records.Skip(plan.server_record_size);
            } else {
                // `dest` is null for a server field without a client field; DecodeField then
                // checks it and steps over it.
                for (size_t f = 0; f < wire.size(); ++f) {
                    const FieldLayout& fl = wire[f];
                    unsigned char* dest = fl.client_field >= 0
                                              ? static_cast<unsigned char*>(fields[fl.client_field])
                                              : nullptr;
                    DecodeField(fl, static_cast<int32_t>(f), records, dest, record.get());
                }
                if (has_nulls && null_flags) {
                    // Nine flags take two bytes, and the next row's flags start in the third,
                    // whatever was left of the second.
                    bits.NewRecord();
                    // The server's layout has no flags for its first three fields, so 12 fields
                    // give 9 bits. Below protocol 14 each field has one, the first included.
                    const size_t first = by_server ? 3 : 0;
                    for (size_t f = first; f < wire.size() && (!by_server || wire.size() >= 4);
                         ++f) {
                        bool set = false;
                        if (ZvErrCode rc = bits.Next(&set)) {
                            REPL_ERROR_CODE(rc, "Parse NULL flag failed;fldIdx %P;%s", uint64_t{f},
                                            m_tag);
                            throw ErrInField{rc, static_cast<int32_t>(f)};
                        }
                        // A flag of a field unknown to the client is still read, to keep the bits
                        // in step, and then dropped.
                        if (set && wire[f].client_field >= 0) null_flags[wire[f].client_field] = 1;
                    }
                }
            }
        } catch (const ErrInField& e) {
            m_profile.Add(kTpParse, CTimeProfile::Now() - started);
            REPL_ERROR_CODE(e.code, "Record parse failed;tbl %P;recNo %u;fld %d;%s",
                            uint64_t{table}, k, e.field, m_tag);
            return e.code;
        }
        const int64_t parsed = CTimeProfile::Now();
        m_profile.Add(kTpParse, parsed - started);
        // Passing `started` as the end of the hand-over lets the next row's timing begin there
        // without another clock reading.
        if (ZvErrCode rc = HandOver(table, record.get(), parsed, &started)) {
            if (rc != zverr::REPL_OBJECT_CHANGED__) {
                int64_t revision = 0;
                // The revision is the second 8-byte word of the row, read from the client's record
                // for the log only.
                std::memcpy(&revision, row + 8, 8);
                REPL_ERROR_CODE(
                    rc, "Record processing failed;tbl %P;cur_rev %I64d;rec dump: %#.*Z;%s",
                    uint64_t{table}, revision, static_cast<int>(record->StructSize()), row, m_tag);
            }
            return rc;
        }
    }
    return 0;
}

}  // namespace nm_ZvReplClient
