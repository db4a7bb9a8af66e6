// Reading one row of a stream into a row buffer (ext/row.h): the steps that
// every record handler and every store shares. The caller holds the
// stream's lock, looks the table scheme up (table_scheme, or table_schemes
// once per table), asks the row for its field count (CountRowFields: a row
// that cannot tell it is refused), then reads it (ReadRow): the buffer is
// zero-filled, an in-memory record of the table is laid over it, the row is
// copied into it field by field, and its revision is checked against the
// stream's next revision of the table. Every failure is logged (category
// "zvterminal", with the library's code); the in-memory record and the
// table scheme are freed on every path, an exception included.
#pragma once

#include <cstdint>
#include <vector>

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

// A stream's table schemes, each asked of the scheme once: the rows of a
// stream come many a second and the table's scheme is the same for all of
// them. Holds a reference to the scheme the tables came from, so a scheme
// made later (the stream's next opening) is never taken for it. Used under
// the stream's lock.
class table_schemes {
  public:
    table_schemes() = default;
    ~table_schemes();
    table_schemes(const table_schemes&) = delete;
    table_schemes& operator=(const table_schemes&) = delete;

    // The table of `index` in `scheme`; null when the scheme has none (logged
    // each time, as table_scheme::Get logs).
    NS_ZvSysScheme::ZvDBTableScheme* Get(NS_ZvSysScheme::ZvDBScheme* scheme, uint64_t index);

  private:
    void Forget();

    NS_ZvSysScheme::ZvDBScheme* m_scheme = nullptr;          // our reference
    std::vector<NS_ZvSysScheme::ZvDBTableScheme*> m_tables;  // our references
    table_scheme m_uncached;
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

// ReadRow for a stream that reads many rows of the same tables: the
// in-memory record of each table is laid out once, over a scratch buffer of
// the table, and used again for every row, which is then copied into the
// caller's buffer. The result, the lines and the failures are ReadRow's.
// A record is laid out again when the stream's scheme or the buffer size
// changes. One thread at a time (the stream's lock).
//
// When the row's table has the same fields (types and sizes, in order) as
// `table`, the field-by-field copy is replaced by a plan made once per pair
// of tables: the row's image is copied whole, then what the field copy
// would have changed is redone (padding zeroed, each text cut after its
// terminator, each null field given its null value). The bytes are the
// field copy's; a row whose record cannot give its image takes the field
// copy.
class row_reader_cache {
  public:
    row_reader_cache() = default;
    ~row_reader_cache();
    row_reader_cache(const row_reader_cache&) = delete;
    row_reader_cache& operator=(const row_reader_cache&) = delete;

    // `table` is table `index` of the stream's scheme `scheme`.
    row_read Read(ZvDBRecord* row, NS_ZvSysScheme::ZvDBScheme* scheme,
                  NS_ZvSysScheme::ZvDBTableScheme* table, uint64_t index, void* buffer,
                  uint64_t size, int64_t& next_revision, row_failure on_failure);

  private:
    // A byte range of the row image.
    struct span {
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    // The image copy's plan for rows of one source table.
    struct image_plan {
        NS_ZvSysScheme::ZvDBTableScheme* source = nullptr;  // held reference
        bool usable = false;
        std::vector<span> fields;               // every field's bytes
        std::vector<span> padding;              // bytes between and after fields
        std::vector<uint32_t> texts;            // indexes of the text fields
        std::vector<unsigned char> null_image;  // each field's null value
    };
    struct laid_out {
        NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
        ZvDBRecord* record = nullptr;
        std::vector<unsigned char> scratch;
        image_plan plan;
    };
    static void ResetPlan(image_plan& plan);
    static void MakePlan(image_plan& plan, NS_ZvSysScheme::ZvDBTableScheme* source,
                         NS_ZvSysScheme::ZvDBTableScheme* table, uint64_t size);
    static bool CopyImage(const image_plan& plan, ZvDBRecord* row, void* buffer, uint64_t size);
    std::vector<laid_out> m_tables;
};

}  // namespace ext
