/*
 * Moves values between variable arguments described by a format and the fields of a structure, in
 * both directions. CStructFields, the shared part, keeps the scheme, the field addresses, an
 * in-memory record over the structure and the current field; its token loop matches each token
 * with that field and steps on after success. The composer gets its record at creation, in the
 * record's own storage. The parser has none until Init lays one over the caller's data, and Parse
 * and Reset refuse to run before that. Values pass through the record's field exports.
 */
#include "record/struct_parser.h"

#include <cstring>
#include <memory>
#include <new>

#include "types/type_letters.h"
#include "zvsys/export_guard.h"
#include "zvsys/record_compose.h"
#include "zvsys/zv_time.h"

using NS_ZvSysMsg::DecimalSize;
using NS_ZvSysMsg::FormatToken;
using NS_ZvSysMsg::ReadToken;
using NS_ZvSysScheme::ZvDBTableScheme;

namespace NS_ZvStructParser {

namespace {

constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

// The two block letters differ in how a value is passed: b as an address and a separate size, z as
// one block that starts with a 4-byte count.
bool IsBlock(char letter) {
    return letter == 'b' || letter == 'z';
}

// A copy of a counted block: on the stack when small.
class BlockCopy {
  public:
    // The bytes are not initialised, and null means that the allocation failed. A block of 252
    // bytes plus its 4-byte count just fits the local array.
    unsigned char* Get(uint64_t size) {
        if (size <= sizeof m_local) return m_local;
        m_heap.reset(new (std::nothrow) unsigned char[size]);
        return m_heap.get();
    }

  private:
    alignas(4) unsigned char m_local[256];
    std::unique_ptr<unsigned char[]> m_heap;
};

}  // namespace

// ---- the common part

CStructFields::~CStructFields() {
    // This also runs for an object that never got a record, since ZvRecordFree accepts null.
    DropRecord();
    ZvSchemeFreeTableScheme(m_table);
}

ZvErrCode CStructFields::Open(ZvDBTableScheme* table) {
    if (table == nullptr) return kBadArgs;
    // m_table is released by the destructor, so the error returns below need no cleanup of their
    // own.
    if (ZvErrCode rc = ZvDBMakeNewPtrTableScheme(table, &m_table)) return rc;
    uint32_t count = 0;
    if (ZvErrCode rc = ZvSchemeGetFieldCount(table, &count)) return rc;
    if (count == 0) return zverr::DB_EMPTY_SCHEME;
    m_fields.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Field f{};
        if (ZvErrCode rc = ZvSchemeGetTypeSizeInfo(table, i, &f.size, &f.precision, &f.letter))
            return rc;
        f.storage = NS_ZvSys::StorageOf(f.letter, f.size, static_cast<uint32_t>(f.precision)).size;
        m_fields.push_back(f);
    }
    // One address slot for each field; MakeRecord has the record fill them in.
    m_members.resize(count);
    return 0;
}

// The old record goes first, so a failed creation leaves the object without one. With data, size
// tells the record how large the caller's structure is; made comes back as the size that Position
// reports after the last field.
ZvErrCode CStructFields::MakeRecord(void* data, uint64_t size) {
    DropRecord();
    // Without data the record's own storage, zeroed, is the structure.
    uint64_t made = size;
    ZvDBRecord* record = nullptr;
    if (ZvErrCode rc = ZvRecordCreateInMemoryEx(
            &record, m_table, reinterpret_cast<void**>(m_members.data()), &made, data))
        return rc;
    m_record = record;
    m_size = made;
    m_current = 0;
    return 0;
}

// The pointer is cleared because MakeRecord may fail right after this and the destructor calls it
// again, which would otherwise release the same record twice.
void CStructFields::DropRecord() {
    ZvRecordFree(m_record);
    m_record = nullptr;
}

// The position is a byte offset, not a field number. With a one-byte field followed by a 4-byte
// integer aligned to 4, it runs 0, 4 and, past the last field, 8, the size of the structure.
uint64_t CStructFields::Position() const {
    if (m_current < m_fields.size())
        return static_cast<uint32_t>(m_members[m_current] - m_members[0]);
    return static_cast<uint32_t>(m_size);
}

