// A row that fails where a test tells it to: the field count, or the
// reading of its fields; everything else is answered by the row it wraps.
#pragma once

#include "zvsys/errors.h"
#include "zvsys/record.h"

namespace exttest {

// A row that answers as `inner` does, except where it is told to fail.
class FailingRow final : public ZvDBRecord {
  public:
    // The two failures are independent and fixed for the life of the object. The wrapped row is
    // only borrowed: it is not deleted here and must outlive this one.
    FailingRow(ZvDBRecord* inner, bool count_fails, bool fields_fail)
        : m_inner(inner), m_count_fails(count_fails), m_fields_fail(fields_fail) {}

    ZvErrCode GetFieldsCount(uint64_t* count) override {
        // On failure the wrapped row is not asked and the caller's count is left unwritten.
        return m_count_fails ? zverr::DB_NOT_SUPPORTED_BY_DRIVER : m_inner->GetFieldsCount(count);
    }
    ZvErrCode GetFieldByIndexWithoutScheme(uint32_t field, void* buffer, uint64_t* size,
                                           int* is_null, const char* type, uint32_t n,
                                           int32_t m) override {
        // Returns before buffer, size or is_null is touched, so the caller finds in them whatever
        // it put there. The other two field readers fail with the same code.
        if (m_fields_fail) return zverr::DB_FIELD_NOT_SET;
        return m_inner->GetFieldByIndexWithoutScheme(field, buffer, size, is_null, type, n, m);
    }
    ZvErrCode GetFieldByIndex(uint32_t field, void* buffer, uint64_t* size, int* is_null) override {
        if (m_fields_fail) return zverr::DB_FIELD_NOT_SET;
        return m_inner->GetFieldByIndex(field, buffer, size, is_null);
    }
    ZvErrCode GetField(const char* name, void* buffer, uint64_t* size, int* is_null) override {
        if (m_fields_fail) return zverr::DB_FIELD_NOT_SET;
        return m_inner->GetField(name, buffer, size, is_null);
    }
    // Writes go through even when reads are told to fail, so a field can be set here that cannot
    // be read back through this row.
    ZvErrCode SetField(const char* name, const void* data, uint64_t size) override {
        return m_inner->SetField(name, data, size);
    }
    ZvErrCode SetFieldByIndex(uint32_t field, const void* data, uint64_t size) override {
        return m_inner->SetFieldByIndex(field, data, size);
    }
    ZvErrCode SetFieldNull(const char* name) override { return m_inner->SetFieldNull(name); }
    ZvErrCode SetFieldNullByIndex(uint32_t field) override {
        return m_inner->SetFieldNullByIndex(field);
    }
    // Not covered by m_fields_fail: the whole row can still be copied out while reading a single
    // field fails.
    ZvErrCode CopyToStruct(void* destination, uint64_t* size) override {
        return m_inner->CopyToStruct(destination, size);
    }
    ZvErrCode CopyFromStruct(const void* source, uint64_t size) override {
        return m_inner->CopyFromStruct(source, size);
    }
    ZvErrCode GetScheme(NS_ZvSysScheme::ZvDBTableScheme** out) override {
        return m_inner->GetScheme(out);
    }
    // This and the calls below act on the wrapped record itself, so their effects stay with it
    // after this object is gone.
    ZvErrCode Insert() override { return m_inner->Insert(); }
    ZvErrCode Update() override { return m_inner->Update(); }
    ZvErrCode Delete() override { return m_inner->Delete(); }
    ZvErrCode PrepareForUpdate() override { return m_inner->PrepareForUpdate(); }
    ZvErrCode PrepareForInsert() override { return m_inner->PrepareForInsert(); }
    ZvErrCode Clear() override { return m_inner->Clear(); }
    ZvErrCode PrepareForUpdateEx() override { return m_inner->PrepareForUpdateEx(); }
    // Gives out the wrapped row's own buffers; code that reads fields straight from them does not
    // meet the failure.
    ZvErrCode GetBuffers(void** data, char** null_flags) override {
        return m_inner->GetBuffers(data, null_flags);
    }
    // The null check still answers when field reads fail, so a caller may learn that a field is
    // set and then fail to read it.
    ZvErrCode IsFieldNullByIndex(uint32_t field, int* is_null) override {
        return m_inner->IsFieldNullByIndex(field, is_null);
    }

  private:
    ZvDBRecord* m_inner;
    bool m_count_fails, m_fields_fail;
};

}  // namespace exttest
