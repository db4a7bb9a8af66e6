// Records: one row of a table, one value or null for each field of a table
// scheme (zvsys/scheme.h). Every record is reached through ZvDBRecord, which
// the in-memory record of this library, the replication client's rows and
// the database drivers' records implement; the ZvRecord exports work on any
// of them.
//
// A field is unset, set to a value or set to null (null counts as set).
// Reading an unset field gives DB:FIELD_NOT_SET. Reads copy out: the caller
// passes a buffer and a pointer to its size; the size becomes the value's
// length (0 for null); no buffer gives COMMON:REAL_SIZE_RETURNED, a short one
// COMMON:BUFFER_TOO_SMALL, both with the length filled in.
//
// Structure image: the fields in scheme order, each at the next multiple of
// its alignment with its storage size (zvsys/types.h); the whole rounded up
// to the largest alignment. ZvRecordGetStructSize measures it, and a plain
// structure with the same members, packed to those alignments, can serve as
// a record's data buffer.
//
// AddRef and Release are atomic; everything else is for one thread at a time
// per record.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/rc.h"
#include "zvsys/scheme.h"
#include "zvsys/zv_time.h"

// The record interface. Virtual slots in this order after IRc's three;
// every operation returns an error code. An implementation that does not
// support an operation answers DB:NOT_SUPPORTED_BY_DRIVER.
class ZV_CPP_API ZvDBRecord : public IRc {
  public:
    virtual ZvErrCode GetFieldsCount(uint64_t* count) = 0;
    // The field converted to the type (letter = type[0], size n, precision m).
    virtual ZvErrCode GetFieldByIndexWithoutScheme(uint32_t field, void* buffer, uint64_t* size,
                                                   int* is_null, const char* type, uint32_t n,
                                                   int32_t m) = 0;
    virtual ZvErrCode GetFieldByIndex(uint32_t field, void* buffer, uint64_t* size,
                                      int* is_null) = 0;
    virtual ZvErrCode GetField(const char* name, void* buffer, uint64_t* size, int* is_null) = 0;
    virtual ZvErrCode SetField(const char* name, const void* data, uint64_t size) = 0;
    virtual ZvErrCode SetFieldByIndex(uint32_t field, const void* data, uint64_t size) = 0;
    virtual ZvErrCode SetFieldNull(const char* name) = 0;
    virtual ZvErrCode SetFieldNullByIndex(uint32_t field) = 0;
    // The whole row as its structure image; the null flags are not part of it.
    virtual ZvErrCode CopyToStruct(void* destination, uint64_t* size) = 0;
    virtual ZvErrCode CopyFromStruct(const void* source, uint64_t size) = 0;
    // A new reference, released with ZvSchemeFreeTableScheme.
    virtual ZvErrCode GetScheme(NS_ZvSysScheme::ZvDBTableScheme** out) = 0;
    // Database operations of driver records.
    virtual ZvErrCode Insert() = 0;
    virtual ZvErrCode Update() = 0;
    virtual ZvErrCode Delete() = 0;
    virtual ZvErrCode PrepareForUpdate() = 0;
    virtual ZvErrCode PrepareForInsert() = 0;
    virtual ZvErrCode Clear() = 0;
    virtual ZvErrCode PrepareForUpdateEx() = 0;
    // The live row and its null flags (one byte a field, 1 for null).
    virtual ZvErrCode GetBuffers(void** data, char** null_flags) = 0;
    virtual ZvErrCode IsFieldNullByIndex(uint32_t field, int* is_null) = 0;
};

// ---- The in-memory record and whole rows. A null record gives
// COMMON:WRONG_ARGUMENTS; the others return the record's answer unchanged.

// Creates an in-memory record of the table scheme. field_addresses (one
// entry a field), size and data are optional. With data (which needs size,
// *size equal to the structure size, else COMMON:BUFFER_SIZES_MISMATCH) the
// record borrows data as its row, never frees it, and every field is set;
// otherwise the record owns a row of its own and no field is set.
// *size receives the structure size. A failure leaves *out unwritten.
ZV_API ZvErrCode ZvRecordCreateInMemoryEx(ZvDBRecord** out, NS_ZvSysScheme::ZvDBTableScheme* table,
                                          void** field_addresses, uint64_t* size, void* data);
ZV_API ZvErrCode ZvRecordCreateInMemory(ZvDBRecord** out, NS_ZvSysScheme::ZvDBTableScheme* table);
// Drops the creator's reference; always 0, also for null.
ZV_API ZvErrCode ZvRecordFree(ZvDBRecord* record);
ZV_API ZvErrCode ZvRecordGetFieldsCount(ZvDBRecord* record, uint64_t* count);
ZV_API ZvErrCode ZvRecordGetSchemeFromRecord(ZvDBRecord* record,
                                             NS_ZvSysScheme::ZvDBTableScheme** out);
