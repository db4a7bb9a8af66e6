// Texts between the terminal and the exchange. The text fields of stream
// records, of transaction bodies and of the cache files of those records are
// CP1251, the code page their fixed sizes count in (one byte a Cyrillic
// letter); the program's own texts are UTF-8. These two functions are the
// terminal's one crossing each way: a record's text read out of a row
// (ext::ReadField) and a reply's text become program text through
// FromWireText; a program text goes into a transaction field only through
// ToWireText, which refuses a letter CP1251 cannot hold rather than send a
// stand-in for it.
#pragma once

#include <string>
#include <string_view>

namespace ext {

// CP1251 bytes as UTF-8 (every byte maps to a character).
std::string FromWireText(std::string_view wire);
// The same into `*text` (its room used again).
void FromWireText(std::string_view wire, std::string* text);

// UTF-8 as CP1251 in `*wire`. False, with `*wire` untouched, when the text
// is not well-formed UTF-8 or holds a character CP1251 has no byte for; then
// `*refused` (when given) is that character as it stood in the text, or
// empty for malformed text.
bool ToWireText(std::string_view text, std::string* wire, std::string* refused = nullptr);

// A client code as a row holds it, cut where the exchange cuts it: the firm
// is its first four characters (one byte each on the wire), the client the
// rest; each as program text. `client` may be null.
void SplitClientCode(std::string_view wire, std::string* firm, std::string* client);

}  // namespace ext
