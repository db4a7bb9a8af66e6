/*
 * Keeps one table row in a buffer of its own and lets an inner in-memory record, built over that
 * buffer, do the field work. Init must succeed before anything else: it makes the buffer, the
 * inner record and a template of an empty row. Reads are passed on once the record is initialized,
 * and writes also need it not to be read-only. Clear copies the template back over the row, and
 * the database operations are refused.
 */
#include "record/cli_record.h"

#include <cstring>

#include "zvsys/bcd.h"
#include "zvsys/scheme.h"
#include "zvsys/types.h"
#include "zvsys/zv_time.h"

namespace nm_ZvReplClient {

namespace {
constexpr size_t kSystemFieldsSize = 24;  // id, revision, deletion mark
}

// The inner record works on m_data, so it is freed here, before the members are destroyed.
CCliRecord::~CCliRecord() {
    ZvRecordFree(m_inner);
}

// Everything is built in locals and moved into the members at the end. A failure on the way
// therefore leaves the record uninitialized, and Init may be called again; after a success it is
// refused.
ZvErrCode CCliRecord::Init(NS_ZvSysScheme::ZvDBTableScheme* table) {
    if (m_inner != nullptr || !m_data.empty()) return zverr::COMMON_ALREADY_INITIALIZED;
    uint64_t size = 0;
    uint32_t count = 0;
    if (ZvErrCode rc = ZvRecordGetStructSize(table, &size)) return rc;
    if (ZvErrCode rc = ZvSchemeGetFieldCount(table, &count)) return rc;
    std::vector<void*> fields(count);
    std::vector<unsigned char> data(size, 0);
    std::vector<unsigned char> empty(size, 0);
    // The revision takes bytes 8 to 15 and starts at -1, not 0. A smaller struct has no room for
    // it and is left alone.
    if (size >= 16) {
        const int64_t no_revision = -1;
        std::memcpy(data.data() + 8, &no_revision, sizeof no_revision);
    }
    ZvDBRecord* inner = nullptr;
    // Fills fields with the address of each field inside data; the loop below relies on that.
    if (ZvErrCode rc = ZvRecordCreateInMemoryEx(&inner, table, fields.data(), &size, data.data()))
        return rc;
    for (uint32_t f = 0; f < count; ++f) {
        ZvFieldInfo info;
        ZvErrCode rc = ZvSchemeGetFieldInfoByIndex(table, f, &info);
        if (rc == 0) {
            // The field's offset in data is carried over to the template: a field 40 bytes into
            // data is prepared 40 bytes into empty.
            unsigned char* at =
                empty.data() + (static_cast<unsigned char*>(fields[f]) - data.data());
            switch (info.type[0]) {
                case 'a':
                case 'b':
                case 'c':
                case 'f':
                case 'i':
                case 'u':
                case 'w':
                case 'z':
                    break;  // zeros
                case 'd':
                case 's':
                    if (info.size != 0) {
                        ZvBCDII* value = reinterpret_cast<ZvBCDII*>(at);
                        // Packs the two sizes into one number, the field size above the low byte
                        // and the precision in it: size 16 with precision 5 gives 16 * 256 + 5 =
                        // 4101. The mask keeps a negative precision from spilling into the size.
                        ZvBCDIIInit(value, static_cast<int>(
                                               info.size * 256 +
                                               (static_cast<uint32_t>(info.precision) & 0xFF)));
                        ZvBCDIISetZero(value);
                    }
                    break;
                case 't':
                    // All zero bytes are not taken as an empty time here; the null value is
                    // written explicitly.
                    ZvTimeSetNULL(reinterpret_cast<ZvTIME*>(at));
                    break;
                default:
                    // An unknown type fails the whole Init, since its empty value cannot be
                    // prepared.
                    rc = zverr::COMMON_WRONG_ARGUMENTS;
            }
        }
        if (rc) {
            ZvRecordFree(inner);
            return rc;
        }
    }
    // The row starts out empty, as Clear leaves it.
    if (size > kSystemFieldsSize)
        std::memcpy(data.data() + kSystemFieldsSize, empty.data() + kSystemFieldsSize,
                    size - kSystemFieldsSize);
    // Nothing can fail from here on. The inner record now belongs to this object, and the
    // destructor frees it.
    m_inner = inner;
    m_data = std::move(data);  // the buffer moves, its address stays
    m_template = std::move(empty);
    m_fields = std::move(fields);
    return 0;
}

// The gate for every change: an uninitialized record is reported as such even if it is also
// read-only.
ZvErrCode CCliRecord::Writable() const {
    if (m_inner == nullptr) return zverr::COMMON_NOT_INITIALIZED;
    return m_read_only ? zverr::DB_READONLY_RECORD : 0;
}

// Each of these macros expands to two statements and returns, so it has to be the whole body of a
// method and must not stand under an if.
#define ZV_FORWARD(call)                                          \
    if (m_inner == nullptr) return zverr::COMMON_NOT_INITIALIZED; \
    return m_inner->call
#define ZV_FORWARD_WRITE(call)                \
    if (ZvErrCode rc = Writable()) return rc; \
    return m_inner->call

ZvErrCode CCliRecord::GetFieldsCount(uint64_t* count) {
    ZV_FORWARD(GetFieldsCount(count));
}
ZvErrCode CCliRecord::GetFieldByIndexWithoutScheme(uint32_t field, void* buffer, uint64_t* size,
                                                   int* is_null, const char* type, uint32_t n,
                                                   int32_t m) {
    ZV_FORWARD(GetFieldByIndexWithoutScheme(field, buffer, size, is_null, type, n, m));
}
ZvErrCode CCliRecord::GetFieldByIndex(uint32_t field, void* buffer, uint64_t* size, int* is_null) {
    ZV_FORWARD(GetFieldByIndex(field, buffer, size, is_null));
}
ZvErrCode CCliRecord::GetField(const char* name, void* buffer, uint64_t* size, int* is_null) {
    ZV_FORWARD(GetField(name, buffer, size, is_null));
}
ZvErrCode CCliRecord::SetField(const char* name, const void* data, uint64_t size) {
    ZV_FORWARD_WRITE(SetField(name, data, size));
}
ZvErrCode CCliRecord::SetFieldByIndex(uint32_t field, const void* data, uint64_t size) {
    ZV_FORWARD_WRITE(SetFieldByIndex(field, data, size));
}
ZvErrCode CCliRecord::SetFieldNull(const char* name) {
    ZV_FORWARD_WRITE(SetFieldNull(name));
}
ZvErrCode CCliRecord::SetFieldNullByIndex(uint32_t field) {
    ZV_FORWARD_WRITE(SetFieldNullByIndex(field));
}
ZvErrCode CCliRecord::CopyToStruct(void* destination, uint64_t* size) {
    ZV_FORWARD(CopyToStruct(destination, size));
}
ZvErrCode CCliRecord::CopyFromStruct(const void* source, uint64_t size) {
    ZV_FORWARD_WRITE(CopyFromStruct(source, size));
}
ZvErrCode CCliRecord::GetScheme(NS_ZvSysScheme::ZvDBTableScheme** out) {
    ZV_FORWARD(GetScheme(out));
}
ZvErrCode CCliRecord::IsFieldNullByIndex(uint32_t field, int* is_null) {
    ZV_FORWARD(IsFieldNullByIndex(field, is_null));
}

// This and the five methods below have no database behind them, so they give the same refusal
// whether or not Init was called.
ZvErrCode CCliRecord::Insert() {
    return zverr::DB_NOT_SUPPORTED_BY_DRIVER;
}
ZvErrCode CCliRecord::Update() {
    return zverr::DB_NOT_SUPPORTED_BY_DRIVER;
}
ZvErrCode CCliRecord::Delete() {
    return zverr::DB_NOT_SUPPORTED_BY_DRIVER;
}
ZvErrCode CCliRecord::PrepareForUpdate() {
    return zverr::DB_NOT_SUPPORTED_BY_DRIVER;
}
ZvErrCode CCliRecord::PrepareForInsert() {
    return zverr::DB_NOT_SUPPORTED_BY_DRIVER;
}
ZvErrCode CCliRecord::PrepareForUpdateEx() {
    return zverr::DB_NOT_SUPPORTED_BY_DRIVER;
}

// The copy starts after the first 24 bytes, so it leaves id, revision and deletion mark untouched.
// The template is needed because zeroing would not do for decimals and times. The inner record
// then does its own clearing, and its result is returned.
ZvErrCode CCliRecord::Clear() {
    if (ZvErrCode rc = Writable()) return rc;
    if (m_data.size() > kSystemFieldsSize)
        std::memcpy(m_data.data() + kSystemFieldsSize, m_template.data() + kSystemFieldsSize,
                    m_data.size() - kSystemFieldsSize);
    return m_inner->Clear();
}

// Either output may be null if it is not wanted. The row buffer is answered from here, and the
// inner record is asked for the null flags alone. The data pointer stays owned by this object and
// ends with it.
ZvErrCode CCliRecord::GetBuffers(void** data, char** null_flags) {
    if (m_inner == nullptr) return zverr::COMMON_NOT_INITIALIZED;
    if (data) *data = m_data.data();
    if (null_flags) return m_inner->GetBuffers(nullptr, null_flags);
    return 0;
}

}  // namespace nm_ZvReplClient
