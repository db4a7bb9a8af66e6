/*
 * Holds the shared steps for reading scheme names and running small statements on rows of one id.
 * Names read from a scheme come back as strings, RowsOfIdSql quotes them into a statement, and the
 * count goes through ReadFirstValue while the delete is executed directly. Temporary schemes and
 * recordsets sit in owning handles, so each early error return still releases them. Error codes
 * are passed on unchanged.
 */
#include "dbutil/row_sql.h"

#include <cstring>
#include <vector>

#include "dbutil/db_handles.h"
#include "state/scheme_ptr.h"
#include "zvdb/sql_text.h"
#include "zvsys/scheme_text.h"

namespace nm_ZvReplClient {

ZvErrCode ReadTableName(NS_ZvSysScheme::ZvDBTableScheme* table, std::string* name) {
    uint32_t size = 0;
    char probe = 0;
    ZvErrCode rc = ZvSchemeGetTableName(table, &probe, &size);
    // Being told the buffer is too small is the normal outcome of this sizing call; only other
    // errors end it.
    if (rc != zverr::COMMON_BUFFER_TOO_SMALL && rc != 0) return rc;
    // One byte more than reported, zero-filled, so the text has room for its terminator.
    std::vector<char> text(size + 1u);
    size = static_cast<uint32_t>(text.size());
    if ((rc = ZvSchemeGetTableName(table, text.data(), &size))) return rc;
    name->assign(text.data());
    return 0;
}

ZvErrCode ReadFieldInfo(NS_ZvSysScheme::ZvDBTableScheme* table, uint32_t field, std::string* name,
                        std::string* type) {
    ZvFieldInfo info{};
    if (ZvErrCode rc = ZvSchemeGetFieldInfoByIndex(table, field, &info)) return rc;
    // The length is bounded by the array, so a name that fills it without a terminator is not read
    // past its end. Either output may be null when the caller wants just the other.
    if (name) name->assign(info.name, strnlen(info.name, sizeof info.name));
    if (type) type->assign(info.type, strnlen(info.type, sizeof info.type));
    return 0;
}

ZvErrCode TableSchemeAt(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBScheme* scheme,
                        uint32_t position, NS_ZvSysScheme::ZvDBTableScheme** out) {
    if (scheme) return ZvSchemeGetTableByIndex(scheme, position, out);
    // The connection's scheme is held only for this lookup and released on return, while the table
    // scheme in *out is the caller's to free.
    CSchemePtr own;
    if (ZvErrCode rc = ZvDBGetSchemeFromConnection(connection, own.Put())) return rc;
    return ZvSchemeGetTableByIndex(own.get(), position, out);
}

ZvErrCode TableCountOf(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBScheme* scheme,
                       uint32_t* count) {
    if (scheme) return ZvSchemeGetTableCount(scheme, count);
    CSchemePtr own;
    if (ZvErrCode rc = ZvDBGetSchemeFromConnection(connection, own.Put())) return rc;
    return ZvSchemeGetTableCount(own.get(), count);
}

ZvErrCode ReadInt64Field(ZvDBRecord* record, uint32_t field, int64_t* value, int* is_null) {
    // The size is fixed at 8 bytes by the output's type, and the value is zeroed first so that a
    // null field does not leave an old number behind.
    uint64_t size = sizeof *value;
    *value = 0;
    return ZvDBGetFieldByIndexEx(record, field, value, &size, is_null);
}

// The order is fixed by position: id in field 0, revision in 1, mark in 2. A failure part way
// leaves the earlier fields set.
ZvErrCode SetReplicationFields(ZvDBRecord* record, int64_t id, int64_t revision, int64_t mark) {
    const int64_t values[3] = {id, revision, mark};
    for (uint32_t i = 0; i < 3; ++i) {
        if (ZvErrCode rc = ZvDBSetFieldByIndex(record, i, &values[i], sizeof values[i])) return rc;
    }
    return 0;
}

ZvErrCode ReadFirstValue(ZvDBConnection* connection, const std::string& sql, const char* letter,
                         void* value, uint32_t size, int* is_null) {
    CRecordsetHandle rows;
    if (ZvErrCode rc = ZvDBSQLStatementToRecordset(connection, sql.c_str(), rows.Put(), nullptr))
        return rc;
    // A recordset must be advanced to its first row before a field can be read. Aggregate queries
    // without grouping yield one row even on an empty table, so emptiness shows as a null or zero
    // value there.
    if (ZvErrCode rc = ZvDBRecordsetFetchNext(rows.get())) return rc;
    uint64_t room = size;
    return ZvRecordGetFieldByIndexWithoutSchemeEx(rows.get(), 0, value, &room, is_null, letter,
                                                  size, 0);
}

// The id is appended as it stands, so callers must pass just a decimal number or "?". DELETE with
// table t, field id and 7 gives DELETE FROM "t" WHERE "t"."id" = 7.
std::string RowsOfIdSql(const char* verb, const std::string& table, const std::string& id_field,
                        const std::string& id) {
    const std::string quoted_table = zvdb::QuotedName(table);
    return std::string(verb) + " FROM " + quoted_table + " WHERE " + quoted_table + "." +
           zvdb::QuotedName(id_field) + " = " + id;
}

ZvErrCode OneFieldTable(const char* field, NS_ZvSysScheme::ZvDBTableScheme** out) {
    // Each list ends with a pair of nulls, which marks its end in place of a count.
    const ZvSchemeImageKey scheme_keys[] = {{"table", "p"}, {nullptr, nullptr}};
    const ZvSchemeImageKey table_keys[] = {{"field", field}, {nullptr, nullptr}};
    const ZvSchemeImageSection sections[] = {
        {"dbscheme:p", scheme_keys}, {"table:p:p", table_keys}, {nullptr, nullptr}};
    const ZvSchemeImageSection* image = sections;
    CSchemePtr scheme;
    if (ZvErrCode rc = ZvSchemeCreateSchemeFromStruct(scheme.Put(), &image, "p")) return rc;
    // The image describes a single table, so index 0 is the one wanted. The enclosing scheme is
    // released on return and the caller frees *out.
    return ZvSchemeGetTableByIndex(scheme.get(), 0, out);
}

ZvErrCode CountRowsOfId(ZvDBConnection* connection, const std::string& table,
                        const std::string& id_field, int64_t id, uint32_t* count) {
    // Required by the reader but not looked at afterwards, because count(*) is never null.
    int is_null = 0;
    *count = 0;
    return ReadFirstValue(connection,
                          RowsOfIdSql("SELECT count(*)", table, id_field, std::to_string(id)), "u",
                          count, sizeof *count, &is_null);
}

ZvErrCode DeleteRowsOfId(ZvDBConnection* connection, const std::string& table,
                         const std::string& id_field, int64_t id) {
    // Removes every row with the id, so duplicates go together; how many were removed is not
    // reported.
    return ZvDBExecute(connection,
                       RowsOfIdSql("DELETE", table, id_field, std::to_string(id)).c_str());
}

}  // namespace nm_ZvReplClient