// Only the exact start of a field matches; an offset in padding or inside a field gives false.
bool CStructFields::FieldAt(uint64_t offset, uint32_t* field) const {
    for (uint32_t i = 0; i < m_members.size(); ++i) {
        if (static_cast<uint64_t>(m_members[i] - m_members[0]) == offset) {
            *field = i;
            return true;
        }
    }
    return false;
}

// Compares letters only and lets b and z stand for each other; sizes are left to ComposeOne and
// ParseOne. A token past the last field is refused.
ZvErrCode CStructFields::Match(const FormatToken& token) const {
    if (m_current >= m_fields.size()) return kBadArgs;
    const char field = m_fields[m_current].letter;
    if (token.letter == field || (IsBlock(token.letter) && IsBlock(field))) return 0;
    return kBadArgs;
}

ZvErrCode CStructFields::ForEachToken(const char* format, va_list args,
                                      ZvErrCode (*one)(void* self, const FormatToken& token,
                                                       va_list* ap),
                                      void* self) {
    // va_list may be an array type, and a parameter of such a type decays to a pointer, so its
    // address would have the wrong type. The local copy has an address that can be handed on, and
    // each call takes its arguments from where the previous one stopped.
    va_list ap;
    va_copy(ap, args);
    ZvErrCode rc = 0;
    for (const char* f = format;;) {
        FormatToken token;
        // The end of the format leaves the loop with rc still 0, so an empty remainder is success
        // even when fields are left over.
        if ((rc = ReadToken(f, &token)) != 0 || token.letter == '\0') break;
        if ((rc = Match(token)) != 0) break;
        if ((rc = one(self, token, &ap)) != 0) break;
        f += token.length;
        // Reached only after success: on an error the current field stays the one that failed, and
        // the fields before it remain done.
        ++m_current;
    }
    // The loop leaves by break and not by return so that va_end runs on each path.
    va_end(ap);
    return rc;
}

// ---- the composer

ZvErrCode CStructComposer::Create(ZvDBTableScheme* table, IZvSysComposer** out) noexcept {
    if (out == nullptr || table == nullptr) return kBadArgs;
    // The smart pointer releases the half-made composer on each error return; detach passes it to
    // the caller only when all steps succeeded.
    CZvRcPtr<CStructComposer> composer(new (std::nothrow) CStructComposer);
    if (!composer) return zverr::COMMON_NO_MEMORY;
    // Open grows vectors, which may throw, while Create is noexcept.
    ZvErrCode rc = NS_ZvSys::Guarded([&] { return composer->m_s.Open(table); });
    if (rc == 0) rc = composer->m_s.MakeRecord(nullptr, 0);
    if (rc == 0) *out = composer.detach();
    return rc;
}

ZvErrCode CStructComposer::Compose(const char* format, va_list args) {
    if (format == nullptr) return kBadArgs;
    // A lambda without captures converts to the plain function pointer that ForEachToken takes,
    // which is why the object travels separately as self.
    return m_s.ForEachToken(
        format, args,
        [](void* self, const FormatToken& token, va_list* ap) {
            return static_cast<CStructComposer*>(self)->ComposeOne(token, ap);
        },
        this);
}

