// CCliRecord: the record through which a stream hands each received row of
// one table to its storage and the caller. It wraps an in-memory record over
// a row buffer of its own, so the DATA decoder writes field bytes straight
// into the table's structure layout, while storages read the row through the
// ordinary record functions. A template row holds every field's empty value
// (zero, a decimal zero of its type, the null time) for Clear. While a
// storage processes the row the record is read-only: changes answer
// DB:READONLY_RECORD; database operations are always refused.
//
// The reference count is atomic; everything else is used under the stream's
// lock, or by the callback on the thread that delivers the row.
#pragma once

#include <cstdint>
#include <vector>

#include "zvsys/record.h"

namespace nm_ZvReplClient {

class CCliRecord final : public ZvDBRecord {
  public:
    CCliRecord() = default;
    ~CCliRecord() override;

    // COMMON:ALREADY_INITIALIZED for a second call.
    ZvErrCode Init(NS_ZvSysScheme::ZvDBTableScheme* table);

    unsigned char* Data() { return m_data.empty() ? nullptr : m_data.data(); }
    uint64_t StructSize() const { return m_data.size(); }
    // Field addresses inside the row buffer.
    void* const* FieldPointers() const { return m_fields.data(); }
    void SetReadOnly(bool yes) { m_read_only = yes; }

    ZvErrCode GetFieldsCount(uint64_t* count) override;
    ZvErrCode GetFieldByIndexWithoutScheme(uint32_t field, void* buffer, uint64_t* size,
                                           int* is_null, const char* type, uint32_t n,
                                           int32_t m) override;
    ZvErrCode GetFieldByIndex(uint32_t field, void* buffer, uint64_t* size, int* is_null) override;
    ZvErrCode GetField(const char* name, void* buffer, uint64_t* size, int* is_null) override;
    ZvErrCode SetField(const char* name, const void* data, uint64_t size) override;
    ZvErrCode SetFieldByIndex(uint32_t field, const void* data, uint64_t size) override;
    ZvErrCode SetFieldNull(const char* name) override;
    ZvErrCode SetFieldNullByIndex(uint32_t field) override;
    ZvErrCode CopyToStruct(void* destination, uint64_t* size) override;
    ZvErrCode CopyFromStruct(const void* source, uint64_t size) override;
    ZvErrCode GetScheme(NS_ZvSysScheme::ZvDBTableScheme** out) override;
    ZvErrCode Insert() override;
    ZvErrCode Update() override;
    ZvErrCode Delete() override;
    ZvErrCode PrepareForUpdate() override;
    ZvErrCode PrepareForInsert() override;
    ZvErrCode Clear() override;
    ZvErrCode PrepareForUpdateEx() override;
    ZvErrCode GetBuffers(void** data, char** null_flags) override;
    ZvErrCode IsFieldNullByIndex(uint32_t field, int* is_null) override;

  private:
    ZvErrCode Writable() const;

    ZvDBRecord* m_inner = nullptr;
    std::vector<unsigned char> m_data;
    std::vector<unsigned char> m_template;
    std::vector<void*> m_fields;
    bool m_read_only = false;
};

}  // namespace nm_ZvReplClient
