/*
 * Measures the text, reports the size it needs and only then writes, so a refused call leaves dest
 * as it was.
 */
#include "convert/copy_string.h"

#include <cstring>

namespace NS_ZvSys {

ZvErrCode ZvCopyStringOut(char* dest, const char* src, uint64_t* size, int64_t max_len) {
    if (src == nullptr || size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    size_t len;
    if (max_len == -1) {
        len = std::strlen(src);
    } else {
        if (max_len <= 0) return zverr::COMMON_BAD_STRING;
        len = strnlen(src, static_cast<size_t>(max_len));
        // No terminator within max_len: "abc" with max_len 3 is refused, with 4 it passes with
        // length 3.
        if (len == static_cast<size_t>(max_len)) return zverr::COMMON_BAD_STRING;
    }
    const uint64_t need = uint64_t{len} + 1;
    const uint64_t have = *size;
    *size = need;
    if (dest == nullptr || have < need) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(dest, src, len);
    dest[len] = '\0';
    return zverr::COMMON_OK;
}

}  // namespace NS_ZvSys
