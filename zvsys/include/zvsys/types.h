// Field type letters: the storage each field type takes in a record buffer or
// in a structure that mirrors a record, and its alignment there. These two
// exports are the one source of those numbers for the whole system.
//
//   letter  value                                size in bytes          align
//   a       one 8-bit character                  1                      1
//   b       n raw bytes                          n                      1
//   c       8-bit text of up to n chars, zero    n + 1                  1
//   d, s    decimal of precision n, scale m      see below              1
//   f       IEEE 754 double                      8                      4
//   i, u    signed / unsigned integer, n bytes   n (1, 2, 4 or 8)       n, 4 for 8
//   t       time value ZvTIME (zvsys/zv_time.h)  10                     2
//   w       UTF-16 text of up to n chars, zero   2n + 2                 2
//   z       u32 byte count, then up to n bytes   n + 4 rounded up to 4  4
//
// A decimal whose precision p (the low 8 bits of n) is 0 takes no storage;
// otherwise its 2-byte type word and p / 2 + ((p | m) & 1) digit bytes.
// Eight-byte integers and doubles align to 4, not 8: a structure that mirrors
// a record packs them so. Only these lower-case letters are types: any other
// byte, upper-case letters included, is refused with DB:INVALID_TYPE.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"

// Writes the size and the alignment of (letter, n, m) and returns 0. An
// unknown letter, or i / u with n other than 1, 2, 4, 8, gives
// DB:INVALID_TYPE; for i / u the size has then already been set to n, the
// alignment is left as it was. A null out-pointer gives COMMON:WRONG_ARGUMENTS.
ZV_API ZvErrCode ZvSysTypeGetSizeAndAlign(char letter, uint32_t n, uint32_t m, uint64_t* size,
                                          uint64_t* align);

// Writes the alignment of the letter (n matters only for i and u) and returns
// 0; DB:INVALID_TYPE and COMMON:WRONG_ARGUMENTS as above.
ZV_API ZvErrCode ZvSysTypeGetAlign(char letter, uint64_t n, uint64_t* align);
