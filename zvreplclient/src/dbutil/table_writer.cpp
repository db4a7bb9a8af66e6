/*
 * Applies replicated records to one table and can log each applied change to a history table.
 * Write is the main path: it reads the id, settles whether the row exists, goes to Insert, Update
 * or the deletion by id, and then calls WriteHistory. Init has to come first, and KeepHistory may
 * follow it. In prepared mode Insert and Update copy the caller's record into kept records that
 * MakePreparedRecords builds on first use; otherwise the caller's record is written itself.
 * History ids come from a counter that KeepHistory starts from the table's largest id.
 */
#include "dbutil/table_writer.h"

#include <algorithm>

#include "dbutil/row_sql.h"
#include "zvdb/sql_text.h"
#include "zvsys/log.h"
#include "zvsys/record_compose.h"
#include "zvsys/trace.h"

namespace nm_ZvReplClient {

namespace {

constexpr const char kCategory[] = "ZvReplUtils";

// History table fields ahead of the copied ones.
constexpr uint32_t kHistoryId = 0;
constexpr uint32_t kHistoryMode = 1;
constexpr uint32_t kHistoryMoment = 2;
// Both the number of leading fields and the shift for the copied ones: field 0 of the replicated
// table lands in history field 3, field 5 in field 8.
constexpr uint32_t kHistoryLeading = 3;

}  // namespace

// Everything that can fail works on locals or on m_copier, and the other members are filled only
// afterwards. A failed call therefore leaves m_initialized false and can be repeated.
ZvErrCode CTableWriter::Init(ZvDBConnection* connection, uint32_t position,
                             NS_ZvSysScheme::ZvDBScheme* scheme) {
    if (m_initialized) return zverr::COMMON_ALREADY_INITIALIZED;
    if (connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    CTableSchemeHandle table;
    if (ZvErrCode rc = TableSchemeAt(connection, scheme, position, table.Put())) return rc;
    std::string name, id_field;
    if (ZvErrCode rc = ReadTableName(table.get(), &name)) return rc;
    if (ZvErrCode rc = ReadFieldInfo(table.get(), 0, &id_field, nullptr)) return rc;
    CTableHandle open;
    if (ZvErrCode rc = ZvDBOpenTable(connection, table.get(), open.Put())) return rc;
    if (ZvErrCode rc = m_copier.Init(table.get())) return rc;

    m_connection = connection;
    m_position = position;
    m_scheme = std::move(table);
    m_table = std::move(open);
    m_name = std::move(name);
    m_id_field = std::move(id_field);
    m_rows_of_id.Init(connection, m_name, m_id_field);
    m_initialized = true;
    return 0;
}

ZvErrCode CTableWriter::Close() {
    if (!m_initialized) return 0;
    m_rows_of_id.Reset();
    // The tombstone record was made from m_table, so it is released before the table.
    m_tombstone.Reset();
    m_table.Reset();
    m_scheme.Reset();
    m_insert.Reset();
    m_update.Reset();
    m_history_record.Reset();
    m_connection = nullptr;
    // Prepared mode does not survive closing: after another Init it has to be switched on again.
    m_prepared_mode = false;
    m_history = false;
    m_initialized = false;
    return 0;
}

ZvErrCode CTableWriter::KeepHistory(ZvDBConnection* history, uint32_t position,
                                    NS_ZvSysScheme::ZvDBScheme* history_scheme) {
    if (!m_initialized) return zverr::COMMON_NOT_INITIALIZED;
    // A second call changes nothing and reports success, even if it names another history
    // database.
    if (m_history) return 0;
    if (history == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    CTableSchemeHandle table;
    if (ZvErrCode rc = TableSchemeAt(history, history_scheme, position, table.Put())) return rc;
    std::string name;
    if (ZvErrCode rc = ReadTableName(table.get(), &name)) return rc;

    // The leading fields, checked from the last to the first.
    std::string type, id_field;
    if (ZvErrCode rc = ReadFieldInfo(table.get(), kHistoryMoment, nullptr, &type)) return rc;
    if (type != "t") {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::DB_WRONG_DB_SCHEME, kCategory,
                 "Wrong history table ins_moment field type %s,expected %s;tbl-name %s",
                 type.c_str(), "t", name.c_str());
        return zverr::DB_WRONG_DB_SCHEME;
    }
    if (ZvErrCode rc = ReadFieldInfo(table.get(), kHistoryMode, nullptr, &type)) return rc;
    if (type != "u1") {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::DB_WRONG_DB_SCHEME, kCategory,
                 "Wrong history table mode field type %s,expected %s;tbl-name %s", type.c_str(),
                 "u1", name.c_str());
        return zverr::DB_WRONG_DB_SCHEME;
    }
    if (ZvErrCode rc = ReadFieldInfo(table.get(), kHistoryId, &id_field, &type)) return rc;
    if (type != "i8") {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::DB_WRONG_DB_SCHEME, kCategory,
                 "Wrong history table id field type %s,expected %s;tbl-name %s", type.c_str(), "i8",
                 name.c_str());
        return zverr::DB_WRONG_DB_SCHEME;
    }

