// Row buffers: one row of a table of a custom scheme in the plain layout
// the record library gives the table (zvsys/record.h, the structure image),
// which the handlers and the stores copy every row into.
//
// Each scheme header (ext/schemes/) names every field of each table with its
// offset in that layout and its type, and lists them in kFields; a test
// holds them to the library's layout. Fields are read out one by one with
// memcpy: a buffer keeps 64-bit integers at 4-byte offsets and is itself no
// more than byte-aligned, so no field is loaded in place through a typed
// pointer. A reader is handed a buffer of the field's table.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "ext/wire_text.h"
#include "zvsys/zv_time.h"

namespace ext {

// i1, i2, i4, i8: a signed integer of the member's width.
template <class T>
struct int_field {
    static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
    const char* name;
    uint32_t offset;
    static constexpr uint32_t size() { return sizeof(T); }
};

// c<chars>: at most `chars` characters and a terminating zero.
struct text_field {
    const char* name;
    uint32_t offset;
    uint32_t chars;
    constexpr uint32_t size() const { return chars + 1; }
};

// d<precision>.<scale>: the base library's decimal, its type word first.
struct decimal_field {
    const char* name;
    uint32_t offset;
    uint32_t precision;
    uint32_t scale;
    constexpr uint32_t size() const {
        return precision / 2 + (((precision | scale) & 1u) != 0 ? 1 : 0) + 2;
    }
};

// t: a ZvTIME.
struct time_field {
    const char* name;
    uint32_t offset;
    static constexpr uint32_t size() { return 10; }
};

// The fields every table begins with: the row's replication id, its
// revision, and its action (0 for a live row, any other value for a deleted
// one).
struct repl_fields {
    static constexpr int_field<int64_t> replID{"replID", 0};
    static constexpr int_field<int64_t> replRev{"replRev", 8};
    static constexpr int_field<int64_t> replAct{"replAct", 16};
    static constexpr auto kReplFields = std::tuple(replID, replRev, replAct);
    // Where the first field after them lies.
    static constexpr uint32_t kFirstKeyOffset = 24;
};

template <class T>
T ReadField(const void* row, int_field<T> field) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(row) + field.offset, sizeof value);
    return value;
}

// The text up to its terminator, never past the field, as the exchange
// wrote it (CP1251, ext/wire_text.h): for keys and for comparisons with the
// same field of other rows, whose bytes compare as the exchange's do.
inline std::string_view TextView(const void* row, text_field field) {
    const char* text = static_cast<const char*>(row) + field.offset;
    return std::string_view(text, strnlen(text, field.size()));
}
// The same text as the program's own (UTF-8): what a record, a window or a
// message takes from the row.
inline std::string ReadField(const void* row, text_field field) {
    return FromWireText(TextView(row, field));
}

// The decimal as a double (ZvBCDII2Double); 0.0 when the library cannot
// convert it.
double ReadField(const void* row, decimal_field field);

inline ZvTIME ReadField(const void* row, time_field field) {
    ZvTIME value;
    std::memcpy(&value, static_cast<const unsigned char*>(row) + field.offset, sizeof value);
    return value;
}

// A zero-filled row buffer of one table of a scheme header.
template <class Table>
struct row_buffer {
    static constexpr uint32_t kSize = Table::kRowSize;

    unsigned char* data() noexcept { return bytes; }
    const unsigned char* data() const noexcept { return bytes; }

    unsigned char bytes[kSize] = {};
};

}  // namespace ext
