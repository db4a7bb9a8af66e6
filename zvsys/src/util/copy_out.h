// Copying a text or bytes out to a caller's buffer, with the size rule of
// the exports: *size holds the buffer's capacity on the way in and the size
// needed on the way out; the copy is made only when the buffer is there and
// large enough, and then *size is what was written.
//
// What a missing buffer answers differs between the families, and callers
// rely on it: COMMON:REAL_SIZE_RETURNED (a size query) or
// COMMON:BUFFER_TOO_SMALL. Each caller names its rule.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "zvsys/errors.h"

namespace NS_ZvSys {

enum class NullBuffer { kRealSize, kTooSmall };
enum class Terminator { kAdd, kNone };

// `need` larger than what the copy takes asks for that much room (a caller
// that wants room for the largest text of a kind); 0 is the copy's own size.
template <class Size>
ZvErrCode CopyOut(std::string_view bytes, void* buffer, Size* size, NullBuffer null_buffer,
                  Terminator terminator = Terminator::kAdd, uint64_t need = 0) {
    const uint64_t written = bytes.size() + (terminator == Terminator::kAdd ? 1 : 0);
    if (need < written) need = written;
    const uint64_t capacity = *size;
    *size = static_cast<Size>(need);
    if (buffer == nullptr)
        return null_buffer == NullBuffer::kRealSize ? zverr::COMMON_REAL_SIZE_RETURNED
                                                    : zverr::COMMON_BUFFER_TOO_SMALL;
    if (capacity < need) return zverr::COMMON_BUFFER_TOO_SMALL;
    auto* out = static_cast<char*>(buffer);
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    if (terminator == Terminator::kAdd) out[bytes.size()] = '\0';
    *size = static_cast<Size>(written);
    return zverr::COMMON_OK;
}

}  // namespace NS_ZvSys
