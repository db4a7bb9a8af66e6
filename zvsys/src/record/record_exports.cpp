// The in-memory record's creation and the whole-row exports, which forward
// to the record's operation and return its answer unchanged.
#include "record/memory_record.h"
#include "zvsys/export_guard.h"
#include "zvsys/record.h"

using NS_ZvSys::Guarded;
using NS_ZvSysRecord::CRecord;
using NS_ZvSysScheme::ZvDBTableScheme;

namespace {

constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

}  // namespace

// On failure *out keeps its former value. On success the caller owns the record and gives it back
// with ZvRecordFree.
ZV_API ZvErrCode ZvRecordCreateInMemoryEx(ZvDBRecord** out, ZvDBTableScheme* table,
                                          void** field_addresses, uint64_t* size, void* data) {
    if (out == nullptr) return kBadArgs;
    CRecord* record = nullptr;
    // Create is noexcept, so this call needs no Guarded around it. It also judges the arguments
    // other than out.
    const ZvErrCode rc = CRecord::Create(table, field_addresses, size, data, &record);
    if (rc == 0) *out = record;
    return rc;
}

// Without a data buffer the record keeps its row in storage of its own.
ZV_API ZvErrCode ZvRecordCreateInMemory(ZvDBRecord** out, ZvDBTableScheme* table) {
    return ZvRecordCreateInMemoryEx(out, table, nullptr, nullptr, nullptr);
}

// Null is accepted, which CStructFields::DropRecord relies on when no record was made.
ZV_API ZvErrCode ZvRecordFree(ZvDBRecord* record) {
    if (record) record->Release();
    return 0;
}

ZV_API ZvErrCode ZvRecordGetFieldsCount(ZvDBRecord* record, uint64_t* count) {
    if (record == nullptr) return kBadArgs;
    return Guarded([&] { return record->GetFieldsCount(count); });
}

// The caller has to release the scheme with ZvSchemeFreeTableScheme, as SchemeOf and TableNameOf
// arrange.
ZV_API ZvErrCode ZvRecordGetSchemeFromRecord(ZvDBRecord* record, ZvDBTableScheme** out) {
    if (record == nullptr) return kBadArgs;
    return Guarded([&] { return record->GetScheme(out); });
}

ZV_API ZvErrCode ZvRecordClear(ZvDBRecord* record) {
    if (record == nullptr) return kBadArgs;
    return Guarded([&] { return record->Clear(); });
}

ZV_API ZvErrCode ZvRecordGetBuffers(ZvDBRecord* record, void** data, char** null_flags) {
    if (record == nullptr) return kBadArgs;
    return Guarded([&] { return record->GetBuffers(data, null_flags); });
}

ZV_API ZvErrCode ZvRecordIsFieldNullByIndex(ZvDBRecord* record, uint32_t field, int* is_null) {
    if (record == nullptr || is_null == nullptr) return kBadArgs;
    return Guarded([&] { return record->IsFieldNullByIndex(field, is_null); });
}

ZV_API ZvErrCode ZvRecordCopyToStruct(ZvDBRecord* record, void* destination, uint64_t* size) {
    if (record == nullptr) return kBadArgs;
    return Guarded([&] { return record->CopyToStruct(destination, size); });
}

ZV_API ZvErrCode ZvRecordCopyFromStruct(ZvDBRecord* record, const void* source, uint64_t size) {
    if (record == nullptr) return kBadArgs;
    return Guarded([&] { return record->CopyFromStruct(source, size); });
}

ZV_API ZvErrCode ZvRecordReloadBufferInMemory(ZvDBRecord* record, uint64_t* size, void* data) {
    // Only the library's own in-memory record has a row to replace.
    auto* in_memory = dynamic_cast<CRecord*>(record);
    // dynamic_cast gives null both for a null record and for another kind of ZvDBRecord, so one
    // test refuses both.
    if (in_memory == nullptr || size == nullptr || data == nullptr) return kBadArgs;
    // The record borrows data from here on, so the buffer must outlive its use by the record.
    return in_memory->Reload(size, data);
}

// Passing null for the fields asks LayOut for the size alone; no record is made.
ZV_API ZvErrCode ZvRecordGetStructSize(ZvDBTableScheme* table, uint64_t* size) {
    if (table == nullptr || size == nullptr) return kBadArgs;
    return Guarded([&] { return NS_ZvSysRecord::LayOut(table, nullptr, size); });
}
