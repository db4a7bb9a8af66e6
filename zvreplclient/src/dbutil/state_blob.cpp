/*
 * Stores, reads and deletes named binary values in a database table whose scheme is built here
 * from the table's name. The calls check their arguments and the name, build the scheme, open the
 * table by it and select the row with a condition on the name. Saving and deleting pass their
 * steps to InTransaction as a lambda, while reading walks a recordset and copies out the first
 * match. The overloads that take a connect string open a connection for the one call and hand over
 * to the overload that takes a connection.
 */
#include "dbutil/state_blob.h"

#include <cstring>
#include <string>

#include "dbutil/db_handles.h"
#include "state/scheme_ptr.h"
#include "zvdb/sql_text.h"
#include "zvdb/zvdb.h"
#include "zvsys/scheme_block.h"

namespace nm_ZvReplClient {

namespace {

using CWhereHandle = CDbHandle<ZvDBWhere, ZvDBFreeWhere>;

ZvErrCode CheckName(const char* name) {
    // The length is in bytes without the terminating zero: 64 passes, 65 is refused.
    if (name == nullptr || std::strlen(name) > kMaxBlobName) return zverr::COMMON_WRONG_ARGUMENTS;
    return 0;
}

// "name" = 'the name', the name as a literal.
std::string NameCondition(const char* name, bool blanks) {
    // The blanks change only the SQL text, not which rows match: saving and deleting ask for them,
    // reading does not.
    return std::string("\"name\"") + (blanks ? " = " : "=") + zvdb::Literal(name);
}

// The blob table's scheme and its one table.
ZvErrCode BlobTableScheme(const char* table, CSchemePtr* scheme, CTableSchemeHandle* out) {
    // The table's name is passed for both text arguments, so schemes for different tables differ
    // in it.
    if (ZvErrCode rc = ZvSchemeGetSchemeSchemeV2(scheme->Put(), table, table)) return rc;
    return ZvSchemeGetTableByName(scheme->get(), table, out->Put());
}

ZvErrCode TableExists(ZvDBConnection* connection, const char* table, bool* exists) {
    int32_t found = 0;
    // The flag is written only on success, so callers start it at false and return on an error
    // before reading it.
    if (ZvErrCode rc = ZvDBCheckTableExistence(connection, table, &found)) return rc;
    *exists = found != 0;
    return 0;
}

// Steps of a transaction: on failure the transaction is rolled back and the
// failure returned; else the commit's result.
template <class Fn>
ZvErrCode InTransaction(ZvDBConnection* connection, Fn&& steps) {
    if (ZvErrCode rc = ZvDBBeginTransaction(connection)) return rc;
    if (ZvErrCode rc = steps()) {
        // The rollback's own result is dropped, so the caller sees the step that failed and not
        // what came after it. Handles opened inside the steps are already released here, because
        // the lambda has returned.
        ZvDBRollback(connection);
        return rc;
    }
    return ZvDBCommit(connection);
}

}  // namespace

ZvErrCode SaveStateBlob(ZvDBConnection* connection, const char* table, const char* name,
                        const void* data, uint32_t size) {
    if (connection == nullptr || table == nullptr || data == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    if (ZvErrCode rc = CheckName(name)) return rc;
    CSchemePtr scheme;
    CTableSchemeHandle table_scheme;
    // The scheme is built before the transaction begins, so a failure here leaves nothing to roll
    // back.
    if (ZvErrCode rc = BlobTableScheme(table, &scheme, &table_scheme)) return rc;
    return InTransaction(connection, [&]() -> ZvErrCode {
        CTableHandle opened;
        if (ZvErrCode rc = ZvDBOpenTable(connection, table_scheme.get(), opened.Put())) return rc;
        bool exists = false;
        if (ZvErrCode rc = TableExists(connection, table, &exists)) return rc;
        if (!exists)
            if (ZvErrCode rc = ZvDBCreateTable(connection, table_scheme.get())) return rc;
        CWhereHandle where;
        if (ZvErrCode rc =
                ZvDBCreateWhere(NameCondition(name, true).c_str(), connection, where.Put()))
            return rc;
        // Deleting first makes the save a replacement: an existing row of this name goes and the
        // new one takes its place. Both steps share the transaction, so if the insert fails the
        // rollback brings the old blob back.
        if (ZvErrCode rc = ZvDBDeleteRecords(opened.get(), where.get())) return rc;
        CRecordHandle record;
        if (ZvErrCode rc = ZvDBNewRecord(opened.get(), record.Put())) return rc;
        // The size handed over counts the terminating zero, so a name of 5 characters passes 6
        // bytes.
        if (ZvErrCode rc = ZvRecordSetField(record.get(), "name", name, std::strlen(name) + 1))
            return rc;
        if (ZvErrCode rc = ZvRecordSetField(record.get(), "value", data, size)) return rc;
        return ZvDBInsertRecord(record.get());
    });
}

ZvErrCode ReadStateBlob(ZvDBConnection* connection, const char* table, const char* name,
                        void* buffer, uint32_t* size) {
    if (connection == nullptr || table == nullptr || size == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    if (ZvErrCode rc = CheckName(name)) return rc;
    bool exists = false;
    // A missing table is an ordinary case, a stream that has saved nothing yet, and it is answered
    // with size 0 before anything is opened.
    if (ZvErrCode rc = TableExists(connection, table, &exists)) return rc;
    if (!exists) {
        *size = 0;
        return 0;
    }
    CSchemePtr scheme;
    CTableSchemeHandle table_scheme;
    if (ZvErrCode rc = BlobTableScheme(table, &scheme, &table_scheme)) return rc;
    CTableHandle opened;
    if (ZvErrCode rc = ZvDBOpenTable(connection, table_scheme.get(), opened.Put())) return rc;
    CWhereHandle where;
    if (ZvErrCode rc = ZvDBCreateWhere(NameCondition(name, false).c_str(), connection, where.Put()))
        return rc;
    CRecordsetHandle set;
    if (ZvErrCode rc = ZvDBTableToRecordset(opened.get(), where.get(), nullptr, set.Put()))
        return rc;
    if (ZvErrCode rc = ZvDBRecordsetFetchNext(set.get())) {
        // The end of the set on the first fetch means that no row has the name. Other codes are
        // real failures and leave *size as the caller gave it.
        if (rc != zverr::DB_EOF) return rc;
        *size = 0;
        return 0;
    }
    CRecordHandle record;
    if (ZvErrCode rc = ZvDBGetRecordFromRecordset(set.get(), record.Put())) return rc;
    uint64_t room = *size;
    const ZvErrCode rc = ZvRecordGetField(record.get(), "value", buffer, &room);
    // The size is passed on for a short buffer too, so a caller can allocate that much and call
    // again: with room for 100 bytes and a blob of 300, it gets the error and 300.
    if (rc == 0 || rc == zverr::COMMON_BUFFER_TOO_SMALL) *size = static_cast<uint32_t>(room);
    return rc;
}

ZvErrCode ReadStateBlob(const char* connect_string, const char* table, const char* name,
                        void* buffer, uint32_t* size) {
    if (connect_string == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (ZvErrCode rc = CheckName(name)) return rc;
    CConnectionHandle connection;
    // No scheme is given to the connection, because the overload called below opens the table by a
    // scheme it builds itself. The name was checked before, so a bad one costs no connection.
    if (ZvErrCode rc = ZvDBOpenConnection(nullptr, connect_string, connection.Put())) return rc;
    return ReadStateBlob(connection.get(), table, name, buffer, size);
}

ZvErrCode DeleteStateBlob(ZvDBConnection* connection, const char* table, const char* name) {
    if (connection == nullptr || table == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (ZvErrCode rc = CheckName(name)) return rc;
    CSchemePtr scheme;
    CTableSchemeHandle table_scheme;
    if (ZvErrCode rc = BlobTableScheme(table, &scheme, &table_scheme)) return rc;
    bool exists = false;
    if (ZvErrCode rc = TableExists(connection, table, &exists)) return rc;
    // This leaves before InTransaction, so a missing table begins no transaction.
    if (!exists) return 0;
    return InTransaction(connection, [&]() -> ZvErrCode {
        CTableHandle opened;
        // By the blob table's scheme: the connection need not know the table.
        if (ZvErrCode rc = ZvDBOpenTable(connection, table_scheme.get(), opened.Put())) return rc;
        CWhereHandle where;
        if (ZvErrCode rc =
                ZvDBCreateWhere(NameCondition(name, true).c_str(), connection, where.Put()))
            return rc;
        return ZvDBDeleteRecords(opened.get(), where.get());
    });
}

ZvErrCode DeleteStateBlob(const char* connect_string, const char* table, const char* name) {
    // The table is checked here as well as in the overload below, because the scheme is built from
    // it first.
    if (connect_string == nullptr || table == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (ZvErrCode rc = CheckName(name)) return rc;
    CSchemePtr scheme;
    if (ZvErrCode rc = ZvSchemeGetSchemeSchemeV2(scheme.Put(), table, table)) return rc;
    // Declared after the scheme it is opened with, so the connection is closed before the scheme
    // is released.
    CConnectionHandle connection;
    if (ZvErrCode rc = ZvDBOpenConnection(scheme.get(), connect_string, connection.Put()))
        return rc;
    return DeleteStateBlob(connection.get(), table, name);
}

}  // namespace nm_ZvReplClient
