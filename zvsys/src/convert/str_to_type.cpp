// ZvStrToZvType: a text read into a field value. The size of what a text
// gives is known before the first byte is written, and every write stays
// inside the caller's *size bytes.
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "convert/convert_decimal.h"
#include "convert/value_text.h"
#include "plat/text.h"
#include "scheme/copy_out.h"
#include "types/type_letters.h"
#include "zvsys/convert.h"

namespace {

constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

// "null" in any mix of cases, and nothing after it.
bool IsNullWord(const char* t) {
    const char word[] = "null";
    // The OR turns 'N' (0x4E) into 'n' (0x6E), and the terminator into a blank, which matches no
    // letter, so a shorter text is not read past its end.
    for (int i = 0; i < 4; ++i)
        if ((t[i] | 0x20) != word[i]) return false;  // stops at the terminator
    return t[4] == '\0';
}

unsigned char HexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
    return 0;  // not a hex digit: counts as 0
}

// Hex text to bytes: two digits a byte (high first) with the plain-hex flag,
// else one byte per digit. False for an odd length in the paired form.
bool HexByteCount(size_t len, uint32_t flags, uint64_t& count) {
    if ((flags & ZV_CONVERT_PLAIN_HEX) == 0) {
        count = len;
        return true;
    }
    // "1F2E" makes 2 bytes here and 4 in the other form. An odd length still sets count, rounded
    // down, so the result must be tested before count is used.
    count = len / 2;
    return len % 2 == 0;
}

