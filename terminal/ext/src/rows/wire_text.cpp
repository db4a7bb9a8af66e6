/*
 * Converts text between the Cp1251 bytes of the wire and UTF-8, and cuts a client code into its
 * firm and client parts.
 */
#include "ext/wire_text.h"

#include "plat/text.h"

namespace ext {

std::string FromWireText(std::string_view wire) {
    return plat::Cp1251ToUtf8(wire);
}

void FromWireText(std::string_view wire, std::string* text) {
    plat::Cp1251ToUtf8(wire, text);
}

// The cut comes before conversion, while a character is still one byte: "AB01xyz" gives "AB01" and
// "xyz", "AB01" an empty client. A null client is skipped.
void SplitClientCode(std::string_view wire, std::string* firm, std::string* client) {
    constexpr size_t kFirmChars = 4;
    plat::Cp1251ToUtf8(wire.substr(0, kFirmChars), firm);
    if (client != nullptr)
        plat::Cp1251ToUtf8(wire.size() > kFirmChars ? wire.substr(kFirmChars) : std::string_view(),
                           client);
}

bool ToWireText(std::string_view text, std::string* wire, std::string* refused) {
    return plat::Utf8ToCp1251Exact(text, wire, refused);
}

}  // namespace ext
