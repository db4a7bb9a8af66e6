// ZvBCDII: the exact decimal number of the system (prices, money, volumes).
//
// A decimal type is a precision p (1..63 digits) and a scale s (-62..62
// digits after the point); the type word is (p << 8) | (s & 0xFF). A value of
// type (p, s) has D = p / 2 (+1 when p or s is odd) data bytes, each a
// base-100 digit pair (0..99), most significant first, the byte grid anchored
// at the decimal point; bit 7 of the first byte is the sign, a first byte of
// 101 marks NaN. A typed value is the type word (little-endian) followed by
// its D data bytes, at most 34 bytes.
//
// Every operation comes as a type-less form (name ending in TL: data bytes and
// type word apart) and mostly as a typed form over typed values. Arithmetic,
// rounding, copying and the number conversions return a status word (ZV_BCD_*
// bits below); the text formatters and the packed-BCD conversions return a
// ZvErrCode. Typed forms produce their result in the type the destination
// already carries. Nothing allocates or locks: any thread may call on
// distinct values at once, and a destination may be the same memory as an
// operand. Pointers are not checked; texts, packed BCD and the DECIMAL and
// SQL_NUMERIC_STRUCT records are read as hostile input. A type word outside
// the valid range is refused rather than trusted (it could name up to 128
// data bytes): status-word functions return 48 and leave a destination of a
// valid type NaN, the formatters and packed-BCD conversions return
// COMMON:WRONG_ARGUMENTS, queries answer 0 (ZvBCDIICheck 32, ZvBCDIIIsNAN 1,
// ZvBCDIIGetValueType (1, 0), the hash key that of zero) and the setters
// write nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zvsys/errors.h"
#include "zvsys/export.h"

// Status word bits.
#define ZV_BCD_OVERFLOW 0x01u  // the result does not fit the destination's type
#define ZV_BCD_ZERO 0x02u      // the result is zero
#define ZV_BCD_NEGATIVE 0x04u  // the result is negative
#define ZV_BCD_FAILED 0x10u    // the destination holds NaN (unless the function says otherwise)
#define ZV_BCD_INVALID 0x20u   // an operand is not a valid number
#define ZV_BCD_INEXACT 0x40u   // non-zero digits were rounded away
#define ZV_BCD_NAN 0x80u       // an operand is NaN

// Rounding modes (any other number acts as mode 0).
#define ZV_BCD_ROUND_HALF_UP 0  // nearest, halves away from zero
#define ZV_BCD_ROUND_CEILING 1  // toward plus infinity
#define ZV_BCD_ROUND_FLOOR 2    // toward minus infinity
#define ZV_BCD_ROUND_UP 3       // away from zero
#define ZV_BCD_ROUND_DOWN 4     // toward zero

// Format flags of ZvBCDIIFormat and its siblings.
#define ZV_BCD_FMT_PLUS 0x01        // "+" before a positive value
#define ZV_BCD_FMT_PLUS_ZERO 0x02   // with 0x01: "+" before zero too
#define ZV_BCD_FMT_NO_LEAD0 0x04    // no "0" before the point of a zero integer part
#define ZV_BCD_FMT_ZERO_PAD 0x08    // "0"-pad to the type's integer width
#define ZV_BCD_FMT_SPACE_PAD 0x10   // space-pad to the type's integer width
#define ZV_BCD_FMT_SPACE_SIGN 0x20  // a space in place of a positive sign
#define ZV_BCD_FMT_POINT0 0x40      // trailing "." when the printed scale is 0
#define ZV_BCD_FMT_POINT_LE0 0x80   // trailing "." when the printed scale is 0 or negative

// The type word of precision p and scale s.
#define ZV_BCD_TYPE(p, s) ((int)((((unsigned)(p)&0xFFu) << 8) | ((unsigned)(s)&0xFFu)))
// Largest number of data bytes and of bytes of a typed value.
#define ZV_BCD_MAX_DATA 32
#define ZV_BCD_MAX_SIZE 34

// A typed value of any type: only the 2 + D bytes of its type are used, so a
// pointer into a record that holds a shorter value may be passed as well.
typedef struct ZvBCDII {
    uint8_t type[2];  // type word, little-endian: scale byte, precision byte
    uint8_t data[ZV_BCD_MAX_DATA];
} ZvBCDII;

// The OLE Automation decimal record (16 bytes, little-endian): value =
// mantissa (Hi32:Lo64, 96 bits) / 10^scale, negative when sign is 0x80.
typedef struct DECIMAL {
    uint16_t wReserved;
    uint8_t scale;
    uint8_t sign;
    uint32_t Hi32;
    uint64_t Lo64;
} DECIMAL;

