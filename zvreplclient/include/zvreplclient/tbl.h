// The table-storage library as the table storage of the replication client
// uses it (streams opened with ZvReplOpenDatastreamISAMConn). The library
// lies outside the system and is bound at run time, once per process: the
// process ini's "options:zvrepl" key "tbl_library" names it ("ZvTbl", that
// is libZvTbl64.so, by default; the loader's name rules of zvsys/dl.h).
//
// It exports the thirteen entries below under their names. Each returns 0
// or an error code of the system's table, which the storage passes on.
// Connections and tables are the library's own handles; a table is opened
// by its position among the tables of the connection's scheme; revisions
// are signed 64-bit, the second 8-byte word of a row.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

typedef void* ZvTBLConnection;
typedef void* ZvTBLTable;

extern "C" {
// A second handle to a connection, owned by the caller.
typedef ZvErrCode (*ZvTBLDuplicateConnectionHandleFn)(ZvTBLConnection connection,
                                                      ZvTBLConnection* duplicate);
// Releases one handle.
typedef ZvErrCode (*ZvTBLFreeConnectionFn)(ZvTBLConnection connection);
// The scheme of the tables the connection holds, with a reference for the
// caller (ZvSchemeFreeScheme).
typedef ZvErrCode (*ZvTBLGetSchemeFromConnectionFn)(ZvTBLConnection connection,
                                                    NS_ZvSysScheme::ZvDBScheme** scheme);
typedef ZvErrCode (*ZvTBLOpenTableByIndexFn)(ZvTBLConnection connection, uint32_t position,
                                             ZvTBLTable* table);
typedef ZvErrCode (*ZvTBLCloseTableFn)(ZvTBLTable table);
// Empties the table.
typedef ZvErrCode (*ZvTBLTruncateTableFn)(ZvTBLTable table);
typedef ZvErrCode (*ZvTBLSaveDatabaseFn)(ZvTBLConnection connection);
// Posts between Begin and Commit take effect together; Rollback drops them.
typedef ZvErrCode (*ZvTBLBeginTransactionFn)(ZvTBLConnection connection);
typedef ZvErrCode (*ZvTBLCommitFn)(ZvTBLConnection connection);
typedef ZvErrCode (*ZvTBLRollbackFn)(ZvTBLConnection connection);
// Writes one row, in its table's structure layout (replication id, revision
// and deletion mark first), replacing the row of its id.
typedef ZvErrCode (*ZvTBLPostPreparedFn)(ZvTBLTable table, const void* row);
// The table's latest revision (0 for none); `id` 0 asks for the whole table.
typedef ZvErrCode (*ZvTBLGetLatestTableIdRevisionFn)(ZvTBLTable table, int64_t id,
                                                     int64_t* revision);
// Removes old rows below the revision; mode 1: the rows marked deleted.
typedef ZvErrCode (*ZvTBLClearOldRev2Fn)(ZvTBLTable table, int64_t revision, uint32_t mode);
}
