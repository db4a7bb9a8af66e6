/*
 * Bounds the source text, then hands it to the shared copier in NS_ZvSys. Both functions ask for
 * kTooSmall on a null buffer, so they keep one size convention.
 */
#include "scheme/copy_out.h"

#include <cstring>

#include "util/copy_out.h"

ZvErrCode ZvCopyStringOut(char* destination, const char* source, uint64_t* size,
                          int64_t max_length) {
    if (source == nullptr || size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    uint64_t length;
    if (max_length == -1) {
        length = std::strlen(source);
    } else {
        if (max_length <= 0) return zverr::COMMON_BAD_STRING;
        length = strnlen(source, static_cast<size_t>(max_length));
        // A result equal to the limit means no zero was found in time: with max_length 4, "abc"
        // passes and "abcd" is refused.
        if (length == static_cast<uint64_t>(max_length)) return zverr::COMMON_BAD_STRING;
    }
    return NS_ZvSys::CopyOut(std::string_view(source, length), destination, size,
                             NS_ZvSys::NullBuffer::kTooSmall);
}

namespace NS_ZvSysScheme {

ZvErrCode CopyOut(std::string_view text, char* buffer, uint32_t* size) {
    if (size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return NS_ZvSys::CopyOut(text, buffer, size, NS_ZvSys::NullBuffer::kTooSmall);
}

}  // namespace NS_ZvSysScheme
