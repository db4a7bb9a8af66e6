/*
 * Converts text between UTF-8, UTF-16 and CP1251, and on to CP866, one code point at a time: a
 * Next function decodes at index i and moves it on, then an Append or table function writes the
 * result. Bad input is replaced by U+FFFD or '?', except in Utf8ToCp1251Exact, which refuses it.
 * The Ansi functions pick their encoding from g_ansi, which starts as UTF-8, so SetAnsiCodePage
 * has to run before CP1251 text is passed to them. CP1251 to UTF-8 goes by a prebuilt table, with
 * ASCII text copied whole.
 */
#include "plat/text.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace plat {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points of the bytes 0x80..0xFF in CP1251 (0x98 is unassigned and
// maps to U+0098, as on Windows).
constexpr std::array<char16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Process-wide. Relaxed access is enough, since the value stands alone and publishes no other
// data. A conversion loads it once, so a switch made meanwhile cannot mix two encodings in one
// result.
std::atomic<AnsiCodePage> g_ansi{AnsiCodePage::Utf8};

// Decodes one UTF-8 sequence at text[i]; advances i. Malformed input
// (overlong forms, surrogates, values past U+10FFFF, cut sequences) gives
// U+FFFD and consumes one byte.
char32_t NextUtf8(std::string_view text, size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    char32_t cp;
    // The smallest code point that needs this length; a lower one is an overlong form. C0 80
    // decodes to 0, below 0x80, and is refused.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // Checked before the continuation bytes are read. E2 82 at the end of the text gives two
    // U+FFFD, one for each byte.
    if (i + len > text.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        // Advancing by one, not by k, lets the byte that broke the sequence be decoded afresh: C3
        // 41 gives U+FFFD and then 'A'.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += len;
    return cp;
}

// Decodes one UTF-16 unit or surrogate pair; a lone surrogate gives U+FFFD.
char32_t NextUtf16(std::u16string_view text, size_t& i) {
    char32_t u = text[i++];
    if (u < 0xD800 || u > 0xDFFF) return u;
    if (u <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        char32_t low = text[i++];
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
    return kReplacement;
}

// Expects a code point up to U+10FFFF that is no surrogate, as both decoders return; nothing is
// checked here. The lead byte shows the length and the others carry six bits each: U+20AC becomes
// E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // Twenty bits remain, ten for each half: U+1F600 leaves 0xF600, which gives D83D and DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

char32_t Cp1251ToCodePoint(unsigned char b) {
    return b < 0x80 ? b : kCp1251High[b - 0x80];
}

// Searches the upper half in order: U+20AC is entry 8, hence 0x88. The result '?' is ambiguous, so
// a caller that must know of a loss has to compare it with cp.
char CodePointToCp1251(char32_t cp) {
    if (cp < 0x80) return static_cast<char>(cp);
    for (size_t k = 0; k < kCp1251High.size(); ++k)
        if (kCp1251High[k] == cp) return static_cast<char>(0x80 + k);
    return '?';
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) AppendUtf8(out, NextUtf16(text, i));
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // An upper bound: a sequence never gives more units than it has bytes.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) AppendUtf16(out, NextUtf8(text, i));
    return out;
}

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        // The decoder returns U+FFFD for an error and for a properly encoded U+FFFD alike; only
        // the error moves i by a single byte.
        if (NextUtf8(text, i) == kReplacement && i - start == 1) return false;
    }
    return true;
}

// Well-formed sequences are copied byte for byte, so valid input comes back unchanged.
std::string ToValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        if (NextUtf8(text, i) == kReplacement && i - start == 1)
            out.append("\xEF\xBF\xBD");  // a malformed byte (a real U+FFFD takes three)
        else
            out.append(text.substr(start, i - start));
    }
    return out;
}

namespace {

// Each CP1251 byte's UTF-8 form: one to three bytes.
struct utf8_form {
    char bytes[3];
    uint8_t size;
};
// Built at compile time. Three bytes are enough because kCp1251High holds 16-bit values. Byte 0xC0
// is U+0410, stored as D0 90 with size 2.
constexpr std::array<utf8_form, 256> kCp1251Utf8 = [] {
    std::array<utf8_form, 256> forms{};
    for (size_t b = 0; b < 256; ++b) {
        const char32_t cp = b < 0x80 ? static_cast<char32_t>(b) : kCp1251High[b - 0x80];
        utf8_form& f = forms[b];
        if (cp < 0x80) {
            f = {{static_cast<char>(cp), 0, 0}, 1};
        } else if (cp < 0x800) {
            f = {{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0},
                 2};
        } else {
            f = {{static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                  static_cast<char>(0x80 | (cp & 0x3F))},
                 3};
        }
    }
    return forms;
}();

}  // namespace

namespace {

// The conversion of a text with a byte above ASCII, kept out of the short
// path every ASCII text takes.
[[gnu::noinline]] void Cp1251BytesToUtf8(std::string_view text, std::string* out) {
    // The first pass sums the exact length, so the second can write through a bare pointer. text
    // must not point into *out, which is resized before text is read again.
    size_t size = 0;
    for (const unsigned char b : text) size += kCp1251Utf8[b].size;
    out->resize(size);
    char* at = out->data();
    for (const unsigned char b : text) {
        const utf8_form& f = kCp1251Utf8[b];
        at[0] = f.bytes[0];
        // Unused bytes are not written: after the last character they would land past the end of
        // the string.
        if (f.size > 1) {
            at[1] = f.bytes[1];
            if (f.size > 2) at[2] = f.bytes[2];
        }
        at += f.size;
    }
}

}  // namespace

