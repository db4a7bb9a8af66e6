// The Zu composer and parser: a compact byte layout behind the generic
// composer and parser objects (zvsys/composer.h). After creation they are
// used only through the generic calls (ZvSysCompose, ZvSysParse,
// ZvSysGetIndex, ZvSysFreeComposer, ...). Formats are the type-letter
// formats of zvsys/compose.h; the Zu layout of each letter:
//
//   a, i1/u1, i2/u2, i4/u4   1, 2, 4 bytes, little-endian
//   i8                       4 bytes: the low 32 bits; composed only with
//                            option bit 0 set and a value in 0 .. 2^32-1,
//                            never parsed; u8 is not supported
//   f                        8 bytes (a double)
//   cN                       the characters and the terminating zero
//   wN                       UTF-16 units and the zero unit
//   bN, zN                   u32 length L, then L bytes
//   dP.S, sP.S               (P + 1) / 2 bytes of packed BCD (s: signed)
//   t                        year u16, month, day, hour, minute, second,
//                            hundredths of a second: 8 bytes
//
// Arguments are those of the binary composer: `b` takes a pointer and a
// 64-bit count (parsing: a buffer and a uint64_t* for the count), `z` a
// block that starts with its u32 length, `d`/`s` a ZvBCDII, `t` a ZvTIME.
//
// The parser copies into the caller's buffers only up to the maximum N of
// the format, which `c`, `w`, `b` and `z` must carry: the buffer holds N + 1
// bytes for `c`, N + 1 units for `w`, N bytes for `b`, 4 + N bytes for `z`.
// A decimal's destination keeps its own type word; one without a valid type
// takes the format's.
//
// Reference counting is atomic; anything else is for one thread at a time.
// The parser keeps a pointer to the caller's bytes: they must stay valid and
// unchanged while they are parsed.
#pragma once

#include "zvsys/composer.h"
#include "zvsys/errors.h"
#include "zvsys/export.h"

// Set with SetOption: composing `i8` is allowed.
#define ZV_ZU_OPTION_I8 0x1

ZV_API ZvErrCode ZvSysCreateZuComposer(IZvSysComposer** composer);
ZV_API ZvErrCode ZvSysCreateZuParser(IZvSysParser** parser);
