// Text conversions between UTF-8 (the program's own texts), UTF-16LE (wide
// text in messages, char16_t) and the "ANSI code page": a process setting
// that is UTF-8 by default and can be switched to CP1251.
//
// Conversions never fail: malformed input becomes U+FFFD, and characters the
// target code page cannot hold become '?', as the Windows converters do.
#pragma once

#include <string>
#include <string_view>

namespace plat {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates,
// values past U+10FFFF or cut sequences), and the same text with each byte
// that starts no well-formed character replaced by U+FFFD.
bool IsValidUtf8(std::string_view text);
std::string ToValidUtf8(std::string_view text);

// Whether every byte of the text is ASCII (below 0x80).
bool IsAscii(std::string_view text);

std::string Cp1251ToUtf8(std::string_view text);
// The same into `*out`, whose storage is used again where it has room.
void Cp1251ToUtf8(std::string_view text, std::string* out);
std::string Utf8ToCp1251(std::string_view text);
// The same without stand-ins: false, `*out` untouched, when the text is not
// well-formed UTF-8 or holds a character CP1251 has no byte for; `*refused`
// (when given) is then that character as it stood, or empty for malformed
// text.
bool Utf8ToCp1251Exact(std::string_view text, std::string* out, std::string* refused = nullptr);

enum class AnsiCodePage { Utf8, Cp1251 };
void SetAnsiCodePage(AnsiCodePage page);
AnsiCodePage GetAnsiCodePage();

std::u16string AnsiToUtf16(std::string_view text);
std::string Utf16ToAnsi(std::u16string_view text);
// Between the program's own UTF-8 texts and the ANSI code page.
std::string Utf8ToAnsi(std::string_view text);
std::string AnsiToUtf8(std::string_view text);
// ANSI code page text in the DOS code page CP866 (the console's Cyrillic);
// characters CP866 has no byte for become '?'.
std::string AnsiToCp866(std::string_view text);

}  // namespace plat
