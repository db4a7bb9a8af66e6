// The single-field exports: each calls the record's operation and, when it
// fails, writes one error line naming the record, its table and the field.
// A read that only reports the size it needs is no failure.
#include "record/record_log.h"
#include "zvsys/export_guard.h"
#include "zvsys/record.h"

using NS_ZvSys::Guarded;
using NS_ZvSysRecord::TextOf;

namespace {

// The answer to a null record, and to a null value pointer in the typed reads. Both checks come
// first, so neither case writes a log line.
constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

// A caller may pass a null buffer to learn the size; that answer is a nonzero code, so a plain
// test against 0 would log each such query as an error.
bool ReadDone(ZvErrCode rc) {
    return rc == 0 || rc == zverr::COMMON_REAL_SIZE_RETURNED;
}

}  // namespace

// Reads by name without telling the caller about nulls: a null field of a CRecord comes back as
// success with a size of 0 and a zero value in the buffer. ZvRecordGetFieldEx reports the null
// itself.
ZV_API ZvErrCode ZvRecordGetField(ZvDBRecord* record, const char* name, void* buffer,
                                  uint64_t* size) {
    // Checked outside the guarded call, because both the read and the error line below need a
    // record to work on.
    if (record == nullptr) return kBadArgs;
    return Guarded([&] {
        int is_null = 0;
        const ZvErrCode rc = record->GetField(name, buffer, size, &is_null);
        // The error line has two formats, with and without the table name, and both take the same
        // trailing arguments. A change to one format has to be made in the other as well.
        if (!ReadDone(rc))
            ZV_RECORD_FIELD_ERROR(record, rc,
                                  "ZvRecordGetField error;rec 0x%llX;tbl_name %s;fld_name '%s'",
                                  "ZvRecordGetField error;rec 0x%llX;fld_name '%s'", TextOf(name));
        return rc;
    });
}

// The same read with the caller's own is_null. The pointer is passed on unchecked; CRecord answers
// a null one with COMMON_WRONG_ARGUMENTS, which is then logged like other failures.
ZV_API ZvErrCode ZvRecordGetFieldEx(ZvDBRecord* record, const char* name, void* buffer,
                                    uint64_t* size, int* is_null) {
    if (record == nullptr) return kBadArgs;
    return Guarded([&] {
        const ZvErrCode rc = record->GetField(name, buffer, size, is_null);
        if (!ReadDone(rc))
            ZV_RECORD_FIELD_ERROR(
                record, rc, "ZvRecordGetFieldEx error;rec 0x%llX;tbl_name '%s';fld_name '%s'",
                "ZvRecordGetFieldEx error;rec 0x%llX;fld_name '%s'", TextOf(name));
        return rc;
    });
}

// Reads by position, so no name lookup is involved. An index outside the record is left to the
// record to refuse; CRecord returns DB_NO_SUCH_FIELD, and the line logs the index as given.
ZV_API ZvErrCode ZvRecordGetFieldByIndex(ZvDBRecord* record, uint32_t field, void* buffer,
                                         uint64_t* size) {
    if (record == nullptr) return kBadArgs;
    return Guarded([&] {
        int is_null = 0;
        // The local is_null is there because CRecord refuses a read without one; its value is
        // dropped.
        const ZvErrCode rc = record->GetFieldByIndex(field, buffer, size, &is_null);
        if (!ReadDone(rc))
            ZV_RECORD_FIELD_ERROR(
                record, rc, "ZvRecordGetFieldByIndex error;rec 0x%llX;tbl_name '%s';fld_idx %u",
                "ZvRecordGetFieldByIndex error;rec 0x%llX;fld_idx %u", field);
        return rc;
    });
}

// Differs from ZvRecordGetFieldByIndex in handing the null flag to the caller, which tells a null
// field from a value of length 0.
ZV_API ZvErrCode ZvRecordGetFieldByIndexEx(ZvDBRecord* record, uint32_t field, void* buffer,
                                           uint64_t* size, int* is_null) {
    if (record == nullptr) return kBadArgs;
    return Guarded([&] {
        const ZvErrCode rc = record->GetFieldByIndex(field, buffer, size, is_null);
        if (!ReadDone(rc))
            ZV_RECORD_FIELD_ERROR(
                record, rc, "ZvRecordGetFieldByIndexEx error;rec 0x%llX;tbl_name '%s';fld_idx %u",
                "ZvRecordGetFieldByIndexEx error;rec 0x%llX;fld_idx %u", field);
        return rc;
    });
}

