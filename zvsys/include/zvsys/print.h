// The library's own printf. Every text the system formats goes through one
// engine with the standard conversions and the library's own ones; the
// exports differ only in where the text goes. All state is on the caller's
// stack: any export may be called from any thread at any time.
//
// A conversion is %[flags][width][.precision][length]char:
//   flags      - + blank # 0, any number in any order
//   width      digits or * (an int; a negative one left-justifies); at most 990
//   precision  . then digits (none means 0) or * (an int; a negative one is
//              negated); at most 960 except for the text conversions
//              s q Q z Z w
//   length     l (none: long is 32 bits), ll or I64 (64-bit integer), I32
//
//   d i        int (64-bit with ll / I64), signed decimal
//   u o x X    unsigned int (or 64-bit); # adds 0, 0x, 0X
//   p          pointer, upper-case hex; # adds 0x
//   f e E g G  double, at most 16 significant digits, halves rounded up;
//              infinities and not-a-numbers print NaN
//   c          int as a character, repeated precision times when one is given
//   s          text; a null pointer prints (NULL)
//   q / Q      text with single quotes doubled / also enclosed in quotes;
//              null prints (NULL) / NULL
//   w          const char16_t* UTF-16 text in the ANSI code page; null (NULL)
//   b          digit bytes and an int type word of a decimal; B a typed decimal
//   t          const ZvTIME*: "2014/05/06 10:20:30"; the precision counts the
//              parts (7 adds .045); # starts at the hour ("10:20:30")
//   z / Z      bytes, the precision their count (16 by default): as text with
//              bytes below 32 as full stops, or with # as lower / upper-case
//              hex pairs with blanks between ("%#.*Z", n, p)
//   r          int system error (errno): 2-'No such file or directory'
//   R          uint32_t library error code: 0x6004-'MQ:TIMEOUT'
//   H          uint32_t as 0x and upper-case hex; P uint64_t in decimal
//   n          int*: stores the number of characters so far
//   %          a percent sign
// An unknown conversion appends ??? and ends the text there; a format that
// ends in a lone % ends with that %.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "zvsys/export.h"

// Formats into buffer: at most size - 1 characters and always a terminating
// zero. Returns the number of characters written (after any truncation). A
// null buffer or a size of 0 writes nothing and returns 0.
ZV_API int ZvSysSNPrintf(char* buffer, size_t size, const char* format, ...);
ZV_API int ZvSysVSNPrintf(char* buffer, size_t size, const char* format, va_list args);

// Formats into a text allocated by the library and stores it in *text; free
// it with ZvSysFreePrintfMemory. Returns the number of characters. When
// memory runs out, *text is null.
ZV_API int ZvSysMPrintf(char** text, const char* format, ...);
ZV_API int ZvSysVMPrintf(char** text, const char* format, va_list args);

// Formats and writes the text to standard output as it stands (no line end
// is added). Returns the number of characters.
ZV_API int ZvSysPrintf(const char* format, ...);
ZV_API int ZvSysVPrintf(const char* format, va_list args);

// Frees a text of ZvSysMPrintf / ZvSysVMPrintf; null is allowed.
ZV_API void ZvSysFreePrintfMemory(char* text);