// The ODBC numeric record (19 bytes): sign 1 positive, 0 negative; val is the
// 128-bit mantissa, little-endian.
typedef struct SQL_NUMERIC_STRUCT {
    uint8_t precision;
    int8_t scale;
    uint8_t sign;
    uint8_t val[16];
} SQL_NUMERIC_STRUCT;

#ifdef __cplusplus
static_assert(sizeof(ZvBCDII) == 34 && alignof(ZvBCDII) == 1);
static_assert(sizeof(DECIMAL) == 16 && offsetof(DECIMAL, scale) == 2 &&
              offsetof(DECIMAL, sign) == 3 && offsetof(DECIMAL, Hi32) == 4 &&
              offsetof(DECIMAL, Lo64) == 8);
static_assert(sizeof(SQL_NUMERIC_STRUCT) == 19 && offsetof(SQL_NUMERIC_STRUCT, scale) == 1 &&
              offsetof(SQL_NUMERIC_STRUCT, sign) == 2 && offsetof(SQL_NUMERIC_STRUCT, val) == 3);
#endif

// --- Representation and checks ---------------------------------------------

// Writes the type word and marks the value NaN.
ZV_API void ZvBCDIIInit(ZvBCDII* value, int type);
// 0 positive, 4 negative, 2 zero, 160 NaN, 32 malformed (or invalid type).
ZV_API uint32_t ZvBCDIICheck(const ZvBCDII* value);
ZV_API uint32_t ZvBCDIICheckTL(const uint8_t* digits, int type);
// 1 when precision is 1..63 and scale -62..62, else 0.
ZV_API int ZvBCDIICheckTypeTL(int type);
// 1 when the first data byte (sign masked) is 100 or more.
ZV_API int ZvBCDIIIsNAN(const ZvBCDII* value);
ZV_API int ZvBCDIIIsNANTL(const uint8_t* digits);
ZV_API void ZvBCDIISetNAN(ZvBCDII* value);
ZV_API void ZvBCDIISetNANTL(uint8_t* digits);
ZV_API void ZvBCDIISetZero(ZvBCDII* value);
ZV_API void ZvBCDIISetZeroTL(uint8_t* digits, int type);
// Every digit position of the type a 9 (SetMin: and negative).
ZV_API void ZvBCDIISetMax(ZvBCDII* value);
ZV_API void ZvBCDIISetMaxTL(uint8_t* digits, int type);
ZV_API void ZvBCDIISetMin(ZvBCDII* value);
ZV_API void ZvBCDIISetMinTL(uint8_t* digits, int type);
// The stored type word.
ZV_API int ZvBCDIIGetType(const ZvBCDII* value);
// The smallest valid non-negative type holding the value ((1, 0) for zero).
ZV_API int ZvBCDIIGetValueType(const ZvBCDII* value);
ZV_API int ZvBCDIIGetValueTypeTL(const uint8_t* digits, int type);
// The exact type of the value: digits from the first to the last non-zero
// one; the scale may be negative or above the precision; 0 for zero and NaN.
ZV_API int ZvBCDIIGetValueTypeEx(const ZvBCDII* value);
ZV_API int ZvBCDIIGetValueTypeExTL(const uint8_t* digits, int type);
// -1 sign bit set, 1 some non-zero byte, 0 zero.
ZV_API int ZvBCDIISign(const ZvBCDII* value);
ZV_API int ZvBCDIISignTL(const uint8_t* digits, int type);
// In place: 176 NaN, 2 zero (unchanged), else 4 now negative or 0 now positive.
ZV_API uint32_t ZvBCDIINeg(ZvBCDII* value);
ZV_API uint32_t ZvBCDIINegTL(uint8_t* digits, int type);
// The digit at 10^position (0 units, -1 first decimal); 0 outside the type.
ZV_API int ZvBCDIIGetDigit(const ZvBCDII* value, int position);
ZV_API int ZvBCDIIGetDigitTL(const uint8_t* digits, int type, int position);
// 1 when n >= 0 and no non-zero digit lies beyond n decimals.
ZV_API int ZvBCDIIIsRound(const ZvBCDII* value, int n);
ZV_API int ZvBCDIIIsRoundTL(const uint8_t* digits, int type, int n);
// A key that orders like the values within one type.
ZV_API uint64_t ZvBCDIICalcHash(const ZvBCDII* value);
ZV_API uint64_t ZvBCDIICalcHashTL(const uint8_t* digits, int type);
// -1, 0, 1 as a is below, equal to or above b, by value.
ZV_API int ZvBCDIICmp(const ZvBCDII* a, const ZvBCDII* b);
ZV_API int ZvBCDIICmpTL(const uint8_t* a, int type_a, const uint8_t* b, int type_b);
ZV_API int ZvBCDIIFastCmpTL(const uint8_t* a, const uint8_t* b, int type);

