#include "scheme/copy_out.h"

#include <cstring>

namespace {

template <class Size>
ZvErrCode CopyWithSize(const char* text, uint64_t length, char* buffer, Size* size) {
    const uint64_t need = length + 1;
    const Size given = *size;
    *size = static_cast<Size>(need);
    if (buffer == nullptr || given < need) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return zverr::COMMON_OK;
}

}  // namespace

ZvErrCode ZvCopyStringOut(char* destination, const char* source, uint64_t* size,
                          int64_t max_length) {
    if (source == nullptr || size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    uint64_t length;
    if (max_length == -1) {
        length = std::strlen(source);
    } else {
        if (max_length <= 0) return zverr::COMMON_BAD_STRING;
        length = strnlen(source, static_cast<size_t>(max_length));
        if (length == static_cast<uint64_t>(max_length)) return zverr::COMMON_BAD_STRING;
    }
    return CopyWithSize(source, length, destination, size);
}

namespace NS_ZvSysScheme {

ZvErrCode CopyOut(std::string_view text, char* buffer, uint32_t* size) {
    if (size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return CopyWithSize(text.data(), text.size(), buffer, size);
}

}  // namespace NS_ZvSysScheme