// Chooses by the field's letter, so the token's letter matters only in the b and z cases, where it
// tells which arguments the caller passed. An error return may leave arguments unread, because the
// token loop then stops.
ZvErrCode CStructComposer::ComposeOne(const FormatToken& t, va_list* ap) {
    const CStructFields::Field& field = m_s.m_fields[m_s.m_current];
    ZvDBRecord* record = m_s.m_record;
    const uint32_t current = m_s.m_current;
    auto set = [&](const void* value, uint64_t size) {
        return ZvRecordSetFieldByIndex(record, current, value, size);
    };
    // The token may leave the size out or must give the field's own: for a field of size 20, n of
    // 0 or 20 passes and 10 is refused.
    const bool size_free = t.n == 0 || t.n == field.size;
    switch (field.letter) {
        case 'a': {
            const auto v = static_cast<unsigned char>(va_arg(*ap, int));
            return set(&v, 1);
        }
        case 'f': {
            const double v = va_arg(*ap, double);
            return set(&v, 8);
        }
        case 'i':
        case 'u': {
            if (t.n != field.size || !NS_ZvSys::IsIntegerWidth(t.n)) return kBadArgs;
            if (t.n == 8) {
                const uint64_t v = va_arg(*ap, uint64_t);
                return set(&v, 8);
            }
            const auto v = static_cast<uint32_t>(va_arg(*ap, int));
            return set(&v, t.n);  // the low bytes, little-endian
        }
        case 'c': {
            if (!size_free) return kBadArgs;
            const char* text = va_arg(*ap, const char*);
            // The terminator counts, so "abc" is set with 4 bytes. A null text goes on as null
            // with size 0, and the record decides what that means.
            return set(text, text ? std::strlen(text) + 1 : 0);
        }
        case 'w': {
            if (!size_free) return kBadArgs;
            const char16_t* text = va_arg(*ap, const char16_t*);
            uint64_t units = 0;
            if (text)
                while (text[units] != 0) ++units;
            // The size is in bytes with the terminator: two units give (2 + 1) * 2 = 6.
            return set(text, text ? (units + 1) * 2 : 0);
        }
        case 'b': {
            if (!size_free) return kBadArgs;
            if (t.letter == 'b') {
                const void* data = va_arg(*ap, const void*);
                const uint64_t size = va_arg(*ap, uint64_t);
                return set(data, size);
            }
            const auto* block = va_arg(*ap, const unsigned char*);
            if (block == nullptr) return kBadArgs;
            uint32_t count;
            std::memcpy(&count, block, 4);
            // A z argument for a b field loses its count word, which becomes the size of the
            // value.
            return set(block + 4, count);
        }
        case 'z': {
            if (!size_free) return kBadArgs;
            if (t.letter == 'z') {
                const auto* block = va_arg(*ap, const unsigned char*);
                if (block == nullptr) return kBadArgs;
                uint32_t count;
                std::memcpy(&count, block, 4);
                // Widened before the addition, since a count of 0xFFFFFFFF plus 4 would wrap to 3
                // in 32 bits.
                return set(block, uint64_t{count} + 4);
            }
            const void* data = va_arg(*ap, const void*);
            const uint64_t size = va_arg(*ap, uint64_t);
            // Null data is accepted only with size 0, which stores an empty block.
            if (data == nullptr && size != 0) return kBadArgs;
            // Refused before the block is built, as the record would refuse it.
            if (size > field.storage - 4) return zverr::COMMON_BUFFER_TOO_LARGE;
            BlockCopy copy;
            unsigned char* block = copy.Get(size + 4);
            if (block == nullptr) return zverr::COMMON_NO_MEMORY;
            const auto count = static_cast<uint32_t>(size);
            // Builds the z form, count first: 3 bytes of data become the word 3 and the data, set
            // with size 7.
            std::memcpy(block, &count, 4);
            // memcpy must not get a null source, even for no bytes, and data may be null when size
            // is 0.
            if (size) std::memcpy(block + 4, data, size);
            return set(block, size + 4);
        }
        case 'd':
        case 's': {
            // Both numbers have to match the field, because the value is stored without any
            // conversion between decimal layouts.
            if (t.n != field.size || t.m != static_cast<uint32_t>(field.precision)) return kBadArgs;
            const void* value = va_arg(*ap, const void*);
            return set(value, DecimalSize(t.n, t.m));
        }
        case 't': {
            const ZvTIME* time = va_arg(*ap, const ZvTIME*);
            return set(time, sizeof(ZvTIME));
        }
        default:
            return kBadArgs;
    }
}

