// The SQL text of a table scheme, for the database library: the statements
// that create a table with its indexes, drop it, and query a record set.
//
// Every name (table, field, index, source table, source field) is written
// as a quoted identifier with each embedded double quote doubled, so no
// name can end its quotes and change what a statement does. A name that
// cannot be quoted safely (empty, or holding a control character) refuses
// the whole text with COMMON:BAD_STRING. Column types are the fields' type
// texts ("c20", "d16.5"), which the scheme builds from a letter and numbers.
//
// Copy-out: a null size pointer gives COMMON:WRONG_ARGUMENTS; a null buffer
// or one smaller than the text plus its terminator sets *size to that need
// and gives COMMON:BUFFER_TOO_SMALL; otherwise the text is copied, *size set
// and 0 returned.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/scheme.h"

// A database driver's own column types: Convert writes the column type of
// (type text, size, precision) as a zero-terminated text of at most
// column_size - 1 characters (column_size is 64) and returns 0, or returns
// an error code.
class IZvDBTypeConverter {
  public:
    virtual ZvErrCode Convert(const char* type, uint32_t size, int32_t precision, char* column,
                              uint32_t column_size) = 0;

  protected:
    ~IZvDBTypeConverter() = default;
};

// CREATE TABLE "t" ("f1" c20,"f2" i4);CREATE UNIQUE INDEX "i" on "t" ("f1" asc);...
// on one line. With a converter the column types are its texts; a failed
// conversion is logged and its code returned.
ZV_API ZvErrCode ZvDBGetTableCreationSQL(NS_ZvSysScheme::ZvDBTableScheme* table, char* buffer,
                                         uint32_t* size, IZvDBTypeConverter* converter);
// DROP TABLE "t"
ZV_API ZvErrCode ZvDBGetTableDeleteSQL(NS_ZvSysScheme::ZvDBTableScheme* table, char* buffer,
                                       uint32_t* size, void* ignored);
// SELECT "A"."x", "B"."y" FROM "A", "B" (with a blank at the end): each
// field's source, then the distinct source tables in byte order. No join
// condition is written.
ZV_API ZvErrCode ZvDBGetRecordsetCreationSQL(NS_ZvSysScheme::ZvDBTableScheme* table, char* buffer,
                                             uint32_t* size, void* ignored);
