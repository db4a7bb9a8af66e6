// Field values between records and SQLite. The storage of each type:
//   a, i1..i8, u1..u8  INTEGER (a u8 as its 64-bit pattern)
//   f                  REAL
//   c                  TEXT
//   w                  TEXT in UTF-8
//   b, z               BLOB
//   t                  TEXT "YYYY-MM-DD HH:MM:SS.mmm", which orders as time does
//   d, s               TEXT, the exact decimal
//   null               NULL
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "sqlite_util.h"
#include "zvsys/record.h"

namespace NS_ZvDBSQLite {

// SQLite's column type for a field type letter.
const char* ColumnType(char letter);

// Binds field `index` of the record to parameter `param`; an unset field
// gives DB:FIELD_NOT_SET.
ZvErrCode BindField(sqlite3_stmt* stmt, int param, const Field& field, ZvDBRecord* record,
                    uint32_t index);
// Stores column `column` of the current row into field `index`.
ZvErrCode StoreColumn(sqlite3_stmt* stmt, int column, const Field& field, ZvDBRecord* record,
                      uint32_t index);
// Reads field `index` converted to (letter, n, m): integers of any width,
// "a", "f", "c" and "t"; copy-out as the record functions do.
ZvErrCode ConvertField(const Field& field, ZvDBRecord* record, uint32_t index, void* buffer,
                       uint64_t* size, int* is_null, char letter, uint32_t n, int32_t m);

}  // namespace NS_ZvDBSQLite
