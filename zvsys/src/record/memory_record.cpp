/*
 * Keeps one table row in memory as a single block of bytes laid out like a C struct. LayOut turns
 * the table scheme into slots with offsets, Create builds a record on them, and the reads and
 * writes then work at those offsets. The row is either owned or borrowed from the caller, and
 * m_borrowed decides who frees it. Beside the row, each field has a set mark, a length and a null
 * flag; m_set_count has to follow the set marks, because CopyToStruct relies on it.
 */
#include "record/memory_record.h"

#include <cstring>
#include <new>

#include "scheme/scheme_objects.h"
#include "util/copy_out.h"
#include "zvsys/bcd.h"
#include "zvsys/types.h"

using NS_ZvSysScheme::ZvDBTableScheme;

namespace NS_ZvSysRecord {

namespace {

constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

// Next multiple of align, which must not be 0: 13 with align 8 gives 20 / 8 * 8 = 16, and 16 stays
// 16.
uint64_t RoundUp(uint64_t value, uint64_t align) {
    return (value + align - 1) / align * align;
}

// The copy-out of `length` bytes at `from`.
ZvErrCode CopyOut(const unsigned char* from, uint64_t length, void* buffer, uint64_t* size) {
    // No terminator is added here; a caller that wants one copied counts it in length, as the text
    // read does.
    return NS_ZvSys::CopyOut(std::string_view(reinterpret_cast<const char*>(from), length), buffer,
                             size, NS_ZvSys::NullBuffer::kRealSize, NS_ZvSys::Terminator::kNone);
}

}  // namespace

// Places the fields in scheme order, each at the next offset its alignment allows. Fields of 1, 8
// and 2 bytes, aligned to their sizes, land at 0, 8 and 16; the end at 18 is rounded up to 24, so
// that rows can follow each other in an array. fields may be null when just the size is wanted;
// otherwise it should come in empty, since slots are appended. *size is written on success only.
ZvErrCode LayOut(ZvDBTableScheme* table, std::vector<FieldSlot>* fields, uint64_t* size) {
    if (table == nullptr || size == nullptr) return kBadArgs;
    uint32_t count = 0;
    if (ZvErrCode rc = ZvSchemeGetFieldCount(table, &count)) return rc;
    if (count == 0) return zverr::DB_EMPTY_SCHEME;
    if (fields) fields->reserve(count);
    uint64_t offset = 0;
    uint64_t largest = 1;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t n = 0;
        int32_t m = 0;
        char letter = 0;
        if (ZvErrCode rc = ZvSchemeGetTypeSizeInfo(table, i, &n, &m, &letter)) return rc;
        uint64_t storage = 0, align = 1;
        if (ZvErrCode rc =
                ZvSysTypeGetSizeAndAlign(letter, n, static_cast<uint32_t>(m), &storage, &align))
            return rc;
        offset = RoundUp(offset, align);
        if (fields) {
            FieldSlot slot;
            slot.storage = storage;
            slot.offset = offset;
            slot.letter = letter;
            slot.n = n;
            slot.m = m;
            fields->push_back(slot);
        }
        offset += storage;
        if (align > largest) largest = align;
    }
    *size = RoundUp(offset, largest);
    return 0;
}

// Writes the bytes that stand for null in a field of this type. False means an unknown letter,
// with nothing written; callers turn that into COMMON_WRONG_ARGUMENTS.
bool WriteNullValue(char letter, uint64_t n, int32_t m, unsigned char* to, uint64_t storage) {
    switch (letter) {
        case 'a':
        case 'b':
        case 'c':
        case 'f':
        case 'i':
        case 'u':
        case 'w':
        case 'z':
        case 't':  // the null time is all zero
            std::memset(to, 0, storage);
            return true;
        case 'd':
        case 's': {
            // The zero of the field's type; a type the decimals refuse stays
            // all zero bytes.
            std::memset(to, 0, storage);
            if (storage >= 2) {
                auto* value = reinterpret_cast<ZvBCDII*>(to);
                ZvBCDIIInit(value, ZV_BCD_TYPE(n, m));
                ZvBCDIISetZero(value);
            }
            return true;
        }
        default:
            return false;
    }
}