ZV_API ZvErrCode ZvRecordClear(ZvDBRecord* record);
ZV_API ZvErrCode ZvRecordGetBuffers(ZvDBRecord* record, void** data, char** null_flags);
ZV_API ZvErrCode ZvRecordIsFieldNullByIndex(ZvDBRecord* record, uint32_t field, int* is_null);
ZV_API ZvErrCode ZvRecordCopyToStruct(ZvDBRecord* record, void* destination, uint64_t* size);
ZV_API ZvErrCode ZvRecordCopyFromStruct(ZvDBRecord* record, const void* source, uint64_t size);
// Points an in-memory record at another row of the same size, which it
// borrows from now on (every field set, not null). Other records give
// COMMON:WRONG_ARGUMENTS.
ZV_API ZvErrCode ZvRecordReloadBufferInMemory(ZvDBRecord* record, uint64_t* size, void* data);
// The structure size of a table scheme; no fields give DB:EMPTY_SCHEME.
ZV_API ZvErrCode ZvRecordGetStructSize(NS_ZvSysScheme::ZvDBTableScheme* table, uint64_t* size);

// ---- Single fields. A failure other than COMMON:REAL_SIZE_RETURNED writes
// one error line (category "ZvSysRecord") naming the record, its table and
// the field. Forms without is_null drop the null state.
ZV_API ZvErrCode ZvRecordGetField(ZvDBRecord* record, const char* name, void* buffer,
                                  uint64_t* size);
ZV_API ZvErrCode ZvRecordGetFieldEx(ZvDBRecord* record, const char* name, void* buffer,
                                    uint64_t* size, int* is_null);
ZV_API ZvErrCode ZvRecordGetFieldByIndex(ZvDBRecord* record, uint32_t field, void* buffer,
                                         uint64_t* size);
ZV_API ZvErrCode ZvRecordGetFieldByIndexEx(ZvDBRecord* record, uint32_t field, void* buffer,
                                           uint64_t* size, int* is_null);
// Converted to (type[0], n, m) by the record; the in-memory record converts
// nothing and answers DB:NOT_SUPPORTED_BY_DRIVER.
ZV_API ZvErrCode ZvRecordGetFieldByIndexWithoutScheme(ZvDBRecord* record, uint32_t field,
                                                      void* buffer, uint64_t* size,
                                                      const char* type, uint32_t n, int32_t m);
ZV_API ZvErrCode ZvRecordGetFieldByIndexWithoutSchemeEx(ZvDBRecord* record, uint32_t field,
                                                        void* buffer, uint64_t* size, int* is_null,
                                                        const char* type, uint32_t n, int32_t m);
// Stores size bytes as given (no conversion); the rest of the field's
// storage becomes zero. More than the storage gives COMMON:BUFFER_TOO_LARGE.
ZV_API ZvErrCode ZvRecordSetField(ZvDBRecord* record, const char* name, const void* data,
                                  uint64_t size);
ZV_API ZvErrCode ZvRecordSetFieldByIndex(ZvDBRecord* record, uint32_t field, const void* data,
                                         uint64_t size);
ZV_API ZvErrCode ZvRecordSetFieldNull(ZvDBRecord* record, const char* name);
ZV_API ZvErrCode ZvRecordSetFieldNullByIndex(ZvDBRecord* record, uint32_t field);

// Typed reads: the field's bytes into the variable, its size being the
// buffer's; the field's type is not looked at (an i4 field read as INT64
// fills the low four bytes). The WithoutScheme forms ask the record to
// convert to "i1" .. "u8" or "t". A null variable gives
// COMMON:WRONG_ARGUMENTS.
#define ZV_RECORD_TYPED_READS(Suffix, Type)                                                       \
    ZV_API ZvErrCode ZvRecordGetField##Suffix(ZvDBRecord* record, const char* name, Type* value); \
    ZV_API ZvErrCode ZvRecordGetFieldByIndex##Suffix(ZvDBRecord* record, uint32_t field,          \
                                                     Type* value);                                \
    ZV_API ZvErrCode ZvRecordGetFieldByIndexWithoutScheme##Suffix(ZvDBRecord* record,             \
                                                                  uint32_t field, Type* value);
ZV_RECORD_TYPED_READS(INT8, int8_t)
ZV_RECORD_TYPED_READS(UINT8, uint8_t)
ZV_RECORD_TYPED_READS(INT16, int16_t)
ZV_RECORD_TYPED_READS(UINT16, uint16_t)
ZV_RECORD_TYPED_READS(INT32, int32_t)
ZV_RECORD_TYPED_READS(UINT32, uint32_t)
ZV_RECORD_TYPED_READS(INT64, int64_t)
ZV_RECORD_TYPED_READS(UINT64, uint64_t)
ZV_RECORD_TYPED_READS(ZvTIME, ZvTIME)
#undef ZV_RECORD_TYPED_READS
