// The small statements the replication database utilities share: reading
// one value from a query, counting and deleting the rows of one replication
// id, and the names and values they are built from. Every name reaches SQL
// quoted with its double quotes doubled (zvdb/sql_text.h); the only values
// are 64-bit integers written as decimal numbers or bound as parameters.
#pragma once

#include <cstdint>
#include <string>

#include "zvdb/zvdb.h"

namespace nm_ZvReplClient {

// The table's name, whole.
ZvErrCode ReadTableName(NS_ZvSysScheme::ZvDBTableScheme* table, std::string* name);
// The field's name and type text ("i8", "t", "c20").
ZvErrCode ReadFieldInfo(NS_ZvSysScheme::ZvDBTableScheme* table, uint32_t field, std::string* name,
                        std::string* type);
// The table scheme at `position` of `scheme`, or of the connection's scheme
// when `scheme` is null; a new reference in *out.
ZvErrCode TableSchemeAt(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBScheme* scheme,
                        uint32_t position, NS_ZvSysScheme::ZvDBTableScheme** out);
// The number of tables of `scheme`, or of the connection's scheme.
ZvErrCode TableCountOf(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBScheme* scheme,
                       uint32_t* count);

// An 8-byte field with its null state.
ZvErrCode ReadInt64Field(ZvDBRecord* record, uint32_t field, int64_t* value, int* is_null);

// Sets fields 0, 1 and 2 (8 bytes each): a tombstone's whole content.
ZvErrCode SetReplicationFields(ZvDBRecord* record, int64_t id, int64_t revision, int64_t mark);

// Runs the query and reads the first column of its first row converted to
// the integer type ("u" or "i", and the value's size) with its null state.
ZvErrCode ReadFirstValue(ZvDBConnection* connection, const std::string& sql, const char* letter,
                         void* value, uint32_t size, int* is_null);

// SELECT count(*) / DELETE FROM "t" WHERE "t"."id" = <id>, the id written
// as given: its decimal number, or "?" for a statement's parameter.
std::string RowsOfIdSql(const char* verb, const std::string& table, const std::string& id_field,
                        const std::string& id);
// A table scheme "p" of the one field (its "name,type" text), for the
// parameters and rows of prepared statements.
ZvErrCode OneFieldTable(const char* field, NS_ZvSysScheme::ZvDBTableScheme** out);
// The number of rows with the id, read as u4.
ZvErrCode CountRowsOfId(ZvDBConnection* connection, const std::string& table,
                        const std::string& id_field, int64_t id, uint32_t* count);
ZvErrCode DeleteRowsOfId(ZvDBConnection* connection, const std::string& table,
                         const std::string& id_field, int64_t id);

}  // namespace nm_ZvReplClient
