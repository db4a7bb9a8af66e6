/*
 * Carries single values between a record's fields and SQLite, choosing the form by the field's
 * type letter. On the way out, ReadValue reads a field into its room and describes it as a Value,
 * which BindField binds to a parameter and ConvertField turns into the type a caller asks for. On
 * the way in, StoreColumn turns a result column into the bytes the field stores. The rooms are
 * shared scratch space: a text or blob in a Value usually points into them, so it holds only until
 * that field is read or stored again.
 */
#include "values.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plat/text.h"
#include "zvsys/convert.h"
#include "zvsys/zv_time.h"

namespace NS_ZvDBSQLite {

namespace {

bool IsInteger(char letter) {
    return letter == 'a' || letter == 'i' || letter == 'u';
}

// The field's value as SQLite holds it: a text or blob lies in the field's
// room, or (a wide text, converted) in the rooms' own string, which the
// next value may reuse (`transient`).
struct Value {
    // An SQLite type code that tells which members count: integer, real, or bytes with size. The
    // bytes need not end in a zero, so size must be used.
    int kind = SQLITE_NULL;
    int64_t integer = 0;
    double real = 0;
    const char* bytes = nullptr;
    uint64_t size = 0;
    bool transient = false;
};

// Bytes are read lowest first. FE FF with n = 2 gives 0xFFFE: for 'u' that is 65534, while for 'i'
// the top bit is set and the bits above are filled, giving -2.
int64_t ReadInteger(const unsigned char* p, char letter, uint32_t n) {
    if (letter == 'a') return p[0];
    uint64_t bits = 0;
    for (uint32_t i = 0; i < n && i < 8; ++i) bits |= uint64_t{p[i]} << (8 * i);
    // The test n < 8 comes first because shifting a 64-bit value by 64 is undefined; eight bytes
    // need no extension anyway.
    if (letter == 'i' && n < 8 && (bits >> (8 * n - 1)) & 1) bits |= ~uint64_t{0} << (8 * n);
    return static_cast<int64_t>(bits);
}

// The reverse of ReadInteger, and the same for signed and unsigned. Bits above n bytes are dropped
// without an error: 300 written to one byte becomes 44.
void WriteInteger(unsigned char* p, uint32_t n, int64_t value) {
    const auto bits = static_cast<uint64_t>(value);
    for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(bits >> (8 * i));
}

// v with at least `width` digits, zeros in front, as "%0*u" writes it.
char* PutDecimal(char* out, unsigned v, int width) {
    // The short way for the two-digit parts of a time; the general way below would write the same.
    if (v < 100 && width == 2) {
        out[0] = static_cast<char>('0' + v / 10);
        out[1] = static_cast<char>('0' + v % 10);
        return out + 2;
    }
    // Ten digits hold the largest 32-bit value, 4294967295. They come out lowest first and are
    // copied backwards: 7 with width 3 gives one digit, then two zeros are written before it,
    // "007".
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = n; i < width; ++i) *out++ = '0';
    while (n > 0) *out++ = digits[--n];
    return out;
}

// The time as "%04u-%02u-%02u %02u:%02u:%02u.%03u" writes it: at most 31
// characters, no terminator; its length.
uint64_t TimeText(const ZvTIME& t, char* out) {
    // The widths are minimums, so larger numbers make the text longer. An ordinary time such as
    // "2024-03-05 07:08:09.042" takes 23 characters.
    char* p = PutDecimal(out, t.year, 4);
    *p++ = '-';
    p = PutDecimal(p, t.month, 2);
    *p++ = '-';
    p = PutDecimal(p, t.day, 2);
    *p++ = ' ';
    p = PutDecimal(p, t.hour, 2);
    *p++ = ':';
    p = PutDecimal(p, t.minute, 2);
    *p++ = ':';
    p = PutDecimal(p, t.second, 2);
    *p++ = '.';
    p = PutDecimal(p, t.millisecond, 3);
    return static_cast<uint64_t>(p - out);
}

// Reads "YYYY-MM-DD HH:MM:SS[.mmm]" (any one separator between numbers).
bool ParseTime(const char* text, ZvTIME* t) {
    unsigned v[7] = {0, 0, 0, 0, 0, 0, 0};
    char s[6];
    const int got =
        std::sscanf(text, "%4u%c%2u%c%2u%c%2u%c%2u%c%2u%c%3u", &v[0], &s[0], &v[1], &s[1], &v[2],
                    &s[2], &v[3], &s[3], &v[4], &s[4], &v[5], &s[5], &v[6]);
    // sscanf counts separators as well: six numbers and five separators make 11, the least
    // accepted, so a date alone (5) fails. With milliseconds it is 13; at 12 a separator follows
    // the seconds without a number, and the milliseconds are 0.
    if (got < 11) return false;
    *t = ZvTIME{};
    t->year = static_cast<uint16_t>(v[0]);
    t->month = static_cast<uint8_t>(v[1]);
    t->day = static_cast<uint8_t>(v[2]);
    t->hour = static_cast<uint8_t>(v[3]);
    t->minute = static_cast<uint8_t>(v[4]);
    t->second = static_cast<uint8_t>(v[5]);
    t->millisecond = static_cast<uint16_t>(got == 13 ? v[6] : 0);
    return true;
}

// The same for a text of `size` bytes that need not end in a zero.
bool ParseTime(const char* text, uint64_t size, ZvTIME* t) {
    char local[64];
    // Strictly less, which leaves a byte for the closing zero. The copy is needed because sscanf
    // reads up to a zero, and TimeText doesn't write one.
    if (size < sizeof local) {
        std::memcpy(local, text, size);
        local[size] = '\0';
        return ParseTime(local, t);
    }
    return ParseTime(std::string(text, size).c_str(), t);
}

// Room after the field's storage for its text form.
constexpr uint64_t kTimeText = 32;
// ValueRoom adds these to the storage, and ReadValue writes the text form there, so stored bytes
// and text lie side by side in one room.
constexpr uint64_t kDecimalText = 128;

// The field's stored value, converted to what SQLite keeps; its bytes are
// read into the field's room.
ZvErrCode ReadValue(const Field& f, ZvDBRecord* record, uint32_t index, ValueRooms& rooms,
                    Value* out) {
    unsigned char* room = rooms.Of(index);
    uint64_t size = f.storage;
    int is_null = 0;
    // An unset field comes back from here as DB_FIELD_NOT_SET, which Insert and BindKey each
    // handle in their own way.
    if (ZvErrCode rc = record->GetFieldByIndex(index, room, &size, &is_null)) return rc;
    if (is_null) {
        out->kind = SQLITE_NULL;
        return 0;
    }
    // A value shorter than the storage reads as followed by zeros.
    if (size < f.storage) std::memset(room + size, 0, f.storage - size);
    const unsigned char* p = room;
    switch (f.letter) {
        case 'a':
        case 'i':
        case 'u':
            out->kind = SQLITE_INTEGER;
            out->integer = ReadInteger(p, f.letter, f.n);
            return 0;
        case 'f':
            out->kind = SQLITE_FLOAT;
            std::memcpy(&out->real, p, sizeof out->real);
            return 0;
        case 'c':
            out->kind = SQLITE_TEXT;
            out->bytes = reinterpret_cast<const char*>(p);
            // Bounded by size, since a value that fills the whole field has no closing zero.
            out->size = strnlen(out->bytes, size);
            return 0;
        case 'w': {
            std::u16string text;
            // Takes two bytes at a time, low byte first, up to a zero character or the end; an odd
            // last byte is ignored.
            for (uint64_t i = 0; i + 1 < size; i += 2) {
                const char16_t c = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
                if (c == 0) break;
                text.push_back(c);
            }
            // All wide fields share this one string, so the next one overwrites it. The transient
            // mark makes BindField have SQLite copy the text.
            std::string& wide = rooms.Wide();
            wide = plat::Utf16ToUtf8(text);
            out->kind = SQLITE_TEXT;
            out->bytes = wide.data();
            out->size = wide.size();
            out->transient = true;
            return 0;
        }
        case 'b':
            out->kind = SQLITE_BLOB;
            out->bytes = reinterpret_cast<const char*>(p);
            out->size = size;
            return 0;
        // The stored form is a 4-byte length followed by the data, as StoreColumn writes it.
        case 'z': {
            uint32_t count = 0;
            std::memcpy(&count, p, sizeof count);
            // A stored length beyond the field is cut to what the field can hold: with 104 bytes
            // of storage, 200 becomes 100.
            if (count > f.storage - 4) count = static_cast<uint32_t>(f.storage - 4);
            out->kind = SQLITE_BLOB;
            out->bytes = reinterpret_cast<const char*>(p) + 4;
            out->size = count;
            return 0;
        }
        case 't': {
            ZvTIME t{};
            std::memcpy(&t, p, sizeof t);
            char* text = reinterpret_cast<char*>(room + f.storage);
            out->kind = SQLITE_TEXT;
            out->bytes = text;
            out->size = TimeText(t, text);
            return 0;
        }
        case 'd':
        case 's': {
            // Converted to text because neither of SQLite's number types can keep every decimal
            // exactly; ColumnType gives these fields TEXT columns to match.
            char* text = reinterpret_cast<char*>(room + f.storage);
            uint64_t length = kDecimalText;
            if (ZvErrCode rc = ZvTypeToStr(text, &length, f.type.c_str(), f.n, f.m, p, size, 0))
                return rc;
            out->kind = SQLITE_TEXT;
            out->bytes = text;
            out->size = std::strlen(text);
            return 0;
        }
        default:
            return zverr::DB_INVALID_TYPE;
    }
}

// *size is the room on entry and the length of the value on return, also when nothing is copied. A
// null buffer is a question for the size and has its own code, apart from a buffer that is too
// small.
ZvErrCode CopyOut(const void* from, uint64_t length, void* buffer, uint64_t* size) {
    const uint64_t room = *size;
    *size = length;
    if (buffer == nullptr) return zverr::COMMON_REAL_SIZE_RETURNED;
    if (room < length) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(buffer, from, length);
    return 0;
}

}  // namespace

