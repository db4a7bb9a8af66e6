// The in-memory table storage: the entries of the table-storage library
// (zvreplclient/tbl.h) over tables kept in memory, for tests and the
// demonstration. Not a product library.
//
// A connection holds one table per table of the scheme it was made with,
// in that scheme's order; a row is its table's structure layout
// (replication id, revision and deletion mark as the first three 8-byte
// words). A post replaces the row of its id; a table's latest revision is
// the largest one posted since it was last emptied. Between Begin and
// Commit posts are held and take effect together; Rollback drops them.
// Connections are reference-counted: each handle (the made one and every
// duplicate) is freed once; open tables keep their connection alive.
// ClearOldRev2 removes rows below the revision: with mode 1 only those
// marked deleted. Every entry is thread-safe.
#pragma once

#include <cstdint>

#include "zvreplclient/tbl.h"
#include "zvsys/export.h"

// The table-storage library's entries (see zvreplclient/tbl.h).
ZV_API ZvErrCode ZvTBLDuplicateConnectionHandle(ZvTBLConnection connection,
                                                ZvTBLConnection* duplicate);
ZV_API ZvErrCode ZvTBLFreeConnection(ZvTBLConnection connection);
ZV_API ZvErrCode ZvTBLGetSchemeFromConnection(ZvTBLConnection connection,
                                              NS_ZvSysScheme::ZvDBScheme** scheme);
ZV_API ZvErrCode ZvTBLOpenTableByIndex(ZvTBLConnection connection, uint32_t position,
                                       ZvTBLTable* table);
ZV_API ZvErrCode ZvTBLCloseTable(ZvTBLTable table);
ZV_API ZvErrCode ZvTBLTruncateTable(ZvTBLTable table);
ZV_API ZvErrCode ZvTBLSaveDatabase(ZvTBLConnection connection);
ZV_API ZvErrCode ZvTBLBeginTransaction(ZvTBLConnection connection);
ZV_API ZvErrCode ZvTBLCommit(ZvTBLConnection connection);
ZV_API ZvErrCode ZvTBLRollback(ZvTBLConnection connection);
ZV_API ZvErrCode ZvTBLPostPrepared(ZvTBLTable table, const void* row);
ZV_API ZvErrCode ZvTBLGetLatestTableIdRevision(ZvTBLTable table, int64_t id, int64_t* revision);
ZV_API ZvErrCode ZvTBLClearOldRev2(ZvTBLTable table, int64_t revision, uint32_t mode);

// A connection to empty tables of the scheme (a reference of its own is
// kept). COMMON:WRONG_ARGUMENTS for a null scheme or out pointer.
ZV_API ZvErrCode ZvTBLMemCreateConnection(NS_ZvSysScheme::ZvDBScheme* scheme,
                                          ZvTBLConnection* connection);

// ---- For tests. Tables are named as in the connection's scheme.
// The number of committed rows of a table, and one of them in id order
// (the pointer lives until the table next changes).
ZV_API ZvErrCode ZvTBLMemRowCount(ZvTBLConnection connection, const char* table, uint64_t* count);
ZV_API ZvErrCode ZvTBLMemGetRow(ZvTBLConnection connection, const char* table, uint64_t n,
                                const void** row, uint64_t* size);
// Handles of the connection not yet freed, tables open, saves so far.
ZV_API uint32_t ZvTBLMemHandleCount(ZvTBLConnection connection);
ZV_API uint32_t ZvTBLMemOpenTableCount(ZvTBLConnection connection);
ZV_API uint32_t ZvTBLMemSaveCount(ZvTBLConnection connection);
// The n-th post from now (1 the next) fails with `code`; 0 switches off.
ZV_API ZvErrCode ZvTBLMemFailPost(ZvTBLConnection connection, uint32_t n, ZvErrCode code);
// The calls that changed the tables, one line each ("truncate T0",
// "clear T1 500 1", "save", "commit", "rollback"), joined by '\n' into the
// buffer (cut to size - 1 characters and terminated); the line count.
ZV_API uint32_t ZvTBLMemCalls(ZvTBLConnection connection, char* buffer, uint32_t size);