// The offset is in bytes from the start of the structure and must be the start of a field.
// Composing may run on over the fields that follow it.
ZvErrCode CStructComposer::ComposeAtIndex(uint64_t offset, const char* format, va_list args) {
    uint32_t field = 0;
    if (!m_s.FieldAt(offset, &field)) return kBadArgs;
    const uint32_t remembered = m_s.m_current;
    m_s.m_current = field;
    if (ZvErrCode rc = Compose(format, args)) return rc;
    // The position never moves back on success: with current field 3, one value composed at field
    // 1 ends at 2 and 3 is restored. From current field 1, a value at field 3 leaves the position
    // at 4.
    if (m_s.m_current < remembered) m_s.m_current = remembered;
    return 0;
}

// Hands out the record's own row and not a copy, so the pointer is good only while the composer
// lives, and later composing changes what it shows.
ZvErrCode CStructComposer::GetBuffer(void** data) {
    if (data == nullptr) return kBadArgs;
    *data = m_s.m_members[0];
    return 0;
}

// This is the position reached so far; it equals the size of the whole structure only once the
// last field is passed.
ZvErrCode CStructComposer::GetSize(uint64_t* size) {
    if (size == nullptr) return kBadArgs;
    *size = m_s.Position();
    return 0;
}

// Only the position returns to the start; values already composed stay in the row.
ZvErrCode CStructComposer::Reset() {
    m_s.m_current = 0;
    return 0;
}

// ---- the parser

ZvErrCode CStructParser::Create(ZvDBTableScheme* table, IZvSysParser** out) noexcept {
    if (out == nullptr || table == nullptr) return kBadArgs;
    CZvRcPtr<CStructParser> parser(new (std::nothrow) CStructParser);
    if (!parser) return zverr::COMMON_NO_MEMORY;
    // Only the scheme is opened here, as there is no structure to read before Init.
    const ZvErrCode rc = NS_ZvSys::Guarded([&] { return parser->m_s.Open(table); });
    if (rc == 0) *out = parser.detach();
    return rc;
}

// The structure is borrowed, so it must stay in place while the parser reads from it. A further
// call replaces the record and starts again at the first field.
ZvErrCode CStructParser::Init(const void* data, uint64_t size) {
    if (data == nullptr || size == 0) return kBadArgs;
    // The record only reads the caller's structure.
    return m_s.MakeRecord(const_cast<void*>(data), size);
}

ZvErrCode CStructParser::Reset() {
    if (!m_s.HasRecord()) return zverr::COMMON_OBJECT_NOT_INITED;
    m_s.m_current = 0;
    return 0;
}

ZvErrCode CStructParser::GetIndex(uint64_t* position) {
    if (position == nullptr) return kBadArgs;
    *position = m_s.Position();
    return 0;
}

ZvErrCode CStructParser::Parse(const char* format, va_list args) {
    if (format == nullptr) return kBadArgs;
    if (!m_s.HasRecord()) return zverr::COMMON_OBJECT_NOT_INITED;
    return m_s.ForEachToken(
        format, args,
        [](void* self, const FormatToken& token, va_list* ap) {
            return static_cast<CStructParser*>(self)->ParseOne(token, ap);
        },
        this);
}

// copy must have room for the field's whole storage. The count is read from the structure itself,
// so it is checked against the field's size before a caller uses it as a length; it is set even
// when the check fails.
ZvErrCode CStructParser::ReadBlock(unsigned char* copy, uint32_t* count) {
    const CStructFields::Field& field = m_s.m_fields[m_s.m_current];
    uint64_t size = field.storage;
    if (ZvErrCode rc = ZvRecordGetFieldByIndex(m_s.m_record, m_s.m_current, copy, &size)) return rc;
    std::memcpy(count, copy, 4);
    return *count > field.size ? zverr::COMMON_BUFFER_TOO_SMALL : 0;
}