// Must agree with the kinds ReadValue produces, so that a column's affinity doesn't change what is
// bound to it.
const char* ColumnType(char letter) {
    if (IsInteger(letter)) return "INTEGER";
    if (letter == 'f') return "REAL";
    if (letter == 'b' || letter == 'z') return "BLOB";
    return "TEXT";
}

// A 'c' field with 21 bytes of storage gets 24. A 't' field with 16 would get 16 + 32 = 48,
// already a multiple of 8.
uint64_t ValueRoom(const Field& field) {
    uint64_t text = 0;
    if (field.letter == 't') text = kTimeText;
    if (field.letter == 'd' || field.letter == 's') text = kDecimalText;
    // Rounded up so that every room starts at an 8-byte boundary.
    return (field.storage + text + 7) / 8 * 8;
}

void ValueRooms::Size() {
    const std::vector<Field>& fields = *m_fields;
    m_at.assign(fields.size() + 1, 0);
    // Each entry is the sum of the rooms before it, and the extra last one is the total: rooms of
    // 24, 48 and 8 give 0, 24, 72, 80.
    for (size_t i = 0; i < fields.size(); ++i) m_at[i + 1] = m_at[i] + ValueRoom(fields[i]);
    m_bytes.assign(m_at.back(), 0);
}

// Texts and blobs bound as SQLITE_STATIC are not copied, so the rooms must stay alive and
// unchanged until the statement has been stepped. An error from ReadValue is passed on before
// anything is bound.
ZvErrCode BindField(sqlite3_stmt* stmt, int param, const Field& field, ZvDBRecord* record,
                    uint32_t index, ValueRooms& rooms) {
    Value v;
    if (ZvErrCode rc = ReadValue(field, record, index, rooms, &v)) return rc;
    int rc = SQLITE_OK;
    switch (v.kind) {
        case SQLITE_NULL:
            rc = sqlite3_bind_null(stmt, param);
            break;
        case SQLITE_INTEGER:
            rc = sqlite3_bind_int64(stmt, param, v.integer);
            break;
        case SQLITE_FLOAT:
            rc = sqlite3_bind_double(stmt, param, v.real);
            break;
        case SQLITE_TEXT:
            // In place, unless converted into a string of its own.
            rc = sqlite3_bind_text64(stmt, param, v.bytes, v.size,
                                     v.transient ? SQLITE_TRANSIENT : SQLITE_STATIC, SQLITE_UTF8);
            break;
        default:
            // The pointer is never null here, so a blob of length 0 is bound as an empty blob and
            // not as NULL.
            rc = sqlite3_bind_blob64(stmt, param, v.bytes, v.size, SQLITE_STATIC);
            break;
    }
    return rc == SQLITE_OK ? 0 : Fail(sqlite3_db_handle(stmt), rc, sqlite3_sql(stmt));
}

