/*
 * Turns table schemes and SQL texts into what the rest of the driver works with: field lists, key
 * positions, prepared statements and result codes. The scheme readers return at the first failing
 * call, and the SQL functions send SQLite's errors through Fail, which picks the system's code and
 * logs the statement. Prepare makes one statement for repeated use, while ExecuteAll runs a whole
 * text and keeps nothing.
 */
#include "sqlite_util.h"

#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace NS_ZvDBSQLite {

TableSchemePtr ShareTable(NS_ZvSysScheme::ZvDBTableScheme* table) {
    NS_ZvSysScheme::ZvDBTableScheme* shared = nullptr;
    ZvDBMakeNewPtrTableScheme(table, &shared);
    return TableSchemePtr(shared);
}

ZvErrCode Fail(sqlite3* db, int rc, std::string_view sql) {
    ZvErrCode code = zverr::DB_DRIVER_ERROR;
    // The low byte is the primary code; extended codes add detail above it.
    // SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xFF is 19, SQLITE_CONSTRAINT.
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            code = zverr::DB_BUSY;
            break;
        case SQLITE_NOMEM:
            code = zverr::COMMON_NO_MEMORY;
            break;
        case SQLITE_CANTOPEN:
            code = zverr::DB_OPEN_ERROR;
            break;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            code = zverr::DB_DATABASE_IS_CORRUPTED;
            break;
        case SQLITE_CONSTRAINT:
            // Needs the whole code: other broken constraints, such as NOT NULL, stay
            // DB_DRIVER_ERROR.
            if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
                code = zverr::DB_DUPLICATE_KEYS;
            break;
        default:
            break;
    }
    // A string_view need not end in a zero, which %s relies on.
    const std::string text(sql);
    ZV_TRACE(ZvLogErrorWithCodeEx, code, kCategory, "SQLite error %d '%s';statement '%s'", rc,
             db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), text.c_str());
    return code;
}

ZvErrCode LoadFields(NS_ZvSysScheme::ZvDBTableScheme* table, std::vector<Field>* fields) {
    uint32_t count = 0;
    if (ZvErrCode rc = ZvSchemeGetFieldCount(table, &count)) return rc;
    fields->clear();
    fields->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ZvFieldInfo info{};
        if (ZvErrCode rc = ZvSchemeGetFieldInfoByIndex(table, i, &info)) return rc;
        Field f;
        f.name = info.name;
        f.type = info.type;
        f.letter = info.type[0];
        f.n = info.size;
        f.m = info.precision;
        if (ZvErrCode rc = ZvSchemeGetFieldMaxSizeByIndex(table, i, &f.storage)) return rc;
        fields->push_back(std::move(f));
    }
    return 0;
}

ZvErrCode TableName(NS_ZvSysScheme::ZvDBTableScheme* table, std::string* name) {
    uint32_t size = 0;
    // The first call only asks for the size, so COMMON_BUFFER_TOO_SMALL is an expected answer.
    ZvErrCode rc = ZvSchemeGetTableName(table, nullptr, &size);
    if (rc != 0 && rc != zverr::COMMON_BUFFER_TOO_SMALL) return rc;
    std::string text(size, '\0');
    if ((rc = ZvSchemeGetTableName(table, text.data(), &size))) return rc;
    // The size counts the closing zero: 7 for "orders" leaves 6 characters. The test keeps a size
    // of 0 from wrapping round.
    text.resize(size > 0 ? size - 1 : 0);
    *name = std::move(text);
    return 0;
}

// Positions are in the index's order, not the table's: a unique index on (b, a) of a table with
// fields a, b gives {1, 0}. After an error the list may be partly filled.
ZvErrCode UniqueKey(NS_ZvSysScheme::ZvDBTableScheme* table, std::vector<uint32_t>* key) {
    key->clear();
    uint32_t count = 0;
    if (ZvErrCode rc = ZvSchemeGetIndexCount(table, &count)) return rc;
    for (uint32_t i = 0; i < count; ++i) {
        NS_ZvSysScheme::ZvDBIndex* index = nullptr;
        if (ZvErrCode rc = ZvSchemeGetIndexByIndex(table, i, &index)) return rc;
        int32_t unique = 0;
        uint32_t fields = 0;
        ZvErrCode rc = ZvSchemeGetIndexInfo(index, &unique);
        if (rc == 0) rc = ZvSchemeGetIndexFieldCount(index, &fields);
        for (uint32_t j = 0; rc == 0 && unique && j < fields; ++j) {
            ZvIndexFieldInfo info{};
            uint32_t position = 0;
            rc = ZvSchemeGetIndexFieldInfo(index, j, &info);
            if (rc == 0) rc = ZvSchemeGetFieldIndexByName(table, info.name, &position);
            if (rc == 0) key->push_back(position);
        }
        // Errors in the loop above are kept in rc instead of returned, so the index is freed on
        // each path.
        ZvSchemeFreeIndex(index);
        if (rc != 0) return rc;
        if (unique && fields > 0) return 0;
    }
    return 0;
}

ZvErrCode Prepare(sqlite3* db, std::string_view sql, Stmt* out) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    // Done before the test, so on failure *out is empty and its former statement is finalized.
    out->reset(stmt);
    if (rc != SQLITE_OK) return Fail(db, rc, sql);
    if (stmt == nullptr) return zverr::DB_NO_RECORDSET_RETURNED;  // only blanks or comments
    return 0;
}

ZvErrCode ExecuteAll(sqlite3* db, std::string_view sql) {
    const char* at = sql.data();
    const char* const end = sql.data() + sql.size();
    while (at < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db, at, static_cast<int>(end - at), &raw, &tail);
        Stmt stmt(raw);
        if (rc != SQLITE_OK) return Fail(db, rc, std::string_view(at, end - at));
        // A stretch of blanks or comments compiles to no statement and is passed over.
        if (stmt) {
            while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            }
            if (rc != SQLITE_DONE)
                return Fail(db, rc, sqlite3_sql(stmt.get()) ? sqlite3_sql(stmt.get()) : "");
        }
        // SQLite sets tail just past the statement it compiled; stopping when it hasn't moved
        // prevents an endless loop.
        if (tail == nullptr || tail == at) break;
        at = tail;
    }
    return 0;
}

}  // namespace NS_ZvDBSQLite
