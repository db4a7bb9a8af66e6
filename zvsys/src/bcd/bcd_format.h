// Decimal text for the library's own printing: the same text as
// ZvBCDIIFormatTL, written into a buffer of known room. A caller that does
// not know the room it needs asks once with cap 0 and gets the length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvsys/errors.h"

namespace NS_ZvSys::bcd {

// out has room for cap characters, the terminator included. *length
// receives the number of characters of the text (without terminator), also
// when the room is short, which gives COMMON:BUFFER_TOO_SMALL and, when cap
// is not 0, an empty text. Otherwise the codes of ZvBCDIIFormatTL.
ZvErrCode FormatText(char* out, size_t cap, const uint8_t* digits, int type, int flags,
                     int decimals, int mode, size_t* length);
ZvErrCode FormatText(char16_t* out, size_t cap, const uint8_t* digits, int type, int flags,
                     int decimals, int mode, size_t* length);

}  // namespace NS_ZvSys::bcd
