/*
 * Wraps the database library behind void* handles. A handle is really a ZvDBConnection, and
 * FreeConnection and Execute cast it back unchecked, so nothing else may be passed to them. Sqlite
 * needs no handle: it runs a separate program on the file.
 */
#include "db_side.h"

#include "zvdb/zvdb.h"
#include "zvtest/child_process.h"

namespace dbstortest {

void* OpenConnection(const std::string& connect, ZvErrCode* rc,
                     NS_ZvSysScheme::ZvDBScheme* scheme) {
    ZvDBConnection* connection = nullptr;
    *rc = ZvDBOpenConnection(scheme, connect.c_str(), &connection);
    return *rc ? nullptr : connection;
}

void FreeConnection(void* connection) {
    if (connection) ZvDBFreeConnection(static_cast<ZvDBConnection*>(connection));
}

ZvErrCode Execute(void* connection, const std::string& sql) {
    return ZvDBExecute(static_cast<ZvDBConnection*>(connection), sql.c_str());
}

std::string Sqlite(const std::string& file, const std::string& sql) {
    std::string out;
    if (zvtest::RunSqlite(file, sql, &out) != 0) return "<failed>";
    return out;
}

}  // namespace dbstortest
