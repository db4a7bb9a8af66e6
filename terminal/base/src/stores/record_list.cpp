#include "base/stores/record_list.h"

namespace stores {

namespace {

// UTF-8: the capitals U+0400..U+042F are the two bytes D0 80..D0 AF; their
// small letters U+0450..U+045F, U+0430..U+044F are D1 90..9F, D0 B0..BF and
// D1 80..8F.
void FoldUtf8(std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') {
            text[i] = static_cast<char>(c + 0x20);
        } else if (c == 0xD0 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x8F) {
                text[i] = static_cast<char>(0xD1);
                text[i + 1] = static_cast<char>(next + 0x10);
            } else if (next >= 0x90 && next <= 0x9F) {
                text[i + 1] = static_cast<char>(next + 0x20);
            } else if (next >= 0xA0 && next <= 0xAF) {
                text[i] = static_cast<char>(0xD1);
                text[i + 1] = static_cast<char>(next - 0x20);
            }
            ++i;
        }
    }
}

}  // namespace

std::string FoldCase(std::string_view text) {
    // Records hold program text (UTF-8) whatever the ANSI code page: the
    // rows' CP1251 is turned into it as they are read (ext/wire_text.h).
    std::string folded(text);
    FoldUtf8(folded);
    return folded;
}

bool LessNoCase(std::string_view a, std::string_view b) {
    return FoldCase(a) < FoldCase(b);
}

}  // namespace stores
