// One replicated record written into its table without a writer, for
// programs that keep replicated data in a storage of their own: insert,
// update or delete by its replication id, optionally through the caller's
// prepared insert and update records of the table.
#pragma once

#include <cstdint>

#include "zvdb/zvdb.h"

namespace nm_ZvReplClient {

// The room for the table name (64 characters and the terminator).
constexpr uint32_t kTableNameRoom = 65;

// Existence mode 0 asks the database; any other mode has the row existing
// when bit 1 is set. With deletion_aware a non-zero mark (field 2) deletes
// the row. The revision (field 1) goes to *revision and the table's name to
// table_name (kTableNameRoom bytes) when they are given.
ZvErrCode InsertOrUpdatePreparedRecord(ZvDBConnection* connection, ZvDBRecord* record,
                                       ZvDBRecord* insert_record, ZvDBRecord* update_record,
                                       int64_t* revision, char* table_name, bool deletion_aware,
                                       uint32_t existence_mode);

}  // namespace nm_ZvReplClient
