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
#include <string>
#include <vector>

#include "sqlite_util.h"
#include "zvsys/record.h"

namespace NS_ZvDBSQLite {

// SQLite's column type for a field type letter.
const char* ColumnType(char letter);

// The bytes a field's value is read and converted in: its storage and, for
// a time or a decimal, room for its text.
uint64_t ValueRoom(const Field& field);

// One room per field of a row, made once for the row's object when a value
// first needs one, so that reading or binding a value allocates nothing and
// a row's values can stay bound in place until its statement has run.
class ValueRooms {
  public:
    // The fields, which outlive the rooms; nothing is made yet.
    void Plan(const std::vector<Field>* fields) {
        m_fields = fields;
        m_at.clear();
    }
    unsigned char* Of(uint32_t field) {
        if (m_at.empty()) Size();
        return m_bytes.data() + m_at[field];
    }
    // A wide text converted to UTF-8, until the next one.
    std::string& Wide() { return m_wide; }

  private:
    void Size();

    const std::vector<Field>* m_fields = nullptr;
    std::vector<unsigned char> m_bytes;
    std::vector<uint64_t> m_at;
    std::string m_wide;
};

// Binds field `index` of the record to parameter `param`. Its bytes are read
// into the field's room, and texts and blobs are bound from there: the
// rooms must stay as they are until the statement has run. An unset field
// gives DB:FIELD_NOT_SET.
ZvErrCode BindField(sqlite3_stmt* stmt, int param, const Field& field, ZvDBRecord* record,
                    uint32_t index, ValueRooms& rooms);
// Stores column `column` of the current row into field `index`, converted
// where it needs to be in the field's room.
ZvErrCode StoreColumn(sqlite3_stmt* stmt, int column, const Field& field, ZvDBRecord* record,
                      uint32_t index, ValueRooms& rooms);
// Reads field `index` converted to (letter, n, m): integers of any width,
// "a", "f", "c" and "t"; copy-out as the record functions do.
ZvErrCode ConvertField(const Field& field, ZvDBRecord* record, uint32_t index, ValueRooms& rooms,
                       void* buffer, uint64_t* size, int* is_null, char letter, uint32_t n,
                       int32_t m);

}  // namespace NS_ZvDBSQLite
