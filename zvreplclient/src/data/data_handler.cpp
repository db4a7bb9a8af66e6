// DATA messages: the session check, the parse (data info, second data info,
// null flags, body, decompression), one storage transaction per message
// around the decoding of its tables, the revisions the message carries,
// DATA_BEGIN and DATA_END around the rows, the ACK, and the end of the
// snapshot.
#include <lz4.h>
#include <snappy-c.h>

#include <chrono>
#include <thread>

#include "data/byte_reader.h"
#include "frame/registry.h"
#include "protocol/msg_view.h"
#include "stream/log.h"
#include "stream/pending_notification.h"
#include "stream/stream.h"
#include "stream/tick.h"

namespace nm_ZvReplClient {

namespace {

// Bits of the first header word of a DATA message. This one ends the snapshot, and HandleData
// tests it last, after the rows, the revisions and the ACK.
constexpr uint32_t kOnlineMark = 0x4;
constexpr uint32_t kWantsAck = 0x8;
// ParseData refuses a message with this bit unless the stream is already on-line, before any row
// is touched.
constexpr uint32_t kOnlineData = 0x10;
// Floor for the first decompression buffer, 262144 bytes. Later growth takes exactly the declared
// size.
constexpr uint64_t kFirstBuffer = 0x40000;
// A declared size beyond this is refused before anything is allocated.
constexpr uint64_t kMaxDataSize = 256ull << 20;

}  // namespace

// Holds its own reference to the storage, because the callback runs with the stream left and may
// take m_storage away. Without a storage it returns false, which callers treat like a changed
// stream.
bool CStream::NotifyUnlocked(uint32_t code, uint32_t value, uint64_t index, ZvDBRecord* record,
                             bool with_message) {
    if (!m_storage) return false;
    CZvRcPtr<IReplClientStorage> storage = m_storage;
    return NotifyUnlocked(storage.get(), code, value, index, record, with_message);
}

// Leaves the stream at whatever depth it is held, calls out, and enters again to the same depth.
// The state and counter saved beforehand are compared afterwards: false means that the stream
// moved on meanwhile, so the caller must stop working on the current message.
bool CStream::NotifyUnlocked(IReplClientStorage* storage, uint32_t code, uint32_t value,
                             uint64_t index, ZvDBRecord* record, bool with_message) {
    const uint32_t state = m_state, counter = m_counter;
    const int depth = LeaveAll();
    CallStorageNotify(storage, code, value, index, nullptr, 0, record, with_message, "");
    EnterAgain(depth);
    return m_state == state && m_counter == counter;
}

// Fills `out` with pointers, not copies. The row data points into the message itself or into
// m_unpacked, so it is good only while the message lives and until the next message is unpacked.
// Success with out->size left at 0 means a message without rows.
ZvErrCode CStream::ParseData(const IReplLLMsg& msg, DataMsg* out) {
    const void* info = nullptr;
    uint64_t info_size = 0;
    if (ZvErrCode rc = msg.GetDataInfo(&info, &info_size)) {
        REPL_ERROR_CODE(rc, "Couldn't get header from DATA message;%s", m_tag);
        return rc;
    }
    ZvErrCode rc = msg.GetDataInfo2(&out->rdi2, &out->rdi2_size);
    // The second data info is optional. An absent one becomes an empty block, over which
    // ApplyDataInfo2 loops zero times.
    if (rc == zverr::MSG_FIELD_NOT_FOUND) {
        out->rdi2 = nullptr;
        out->rdi2_size = 0;
    } else if (rc) {
        REPL_ERROR_CODE(rc, "Couldn't get header2 from DATA message;%s", m_tag);
        return rc;
    }
    rc = msg.GetNullFields(&out->nulls, &out->nulls_size);
    // Presence is kept apart from the size: without the block, DecodeTable clears the null flags
    // once per table and reads none.
    if (rc == 0) {
        out->has_nulls = true;
    } else if (rc != zverr::MSG_FIELD_NOT_FOUND) {
        REPL_ERROR_CODE(rc, "Couldn't get null fields from DATA message;%s", m_tag);
        return rc;
    }
    // The data info starts with three 32-bit words: the flags, the size of the body once unpacked,
    // and the compression kind. What follows these 12 bytes is the list of table entries, which
    // ProcessRecords reads.
    CByteReader header(info, info_size);
    uint32_t declared = 0, kind = 0;
    if (header.U32(&out->flags) || header.U32(&declared) || header.U32(&kind)) {
        REPL_ERROR_CODE(zverr::MSG_BAD_PARSE_BLOCK, "Error in processing header of DATA message;%s",
                        m_tag);
        return zverr::MSG_BAD_PARSE_BLOCK;
    }
    out->info = header.Here();
    out->info_size = header.Left();
    if ((out->flags & kOnlineData) && m_state != ZvREPL_STATE_ONLINE) {
        REPL_ERROR("Received DATA message with ONLINE flag not in ON_LINE state;%s", m_tag);
        return zverr::REPL_PROTOCOL_ERROR;
    }
    // Nothing declared means no rows, so the body is not even asked for. HandleData then applies
    // only the second data info.
    if (declared == 0) return 0;
    const void* body = nullptr;
    uint64_t body_size = 0;
    if ((rc = msg.GetBody(&body, &body_size))) {
        REPL_ERROR_CODE(rc, "Couldn't get body from DATA message;%s", m_tag);
        return rc;
    }
    // An uncompressed body is decoded in place, so its real size must equal the declared one,
    // which from here on is the bound of the records reader.
    if (kind == 0) {
        if (body_size != declared) {
            REPL_ERROR_CODE(zverr::REPL_PROTOCOL_ERROR,
                            "Incorrect msg; bodySize (%P) isn't equal to decompressedSize (%u) "
                            "when COMPRESS0;%s",
                            body_size, declared, m_tag);
            return zverr::REPL_PROTOCOL_ERROR;
        }
        out->data = static_cast<const unsigned char*>(body);
        out->size = declared;
        return 0;
    }
    if (kind != 2 && kind != 3) {
        // Kind 1 names a library of its own that this system does not have.
        REPL_ERROR("Unknown compress (%d);%s", static_cast<int>(kind), m_tag);
        return zverr::COMMON_INTERNAL_ERROR;
    }
    size_t snappy_length = 0;
    // Snappy data carries its own unpacked length, so a mismatch is caught before a buffer is
    // allocated. An LZ4 block carries none, and its length can be compared only after unpacking.
    if (declared > kMaxDataSize ||
        (kind == 2 && (snappy_uncompressed_length(static_cast<const char*>(body), body_size,
                                                  &snappy_length) != SNAPPY_OK ||
                       snappy_length != declared))) {
        REPL_ERROR_CODE(zverr::COMMON_INTERNAL_ERROR, "Couldn't decompress %P bytes (type %u);%s",
                        body_size, kind, m_tag);
        return zverr::COMMON_INTERNAL_ERROR;
    }
    // The buffer is kept between messages and only grows. If the first compressed message declares
    // 1000 bytes, 262144 are allocated; a later one declaring 300000 gets exactly 300000. The old
    // buffer is freed and its size zeroed before the new allocation, so a failure leaves an empty
    // buffer that the next message allocates afresh.
    if (m_unpacked_size < declared) {
        const uint64_t size = m_unpacked ? declared : std::max<uint64_t>(kFirstBuffer, declared);
        m_unpacked.reset();
        m_unpacked_size = 0;
        m_unpacked.reset(new (std::nothrow) unsigned char[size]);
        if (!m_unpacked) return zverr::COMMON_NO_MEMORY;
        m_unpacked_size = size;
    }
    bool ok = false;
    if (kind == 2) {
        // On entry the room available, on return the bytes written.
        size_t length = declared;
        ok = snappy_uncompress(static_cast<const char*>(body), body_size,
                               reinterpret_cast<char*>(m_unpacked.get()), &length) == SNAPPY_OK &&
             length == declared;
    } else if (body_size <= INT32_MAX) {
        // LZ4 takes its sizes as int: the body was just tested against INT32_MAX and the declared
        // size against kMaxDataSize. A negative result is malformed input, and a short one is
        // refused as well.
        const int n = LZ4_decompress_safe(static_cast<const char*>(body),
                                          reinterpret_cast<char*>(m_unpacked.get()),
                                          static_cast<int>(body_size), static_cast<int>(declared));
        ok = n >= 0 && static_cast<uint64_t>(n) == declared;
    }
    if (!ok) {
        REPL_ERROR_CODE(zverr::COMMON_INTERNAL_ERROR, "Couldn't decompress %P bytes (type %u);%s",
                        body_size, kind, m_tag);
        return zverr::COMMON_INTERNAL_ERROR;
    }
    out->data = m_unpacked.get();
    out->size = declared;
    return 0;
}

// Walks entries of 12 bytes, a 32-bit table number and a 64-bit revision, so leftover bytes that
// make no whole entry fail. RunTransaction calls it before the commit; for a message without rows
// HandleData calls it directly, with no transaction around it. Entries before a bad one have
// already reached the storage.
ZvErrCode CStream::ApplyDataInfo2(const DataMsg& m) {
    CByteReader r(m.rdi2, m.rdi2_size);
    while (r.Left() > 0) {
        uint32_t table = 0;
        int64_t revision = 0;
        if (r.U32(&table) || r.Read(&revision, 8)) return zverr::MSG_BAD_PARSE_BLOCK;
        int64_t client = -1;
        // From protocol 14 on the number is the server's and is mapped to the client's position,
        // negative for a table not asked for. Below 14 it is the client's position already.
        if (m_server_version >= 14) {
            if (table >= m_server_to_client.size()) return zverr::MSG_BAD_PARSE_BLOCK;
            client = m_server_to_client[table];
        } else {
            if (table >= m_layouts.size()) return zverr::MSG_BAD_PARSE_BLOCK;
            client = table;
        }
        if (client < 0) continue;  // a server table this stream did not ask for
        if (ZvErrCode rc =
                m_storage->AdjustRevision(static_cast<uint32_t>(client), revision, m.flags))
            return rc;
    }
    return 0;
}

// One attempt at the whole message: begin, rows, revisions, commit. A failure after Begin goes
// through the rollback at the end, while a failed Begin returns at once. ProcessRecords may call
// it again with fresh readers when the storage is busy.
ZvErrCode CStream::RunTransaction(const DataMsg& m, CByteReader& records, CByteReader& nulls) {
    ZvErrCode rc = m_storage->Begin(&records, &nulls);
    if (rc) {
        REPL_ERROR_CODE(rc, "Couldn't begin transaction for process received data;%s", m_tag);
        return rc;
    }
    // Tables run in the client's order, not the message's. Each entry has its own offsets into
    // both blocks, so the readers are placed anew for every table present.
    for (uint32_t t = 0; t < m_msg_tables.size() && rc == 0; ++t) {
        const MsgTable& e = m_msg_tables[t];
        if (!e.present) continue;
        if (!records.Seek(e.records_offset)) {
            REPL_ERROR_CODE(zverr::COMMON_WRONG_ARGUMENTS,
                            "Couldn't set records parser index;tbl %P;%s", uint64_t{t}, m_tag);
            rc = zverr::COMMON_WRONG_ARGUMENTS;
            break;
        }
        if (!nulls.Seek(e.nulls_offset)) {
            REPL_ERROR_CODE(zverr::COMMON_WRONG_ARGUMENTS,
                            "Couldn't set NULLs parser index;tbl %P;%s", uint64_t{t}, m_tag);
            rc = zverr::COMMON_WRONG_ARGUMENTS;
            break;
        }
        rc = DecodeTable(t, e, records, nulls, m.has_nulls);
        // This code ends only the rows of this table. The transaction goes on with the next one,
        // and the end-of-table notification below is still sent.
        if (rc == zverr::COMMON_CANCEL_ENUM) rc = 0;
        if (rc) {
            if (rc != zverr::REPL_OBJECT_CHANGED__)
                REPL_ERROR_CODE(rc, "Couldn't process table records;tbl %P;%s", uint64_t{t}, m_tag);
            break;
        }
        // Sent inside the transaction, after the table's rows. If the callback changes the stream,
        // everything so far is rolled back.
        if (e.eof && !NotifyUnlocked(ZvREPL_CLIENT_NOTIF_TABLE_EOF, 0, t, nullptr, true))
            rc = zverr::REPL_OBJECT_CHANGED__;
    }
    // The revisions go in after all rows and before the commit, so a failure here undoes the rows
    // too.
    if (rc == 0) rc = ApplyDataInfo2(m);
    if (rc == 0 && (rc = m_storage->Commit()) != 0)
        REPL_ERROR_CODE(rc, "Couldn't commit transaction after process received data;%s", m_tag);
    if (rc == 0) return 0;
    // The stream may have lost its storage in a callback; nothing is left to roll back then.
    if (m_storage) {
        // The argument is false just for DB_BUSY_NO_ROLLBACK; every other failure passes true.
        if (ZvErrCode r = m_storage->Rollback(rc != zverr::DB_BUSY_NO_ROLLBACK))
            REPL_ERROR_CODE(r, "Couldn't rollback data processing transaction;%s", m_tag);
    }
    return rc;
}

ZvErrCode CStream::ProcessRecords(const DataMsg& m) {
    if (!m_storage) {
        REPL_ERROR_CODE(zverr::COMMON_INVALID_OBJECT_STATE,
                        "Cannot process data msg,storage is NULL;%s", m_tag);
        return zverr::COMMON_INVALID_OBJECT_STATE;
    }
    // Keeps the storage alive for the whole message, since HandOver works with a plain pointer to
    // it across callbacks.
    CZvRcPtr<IReplClientStorage> storage = m_storage;
    ZvErrCode rc = 0;
    m_profile.Start(kTpBeginTrans);
    m_profile.Start(kTpUserBegin);
    // From here on each path runs down to the DATA_END at the bottom, also when the data info
    // turns out to be malformed, so the caller's begin and end stay paired while the stream has
    // its storage.
    const bool began = NotifyUnlocked(ZvREPL_CLIENT_NOTIF_DATA_BEGIN, 0, 0, nullptr, true);
    m_profile.Stop(kTpUserBegin);
    m_profile.Stop(kTpBeginTrans);
    if (!began) {
        REPL_WARN("Stream state was changed;%s", m_tag);
        rc = zverr::REPL_OBJECT_CHANGED__;
    }
    if (rc == 0) {
        storage->BusyRetryReset();
        // The table entries: all absent, then those the message lists.
        m_msg_tables.assign(m_layouts.size(), MsgTable{});
        // Each entry takes 17 bytes: table number, row count, offset in the records, offset in the
        // null flags, and one byte of flags.
        CByteReader info(m.info, m.info_size);
        while (rc == 0 && info.Left() > 0) {
            uint32_t table = 0;
            MsgTable e;
            uint8_t table_flags = 0;
            if (info.U32(&table) || info.U32(&e.count) || info.U32(&e.records_offset) ||
                info.U32(&e.nulls_offset) || info.Read(&table_flags, 1)) {
                REPL_ERROR_CODE(zverr::MSG_BAD_PARSE_BLOCK, "Couldn't parse data info;%s", m_tag);
                rc = zverr::MSG_BAD_PARSE_BLOCK;
                break;
            }
            // Bit 0 says that the table's rows end with this message, bit 1 that they come as
            // copies of the server's rows. A flags byte of 3 sets both.
            e.eof = table_flags & 1;
            e.raw = table_flags & 2;
            e.present = true;
            int64_t client = -1;
            if (m_server_version >= 14) {
                // A table outside the server's would be skipped unnoticed: refused.
                if (table >= m_server_to_client.size())
                    rc = zverr::MSG_BAD_PARSE_BLOCK;
                else
                    client = m_server_to_client[table];
            } else if (table >= m_layouts.size()) {
                rc = zverr::MSG_BAD_PARSE_BLOCK;
            } else {
                client = table;
            }
            if (rc) {
                REPL_ERROR_CODE(rc, "Couldn't parse data info;%s", m_tag);
                break;
            }
            // The slot is the client's position. With a map of {-1, 0, 1}, an entry for server
            // table 2 lands in slot 1 and one for table 0 is dropped. If a table is listed twice,
            // the later entry wins.
            if (client >= 0) m_msg_tables[static_cast<size_t>(client)] = e;
        }
    }
    if (rc == 0) {
        CTpScope tp(m_profile, kTpProcessTables);
        for (;;) {
            // New readers for each attempt, so that a repeated run starts from the beginning of
            // both blocks.
            CByteReader records(m.data, m.size);
            CByteReader nulls(m.nulls, m.has_nulls ? m.nulls_size : 0);
            rc = RunTransaction(m, records, nulls);
            // Only the two busy codes lead to another attempt, and only while BusyRetryNext gives
            // a nonzero answer. When it does not, rc keeps the busy code, which goes out with
            // DATA_END and back to HandleData.
            if ((rc != zverr::DB_BUSY && rc != zverr::DB_BUSY_NO_ROLLBACK) || !m_storage ||
                m_storage->BusyRetryNext() == 0)
                break;
            // The failed attempt's rows have already reached a callback: its
            // DATA_END carries the code that undid them, and the whole
            // message runs again after the configured pause between a new
            // DATA_BEGIN and DATA_END, so no callback applies a row twice.
            if (!NotifyUnlocked(ZvREPL_CLIENT_NOTIF_DATA_END, rc, 0, nullptr, true)) {
                REPL_WARN("Stream state was changed;%s", m_tag);
                rc = zverr::REPL_OBJECT_CHANGED__;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(GetBusyRetryOption()));
            if (!NotifyUnlocked(ZvREPL_CLIENT_NOTIF_DATA_BEGIN, 0, 0, nullptr, true)) {
                REPL_WARN("Stream state was changed;%s", m_tag);
                rc = zverr::REPL_OBJECT_CHANGED__;
                break;
            }
        }
    }
    m_profile.Start(kTpCommit);
    // 0 when the rows since DATA_BEGIN were committed, else the code that
    // undid them.
    const bool unchanged = NotifyUnlocked(ZvREPL_CLIENT_NOTIF_DATA_END, rc, 0, nullptr, true);
    m_profile.Stop(kTpCommit);
    if (!unchanged) {
        REPL_WARN("Stream state was changed;%s", m_tag);
        // An earlier error outranks the change of state. If rc was 0, the rows are already
        // committed, yet HandleData still stops before the ACK and the counter.
        if (rc == 0) rc = zverr::REPL_OBJECT_CHANGED__;
    }
    return rc;
}

// Takes a message through its checks, its rows and its ACK. Failures are left in `pn` for the
// caller to announce, while skipped and cancelled messages leave nothing there. The end of a
// snapshot-only stream leaves by throwing StreamMustBeClosedX.
void CStream::HandleData(const IReplLLMsg& msg, PendingNotification& pn) {
    if (m_state != ZvREPL_STATE_ONLINE && m_state != ZvREPL_STATE_REQUESTED) {
        REPL_INFO("Stream not ready for receive DATA. Msg skipped;state %d;%s",
                  static_cast<int>(m_state), m_tag);
        return;
    }
    const void* chan = nullptr;
    if (ZvErrCode rc = msg.GetChannel(&chan)) {
        REPL_ERROR_CODE(rc, "Couldn't get session_id from DATA message;%s", m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
        return;
    }
    const ChannelValue v = ReadChannelValue(chan);
    // A message of another session is dropped without touching the counter. The session is
    // compared first because the counter is only meaningful within it.
    if (v.session != m_session) {
        REPL_INFO("DATA with wrong sess_id,msg skipped;sess %u;msg_sess %u;%s", m_session,
                  v.session, m_tag);
        return;
    }
    // A gap or a repeat within the session cannot be mended from this message, so the data is
    // requested again and the message is dropped undecoded.
    if (v.counter != m_data_counter) {
        REPL_WARN("DATA with wrong counter. Starting new session...;counter %u;msg_counter %u;%s",
                  m_data_counter, v.counter, m_tag);
        if (ZvErrCode rc = PostRequest()) {
            REPL_ERROR_CODE(rc, "Data request failed;%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_REQUEST_FAILED, rc, true);
        }
        return;
    }
    DataMsg m;
    if (ZvErrCode rc = ParseData(msg, &m)) {
        REPL_ERROR_CODE(rc, "Couldn't parse DATA message;%s", m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
        return;
    }
    if (m.size > 0) {
        const ZvErrCode rc = ProcessRecords(m);
        if (rc == zverr::REPL_OBJECT_CHANGED__) {
            REPL_INFO("DATA message record(s) processing cancelled;%s", m_tag);
            return;
        }
        if (rc) {
            REPL_ERROR_CODE(rc, "Error in processing DATA message record(s);%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
            return;
        }
    } else if (!m_storage) {
        REPL_ERROR_CODE(zverr::COMMON_INVALID_OBJECT_STATE,
                        "Cannot process data msg,storage is NULL;%s", m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, zverr::COMMON_INVALID_OBJECT_STATE, true);
        return;
    } else if (ZvErrCode rc = ApplyDataInfo2(m)) {
        REPL_ERROR_CODE(rc, "Cannot process data msg;%s", m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
        return;
    }
    // Posted only once the rows and revisions have been applied. If posting fails, the counter
    // below is not advanced.
    if (m.flags & kWantsAck) {
        if (ZvErrCode rc = PostAck()) {
            REPL_ERROR_CODE(rc, "Couldn't post ACK message;%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
            return;
        }
    }
    // Reached only after full success. With the counter at 7, the message numbered 7 is accepted
    // and the next must be 8.
    ++m_data_counter;
    if ((m.flags & kOnlineMark) == 0) return;
    // These are the stream's own flags, not the message's. With both low bits clear the stream
    // wants the snapshot alone, so it closes now, even if the CLOSE message could not be posted.
    if ((m_flags & 3u) == 0) {
        REPL_INFO("Snapshot successfully received;%s", m_tag);
        if (ZvErrCode rc = PostClose(0))
            REPL_ERROR_CODE(rc, "Couldn't post CLOSE message;%s", m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_CLOSE_ON_COMPLETE, 0, false);
        throw StreamMustBeClosedX{0};
    }
    // A further message with the mark finds the stream on-line already and sends no second ONLINE
    // notification.
    if (m_state != ZvREPL_STATE_ONLINE) {
        SetState(ZvREPL_STATE_ONLINE);
        REPL_INFO("Stream is on-line;%s", m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_ONLINE, 0, false);
    }
}

}  // namespace nm_ZvReplClient