// --- Arithmetic, rounding and copying ---------------------------------------
// The exact result, rounded by the mode into the destination's type; a result
// that does not fit leaves NaN. Typed forms use mode 0 unless they take one.

ZV_API uint32_t ZvBCDIICopy(ZvBCDII* destination, const ZvBCDII* source);
ZV_API uint32_t ZvBCDIICopyTL(uint8_t* destination, int destination_type, const uint8_t* source,
                              int source_type, int mode);
// Rounds in place to the given decimals (negative: tens, hundreds, ...).
ZV_API uint32_t ZvBCDIIRound(ZvBCDII* value, int decimals, int mode);
ZV_API uint32_t ZvBCDIIRoundTL(uint8_t* digits, int type, int decimals, int mode);
ZV_API uint32_t ZvBCDIIAdd(ZvBCDII* result, const ZvBCDII* a, const ZvBCDII* b);
ZV_API uint32_t ZvBCDIIAddTL(uint8_t* result, int result_type, const uint8_t* a, int type_a,
                             const uint8_t* b, int type_b, int mode);
ZV_API uint32_t ZvBCDIISub(ZvBCDII* result, const ZvBCDII* a, const ZvBCDII* b);
ZV_API uint32_t ZvBCDIISubTL(uint8_t* result, int result_type, const uint8_t* a, int type_a,
                             const uint8_t* b, int type_b, int mode);
ZV_API uint32_t ZvBCDIIMul(ZvBCDII* result, const ZvBCDII* a, const ZvBCDII* b);
ZV_API uint32_t ZvBCDIIMulEx(ZvBCDII* result, const ZvBCDII* a, const ZvBCDII* b, int mode);
ZV_API uint32_t ZvBCDIIMulTL(uint8_t* result, int result_type, const uint8_t* a, int type_a,
                             const uint8_t* b, int type_b, int mode);
ZV_API uint32_t ZvBCDIIDiv(ZvBCDII* result, const ZvBCDII* a, const ZvBCDII* b);
ZV_API uint32_t ZvBCDIIDivEx(ZvBCDII* result, const ZvBCDII* a, const ZvBCDII* b, int mode);
ZV_API uint32_t ZvBCDIIDivTL(uint8_t* result, int result_type, const uint8_t* a, int type_a,
                             const uint8_t* b, int type_b, int mode);
// a - q * b with q = a / b truncated; on a failed step 17 and the result unchanged.
ZV_API uint32_t ZvBCDIIMod(ZvBCDII* result, const ZvBCDII* a, const ZvBCDII* b);
ZV_API uint32_t ZvBCDIIModTL(uint8_t* result, int result_type, const uint8_t* a, int type_a,
                             const uint8_t* b, int type_b, int mode);

// --- Conversions and formatting ---------------------------------------------

// Text: blanks, one sign, digits, one "." or "," and fraction digits. *end
// (when end is not null) receives the first character not taken.
ZV_API uint32_t ZvBCDIIGetFromStr(ZvBCDII* value, const char* text);
ZV_API uint32_t ZvBCDIIGetFromStrEx(ZvBCDII* value, const char* text, int mode, char** end);
ZV_API uint32_t ZvBCDIIGetFromStrTL(uint8_t* digits, int type, const char* text, int mode,
                                    char** end);
ZV_API uint32_t ZvBCDIIGetFromWStr(ZvBCDII* value, const char16_t* text);
ZV_API uint32_t ZvBCDIIGetFromWStrEx(ZvBCDII* value, const char16_t* text, int mode,
                                     char16_t** end);
ZV_API uint32_t ZvBCDIIGetFromWStrTL(uint8_t* digits, int type, const char16_t* text, int mode,
                                     char16_t** end);
