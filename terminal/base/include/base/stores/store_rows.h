// The steps every stream store shares (the stores' OnData, under the
// stream's lock): the row reader, which reads one row of a table into a new
// row buffer held by an ext::ref_ptr, and the log line of a table index the
// store does not have.
//
// The row reader asks the row for its field count, copies the row field by
// field into an in-memory record of the table over a zero-filled buffer
// (laid out once per table, ext/row_reader.h) and hands the row over in a
// new buffer. A failure of any of these is logged and thrown
// as ext::zv_error with code 3 (COMMON:INTERNAL_ERROR): the row is lost and
// nothing of it is filed. The revision is checked against the stream's next
// revision of the table: a new one moves it to one past the row's; an old
// one is logged and leaves it; the row is returned either way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ext/ref_ptr.h"
#include "ext/row.h"
#include "ext/row_reader.h"

namespace stores {

template <class Table>
using row_ref = ext::ref_ptr<ext::row_buffer<Table>>;

// Reads a row of table Table::kIndex of the stream's scheme `scheme`;
// `cache` is the stream's (its records laid out once per table).
template <class Table>
row_ref<Table> ReadStoreRow(ext::row_reader_cache& cache, ZvDBRecord* record,
                            NS_ZvSysScheme::ZvDBScheme* scheme,
                            NS_ZvSysScheme::ZvDBTableScheme* table, int64_t& next_revision) {
    row_ref<Table> row(new ext::row_buffer<Table>);
    ext::CountRowFields(record);
    cache.Read(record, scheme, table, Table::kIndex, row->data(), Table::kRowSize, next_revision,
               ext::row_failure::raise);
    return row;
}

// ReadStoreRow into the caller's row buffer `row` (a store's scratch row,
// used again for every row), with its failures.
template <class Table>
void ReadStoreRowInto(ext::row_reader_cache& cache, ZvDBRecord* record,
                      NS_ZvSysScheme::ZvDBScheme* scheme, NS_ZvSysScheme::ZvDBTableScheme* table,
                      ext::row_buffer<Table>& row, int64_t& next_revision) {
    ext::CountRowFields(record);
    cache.Read(record, scheme, table, Table::kIndex, row.data(), Table::kRowSize, next_revision,
               ext::row_failure::raise);
}

// A stream's table schemes, each asked of the scheme once (ext/row_reader.h).
using table_schemes = ext::table_schemes;

// The filter that lets only the rows of the session `sess_id` through.
std::string SessionFilter(int32_t sess_id);

// "Recieved unexpected table index : '%d'".
void LogUnexpectedIndex(uint64_t index);

}  // namespace stores
