// The record field functions under this library's names: each passes its
// arguments unchanged to the base library's function of the same role.
#include "zvdb/zvdb.h"
#include "zvsys/record_compose.h"

// Passes record calls straight to the base library: reading and writing fields by name or by
// index, nulls, whole-record copies and freeing. Arguments are not tested and no guard is set
// here, so checks, codes and buffer rules are those of the ZvRecord function behind each name. The
// typed readers at the end come from one macro that pastes the same suffix into both names.
ZV_API ZvErrCode ZvDBGetFieldsCount(ZvDBRecord* record, uint64_t* count) {
    return ZvRecordGetFieldsCount(record, count);
}
ZV_API ZvErrCode ZvDBGetSchemeFromRecord(ZvDBRecord* record,
                                         NS_ZvSysScheme::ZvDBTableScheme** out) {
    return ZvRecordGetSchemeFromRecord(record, out);
}
// The size is passed by pointer; TextField sets it to the buffer's capacity before the call.
ZV_API ZvErrCode ZvDBGetField(ZvDBRecord* record, const char* name, void* buffer, uint64_t* size) {
    return ZvRecordGetField(record, name, buffer, size);
}
// Adds is_null as a separate output, so a null field can be told from a value without looking at
// the buffer.
ZV_API ZvErrCode ZvDBGetFieldEx(ZvDBRecord* record, const char* name, void* buffer,
                                uint64_t* size, int* is_null) {
    return ZvRecordGetFieldEx(record, name, buffer, size, is_null);
}
ZV_API ZvErrCode ZvDBGetFieldByIndex(ZvDBRecord* record, uint32_t field, void* buffer,
                                     uint64_t* size) {
    return ZvRecordGetFieldByIndex(record, field, buffer, size);
}
ZV_API ZvErrCode ZvDBGetFieldByIndexEx(ZvDBRecord* record, uint32_t field, void* buffer,
                                       uint64_t* size, int* is_null) {
    return ZvRecordGetFieldByIndexEx(record, field, buffer, size, is_null);
}
ZV_API ZvErrCode ZvDBGetFieldByIndexWithoutScheme(ZvDBRecord* record, uint32_t field,
                                                  void* buffer, uint64_t* size, const char* type,
                                                  uint32_t n, int32_t m) {
    return ZvRecordGetFieldByIndexWithoutScheme(record, field, buffer, size, type, n, m);
}
// Here is_null stands between size and type, while the form without Ex goes from size straight to
// type.
ZV_API ZvErrCode ZvDBGetFieldByIndexWithoutSchemeEx(ZvDBRecord* record, uint32_t field,
                                                    void* buffer, uint64_t* size, int* is_null,
                                                    const char* type, uint32_t n, int32_t m) {
    return ZvRecordGetFieldByIndexWithoutSchemeEx(record, field, buffer, size, is_null, type, n,
                                                  m);
}
// The size is passed by value and counts bytes. For texts SetText includes the closing zero, so
// "abc" is passed with 4.
ZV_API ZvErrCode ZvDBSetField(ZvDBRecord* record, const char* name, const void* data,
                              uint64_t size) {
    return ZvRecordSetField(record, name, data, size);
}
ZV_API ZvErrCode ZvDBSetFieldByIndex(ZvDBRecord* record, uint32_t field, const void* data,
                                     uint64_t size) {
    return ZvRecordSetFieldByIndex(record, field, data, size);
}
ZV_API ZvErrCode ZvDBSetFieldNull(ZvDBRecord* record, const char* name) {
    return ZvRecordSetFieldNull(record, name);
}
// Declared with ZV_CPP_API, unlike the other functions here, so its declaration in the header has
// to agree with that.
ZV_CPP_API ZvErrCode ZvDBSetFieldNullByIndex(ZvDBRecord* record, uint32_t field) {
    return ZvRecordSetFieldNullByIndex(record, field);
}
// The size is a pointer here, but a plain value in ZvDBCopyFromStruct.
ZV_API ZvErrCode ZvDBCopyToStruct(ZvDBRecord* record, void* destination, uint64_t* size) {
    return ZvRecordCopyToStruct(record, destination, size);
}
ZV_API ZvErrCode ZvDBCopyFromStruct(ZvDBRecord* record, const void* source, uint64_t size) {
    return ZvRecordCopyFromStruct(record, source, size);
}
// The destination comes first. Both parameters have the same type, so the compiler will not notice
// swapped arguments.
ZV_API ZvErrCode ZvDBCopyRecord(ZvDBRecord* destination, ZvDBRecord* source) {
    return ZvRecordCopyRecord(destination, source);
}
// Ends in the same ZvRecordFree that ParseRows calls directly, so a record may be freed under
// either name, but once for each reference held.
ZV_API ZvErrCode ZvDBFreeRecord(ZvDBRecord* record) {
    return ZvRecordFree(record);
}

// One use defines three readers: by name, by index, and by index without a scheme. INT8 gives
// ZvDBGetFieldINT8, ZvDBGetFieldByIndexINT8 and ZvDBGetFieldByIndexWithoutSchemeINT8. The value
// pointer is typed and no size is passed. A new suffix needs three ZvRecord functions ending in
// the same suffix, or the code will not build.
#define ZVDB_TYPED_READS(Suffix, Type)                                                        \
    ZV_API ZvErrCode ZvDBGetField##Suffix(ZvDBRecord* record, const char* name, Type* value) { \
        return ZvRecordGetField##Suffix(record, name, value);                                 \
    }                                                                                         \
    ZV_API ZvErrCode ZvDBGetFieldByIndex##Suffix(ZvDBRecord* record, uint32_t field,          \
                                                 Type* value) {                               \
        return ZvRecordGetFieldByIndex##Suffix(record, field, value);                         \
    }                                                                                         \
    ZV_API ZvErrCode ZvDBGetFieldByIndexWithoutScheme##Suffix(ZvDBRecord* record,             \
                                                              uint32_t field, Type* value) {  \
        return ZvRecordGetFieldByIndexWithoutScheme##Suffix(record, field, value);            \
    }
// Nine uses make 27 exported functions. Their names exist just after pasting, so a text search for
// a full name does not find the definition here.
ZVDB_TYPED_READS(INT8, int8_t)
ZVDB_TYPED_READS(UINT8, uint8_t)
ZVDB_TYPED_READS(INT16, int16_t)
ZVDB_TYPED_READS(UINT16, uint16_t)
ZVDB_TYPED_READS(INT32, int32_t)
ZVDB_TYPED_READS(UINT32, uint32_t)
ZVDB_TYPED_READS(INT64, int64_t)
ZVDB_TYPED_READS(UINT64, uint64_t)
ZVDB_TYPED_READS(ZvTIME, ZvTIME)
#undef ZVDB_TYPED_READS
