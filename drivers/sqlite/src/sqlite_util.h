// Small pieces the SQLite driver's objects share: statements owned by RAII,
// SQLite's codes as the system's, quoted names and the field types of a
// table scheme.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zvdb/sql_text.h"
#include "zvsys/errors.h"
#include "zvsys/scheme.h"

namespace NS_ZvDBSQLite {

inline constexpr const char kCategory[] = "ZvDBSQLite3";

struct StmtFree {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFree>;

// A table scheme reference owned by RAII.
struct TableSchemeFree {
    void operator()(NS_ZvSysScheme::ZvDBTableScheme* t) const { ZvSchemeFreeTableScheme(t); }
};
using TableSchemePtr = std::unique_ptr<NS_ZvSysScheme::ZvDBTableScheme, TableSchemeFree>;
TableSchemePtr ShareTable(NS_ZvSysScheme::ZvDBTableScheme* table);

// The system's code for an SQLite result; logs SQLite's message with the
// statement (which holds names and placeholders, never values).
ZvErrCode Fail(sqlite3* db, int rc, std::string_view sql);

// Names the driver writes are quoted with their double quotes doubled.
using zvdb::QuotedName;

// One field of a table scheme as the driver handles it.
struct Field {
    std::string name;
    std::string type;  // the type text, "c20"
    char letter = 0;
    uint32_t n = 0;
    int32_t m = 0;
    uint64_t storage = 0;  // bytes in a record
};
ZvErrCode LoadFields(NS_ZvSysScheme::ZvDBTableScheme* table, std::vector<Field>* fields);
ZvErrCode TableName(NS_ZvSysScheme::ZvDBTableScheme* table, std::string* name);
// The positions of the fields of the table's first unique index; empty
// when it has none.
ZvErrCode UniqueKey(NS_ZvSysScheme::ZvDBTableScheme* table, std::vector<uint32_t>* key);

// Runs every statement of the text in turn; rows are dropped.
ZvErrCode ExecuteAll(sqlite3* db, std::string_view sql);
// Prepares the first statement of the text.
ZvErrCode Prepare(sqlite3* db, std::string_view sql, Stmt* out);

}  // namespace NS_ZvDBSQLite
