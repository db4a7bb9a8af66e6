// The in-memory record: a ZvDBRecord over one row laid out as the structure
// image of its table scheme, either its own storage or a caller's buffer it
// borrows. Values are stored as given, no conversion; a null field holds the
// null value of its type. Not locked: one thread at a time per record.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zvsys/errors.h"
#include "zvsys/rc.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"

namespace NS_ZvSysRecord {

// One field of a row: where it lies, its type and its state.
struct FieldSlot {
    uint64_t storage = 0;  // bytes the field takes in the row
    uint64_t offset = 0;
    uint64_t length = 0;  // of the value last stored
    uint64_t n = 0;
    int32_t m = 0;
    char letter = 0;
    uint8_t set = 0;
};

// Lays the table's fields out as the structure image: each at the next
// multiple of its alignment, the size rounded up to the largest alignment.
// fields may be null. No fields give DB:EMPTY_SCHEME; a null table
// COMMON:WRONG_ARGUMENTS; the scheme's and type letters' errors pass.
// May throw std::bad_alloc.
ZvErrCode LayOut(NS_ZvSysScheme::ZvDBTableScheme* table, std::vector<FieldSlot>* fields,
                 uint64_t* size);

// Writes the null value of (letter, n, m) over storage bytes: zeros, and for
// the decimal letters the type word of a decimal zero. false for a byte
// that is no type letter.
bool WriteNullValue(char letter, uint64_t n, int32_t m, unsigned char* to, uint64_t storage);

class CRecord final : public ZvDBRecord {
  public:
    // As ZvRecordCreateInMemoryEx (zvsys/record.h), without the null check
    // of out.
    static ZvErrCode Create(NS_ZvSysScheme::ZvDBTableScheme* table, void** field_addresses,
                            uint64_t* size, void* data, CRecord** out) noexcept;

    ZvErrCode GetFieldsCount(uint64_t* count) override;
    ZvErrCode GetFieldByIndexWithoutScheme(uint32_t, void*, uint64_t*, int*, const char*, uint32_t,
                                           int32_t) override {
        return zverr::DB_NOT_SUPPORTED_BY_DRIVER;
    }
    ZvErrCode GetFieldByIndex(uint32_t field, void* buffer, uint64_t* size, int* is_null) override;
    ZvErrCode GetField(const char* name, void* buffer, uint64_t* size, int* is_null) override;
    ZvErrCode SetField(const char* name, const void* data, uint64_t size) override;
    ZvErrCode SetFieldByIndex(uint32_t field, const void* data, uint64_t size) override;
    ZvErrCode SetFieldNull(const char* name) override;
    ZvErrCode SetFieldNullByIndex(uint32_t field) override;
    ZvErrCode CopyToStruct(void* destination, uint64_t* size) override;
    ZvErrCode CopyFromStruct(const void* source, uint64_t size) override;
    ZvErrCode GetScheme(NS_ZvSysScheme::ZvDBTableScheme** out) override;
    ZvErrCode Insert() override { return zverr::DB_NOT_SUPPORTED_BY_DRIVER; }
    ZvErrCode Update() override { return zverr::DB_NOT_SUPPORTED_BY_DRIVER; }
    ZvErrCode Delete() override { return zverr::DB_NOT_SUPPORTED_BY_DRIVER; }
    ZvErrCode PrepareForUpdate() override { return zverr::DB_NOT_SUPPORTED_BY_DRIVER; }
    ZvErrCode PrepareForInsert() override { return zverr::DB_NOT_SUPPORTED_BY_DRIVER; }
    ZvErrCode Clear() override;
    ZvErrCode PrepareForUpdateEx() override { return zverr::DB_NOT_SUPPORTED_BY_DRIVER; }
    ZvErrCode GetBuffers(void** data, char** null_flags) override;
    ZvErrCode IsFieldNullByIndex(uint32_t field, int* is_null) override;

    // Borrows data, of exactly the structure size, as the row from now on.
    ZvErrCode Reload(uint64_t* size, void* data);

    uint64_t DataSize() const { return m_data_size; }
    const FieldSlot& Slot(uint32_t field) const { return m_fields[field]; }

  private:
    CRecord() = default;
    ~CRecord() override;

    uint32_t Count() const { return static_cast<uint32_t>(m_fields.size()); }
    // Every field set to the bytes of the row, not null.
    void MarkAllSetFromRow();

    CZvRcPtr<NS_ZvSysScheme::ZvDBTableScheme> m_scheme;
    std::vector<FieldSlot> m_fields;
    std::unique_ptr<char[]> m_null_flags;
    uint64_t m_data_size = 0;
    unsigned char* m_data = nullptr;
    bool m_borrowed = false;
    uint64_t m_set_count = 0;
};

}  // namespace NS_ZvSysRecord
