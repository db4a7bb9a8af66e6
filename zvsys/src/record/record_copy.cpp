// Copies between records: by field number, bytes unchanged, or by the field
// sources of a record-set scheme. Both go through the logging field
// exports, so the field that fails is named in the log.
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "record/record_scheme.h"
#include "zvsys/export_guard.h"
#include "zvsys/record_compose.h"

using NS_ZvSys::Guarded;
using NS_ZvSysScheme::ZvDBTableScheme;

namespace {

constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

using NS_ZvSysRecord::SchemeOf;
using NS_ZvSysRecord::SchemeRef;

// The working buffer of a copy: 256 bytes, grown to the largest field.
class WorkBuffer {
  public:
    // Growing discards the old contents, so the buffer has to be fitted before a value is read
    // into it, as ReadField does. A 300-byte field raises the capacity to 300, and a later
    // 280-byte field reuses that block.
    bool Fit(uint64_t size) {
        if (size <= m_capacity) return true;
        m_heap.reset(new (std::nothrow) unsigned char[size]);
        if (!m_heap) return false;
        m_data = m_heap.get();
        m_capacity = size;
        return true;
    }
    unsigned char* data() { return m_data; }
    uint64_t capacity() const { return m_capacity; }

  private:
    alignas(8) unsigned char m_local[256];
    std::unique_ptr<unsigned char[]> m_heap;
    unsigned char* m_data = m_local;
    uint64_t m_capacity = sizeof m_local;
};

// Reads field `field` of the source into the buffer: its length and null
// state.
ZvErrCode ReadField(ZvDBRecord* source, ZvDBTableScheme* table, uint32_t field, WorkBuffer* buffer,
                    uint64_t* length, int* is_null) {
    uint64_t storage = 0;
    // The scheme's maximum size decides how far the buffer must grow. The length then goes in as
    // the whole capacity, which may be larger than this field needs, and comes back as the length
    // of the value.
    if (ZvErrCode rc = ZvSchemeGetFieldMaxSizeByIndex(table, field, &storage)) return rc;
    if (!buffer->Fit(storage)) return zverr::COMMON_NO_MEMORY;
    *length = buffer->capacity();
    return ZvRecordGetFieldByIndexEx(source, field, buffer->data(), length, is_null);
}

}  // namespace

// Field i of the source goes to field i of the destination, for as many fields as the source has.
// Names and types are not compared here, so the caller must pair records of matching layout.
// Fields copied before an error stay changed.
ZV_API ZvErrCode ZvRecordBlindCopyRecord(ZvDBRecord* destination, ZvDBRecord* source) {
    if (destination == nullptr || source == nullptr) return kBadArgs;
    return Guarded([&] {
        SchemeRef table(nullptr, ZvSchemeFreeTableScheme);
        if (ZvErrCode rc = SchemeOf(source, &table)) return rc;
        uint32_t count = 0;
        if (ZvErrCode rc = ZvSchemeGetFieldCount(table.get(), &count)) return rc;
        WorkBuffer buffer;
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t length = 0;
            int is_null = 0;
            if (ZvErrCode rc = ReadField(source, table.get(), i, &buffer, &length, &is_null))
                return rc;
            // A null field is passed on as a null state, not as the bytes in the buffer.
            const ZvErrCode rc =
                is_null ? ZvRecordSetFieldNullByIndex(destination, i)
                        : ZvRecordSetFieldByIndex(destination, i, buffer.data(), length);
            if (rc != 0) return rc;
        }
        return ZvErrCode{0};
    });
}

// Copies the source fields that came from the destination's table, under their names there. With a
// destination table "orders", the origin "orders.id" is written to field "id", while "clients.id"
// is skipped.
ZV_API ZvErrCode ZvRecordCopyRecord(ZvDBRecord* destination, ZvDBRecord* source) {
    if (destination == nullptr || source == nullptr) return kBadArgs;
    return Guarded([&] {
        SchemeRef from(nullptr, ZvSchemeFreeTableScheme);
        SchemeRef to(nullptr, ZvSchemeFreeTableScheme);
        if (ZvErrCode rc = SchemeOf(source, &from)) return rc;
        if (ZvErrCode rc = SchemeOf(destination, &to)) return rc;
        char table_name[65];
        uint32_t size = sizeof table_name;
        if (ZvErrCode rc = ZvSchemeGetTableName(to.get(), table_name, &size)) return rc;

        uint32_t count = 0;
        if (ZvErrCode rc = ZvSchemeGetFieldCount(from.get(), &count)) return rc;
        WorkBuffer buffer;
        for (uint32_t i = 0; i < count; ++i) {
            // "table.field": each part may take 64 characters.
            char origin[64 + 1 + 64 + 1];
            // The scheme calls take size by address, so it is set back to the full array before
            // each field.
            size = sizeof origin;
            if (ZvErrCode rc = ZvSchemeGetFieldSource(from.get(), i, origin, &size, 0)) return rc;
            // The first point splits the origin. An origin without one ends the whole copy, even
            // when earlier fields have already been written.
            char* point = std::strchr(origin, '.');
            if (point == nullptr) return zverr::DB_WRONG_DB_SCHEME;
            *point = '\0';
            // The point is now a terminator, so origin reads as the table part alone. The
            // string_view makes this a comparison of characters, exact in case, where two plain
            // arrays would compare addresses.
            if (std::string_view(origin) != table_name) continue;
            const char* name = point + 1;

            uint64_t length = 0;
            int is_null = 0;
            if (ZvErrCode rc = ReadField(source, from.get(), i, &buffer, &length, &is_null))
                return rc;
            const ZvErrCode rc = is_null
                                     ? ZvRecordSetFieldNull(destination, name)
                                     : ZvRecordSetField(destination, name, buffer.data(), length);
            if (rc != 0) return rc;
        }
        return ZvErrCode{0};
    });
}