    int32_t exists = 0;
    if (ZvErrCode rc = ZvDBCheckTableExistence(history, name.c_str(), &exists)) return rc;
    // The table has to exist before the MAX query below can run on it.
    if (!exists) {
        if (ZvErrCode rc = ZvDBCreateTable(history, table.get())) return rc;
    }
    CTableHandle open;
    CRecordHandle record;
    if (ZvErrCode rc = ZvDBOpenTable(history, table.get(), open.Put())) return rc;
    if (ZvErrCode rc = ZvDBNewRecord(open.get(), record.Put())) return rc;
    // This one record is prepared once and then filled again for each history row.
    if (ZvErrCode rc = ZvDBPrepareRecordForInsert(record.get())) return rc;

    int64_t last = 0;
    int is_null = 0;
    const std::string sql =
        "SELECT MAX(" + zvdb::QuotedName(id_field) + ") FROM " + zvdb::QuotedName(name);
    if (ZvErrCode rc = ReadFirstValue(history, sql, "i", &last, sizeof last, &is_null)) return rc;
    // MAX over an empty table is NULL, so the first history id becomes 1; with a largest id of 41
    // the next is 42. From then on the ids are counted in memory, which relies on nobody else
    // adding rows to this history table.
    if (is_null) last = 0;

    m_history_record = std::move(record);
    m_next_history_id = last + 1;
    m_history = true;
    ZV_TRACE(ZvLogInfoEx, kCategory, "Keep history;tbl-name %s", name.c_str());
    return 0;
}