// count must come from HexByteCount for the same text and flags, as nothing here looks for the end
// of text or of out.
void WriteHex(unsigned char* out, const char* text, uint64_t count, uint32_t flags) {
    if ((flags & ZV_CONVERT_PLAIN_HEX) == 0) {
        for (uint64_t i = 0; i < count; ++i) out[i] = HexValue(text[i]);
        return;
    }
    for (uint64_t i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
}

// False (and *size set to need) when the buffer is smaller than need.
bool Fits(uint64_t* size, uint64_t need) {
    if (*size >= need) return true;
    *size = need;
    return false;
}

ZvErrCode NullValue(void* out, uint64_t* size, char letter, uint32_t n, int32_t m) {
    switch (letter) {
        case 'c':
        case 'w':
            // Text fields have no fixed size, so the whole buffer is cleared; *size must be read
            // here before it is set to 0.
            std::memset(out, 0, *size);
            *size = 0;
            return zverr::COMMON_OK;
        case 'd':
        case 's':
            // A decimal zero still carries its type word, so clearing the bytes would not do.
            return NS_ZvSys::NullDecimal(out, size, n, m);
        default:
            break;
    }
    const NS_ZvSys::TypeStorage storage = NS_ZvSys::StorageOf(letter, n, static_cast<uint32_t>(m));
    // An align of 0 is taken to mean that letter, n and m make no type, so the size is not used.
    if (storage.align == 0) return zverr::DB_INVALID_TYPE;
    if (!Fits(size, storage.size)) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memset(out, 0, storage.size);
    *size = 0;
    return zverr::COMMON_OK;
}

// What a null value buffer is answered with, before any conversion.
uint64_t AnsweredSize(char letter, uint32_t n, int32_t m, const char* text) {
    switch (letter) {
        case 'a':
            return 1;
        case 'b':
        case 'i':
        case 'u':
            return n;
        case 'c':
            return uint64_t{std::strlen(text)} + 1;
        case 'd':
        case 's':
            return NS_ZvSys::DecimalStorageSize(n, static_cast<uint32_t>(m));
        case 'f':
            return 8;
        case 't':
            return 10;
        case 'w':
            // An upper bound, one UTF-16 unit a byte plus the terminator: "abc" gives 8, the same
            // size Convert insists on.
            return 2 * uint64_t{std::strlen(text)} + 2;
        case 'z':
            return uint64_t{std::strlen(text)} / 2 + 4;
        default:
            return 0;
    }
}

ZvErrCode Integer(void* out, uint64_t* size, bool is_signed, uint32_t n, const char* text) {
    // n is also the number of bytes copied out of the 8 in bits, so the width is checked before
    // anything else.
    if (!NS_ZvSys::IsIntegerWidth(n)) return zverr::DB_INVALID_TYPE;
    if (!Fits(size, n)) return zverr::COMMON_BUFFER_TOO_SMALL;
    uint64_t bits;
    if (n == 8) {
        bits = is_signed ? static_cast<uint64_t>(NS_ZvSys::TextToInt64(text))
                         : NS_ZvSys::TextToUInt64(text);
    } else if (n == 4 && !is_signed) {
        // The signed reader would stop "4000000000" at 2147483647, so this width has its own.
        bits = NS_ZvSys::TextToULong32(text);
    } else {
        // A 32-bit C long, of which 1 and 2-byte fields keep the low bytes.
        bits = static_cast<uint32_t>(NS_ZvSys::TextToLong32(text));
    }
    // Narrow fields do not clamp: "300" into 1 byte is 0x12C and leaves 0x2C, 44, while "-1" into
    // 2 bytes leaves FF FF.
    std::memcpy(out, &bits, n);  // little-endian: the low bytes
    *size = n;
    return zverr::COMMON_OK;
}

ZvErrCode Convert(void* out, uint64_t* size, char letter, uint32_t n, int32_t m, const char* text,
                  uint32_t flags) {
    auto* bytes = static_cast<unsigned char*>(out);
    switch (letter) {
        case 'a':
            if (!Fits(size, 1)) return zverr::COMMON_BUFFER_TOO_SMALL;
            // An empty text stores its terminator, 0; characters after the first are ignored.
            bytes[0] = static_cast<unsigned char>(text[0]);
            *size = 1;
            return zverr::COMMON_OK;
        case 'b':
        case 'z': {
            const size_t len = std::strlen(text);
            uint64_t count;
            if (!HexByteCount(len, flags, count)) return kBadArgs;
            const uint64_t head = letter == 'z' ? 4 : 0;
            // The count is stored in 4 bytes, so it must fit them before the cast below.
            if (letter == 'z' && count > UINT32_MAX) return zverr::COMMON_BUFFER_TOO_LARGE;
            if (!Fits(size, head + count)) return zverr::COMMON_BUFFER_TOO_SMALL;
            // With the plain-hex flag "0A1B" is stored as 02 00 00 00 0A 1B and *size becomes 6.
            if (letter == 'z') {
                const auto stored = static_cast<uint32_t>(count);
                std::memcpy(bytes, &stored, 4);
            }
            WriteHex(bytes + head, text, count, flags);
            *size = head + count;
            return zverr::COMMON_OK;
        }
        case 'c':
            return ZvCopyStringOut(static_cast<char*>(out), text, size, -1);
        case 'd':
        case 's':
            return NS_ZvSys::TextToDecimal(out, size, n, m, text);
        case 'f': {
            if (!Fits(size, 8)) return zverr::COMMON_BUFFER_TOO_SMALL;
            const double v = NS_ZvSys::TextToDouble(text);
            std::memcpy(out, &v, 8);
            *size = 8;
            return zverr::COMMON_OK;
        }
        case 'i':
        case 'u':
            return Integer(out, size, letter == 'i', n, text);
        case 't': {
            if (!Fits(size, 10)) return zverr::COMMON_BUFFER_TOO_SMALL;
            // Read into a local first, so that a bad text leaves the buffer untouched. The test
            // above allows 10 bytes while sizeof t are copied, so ZvTIME must stay 10 bytes long.
            ZvTIME t;
            if (const ZvErrCode rc = NS_ZvSys::ReadTimeText(text, t); rc != zverr::COMMON_OK)
                return rc;
            std::memcpy(out, &t, sizeof t);
            *size = sizeof t;
            return zverr::COMMON_OK;
        }
        case 'w': {
            // The test goes by bytes, not by the converted text: one character of two bytes asks
            // for 6, though as one unit with its terminator it fills 4.
            const size_t len = std::strlen(text);
            // A character of any code page is at most one UTF-16 unit per byte.
            if (*size < 2 * uint64_t{len} + 2) return zverr::COMMON_BUFFER_TOO_SMALL;
            const std::u16string wide = plat::AnsiToUtf16(std::string_view(text, len));
            size_t i = 0;
            for (; i < wide.size(); ++i) {
                // Low byte first, written singly so that out needs no alignment: U+20AC is stored
                // as AC 20.
                bytes[2 * i] = static_cast<unsigned char>(wide[i] & 0xFF);
                bytes[2 * i + 1] = static_cast<unsigned char>(wide[i] >> 8);
            }
            bytes[2 * i] = bytes[2 * i + 1] = 0;
            *size = 2 * uint64_t{wide.size()} + 2;
            return zverr::COMMON_OK;
        }
        default:
            return zverr::DB_INVALID_TYPE;
    }
}

}  // namespace

ZV_API ZvErrCode ZvStrToZvType(void* value, uint64_t* size, int32_t* is_null, const char* type,
                               uint32_t n, int32_t m, const char* text, uint32_t flags) {
    if (size == nullptr || type == nullptr || is_null == nullptr) return kBadArgs;
    const char letter = type[0];
    try {
        // A missing text and the word null are the same, even for a text field, so the word "null"
        // cannot be stored as a string.
        if (text == nullptr || IsNullWord(text)) {
            *is_null = 1;
            if (value == nullptr) {
                *size = 0;
                return zverr::COMMON_REAL_SIZE_RETURNED;
            }
            return NullValue(value, size, letter, n, m);
        }
        *is_null = 0;
        if (value == nullptr) {
            *size = AnsweredSize(letter, n, m, text);
            return zverr::COMMON_REAL_SIZE_RETURNED;
        }
        return Convert(value, size, letter, n, m, text, flags);
    } catch (const std::bad_alloc&) {
        // No exception leaves the exported function; callers see codes only.
        return zverr::COMMON_NO_MEMORY;
    } catch (...) {
        return zverr::COMMON_INTERNAL_ERROR;
    }
}
