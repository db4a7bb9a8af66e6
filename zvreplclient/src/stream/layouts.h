// What a stream builds at scheme agreement for decoding DATA: per desired
// table its field layout (a wire kind and capacity per field), its time
// fields, from server version 14 the server table's field layout with the
// desired field each server field fills, and the raw-copy plan.
#pragma once

#include <cstdint>
#include <vector>

#include "scheme/scheme_map.h"
#include "zvsys/errors.h"

namespace nm_ZvReplClient {

// Wire kinds of fields.
enum WireKind : uint8_t {
    kWireText = 0,     // c
    kWireWide = 1,     // w
    kWireBytes = 2,    // b, or z sent to a b field
    kWireCounted = 3,  // z, or b sent to a field of another type
    kWireInt1 = 4,     // a, i1, u1
    kWireInt2 = 5,     // i2, u2
    kWireInt4 = 6,     // i4, u4
    kWireInt8 = 7,     // i8, u8
    kWireTime = 8,     // t
    kWireDecimal = 9,  // d, s
    kWireDouble = 10,  // f
};

struct FieldLayout {
    uint8_t kind = 0;
    uint32_t capacity = 0;
    int32_t client_field = -1;  // server layouts: the desired field it fills
};

struct RawCopyPlan {
    uint32_t mode = 0;  // 0: the desired fields lead the server's in order; 1: by ranges
    uint32_t server_record_size = 0;  // rounded up to 4
    uint32_t client_struct_size = 0;
    uint32_t server_fields = 0;
    uint32_t client_fields = 0;
    CopyPlan ranges;
};

struct TableLayout {
    std::vector<FieldLayout> fields;
    int32_t time_field = -1;
    int32_t local_time_field = -1;
    std::vector<FieldLayout> server_fields;
    RawCopyPlan raw;
};

// The wire kind and capacity of a type; COMMON:WRONG_ARGUMENTS for a type
// that has none. `to_bytes_field`: a b or z server field that fills a b field.
ZvErrCode WireKindOf(char letter, uint32_t n, int32_t m, bool to_bytes_field, uint8_t* kind,
                     uint32_t* capacity);
// Length of a decimal by its type word: 0 for no digits, else 2 + D/2 (+1
// when the digits or the scale are odd).
uint32_t DecimalLength(uint16_t type_word);

}  // namespace nm_ZvReplClient
