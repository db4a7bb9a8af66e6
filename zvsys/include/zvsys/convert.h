// One field value of any type letter (zvsys/types.h) as text, and back.
// Both follow the library's size rule: *size is the caller's buffer size in
// bytes on the way in and the size needed (or used) on the way out; a null
// buffer asks for the size (COMMON:REAL_SIZE_RETURNED), a short one gives
// COMMON:BUFFER_TOO_SMALL and nothing is written past it. No state, no lock.
//
// The type is a text whose first character is the letter; n is the field's
// length, byte width or precision and m its scale, as in zvsys/types.h. An
// unknown letter, or i / u with n other than 1, 2, 4, 8, is DB:INVALID_TYPE.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"

// Flag bit 0: b and z values as plain upper-case hexadecimal ("0AFF"), not
// as blank-separated pairs ("0A FF"); the same for reading them back.
inline constexpr uint32_t ZV_CONVERT_PLAIN_HEX = 1;

// Writes the text of the value (value_size bytes at value). A null size,
// type or value, or a value that does not fit the type, gives
// COMMON:WRONG_ARGUMENTS; a c or w value without its terminator within
// value_size gives COMMON:BAD_STRING. The needed size is the largest text of
// the type for numbers (12 for i4 even for the value 7); on success *size
// becomes the text's length plus its terminator.
//   a the character; b, z hex pairs; c the text; d, s the decimal;
//   f "%.12e"; i, u decimal; t "2014/05/06 10:20:30.045"; w the text in the
//   ANSI code page.
ZV_API ZvErrCode ZvTypeToStr(char* text, uint64_t* size, const char* type, uint32_t n, int32_t m,
                             const void* value, uint64_t value_size, uint32_t flags);

// Reads the zero-terminated text into a value of the type. A null size, type
// or null flag gives COMMON:WRONG_ARGUMENTS.
// A null text or "null" in any case is the null value: *is_null = 1, *size
// = 0, and with a value buffer the type's null value is written (its full
// storage size; for c and w the whole buffer is cleared).
// Otherwise *is_null = 0 and on success *size becomes the bytes written.
//   a the first character; b, z hex digits (with the flag two per byte,
//   else one per byte; a z value gets its count); c the text; d, s a
//   decimal of precision n, scale m (COMMON:OVERFLOW when it does not fit);
//   f a double; i, u base 10 as a 32-bit C long, the low bytes kept (i8 and
//   u8 in 64 bits), out-of-range values clamped; t year, month, day, hour,
//   minute, second, milliseconds, each ended by any one character (a text
//   starting "0000" is the null time; a field out of range gives
//   DB:WRONG_ZvTIME_DATA_FORMAT); w the text from the ANSI code page.
ZV_API ZvErrCode ZvStrToZvType(void* value, uint64_t* size, int32_t* is_null, const char* type,
                               uint32_t n, int32_t m, const char* text, uint32_t flags);
