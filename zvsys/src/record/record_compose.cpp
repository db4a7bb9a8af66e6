// Whole records and single fields through composer and parser objects: each
// field's type text from the table scheme is the format of its value.
#include "zvsys/record_compose.h"

#include <cstring>
#include <memory>
#include <new>

#include "record/record_scheme.h"
#include "types/type_letters.h"
#include "zvsys/export_guard.h"
#include "zvsys/zv_time.h"

using NS_ZvSys::Guarded;
using NS_ZvSysScheme::ZvDBTableScheme;

namespace {

constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

using NS_ZvSysRecord::SchemeOf;
using NS_ZvSysRecord::SchemeRef;

// A value buffer of a field: fixed types on the stack, the others from the
// heap. Zero-filled, with `spare` zero bytes past the size handed out, so a
// text that a record delivers without its terminator still ends.
class ValueBuffer {
  public:
    // The local array serves while size plus spare is at most 64: a 62-byte value with 2 spare
    // bytes stays on the stack, a 63-byte one goes to the heap. The trailing () zero-fills the
    // heap block, and false means that its allocation failed.
    bool Reserve(uint64_t size, uint64_t spare) {
        if (size + spare <= sizeof m_local) {
            m_data = m_local;
            std::memset(m_local, 0, sizeof m_local);
            return true;
        }
        m_heap.reset(new (std::nothrow) unsigned char[size + spare]());
        m_data = m_heap.get();
        return m_data != nullptr;
    }
    unsigned char* data() { return m_data; }

  private:
    alignas(8) unsigned char m_local[64];
    std::unique_ptr<unsigned char[]> m_heap;
    unsigned char* m_data = m_local;
};

// The storage of a field whose letter composing and parsing know; false
// for another letter or integer width (DB:WRONG_DB_SCHEME).
bool StorageFor(const ZvFieldInfo& info, uint64_t* storage) {
    // The width is checked before the switch because ComposeOne copies info.size bytes into a
    // 4-byte integer for each width other than 8 and relies on this refusal to keep the copy in
    // bounds.
    const char letter = info.type[0];
    if ((letter == 'i' || letter == 'u') && !NS_ZvSys::IsIntegerWidth(info.size)) return false;
    switch (letter) {
        case 'a':
        case 'b':
        case 'c':
        case 'd':
        case 'f':
        case 'i':
        case 's':
        case 't':
        case 'u':
        case 'w':
        case 'z':
            *storage =
                NS_ZvSys::StorageOf(letter, info.size, static_cast<uint32_t>(info.precision)).size;
            return true;
        default:
            return false;
    }
}

// Reads the field into a zeroed buffer and passes it to ZvSysCompose with the field's type text as
// the format. A null field is composed too, from the bytes the buffer then holds; is_null only
// reports the state to the caller.
ZvErrCode ComposeOne(IZvSysComposer* composer, ZvDBRecord* record, ZvDBTableScheme* table,
                     uint32_t field, int* is_null) {
    ZvFieldInfo info;
    if (ZvErrCode rc = ZvSchemeGetFieldInfoByIndex(table, field, &info)) return rc;
    uint64_t storage = 0;
    if (!StorageFor(info, &storage)) return zverr::DB_WRONG_DB_SCHEME;
    const char letter = info.type[0];
    ValueBuffer buffer;
    // The two spare zero bytes are enough to end either a c text or a w text, whose units take two
    // bytes.
    if (!buffer.Reserve(storage, 2)) return zverr::COMMON_NO_MEMORY;
    uint64_t length = storage;
    if (ZvErrCode rc = record->GetFieldByIndex(field, buffer.data(), &length, is_null)) return rc;

    const unsigned char* value = buffer.data();
    switch (letter) {
        case 'a':
            // ZvSysCompose takes variable arguments, so a byte has to travel as int, the type a
            // composer reads back with va_arg.
            return ZvSysCompose(composer, info.type, static_cast<int>(value[0]));
        case 'f': {
            double v;
            std::memcpy(&v, value, 8);
            return ZvSysCompose(composer, info.type, v);
        }
        case 'i':
        case 'u': {
            if (info.size == 8) {
                uint64_t v;
                std::memcpy(&v, value, 8);
                return ZvSysCompose(composer, info.type, v);
            }
            // Starting from zero leaves the upper bytes clear, without sign extension: a 2-byte i
            // field holding -1 gives 65535. The struct composer stores only the low bytes of the
            // field's width, FF FF again, so the sign survives.
            uint32_t v = 0;
            std::memcpy(&v, value, info.size);
            return ZvSysCompose(composer, info.type, static_cast<int>(v));
        }
        case 'b':
            // A b value has no length inside it, so the length reported by the record goes along
            // as a second argument.
            return ZvSysCompose(composer, info.type, value, length);
        case 'z': {
            // The length word must not lead a composer past the field.
            uint32_t count;
            std::memcpy(&count, value, 4);
            // The storage includes the 4-byte count word, so a field that takes 104 bytes accepts
            // a count of at most 100.
            if (count > storage - 4) return zverr::COMMON_BUFFER_TOO_LARGE;
            return ZvSysCompose(composer, info.type, value);
        }
        default:  // c, w, d, s, t: the address alone
            return ZvSysCompose(composer, info.type, value);
    }
}

// Parses one value of the field's type and stores it in the record.
ZvErrCode ParseOne(IZvSysParser* parser, ZvDBRecord* record, ZvDBTableScheme* table,
                   uint32_t field) {
    ZvFieldInfo info;
    if (ZvErrCode rc = ZvSchemeGetFieldInfoByIndex(table, field, &info)) return rc;
    uint64_t storage = 0;
    if (!StorageFor(info, &storage)) return zverr::DB_WRONG_DB_SCHEME;
    ValueBuffer buffer;
    if (!buffer.Reserve(storage, 0)) return zverr::COMMON_NO_MEMORY;
    // For b the parser gets the address of size and puts the delivered length there. For the other
    // letters size stays the full storage, so the record is given the value together with the zero
    // fill behind it.
    uint64_t size = storage;
    ZvErrCode rc;
    if (info.type[0] == 'b')
        rc = ZvSysParse(parser, info.type, buffer.data(), &size);
    else
        rc = ZvSysParse(parser, info.type, buffer.data());
    if (rc != 0) return rc;
    return record->SetFieldByIndex(field, buffer.data(), size);
}

}  // namespace

