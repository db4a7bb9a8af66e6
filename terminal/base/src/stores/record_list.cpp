#include "base/stores/record_list.h"

#include "plat/text.h"

namespace stores {

namespace {

unsigned char FoldCp1251(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF))
        return static_cast<unsigned char>(c + 0x20);
    switch (c) {
        case 0x80:
            return 0x90;  // Ђ
        case 0x81:
            return 0x83;  // Ѓ
        case 0x8A:
            return 0x9A;  // Љ
        case 0x8C:
            return 0x9C;  // Њ
        case 0x8D:
            return 0x9D;  // Ќ
        case 0x8E:
            return 0x9E;  // Ћ
        case 0x8F:
            return 0x9F;  // Џ
        case 0xA1:
            return 0xA2;  // Ў
        case 0xA3:
            return 0xBC;  // Ј
        case 0xA5:
            return 0xB4;  // Ґ
        case 0xA8:
            return 0xB8;  // Ё
        case 0xAA:
            return 0xBA;  // Є
        case 0xAF:
            return 0xBF;  // Ї
        case 0xB2:
            return 0xB3;  // І
        case 0xBD:
            return 0xBE;  // Ѕ
        default:
            return c;
    }
}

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
    std::string folded(text);
    if (plat::GetAnsiCodePage() == plat::AnsiCodePage::Cp1251) {
        for (char& c : folded) c = static_cast<char>(FoldCp1251(static_cast<unsigned char>(c)));
    } else {
        FoldUtf8(folded);
    }
    return folded;
}

bool LessNoCase(std::string_view a, std::string_view b) {
    return FoldCase(a) < FoldCase(b);
}

}  // namespace stores
