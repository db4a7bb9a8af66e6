// Copying a text out to a caller's buffer under the library's size rule,
// for the conversions and the table schemes.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"

namespace NS_ZvSys {

// Copies src with its terminator to dest. With max_len -1 the whole text is
// taken; otherwise it must end within max_len characters, else
// COMMON:BAD_STRING (as for any other max_len of 0 or below). A null src or
// size gives COMMON:WRONG_ARGUMENTS; a null dest or one smaller than the
// length plus 1 gives COMMON:BUFFER_TOO_SMALL. *size always becomes the
// length plus 1. src is never read past max_len characters.
ZvErrCode ZvCopyStringOut(char* dest, const char* src, uint64_t* size, int64_t max_len);

}  // namespace NS_ZvSys
