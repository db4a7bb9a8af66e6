// Queries over the revisions of a replicated table, for the database
// storages and for programs that keep replicated data in a storage of their
// own: the smallest, largest and next revision, and the removal of the rows
// older than a revision.
//
// The column and table come from the source of the table scheme's field 1
// (the revision), quoted: "table"."field", each part one whole quoted name.
// A source without both parts fails with DB:WRONG_DB_SCHEME before any SQL
// runs. Every failure of the database is returned unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "zvdb/zvdb.h"

namespace nm_ZvReplClient {

// A field's quoted source split into the whole column and its table part.
struct CFieldSource {
    std::string column;  // "t"."f"
    std::string table;   // "t"
};
ZvErrCode ReadFieldSource(NS_ZvSysScheme::ZvDBTableScheme* table, uint32_t field,
                          CFieldSource* out);

// The smallest revision; INT64_MAX for an empty table.
ZvErrCode GetMinTableRevision(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBTableScheme* table,
                              int64_t* revision);
// The largest revision, the query carrying the connection's hint 2 after
// one blank; 0 for an empty table. Fields 0 and 1 must come from one table.
ZvErrCode GetMaxTableRevision(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBTableScheme* table,
                              int64_t* revision);
// The largest revision plus 1; 0 for an empty table.
ZvErrCode GetNextTableRevision(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBTableScheme* table,
                               int64_t* next);
// Deletes the rows whose revision is below clear_revision, oldest first, in
// statements of at most 500000 revisions each; a failed statement ends the
// run with the ones before it executed.
ZvErrCode ClearOldRevisions(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBTableScheme* table,
                            int64_t clear_revision);

}  // namespace nm_ZvReplClient