ZV_API ZvErrCode ZvSysComposeFieldEx(IZvSysComposer* composer, ZvDBRecord* record, uint64_t field,
                                     int* is_null) {
    if (composer == nullptr || record == nullptr || is_null == nullptr) return kBadArgs;
    // The record numbers its fields with 32 bits. Without this check the cast below would turn
    // 0x100000000 into field 0 and compose the wrong field.
    if (field > 0xFFFFFFFEu) return zverr::COMMON_BUFFER_TOO_LARGE;
    return Guarded([&] {
        SchemeRef table(nullptr, ZvSchemeFreeTableScheme);
        if (ZvErrCode rc = SchemeOf(record, &table)) return rc;
        return ComposeOne(composer, record, table.get(), static_cast<uint32_t>(field), is_null);
    });
}

// For callers that do not need the null state, which is dropped here.
ZV_API ZvErrCode ZvSysComposeField(IZvSysComposer* composer, ZvDBRecord* record, uint64_t field) {
    int is_null = 0;
    return ZvSysComposeFieldEx(composer, record, field, &is_null);
}

// Composes fields 0 to count - 1 in scheme order, dropping their null states. The first error ends
// the loop, and nothing here takes back what the composer already received.
ZV_API ZvErrCode ZvSysComposeFromRecord(IZvSysComposer* composer, ZvDBRecord* record) {
    if (composer == nullptr || record == nullptr) return kBadArgs;
    return Guarded([&] {
        SchemeRef table(nullptr, ZvSchemeFreeTableScheme);
        if (ZvErrCode rc = SchemeOf(record, &table)) return rc;
        uint32_t count = 0;
        if (ZvErrCode rc = ZvSchemeGetFieldCount(table.get(), &count)) return rc;
        for (uint32_t i = 0; i < count; ++i) {
            int is_null = 0;
            if (ZvErrCode rc = ComposeOne(composer, record, table.get(), i, &is_null)) return rc;
        }
        // The lambda's return type is deduced, so this zero must carry the same type as the other
        // returns.
        return ZvErrCode{0};
    });
}

// The reverse of ZvSysComposeFromRecord: the parser must deliver the values in scheme order. An
// error leaves the fields before it already stored in the record.
ZV_API ZvErrCode ZvSysParseToRecord(IZvSysParser* parser, ZvDBRecord* record) {
    if (parser == nullptr || record == nullptr) return kBadArgs;
    return Guarded([&] {
        SchemeRef table(nullptr, ZvSchemeFreeTableScheme);
        if (ZvErrCode rc = SchemeOf(record, &table)) return rc;
        uint32_t count = 0;
        if (ZvErrCode rc = ZvSchemeGetFieldCount(table.get(), &count)) return rc;
        for (uint32_t i = 0; i < count; ++i)
            if (ZvErrCode rc = ParseOne(parser, record, table.get(), i)) return rc;
        return ZvErrCode{0};
    });
}