// Chooses by the token's letter, since that tells which arguments the caller passed; the field's
// letter matters only where b and z meet. Unlike composing, the sized letters must give the
// field's exact size here.
ZvErrCode CStructParser::ParseOne(const FormatToken& t, va_list* ap) {
    const CStructFields::Field& field = m_s.m_fields[m_s.m_current];
    ZvDBRecord* record = m_s.m_record;
    const uint32_t current = m_s.m_current;
    // size is a copy, so the length that the record reports back is dropped.
    auto get = [&](void* destination, uint64_t size) {
        if (destination == nullptr) return kBadArgs;
        return ZvRecordGetFieldByIndex(record, current, destination, &size);
    };
    switch (t.letter) {
        case 'a':
            return get(va_arg(*ap, void*), 1);
        case 'f':
            return get(va_arg(*ap, void*), 8);
        case 'i':
        case 'u':
            if (t.n != field.size || !NS_ZvSys::IsIntegerWidth(t.n)) return kBadArgs;
            return get(va_arg(*ap, void*), t.n);
        case 'c':
            if (t.n != field.size) return kBadArgs;
            // The destination needs room for the terminator as well: n of 20 takes 21 bytes here
            // and 42 for w.
            return get(va_arg(*ap, void*), uint64_t{t.n} + 1);
        case 'w':
            if (t.n != field.size) return kBadArgs;
            return get(va_arg(*ap, void*), (uint64_t{t.n} + 1) * 2);
        case 'b': {
            if (t.n != field.size) return kBadArgs;
            void* destination = va_arg(*ap, void*);
            auto* size = va_arg(*ap, uint64_t*);
            if (destination == nullptr || size == nullptr) return kBadArgs;
            // What the caller left in *size is overwritten with n and not read, so the destination
            // must have room for n bytes.
            if (field.letter == 'b') {
                *size = t.n;
                return ZvRecordGetFieldByIndex(record, current, destination, size);
            }
            BlockCopy copy;
            unsigned char* block = copy.Get(field.storage);
            if (block == nullptr) return zverr::COMMON_NO_MEMORY;
            uint32_t count = 0;
            const ZvErrCode rc = ReadBlock(block, &count);
            // The caller learns the count even though nothing is copied to the destination.
            if (rc == zverr::COMMON_BUFFER_TOO_SMALL) *size = count;
            if (rc != 0) return rc;
            *size = count;
            std::memcpy(destination, block + 4, count);
            return 0;
        }
        case 'z': {
            if (t.n != field.size) return kBadArgs;
            auto* area = va_arg(*ap, unsigned char*);
            if (area == nullptr) return kBadArgs;
            if (field.letter == 'b') {
                // The data is read to its final place behind the count word, which is written once
                // the length is known. The area therefore needs n + 4 bytes.
                uint64_t size = t.n;
                if (ZvErrCode rc = ZvRecordGetFieldByIndex(record, current, area + 4, &size))
                    return rc;
                // The length must fit the 32-bit count word.
                if (size >= 0xFFFFFFFFu) return zverr::COMMON_BUFFER_TOO_LARGE;
                const auto count = static_cast<uint32_t>(size);
                std::memcpy(area, &count, 4);
                return 0;
            }
            BlockCopy copy;
            unsigned char* block = copy.Get(field.storage);
            if (block == nullptr) return zverr::COMMON_NO_MEMORY;
            uint32_t count = 0;
            if (ZvErrCode rc = ReadBlock(block, &count)) return rc;
            std::memcpy(area, block, uint64_t{count} + 4);
            return 0;
        }
        case 'd':
        case 's':
            if (t.n != field.size || t.m != static_cast<uint32_t>(field.precision)) return kBadArgs;
            return get(va_arg(*ap, void*), DecimalSize(t.n, t.m));
        case 't':
            return get(va_arg(*ap, void*), sizeof(ZvTIME));
        default:
            return kBadArgs;
    }
}

}  // namespace NS_ZvStructParser

// Null arguments are refused by Create, which takes these two in the opposite order.
ZV_API ZvErrCode ZvSysCreateStructComposer(IZvSysComposer** out, ZvDBTableScheme* table) {
    return NS_ZvStructParser::CStructComposer::Create(table, out);
}

// The new parser needs Init before its first Parse.
ZV_API ZvErrCode ZvSysCreateStructParser(IZvSysParser** out, ZvDBTableScheme* table) {
    return NS_ZvStructParser::CStructParser::Create(table, out);
}