// The field's type decides the form, not the column's: the sqlite3_column calls convert a value of
// another type. NULL is handled first, because those calls would turn it into 0 or an empty value.
ZvErrCode StoreColumn(sqlite3_stmt* stmt, int column, const Field& f, ZvDBRecord* record,
                      uint32_t index, ValueRooms& rooms) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return record->SetFieldNullByIndex(index);
    switch (f.letter) {
        case 'a':
        case 'i':
        case 'u': {
            unsigned char bytes[8] = {};
            const uint32_t n = f.letter == 'a' ? 1 : f.n;
            WriteInteger(bytes, n, sqlite3_column_int64(stmt, column));
            return record->SetFieldByIndex(index, bytes, n);
        }
        case 'f': {
            const double v = sqlite3_column_double(stmt, column);
            return record->SetFieldByIndex(index, &v, sizeof v);
        }
        case 'c': {
            // SQLite ends the text with a zero, which the field keeps.
            const auto* text = sqlite3_column_text(stmt, column);
            // Asked after sqlite3_column_text, so that the length is that of the UTF-8 text, after
            // any conversion.
            const int length = sqlite3_column_bytes(stmt, column);
            static const unsigned char kEmpty = 0;
            // The closing zero is counted, so "abc" is stored with size 4 and an empty text with
            // size 1.
            return record->SetFieldByIndex(index, text ? text : &kEmpty,
                                           text ? static_cast<uint64_t>(length) + 1 : 1);
        }
        case 'w': {
            const auto* text = sqlite3_column_text(stmt, column);
            const int length = sqlite3_column_bytes(stmt, column);
            std::u16string wide =
                plat::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(text), length));
            std::vector<unsigned char> bytes;
            bytes.reserve(wide.size() * 2 + 2);
            for (char16_t c : wide) {
                bytes.push_back(static_cast<unsigned char>(c));
                bytes.push_back(static_cast<unsigned char>(c >> 8));
            }
            // Two zero bytes make the closing character; ReadValue stops there when it reads the
            // field back.
            bytes.push_back(0);
            bytes.push_back(0);
            return record->SetFieldByIndex(index, bytes.data(), bytes.size());
        }
        case 'b': {
            const void* blob = sqlite3_column_blob(stmt, column);
            const int length = sqlite3_column_bytes(stmt, column);
            static const unsigned char kNone = 0;
            // SQLite returns a null pointer for an empty blob; kNone gives the record a real
            // address with length 0.
            return record->SetFieldByIndex(index, length > 0 ? blob : &kNone, length);
        }
        case 'z': {
            const void* blob = sqlite3_column_blob(stmt, column);
            const uint32_t length = static_cast<uint32_t>(sqlite3_column_bytes(stmt, column));
            // Added in 64 bits so that the sum can't wrap. A blob that doesn't fit is refused
            // before the room is written, not shortened.
            if (length + uint64_t{4} > f.storage) return zverr::COMMON_BUFFER_TOO_LARGE;
            unsigned char* room = rooms.Of(index);
            std::memcpy(room, &length, 4);
            if (length > 0) std::memcpy(room + 4, blob, length);
            return record->SetFieldByIndex(index, room, 4 + uint64_t{length});
        }
        case 't': {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            ZvTIME t{};
            if (!ParseTime(text ? text : "", &t)) return zverr::DB_WRONG_ZvTIME_DATA_FORMAT;
            return record->SetFieldByIndex(index, &t, sizeof t);
        }
        case 'd':
        case 's': {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            // The room holds the storage and more: one byte past it is there.
            unsigned char* room = rooms.Of(index);
            std::memset(room, 0, f.storage + 1);
            uint64_t size = f.storage + 1;
            int32_t is_null = 0;
            if (ZvErrCode rc = ZvStrToZvType(room, &size, &is_null, f.type.c_str(), f.n, f.m,
                                             text ? text : "", 0))
                return rc;
            // The conversion itself can report null for a text, and the field is then set to null.
            if (is_null) return record->SetFieldNullByIndex(index);
            return record->SetFieldByIndex(index, room, size);
        }
        default:
            return zverr::DB_INVALID_TYPE;
    }
}

