// Copying texts out to a caller's buffer, with the size convention of the
// scheme exports: *size becomes the text's length plus one; the text is
// copied only when the buffer is given and large enough, else
// COMMON:BUFFER_TOO_SMALL; a null size pointer gives COMMON:WRONG_ARGUMENTS.
#pragma once

#include <cstdint>
#include <string_view>

#include "zvsys/errors.h"

// The library's copier of zero-terminated texts. max_length -1 takes the
// whole text; otherwise the text must end within max_length characters,
// else COMMON:BAD_STRING (as is every max_length of 0 or below). A null
// source or size gives COMMON:WRONG_ARGUMENTS; then as the copy-out above.
ZvErrCode ZvCopyStringOut(char* destination, const char* source, uint64_t* size,
                          int64_t max_length);

namespace NS_ZvSysScheme {

ZvErrCode CopyOut(std::string_view text, char* buffer, uint32_t* size);

}  // namespace NS_ZvSysScheme
