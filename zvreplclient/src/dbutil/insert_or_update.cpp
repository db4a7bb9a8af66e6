/*
 * Writes one replicated record by choosing between insert, update, delete and doing nothing.
 * Fields 0, 1 and 2 of the record are its id, revision and mark. The entry function first fills
 * the caller's outputs, then settles whether the row exists, then handles deletion, and only then
 * writes. The prepared records are overwritten as scratch copies, so nothing the caller keeps in
 * them survives a write.
 */
#include "dbutil/insert_or_update.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dbutil/db_handles.h"
#include "dbutil/row_sql.h"
#include "zvsys/record_compose.h"

namespace nm_ZvReplClient {

namespace {

// Through the prepared record when one is given, else the record itself.
ZvErrCode WriteThrough(ZvDBRecord* record, ZvDBRecord* prepared, ZvErrCode (*write)(ZvDBRecord*)) {
    if (prepared == nullptr) return write(record);
    // The copy must succeed before the write, or the prepared record would send values left from
    // an earlier row.
    if (ZvErrCode rc = ZvRecordBlindCopyRecord(prepared, record)) return rc;
    return write(prepared);
}

// The existing row of a live record. A tombstone (mark equal to the id)
// through the update record changes only the three replication fields.
ZvErrCode UpdateExisting(ZvDBRecord* record, ZvDBRecord* update_record, int64_t id,
                         bool tombstone_check) {
    if (update_record && tombstone_check) {
        // For example, id 7 with mark 7 is a tombstone and takes the short path; id 7 with mark 0
        // falls through to a full update.
        int64_t mark = 0, revision = 0;
        int is_null = 0;
        if (ZvErrCode rc = ReadInt64Field(record, 2, &mark, &is_null)) return rc;
        if (is_null) return zverr::COMMON_WRONG_ARGUMENTS;
        if (mark == id) {
            if (ZvErrCode rc = ReadInt64Field(record, 1, &revision, &is_null)) return rc;
            if (is_null) return zverr::COMMON_WRONG_ARGUMENTS;
            // Clearing drops field values left from an earlier row, so that the update carries
            // just the three fields set next. Clearing after them would wipe those too.
            if (ZvErrCode rc = ZvRecordClear(update_record)) return rc;
            if (ZvErrCode rc = SetReplicationFields(update_record, id, revision, mark)) return rc;
            return ZvDBUpdateRecord(update_record);
        }
    }
    return WriteThrough(record, update_record, ZvDBUpdateRecord);
}

}  // namespace

ZvErrCode InsertOrUpdatePreparedRecord(ZvDBConnection* connection, ZvDBRecord* record,
                                       ZvDBRecord* insert_record, ZvDBRecord* update_record,
                                       int64_t* revision, char* table_name, bool deletion_aware,
                                       uint32_t existence_mode) {
    if (connection == nullptr || record == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    CTableSchemeHandle table;
    if (ZvErrCode rc = ZvRecordGetSchemeFromRecord(record, table.Put())) return rc;
    std::string name, id_field;
    if (ZvErrCode rc = ReadTableName(table.get(), &name)) return rc;
    if (table_name) {
        // A longer name is cut, not refused: 70 bytes give the first 64 and a terminator at index
        // 64.
        const size_t length = std::min<size_t>(name.size(), kTableNameRoom - 1);
        std::memcpy(table_name, name.data(), length);
        table_name[length] = '\0';
    }
    int64_t id = 0;
    if (ZvErrCode rc = ZvRecordGetFieldByIndexINT64(record, 0, &id)) return rc;
    // The revision and the table name are handed out before any statement runs, so they may be
    // filled even when the call fails later.
    if (revision) {
        if (ZvErrCode rc = ZvRecordGetFieldByIndexINT64(record, 1, revision)) return rc;
    }

    // Modes 2 and 3 mean the row exists and mode 1 means it does not; none of them queries the
    // database.
    bool exists = (existence_mode & 2u) != 0;
    if (existence_mode == 0) {
        if (ZvErrCode rc = ReadFieldInfo(table.get(), 0, &id_field, nullptr)) return rc;
        uint32_t count = 0;
        if (ZvErrCode rc = CountRowsOfId(connection, name, id_field, id, &count)) return rc;
        // Two or more rows with one id stop the call before anything is changed, since an update
        // could not tell them apart.
        if (count >= 2) return zverr::DB_DUPLICATE_KEYS;
        exists = count == 1;
    }

    if (deletion_aware) {
        int64_t mark = 0;
        if (ZvErrCode rc = ZvRecordGetFieldByIndexINT64(record, 2, &mark)) return rc;
        if (mark != 0) {
            // Deleting a row that is not there counts as success and sends no statement.
            if (!exists) return 0;
            // The id field's name has been read already only in mode 0; the other modes skip that
            // step, so it is fetched here when needed.
            if (id_field.empty()) {
                if (ZvErrCode rc = ReadFieldInfo(table.get(), 0, &id_field, nullptr)) return rc;
            }
            return DeleteRowsOfId(connection, name, id_field, id);
        }
    }
    if (!exists) return WriteThrough(record, insert_record, ZvDBInsertRecord);
    // The tombstone test is needed only without deletion_aware, because with it a non-zero mark
    // has already returned above.
    return UpdateExisting(record, update_record, id, !deletion_aware);
}

}  // namespace nm_ZvReplClient