// Eight bytes at a time, the last word (or the two halves of a short text,
// or its first, middle and last byte) read overlapping what came before
// rather than byte by byte.
bool IsAscii(std::string_view text) {
    const char* at = text.data();
    const size_t n = text.size();
    // Gathers the bits of the whole text by OR, as only the top bit of each byte matters. Empty
    // text leaves it zero and counts as ASCII.
    uint64_t high = 0;
    if (n >= 8) {
        for (size_t i = 0; i + 8 <= n; i += 8) {
            uint64_t word;
            std::memcpy(&word, at + i, sizeof word);
            high |= word;
        }
        // For 13 bytes the loop covers 0 to 7 and this word 5 to 12. When the length is a multiple
        // of eight it repeats the last word, which changes nothing.
        uint64_t last;
        std::memcpy(&last, at + n - 8, sizeof last);
        high |= last;
    } else if (n >= 4) {
        uint32_t first, last;
        std::memcpy(&first, at, sizeof first);
        std::memcpy(&last, at + n - 4, sizeof last);
        high = first | last;
    } else if (n > 0) {
        // These indexes reach every byte of a text this short: 0, 1, 2 for three bytes, 0, 1, 1
        // for two.
        high = static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[n / 2]) |
               static_cast<unsigned char>(at[n - 1]);
    }
    return (high & 0x8080808080808080u) == 0;
}

// flatten draws IsAscii into the body, while the noinline helper stays a real call. The old
// content of *out is replaced, not appended to.
[[gnu::flatten]] void Cp1251ToUtf8(std::string_view text, std::string* out) {
    // ASCII, the usual text, is its own UTF-8: copied as it stands.
    if (IsAscii(text)) {
        out->assign(text);
        return;
    }
    Cp1251BytesToUtf8(text, out);
}

std::string Cp1251ToUtf8(std::string_view text) {
    std::string out;
    Cp1251ToUtf8(text, &out);
    return out;
}

std::string Utf8ToCp1251(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) out += CodePointToCp1251(NextUtf8(text, i));
    return out;
}

// Stops at the first character CP1251 lacks or the first malformed byte. The result is built
// aside, so a refusal leaves *out as it was. *refused, if asked for, then gets the character's
// UTF-8 bytes, or an empty string for a malformed byte; success does not touch it.
bool Utf8ToCp1251Exact(std::string_view text, std::string* out, std::string* refused) {
    std::string converted;
    converted.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const char32_t cp = NextUtf8(text, i);
        const char byte = CodePointToCp1251(cp);
        const bool malformed = cp == kReplacement && i - start == 1;
        if (malformed || (byte == '?' && cp != U'?')) {
            if (refused != nullptr)
                *refused = malformed ? std::string() : std::string(text.substr(start, i - start));
            return false;
        }
        converted += byte;
    }
    *out = std::move(converted);
    return true;
}

void SetAnsiCodePage(AnsiCodePage page) {
    g_ansi.store(page, std::memory_order_relaxed);
}
AnsiCodePage GetAnsiCodePage() {
    return g_ansi.load(std::memory_order_relaxed);
}

// In CP1251 mode each byte has a code point below 0x10000, so the result has exactly one unit per
// byte.
std::u16string AnsiToUtf16(std::string_view text) {
    if (GetAnsiCodePage() == AnsiCodePage::Utf8) return Utf8ToUtf16(text);
    std::u16string out;
    out.reserve(text.size());
    for (unsigned char b : text) AppendUtf16(out, Cp1251ToCodePoint(b));
    return out;
}

std::string Utf16ToAnsi(std::u16string_view text) {
    if (GetAnsiCodePage() == AnsiCodePage::Utf8) return Utf16ToUtf8(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) out += CodePointToCp1251(NextUtf16(text, i));
    return out;
}

// In UTF-8 mode the bytes are copied unchecked, so malformed input passes through here, whereas
// AnsiToUtf16 replaces it.
std::string Utf8ToAnsi(std::string_view text) {
    if (GetAnsiCodePage() == AnsiCodePage::Utf8) return std::string(text);
    return Utf8ToCp1251(text);
}

std::string AnsiToUtf8(std::string_view text) {
    if (GetAnsiCodePage() == AnsiCodePage::Utf8) return std::string(text);
    return Cp1251ToUtf8(text);
}

namespace {

// The upper half of CP866.
constexpr char16_t kCp866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

}  // namespace

// Going through UTF-16 lets both settings of g_ansi share one lookup. CP1251 byte 0xF0 becomes
// U+0440, entry 96 of kCp866, and leaves as 0xE0.
std::string AnsiToCp866(std::string_view text) {
    const std::u16string wide = plat::AnsiToUtf16(text);
    std::string out;
    out.reserve(wide.size());
    for (const char16_t c : wide) {
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        char byte = '?';
        for (int i = 0; i < 128; ++i)
            if (kCp866[i] == c) {
                byte = static_cast<char>(0x80 + i);
                break;
            }
        out += byte;
    }
    return out;
}

}  // namespace plat
