// The decimal letters d and s of the value conversions, on the decimal
// family's own formatter and reader.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"

namespace NS_ZvSys {

// ZvTypeToStr of a typed decimal (type word, then digit bytes) of precision
// n and scale m.
ZvErrCode DecimalToText(char* out, uint64_t* size, uint32_t n, int32_t m, const void* value,
                        uint64_t value_size);

// ZvStrToZvType into a typed decimal of precision n and scale m; *size is
// the buffer's size, and becomes the bytes written.
ZvErrCode TextToDecimal(void* out, uint64_t* size, uint32_t n, int32_t m, const char* text);

// The null value: decimal zero of precision n and scale m.
ZvErrCode NullDecimal(void* out, uint64_t* size, uint32_t n, int32_t m);

}  // namespace NS_ZvSys