// Reads the field like BindField does, then converts from the Value to the type asked for. Results
// leave through CopyOut, so a null buffer gets the size.
ZvErrCode ConvertField(const Field& field, ZvDBRecord* record, uint32_t index, ValueRooms& rooms,
                       void* buffer, uint64_t* size, int* is_null, char letter, uint32_t n,
                       int32_t m) {
    (void)m;
    if (size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    Value v;
    if (ZvErrCode rc = ReadValue(field, record, index, rooms, &v)) return rc;
    if (is_null) *is_null = v.kind == SQLITE_NULL ? 1 : 0;
    if (v.kind == SQLITE_NULL) {
        *size = 0;
        // A null has size 0 and leaves the buffer untouched; is_null, when given, tells it from an
        // empty value.
        return buffer == nullptr ? zverr::COMMON_REAL_SIZE_RETURNED : 0;
    }
    // The value as a number and as a text, whichever the target needs.
    int64_t integer = v.integer;
    double real = v.real;
    // The conversion cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (v.kind == SQLITE_FLOAT) integer = static_cast<int64_t>(v.real);
    if (v.kind == SQLITE_INTEGER) real = static_cast<double>(v.integer);
    if (v.kind == SQLITE_TEXT && (IsInteger(letter) || letter == 'f')) {
        // Copied because strtoll and strtod need a closing zero. Both stop at the first character
        // that doesn't fit: "12.75" gives the integer 12 and the real 12.75, and a text without a
        // number gives 0.
        const std::string text(v.bytes, v.size);
        integer = std::strtoll(text.c_str(), nullptr, 10);
        real = std::strtod(text.c_str(), nullptr);
    }
    switch (letter) {
        case 'a':
        case 'i':
        case 'u': {
            const uint32_t width = letter == 'a' ? 1 : n;
            // Only these widths are allowed, which also keeps WriteInteger within the eight bytes
            // below.
            if (width != 1 && width != 2 && width != 4 && width != 8) return zverr::DB_INVALID_TYPE;
            unsigned char bytes[8] = {};
            WriteInteger(bytes, width, integer);
            return CopyOut(bytes, width, buffer, size);
        }
        case 'f':
            return CopyOut(&real, sizeof real, buffer, size);
        case 'c': {
            std::string text;
            if (v.kind == SQLITE_INTEGER) {
                // SQLite's integers are signed, so a large unsigned value is held as a negative
                // one; the cast restores it: -1 prints as 18446744073709551615.
                text = field.letter == 'u' ? std::to_string(static_cast<uint64_t>(v.integer))
                                           : std::to_string(v.integer);
            } else if (v.kind == SQLITE_FLOAT) {
                char t[64];
                // One digit before the point and twelve after: 1.5 becomes 1.500000000000e+00.
                std::snprintf(t, sizeof t, "%.12e", v.real);
                text = t;
            } else {
                text.assign(v.bytes, v.size);
            }
            // n limits the characters without the closing zero, and 0 means no limit. With n = 3,
            // "abcd" is refused here, before CopyOut, so *size doesn't receive the needed length.
            if (n > 0 && text.size() > n) return zverr::COMMON_BUFFER_TOO_SMALL;
            return CopyOut(text.c_str(), text.size() + 1, buffer, size);
        }
        case 't': {
            ZvTIME t{};
            // Only a text can be read as a time; numbers and blobs are refused without trying.
            if (v.kind != SQLITE_TEXT || !ParseTime(v.bytes, v.size, &t))
                return zverr::DB_WRONG_ZvTIME_DATA_FORMAT;
            return CopyOut(&t, sizeof t, buffer, size);
        }
        default:
            return zverr::DB_INVALID_TYPE;
    }
}

}  // namespace NS_ZvDBSQLite
