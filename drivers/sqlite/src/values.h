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
#include <vector>

#include "sqlite_util.h"
#include "zvsys/record.h"

namespace NS_ZvDBSQLite {

// SQLite's column type for a field type letter.
const char* ColumnType(char letter);

// The bytes a field's value is read and converted in: its storage and, for
// a time or a decimal, room for its text.
uint64_t ValueRoom(const Field& field);

// One room per field of a row, made once with the row's object, so that
// reading or binding a value allocates nothing and a row's values can stay
// bound in place until its statement has run.
class ValueRooms {
  public:
    void Size(const std::vector<Field>& fields);
    unsigned char* Of(uint32_t field) { return m_bytes.data() + m_at[field]; }

  private:
    std::vector<unsigned char> m_bytes;
    std::vector<uint64_t> m_at;
};

// Binds field `index` of the record to parameter `param`. Its bytes are read
// into `room` (ValueRoom bytes), and texts and blobs are bound from there:
// the room must stay as it is until the statement has run. An unset field
// gives DB:FIELD_NOT_SET.
ZvErrCode BindField(sqlite3_stmt* stmt, int param, const Field& field, ZvDBRecord* record,
                    uint32_t index, unsigned char* room);
// Stores column `column` of the current row into field `index`; `room` is
// the field's (ValueRoom bytes).
ZvErrCode StoreColumn(sqlite3_stmt* stmt, int column, const Field& field, ZvDBRecord* record,
                      uint32_t index, unsigned char* room);
// Reads field `index` converted to (letter, n, m): integers of any width,
// "a", "f", "c" and "t"; copy-out as the record functions do. `room` is the
// field's.
ZvErrCode ConvertField(const Field& field, ZvDBRecord* record, uint32_t index, unsigned char* room,
                       void* buffer, uint64_t* size, int* is_null, char letter, uint32_t n,
                       int32_t m);

}  // namespace NS_ZvDBSQLite