// Writes the value with the decimals (negative: the value's own scale) and
// flags. The buffer must hold the sign, the type's integer positions (at
// least one), the point, the decimals and the terminator. 0;
// COMMON:WRONG_ARGUMENTS for NaN; COMMON:OVERFLOW when the rounded value does
// not fit; on failure the text is empty.
ZV_API ZvErrCode ZvBCDIIFormat(char* buffer, const ZvBCDII* value, int decimals, int flags);
ZV_API ZvErrCode ZvBCDIIFormatTL(char* buffer, const uint8_t* digits, int type, int flags,
                                 int decimals, int mode);
ZV_API ZvErrCode ZvBCDIIWFormat(char16_t* buffer, const ZvBCDII* value, int decimals, int flags);
ZV_API ZvErrCode ZvBCDIIWFormatTL(char16_t* buffer, const uint8_t* digits, int type, int flags,
                                  int decimals, int mode);

// Doubles.
ZV_API uint32_t ZvBCDIIGetFromDouble(ZvBCDII* value, double x);
ZV_API uint32_t ZvBCDIIGetFromDoubleTL(uint8_t* digits, int type, double x);
ZV_API uint32_t ZvBCDII2Double(double* out, const ZvBCDII* value);
ZV_API uint32_t ZvBCDII2DoubleTL(double* out, const uint8_t* digits, int type);
// A type word for holding x with about 17 significant digits.
ZV_API int ZvBCDIITypeForDouble(double x);

// 64-bit integers: v * 10^-scale into the type (toward zero); out = value *
// 10^scale rounded to an integer.
ZV_API uint32_t ZvBCDIIGetFromInt64(ZvBCDII* value, int64_t v, int scale);
ZV_API uint32_t ZvBCDIIGetFromInt64TL(uint8_t* digits, int type, int64_t v, int scale);
ZV_API uint32_t ZvBCDIIGetFromUInt64(ZvBCDII* value, uint64_t v, int scale);
ZV_API uint32_t ZvBCDIIGetFromUInt64TL(uint8_t* digits, int type, uint64_t v, int scale);
ZV_API uint32_t ZvBCDII2Int64(int64_t* out, const ZvBCDII* value, int scale);
ZV_API uint32_t ZvBCDII2Int64TL(int64_t* out, const uint8_t* digits, int type, int scale, int mode);
ZV_API uint32_t ZvBCDII2UInt64(uint64_t* out, const ZvBCDII* value, int scale);
ZV_API uint32_t ZvBCDII2UInt64TL(uint64_t* out, const uint8_t* digits, int type, int scale,
                                 int mode);

// Packed BCD. format: bits 16..31 digits D, bits 0..14 decimals m, bit 15
// signed form; (D + 1) / 2 bytes, high nibble first. 0, COMMON:OVERFLOW or
// (reading, bad nibble) COMMON:WRONG_ARGUMENTS; nothing is written on failure.
ZV_API ZvErrCode ZvBCDII2BCD(unsigned char* out, int format, const ZvBCDII* value);
ZV_API ZvErrCode ZvBCDII2BCDTL(unsigned char* out, int format, const uint8_t* digits, int type);
ZV_API ZvErrCode ZvBCDIIGetFromBCD(ZvBCDII* value, const unsigned char* bcd, int format);
ZV_API ZvErrCode ZvBCDIIGetFromBCDTL(uint8_t* digits, int type, const unsigned char* bcd,
                                     int format);

// OLE DECIMAL and ODBC SQL_NUMERIC_STRUCT: mantissa = |value| * 10^scale. The
// readers take the mantissa in units of the type's last digit and ignore the
// record's own precision and scale.
ZV_API uint32_t ZvBCDII2DECIMAL(DECIMAL* out, const ZvBCDII* value);
ZV_API uint32_t ZvBCDII2DECIMALTL(DECIMAL* out, const uint8_t* digits, int type);
ZV_API uint32_t ZvBCDIIGetFromDECIMAL(ZvBCDII* value, const DECIMAL* in);
ZV_API uint32_t ZvBCDIIGetFromDECIMALTL(uint8_t* digits, int type, const DECIMAL* in);
ZV_API uint32_t ZvBCDII2SqlNumericStruct(SQL_NUMERIC_STRUCT* out, const ZvBCDII* value);
ZV_API uint32_t ZvBCDII2SqlNumericStructTL(SQL_NUMERIC_STRUCT* out, const uint8_t* digits,
                                           int type);
ZV_API uint32_t ZvBCDIIGetFromSqlNumericStruct(ZvBCDII* value, const SQL_NUMERIC_STRUCT* in);
ZV_API uint32_t ZvBCDIIGetFromSqlNumericStructTL(uint8_t* digits, int type,
                                                 const SQL_NUMERIC_STRUCT* in);