ZvErrCode CTableWriter::Write(ZvDBRecord* record, bool deletion_aware, uint32_t existence_mode,
                              int64_t* revision) {
    if (!m_initialized) return zverr::COMMON_NOT_INITIALIZED;
    if (record == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    int64_t id = 0;
    if (ZvErrCode rc = ZvRecordGetFieldByIndexINT64(record, 0, &id)) return rc;
    if (revision) {
        if (ZvErrCode rc = ZvRecordGetFieldByIndexINT64(record, 1, revision)) return rc;
    }

    bool exists = false;
    // Higher bits are ignored, so a mode of 6 acts as 2. Modes 1 and 2 take the caller's word and
    // save the query.
    switch (existence_mode & 3u) {
        case 0: {
            uint32_t count = 0;
            if (ZvErrCode rc = m_rows_of_id.Count(id, &count)) return rc;
            // The id should pick out one row. With two or more, an update or deletion would be
            // ambiguous, so the record is refused before anything is written.
            if (count >= 2) return zverr::DB_DUPLICATE_KEYS;
            exists = count == 1;
            break;
        }
        case 1:
            break;
        case 2:
            exists = true;
            break;
        default:
            return zverr::COMMON_WRONG_ARGUMENTS;
    }

    uint8_t history_mode = exists ? 2 : 1;
    ZvErrCode rc = 0;
    // A deletion-aware caller wants marked rows removed. Otherwise a marked record is stored like
    // any other, and its history mode stays 1 or 2.
    if (deletion_aware) {
        int64_t mark = 0;
        int is_null = 0;
        if ((rc = ReadInt64Field(record, 2, &mark, &is_null))) return rc;
        if (is_null) return zverr::DB_FIELD_IS_NULL;
        if (mark != 0) {
            history_mode = 0;
            // Deleting a row that is not there succeeds without touching the table, yet the
            // history still gets a row with mode 0.
            if (exists) rc = m_rows_of_id.Delete(id);
        } else {
            // No tombstone check is needed, since the mark was just found to be 0.
            rc = exists ? Update(record, id, false) : Insert(record);
        }
    } else {
        rc = exists ? Update(record, id, true) : Insert(record);
    }
    if (rc) return rc;
    // The history row follows the table's own write, so an error from here comes back with that
    // write already made; undoing it is a matter for the caller's transaction.
    return m_history ? WriteHistory(record, history_mode) : 0;
}

ZvErrCode CTableWriter::Insert(ZvDBRecord* record) {
    if (!m_prepared_mode) return ZvDBInsertRecord(record);
    // The insert and update records are made together, so whichever of Insert and Update runs
    // first builds both.
    if (!m_insert) {
        if (ZvErrCode rc = MakePreparedRecords()) return rc;
    }
    if (ZvErrCode rc = m_copier.Copy(m_insert.get(), record)) return rc;
    return ZvDBInsertRecord(m_insert.get());
}

ZvErrCode CTableWriter::Update(ZvDBRecord* record, int64_t id, bool tombstone_check) {
    // Without prepared mode the record is written as it is, and neither the id nor tombstone_check
    // plays a part.
    if (!m_prepared_mode) return ZvDBUpdateRecord(record);
    if (tombstone_check) {
        int64_t mark = 0;
        int is_null = 0;
        if (ZvErrCode rc = ReadInt64Field(record, 2, &mark, &is_null)) return rc;
        if (is_null) return zverr::DB_FIELD_IS_NULL;
        // For id 7, a mark of 7 is a tombstone and takes the short path; a mark of 0 goes on to
        // the full copy below. Copying a tombstone in full would also write its remaining fields
        // over the row.
        if (mark == id) {
            // A tombstone: only the three replication fields change, from a
            // record of the table kept for that, emptied first.
            if (!m_tombstone) {
                if (ZvErrCode rc = ZvDBNewRecord(m_table.get(), m_tombstone.Put())) return rc;
            } else if (ZvErrCode rc = ZvRecordClear(m_tombstone.get())) {
                return rc;
            }
            int64_t revision = 0;
            if (ZvErrCode rc = ReadInt64Field(record, 1, &revision, &is_null)) return rc;
            if (is_null) return zverr::DB_FIELD_IS_NULL;
            if (ZvErrCode rc = SetReplicationFields(m_tombstone.get(), id, revision, mark))
                return rc;
            return ZvDBUpdateRecord(m_tombstone.get());
        }
    }
    if (!m_update) {
        if (ZvErrCode rc = MakePreparedRecords()) return rc;
    }
    if (ZvErrCode rc = m_copier.Copy(m_update.get(), record)) return rc;
    return ZvDBUpdateRecord(m_update.get());
}

ZvErrCode CTableWriter::MakePreparedRecords() {
    if (!m_initialized) return zverr::COMMON_NOT_INITIALIZED;
    if (m_insert || m_update) return zverr::COMMON_ALREADY_INITIALIZED;
    CTableHandle second;
    CRecordHandle insert, update;
    if (ZvErrCode rc = ZvDBOpenTable(m_connection, m_scheme.get(), second.Put())) return rc;
    if (ZvErrCode rc = ZvDBNewRecord(second.get(), insert.Put())) return rc;
    if (ZvErrCode rc = ZvDBPrepareRecordForInsert(insert.get())) return rc;
    if (ZvErrCode rc = ZvDBNewRecord(second.get(), update.Put())) return rc;
    if (ZvErrCode rc = ZvDBPrepareRecordForUpdate(update.get())) return rc;
    // Both are kept only when both are ready. If just one were held, the check at the top would
    // refuse every later attempt to make the other.
    m_insert = std::move(insert);
    m_update = std::move(update);
    return 0;
}

ZvErrCode CTableWriter::WriteHistory(ZvDBRecord* record, uint8_t mode) {
    ZvDBRecord* out = m_history_record.get();
    uint32_t count = 0;
    if (ZvErrCode rc = ZvSchemeGetFieldCount(m_scheme.get(), &count)) return rc;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t largest = 0;
        if (ZvErrCode rc = ZvSchemeGetFieldMaxSizeByIndex(m_scheme.get(), i, &largest)) return rc;
        // The buffer only grows and is shared by the fields: maximum sizes of 8, 255 and 4 leave
        // it at 255. At least one byte is kept so that there is memory to point at even for a
        // field of size 0.
        if (m_copy.size() < std::max<uint64_t>(largest, 1))
            m_copy.resize(std::max<uint64_t>(largest, 1));
        // Goes in as the room in the buffer and comes back as the value's size, so it is set anew
        // for each field.
        uint64_t size = m_copy.size();
        int is_null = 0;
        if (ZvErrCode rc = ZvRecordGetFieldByIndexEx(record, i, m_copy.data(), &size, &is_null))
            return rc;
        const ZvErrCode rc =
            is_null ? ZvDBSetFieldNullByIndex(out, i + kHistoryLeading)
                    : ZvDBSetFieldByIndex(out, i + kHistoryLeading, m_copy.data(), size);
        if (rc) return rc;
    }
    ZvTIME now{};
    ZvTimeGetCurrent(&now);
    if (ZvErrCode rc = ZvDBSetFieldByIndex(out, kHistoryId, &m_next_history_id, 8)) return rc;
    if (ZvErrCode rc = ZvDBSetFieldByIndex(out, kHistoryMode, &mode, 1)) return rc;
    if (ZvErrCode rc = ZvDBSetFieldByIndex(out, kHistoryMoment, &now, sizeof now)) return rc;
    if (ZvErrCode rc = ZvDBInsertRecord(out)) return rc;
    // Counted on only after the insert succeeded, so a failed row leaves its id to the next one.
    ++m_next_history_id;
    return 0;
}

}  // namespace nm_ZvReplClient