// Builds a record over the caller's row when data is given, or over a new zeroed one. With data,
// *size must equal the computed row size exactly, and the buffer has to outlive its use by the
// record. Without data, size is output only and may be null.
ZvErrCode CRecord::Create(ZvDBTableScheme* table, void** field_addresses, uint64_t* size,
                          void* data, CRecord** out) noexcept {
    if (table == nullptr) return kBadArgs;
    ZvDBTableScheme* shared = nullptr;
    if (ZvErrCode rc = ZvDBMakeNewPtrTableScheme(table, &shared)) return rc;
    CZvRcPtr<ZvDBTableScheme> scheme(shared);

    // The smart pointer holds the half-built record until detach, so each early return below
    // releases it.
    CZvRcPtr<CRecord> record(new (std::nothrow) CRecord);
    if (!record) return zverr::COMMON_NO_MEMORY;
    record->m_scheme = std::move(scheme);
    // Growing the slot vector can throw, and this function is noexcept: an escaping exception
    // would end the process.
    try {
        if (ZvErrCode rc = LayOut(table, &record->m_fields, &record->m_data_size)) return rc;
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    }
    const uint32_t count = record->Count();
    record->m_null_flags.reset(new (std::nothrow) char[count]());
    if (!record->m_null_flags) return zverr::COMMON_NO_MEMORY;

    if (data != nullptr) {
        if (size == nullptr || *size != record->m_data_size)
            return zverr::COMMON_BUFFER_SIZES_MISMATCH;
        record->m_data = static_cast<unsigned char*>(data);
        record->m_borrowed = true;
        record->MarkAllSetFromRow();
    } else {
        // Zeroed, so that a row copied out never carries stale heap bytes.
        record->m_data =
            new (std::nothrow) unsigned char[record->m_data_size ? record->m_data_size : 1]();
        if (record->m_data == nullptr) return zverr::COMMON_NO_MEMORY;
    }
    // The array needs one entry per field. The addresses point into the current row and stop being
    // the record's once Reload replaces it.
    if (field_addresses)
        for (uint32_t i = 0; i < count; ++i)
            field_addresses[i] = record->m_data + record->m_fields[i].offset;
    if (size) *size = record->m_data_size;
    *out = record.detach();
    return 0;
}

CRecord::~CRecord() {
    if (!m_borrowed) delete[] m_data;
}

// A raw row carries no null flags or lengths, so each field becomes set, not null and as long as
// its storage.
void CRecord::MarkAllSetFromRow() {
    for (FieldSlot& f : m_fields) {
        f.set = 1;
        f.length = f.storage;
    }
    m_set_count = m_fields.size();
    std::memset(m_null_flags.get(), 0, m_fields.size());
}

ZvErrCode CRecord::GetFieldsCount(uint64_t* count) {
    if (count == nullptr) return kBadArgs;
    *count = m_fields.size();
    return 0;
}

ZvErrCode CRecord::GetFieldByIndex(uint32_t field, void* buffer, uint64_t* size, int* is_null) {
    if (size == nullptr || is_null == nullptr) return kBadArgs;
    if (field >= Count()) return zverr::DB_NO_SUCH_FIELD;
    const FieldSlot& f = m_fields[field];
    // An unset field is refused even though its bytes exist, so a caller never takes leftover
    // bytes for a value.
    if (!f.set) return zverr::DB_FIELD_NOT_SET;
    const unsigned char* value = m_data + f.offset;

    if (m_null_flags[field]) {
        // The null value is made afresh: the flags can be written through
        // GetBuffers without the row's bytes.
        const uint64_t room = *size;
        *is_null = 1;
        *size = 0;
        if (buffer == nullptr) return zverr::COMMON_REAL_SIZE_RETURNED;
        auto* to = static_cast<unsigned char*>(buffer);
        // Texts get the whole buffer zeroed, whatever its size. Other types need room for their
        // full storage, as their null value has a fixed form.
        if (f.letter == 'c' || f.letter == 'w') {
            std::memset(to, 0, room);
            return 0;
        }
        if (f.storage > room) return zverr::COMMON_BUFFER_TOO_SMALL;
        return WriteNullValue(f.letter, f.n, f.m, to, f.storage) ? 0 : kBadArgs;
    }

    *is_null = 0;
    // Other types return the bytes last stored: 3 bytes put into an 8-byte field read back with
    // length 3.
    if (f.letter != 'c') return CopyOut(value, f.length, buffer, size);
    // A text ends at its terminator, and never past its storage: one stored
    // without a terminator reads as its first n characters.
    const uint64_t chars = strnlen(reinterpret_cast<const char*>(value), f.storage);
    // The terminator is counted: "AB" gives a size of 3. With a storage of 11 and no terminator in
    // it, the code below copies 10 characters, adds the zero and reports 11.
    if (chars < f.storage) return CopyOut(value, chars + 1, buffer, size);
    const uint64_t room = *size;
    *size = f.storage;
    if (buffer == nullptr) return zverr::COMMON_REAL_SIZE_RETURNED;
    if (room < f.storage) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(buffer, value, f.storage - 1);
    static_cast<char*>(buffer)[f.storage - 1] = 0;
    return 0;
}

ZvErrCode CRecord::GetField(const char* name, void* buffer, uint64_t* size, int* is_null) {
    uint32_t field = 0;
    if (name == nullptr) return kBadArgs;
    if (ZvErrCode rc = ZvSchemeGetFieldIndexByName(m_scheme.get(), name, &field)) return rc;
    return GetFieldByIndex(field, buffer, size, is_null);
}

