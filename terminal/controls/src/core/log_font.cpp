#include "controls/core/log_font.h"

#include <cstring>

namespace QorControls {

void LogFont::SetFaceName(std::string_view name) {
    name = name.substr(0, name.find('\0'));
    size_t length = name.size();
    if (length > kFaceSize - 1) {
        length = kFaceSize - 1;
        // Back to the first byte of the character the cut falls into.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    }
    std::memset(lfFaceName, 0, sizeof lfFaceName);
    std::memcpy(lfFaceName, name.data(), length);
}

std::string_view LogFont::FaceName() const {
    return {lfFaceName, ::strnlen(lfFaceName, kFaceSize)};
}

}  // namespace QorControls
