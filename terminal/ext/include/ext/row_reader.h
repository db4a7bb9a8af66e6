// Reading one row of a stream into a row buffer (ext/row.h): the steps that
// every record handler and every store shares. The caller holds the
// stream's lock, looks the table scheme up (table_scheme), asks the row for
// its field count (CountRowFields: a row that cannot tell it is refused),
// then reads it (ReadRow): the buffer is
// zero-filled, an in-memory record of the table is laid over it, the row is
// copied into it field by field, and its revision is checked against the
// stream's next revision of the table. Every failure is logged (category
// "zvterminal", with the library's code); the in-memory record and the
// table scheme are freed on every path, an exception included.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"

namespace ext {

// The scheme of one table of a stream's scheme, freed with the object.
class table_scheme {
  public:
    table_scheme() = default;
    ~table_scheme();
    table_scheme(const table_scheme&) = delete;
    table_scheme& operator=(const table_scheme&) = delete;

    // ZvSchemeGetTableByIndex; on failure logs "Couldn't get table scheme;"
    // with the code and returns it.
    ZvErrCode Get(NS_ZvSysScheme::ZvDBScheme* scheme, uint64_t index);
    NS_ZvSysScheme::ZvDBTableScheme* get() const noexcept { return m_table; }

  private:
    NS_ZvSysScheme::ZvDBTableScheme* m_table = nullptr;
};

// The row's number of fields. On failure logs "Couldn't get fields count;"
// and throws ext::zv_error with COMMON:INTERNAL_ERROR (3).
uint64_t CountRowFields(ZvDBRecord* row);

enum class row_failure {
    drop,   // a failure to lay the record over the buffer or to copy the
            // row is logged and the row dropped
    raise,  // ... logged, then ext::zv_error with code 3 is thrown
};

enum class row_read {
    accepted,      // the revision was new; the next revision is one past it
    old_revision,  // below the next revision: logged, the next revision kept
    failed,        // not read (row_failure::drop only)
};

// Reads `row`, a row of `table`, into the `size` bytes at `buffer` (the
// library refuses any size but the table's row buffer size), and checks its
// revision against `next_revision`, the stream's entry for the table.
row_read ReadRow(ZvDBRecord* row, NS_ZvSysScheme::ZvDBTableScheme* table, void* buffer,
                 uint64_t size, int64_t& next_revision, row_failure on_failure);

}  // namespace ext