ZvErrCode CRecord::SetFieldByIndex(uint32_t field, const void* data, uint64_t size) {
    if (data == nullptr) return kBadArgs;
    if (field >= Count()) return zverr::DB_NO_SUCH_FIELD;
    FieldSlot& f = m_fields[field];
    if (size > f.storage) return zverr::COMMON_BUFFER_TOO_LARGE;
    unsigned char* to = m_data + f.offset;
    // The move comes before the zeroing, as data may lie in the tail about to be cleared. Zeroing
    // that tail keeps the end of a longer earlier value out of the row.
    std::memmove(to, data, size);  // the caller may pass bytes of this row
    std::memset(to + size, 0, f.storage - size);
    m_null_flags[field] = 0;
    // Counted on the first set only; counting again would let CopyToStruct pass with fields still
    // unset.
    if (!f.set) {
        f.set = 1;
        ++m_set_count;
    }
    f.length = size;
    return 0;
}

ZvErrCode CRecord::SetField(const char* name, const void* data, uint64_t size) {
    uint32_t field = 0;
    if (name == nullptr) return kBadArgs;
    if (ZvErrCode rc = ZvSchemeGetFieldIndexByName(m_scheme.get(), name, &field)) return rc;
    return SetFieldByIndex(field, data, size);
}

ZvErrCode CRecord::SetFieldNullByIndex(uint32_t field) {
    if (field >= Count()) return zverr::DB_NO_SUCH_FIELD;
    FieldSlot& f = m_fields[field];
    // Written before the flag changes, so a type that is refused leaves the field's state as it
    // was.
    if (!WriteNullValue(f.letter, f.n, f.m, m_data + f.offset, f.storage)) return kBadArgs;
    m_null_flags[field] = 1;
    if (!f.set) {
        f.set = 1;
        ++m_set_count;
    }
    f.length = 0;
    return 0;
}

ZvErrCode CRecord::SetFieldNull(const char* name) {
    uint32_t field = 0;
    if (name == nullptr) return kBadArgs;
    if (ZvErrCode rc = ZvSchemeGetFieldIndexByName(m_scheme.get(), name, &field)) return rc;
    return SetFieldNullByIndex(field);
}

// Copies the whole row out, once each field is set; a null counts as set. Null flags do not travel
// with the row, so a null field arrives as its null value only. A null destination asks for the
// size and works with unset fields too.
ZvErrCode CRecord::CopyToStruct(void* destination, uint64_t* size) {
    if (size == nullptr) return kBadArgs;
    if (destination == nullptr) {
        *size = m_data_size;
        return zverr::COMMON_REAL_SIZE_RETURNED;
    }
    if (*size != m_data_size) return zverr::COMMON_BUFFER_SIZES_MISMATCH;
    if (m_set_count < m_fields.size()) return zverr::DB_FIELD_NOT_SET;
    std::memmove(destination, m_data, m_data_size);
    return 0;
}

// Replaces the row's bytes and clears all null flags. memmove allows source to overlap the row.
ZvErrCode CRecord::CopyFromStruct(const void* source, uint64_t size) {
    if (size != m_data_size) return zverr::COMMON_BUFFER_SIZES_MISMATCH;
    if (source == nullptr) return kBadArgs;
    std::memmove(m_data, source, m_data_size);
    MarkAllSetFromRow();
    return 0;
}

ZvErrCode CRecord::GetScheme(ZvDBTableScheme** out) {
    return ZvDBMakeNewPtrTableScheme(m_scheme.get(), out);
}

// A borrowed row always counts as fully set, so clearing it just resets lengths and null flags. An
// owned one goes back to having no field set. The row's bytes stay in both cases.
ZvErrCode CRecord::Clear() {
    if (m_borrowed) {
        MarkAllSetFromRow();
        return 0;
    }
    for (FieldSlot& f : m_fields) {
        f.set = 0;
        f.length = 0;
    }
    m_set_count = 0;
    std::memset(m_null_flags.get(), 0, m_fields.size());
    return 0;
}

// Hands out the live row and flags, not copies. Writing through them changes neither set marks nor
// lengths, so a field unset before still reads as DB_FIELD_NOT_SET.
ZvErrCode CRecord::GetBuffers(void** data, char** null_flags) {
    if (data) *data = m_data;
    if (null_flags) *null_flags = m_fields.empty() ? nullptr : m_null_flags.get();
    return 0;
}

ZvErrCode CRecord::IsFieldNullByIndex(uint32_t field, int* is_null) {
    if (is_null == nullptr) return kBadArgs;
    if (field >= Count()) return zverr::DB_NO_SUCH_FIELD;
    if (!m_fields[field].set) return zverr::DB_FIELD_NOT_SET;
    *is_null = m_null_flags[field] ? 1 : 0;
    return 0;
}

// Switches the record to another caller's row of the same size, borrowed from then on. An owned
// row is freed first, so pointers into it end here; the null flag array stays the same one,
// cleared.
ZvErrCode CRecord::Reload(uint64_t* size, void* data) {
    if (size == nullptr || data == nullptr) return kBadArgs;
    if (*size != m_data_size) return zverr::COMMON_BUFFER_SIZES_MISMATCH;
    if (!m_borrowed) delete[] m_data;
    m_data = static_cast<unsigned char*>(data);
    m_borrowed = true;
    MarkAllSetFromRow();
    return 0;
}

}  // namespace NS_ZvSysRecord