// The caller describes the field itself through type, n and m, and these go to the record
// untouched. A failure logs them too, since a wrong description can be the cause.
ZV_API ZvErrCode ZvRecordGetFieldByIndexWithoutScheme(ZvDBRecord* record, uint32_t field,
                                                      void* buffer, uint64_t* size,
                                                      const char* type, uint32_t n, int32_t m) {
    if (record == nullptr) return kBadArgs;
    return Guarded([&] {
        int is_null = 0;
        const ZvErrCode rc =
            record->GetFieldByIndexWithoutScheme(field, buffer, size, &is_null, type, n, m);
        // Only the first character of type is logged, so "i4" with n 4 shows as zvtype i and
        // zvsize 4; a null type shows as a blank. m is cast to match %u, so -1 would print as
        // 4294967295.
        if (!ReadDone(rc))
            ZV_RECORD_FIELD_ERROR(record, rc,
                                  "ZvRecordGetFieldByIndexWithoutScheme error;rec 0x%llX;tbl_name "
                                  "'%s';fld_idx %u;zvtype %c;zvsize %u;zvprec %u",
                                  "ZvRecordGetFieldByIndexWithoutScheme error;rec 0x%llX;fld_idx "
                                  "%u;zvtype %c;zvsize %u;zvprec %u",
                                  field, type ? type[0] : ' ', n, static_cast<unsigned>(m));
        return rc;
    });
}

// As above, with the null flag going to the caller's is_null instead of a local one.
ZV_API ZvErrCode ZvRecordGetFieldByIndexWithoutSchemeEx(ZvDBRecord* record, uint32_t field,
                                                        void* buffer, uint64_t* size, int* is_null,
                                                        const char* type, uint32_t n, int32_t m) {
    if (record == nullptr) return kBadArgs;
    return Guarded([&] {
        const ZvErrCode rc =
            record->GetFieldByIndexWithoutScheme(field, buffer, size, is_null, type, n, m);
        if (!ReadDone(rc))
            ZV_RECORD_FIELD_ERROR(
                record, rc,
                "ZvRecordGetFieldByIndexWithoutSchemeEx error;rec 0x%llX;tbl_name "
                "'%s';fld_idx %u;zvtype %c;zvsize %u;zvprec %u",
                "ZvRecordGetFieldByIndexWithoutSchemeEx error;rec 0x%llX;fld_idx "
                "%u;zvtype %c;zvsize %u;zvprec %u",
                field, type ? type[0] : ' ', n, static_cast<unsigned>(m));
        return rc;
    });
}

// Stores size bytes from data under a field name. size is passed by value, so unlike the reads
// nothing is reported back through it.
ZV_API ZvErrCode ZvRecordSetField(ZvDBRecord* record, const char* name, const void* data,
                                  uint64_t size) {
    if (record == nullptr) return kBadArgs;
    return Guarded([&] {
        const ZvErrCode rc = record->SetField(name, data, size);
        // A write has no size query, so here every nonzero code is a failure and ReadDone is not
        // used.
        if (rc != 0)
            ZV_RECORD_FIELD_ERROR(record, rc,
                                  "ZvRecordSetField error;rec 0x%llX;tbl_name '%s';fld_name '%s'",
                                  "ZvRecordSetField error;rec 0x%llX;fld_name '%s'", TextOf(name));
        return rc;
    });
}

// CRecord takes fewer bytes than the field holds and zeroes the rest, but refuses more with
// COMMON_BUFFER_TOO_LARGE; that refusal is logged with the field's index.
ZV_API ZvErrCode ZvRecordSetFieldByIndex(ZvDBRecord* record, uint32_t field, const void* data,
                                         uint64_t size) {
    if (record == nullptr) return kBadArgs;
    return Guarded([&] {
        const ZvErrCode rc = record->SetFieldByIndex(field, data, size);
        if (rc != 0)
            ZV_RECORD_FIELD_ERROR(
                record, rc, "ZvRecordSetFieldByIndex error;rec 0x%llX;tbl_name '%s';fld_idx %u",
                "ZvRecordSetFieldByIndex error;rec 0x%llX;fld_idx %u", field);
        return rc;
    });
}

// Makes the field null. In a CRecord it then counts as set, so a later read succeeds and reports
// the null instead of DB_FIELD_NOT_SET.
ZV_API ZvErrCode ZvRecordSetFieldNull(ZvDBRecord* record, const char* name) {
    if (record == nullptr) return kBadArgs;
    return Guarded([&] {
        const ZvErrCode rc = record->SetFieldNull(name);
        if (rc != 0)
            ZV_RECORD_FIELD_ERROR(
                record, rc, "ZvRecordSetFieldNull error;rec 0x%llX;tbl_name '%s';fld_name '%s'",
                "ZvRecordSetFieldNull error;rec 0x%llX;fld_name '%s'", TextOf(name));
        return rc;
    });
}

// The same by position; an index the record refuses is logged as it was passed.
ZV_API ZvErrCode ZvRecordSetFieldNullByIndex(ZvDBRecord* record, uint32_t field) {
    if (record == nullptr) return kBadArgs;
    return Guarded([&] {
        const ZvErrCode rc = record->SetFieldNullByIndex(field);
        if (rc != 0)
            ZV_RECORD_FIELD_ERROR(
                record, rc, "ZvRecordSetFieldNullByIndex error;rec 0x%llX;tbl_name '%s';fld_idx %u",
                "ZvRecordSetFieldNullByIndex error;rec 0x%llX;fld_idx %u", field);
        return rc;
    });
}

// Typed reads: the variable is the buffer, its size the buffer's size; they
// log through the export they call.
#define ZV_RECORD_TYPED_READS(Suffix, Type, TypeText, Width)                                       \
    ZV_API ZvErrCode ZvRecordGetField##Suffix(ZvDBRecord* record, const char* name, Type* value) { \
        if (value == nullptr) return kBadArgs;                                                     \
        uint64_t size = sizeof(Type);                                                              \
        return ZvRecordGetField(record, name, value, &size);                                       \
    }                                                                                              \
    ZV_API ZvErrCode ZvRecordGetFieldByIndex##Suffix(ZvDBRecord* record, uint32_t field,           \
                                                     Type* value) {                                \
        if (value == nullptr) return kBadArgs;                                                     \
        uint64_t size = sizeof(Type);                                                              \
        return ZvRecordGetFieldByIndex(record, field, value, &size);                               \
    }                                                                                              \
    ZV_API ZvErrCode ZvRecordGetFieldByIndexWithoutScheme##Suffix(ZvDBRecord* record,              \
                                                                  uint32_t field, Type* value) {   \
        if (value == nullptr) return kBadArgs;                                                     \
        uint64_t size = sizeof(Type);                                                              \
        return ZvRecordGetFieldByIndexWithoutScheme(record, field, value, &size, TypeText, Width,  \
                                                    0);                                            \
    }

// Each line makes three exports; the INT32 one gives ZvRecordGetFieldINT32,
// ZvRecordGetFieldByIndexINT32 and ZvRecordGetFieldByIndexWithoutSchemeINT32, the last passing
// "i4", 4 and 0 as the type. The null check on value matters because a null buffer would turn the
// read into a size query. The size that comes back stays in a local, so the caller never learns
// how many bytes were written: Type has to match the field. A null record is caught by the export
// called.
ZV_RECORD_TYPED_READS(INT8, int8_t, "i1", 1)
ZV_RECORD_TYPED_READS(UINT8, uint8_t, "u1", 1)
ZV_RECORD_TYPED_READS(INT16, int16_t, "i2", 2)
ZV_RECORD_TYPED_READS(UINT16, uint16_t, "u2", 2)
ZV_RECORD_TYPED_READS(INT32, int32_t, "i4", 4)
ZV_RECORD_TYPED_READS(UINT32, uint32_t, "u4", 4)
ZV_RECORD_TYPED_READS(INT64, int64_t, "i8", 8)
ZV_RECORD_TYPED_READS(UINT64, uint64_t, "u8", 8)
ZV_RECORD_TYPED_READS(ZvTIME, ZvTIME, "t", 0)
#undef ZV_RECORD_TYPED_READS
