// ZvTypeToStr: a field value as text. Every text is built or measured
// before anything is written, so that the size check always stands between
// the text and the caller's buffer.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "convert/convert_decimal.h"
#include "plat/text.h"
#include "scheme/copy_out.h"
#include "types/type_letters.h"
#include "util/copy_out.h"
#include "zvsys/convert.h"
#include "zvsys/print.h"
#include "zvsys/zv_time.h"

namespace {

constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

// The size rule for a text of known length whose needed size is `need`.
ZvErrCode CopyOut(char* out, uint64_t* size, const char* text, size_t len, uint64_t need) {
    // need goes separately from len because it can be larger: the value 5 in a signed 4-byte field
    // has length 1 but need 12.
    return NS_ZvSys::CopyOut(std::string_view(text, len), out, size,
                             NS_ZvSys::NullBuffer::kRealSize, NS_ZvSys::Terminator::kAdd, need);
}

// Needed size of the largest text of each integer width: {signed, unsigned}.
uint64_t IntegerTextSize(uint32_t n, bool is_signed) {
    // Longest text plus terminator: "-128" takes 5, "255" takes 4, "-2147483648" takes 12. At 8
    // bytes both "-9223372036854775808" and "18446744073709551615" have 20 characters, hence one
    // 21.
    switch (n) {
        case 1:
            return is_signed ? 5 : 4;
        case 2:
            return is_signed ? 7 : 6;
        case 4:
            return is_signed ? 12 : 11;
        default:
            return 21;
    }
}

ZvErrCode Integer(char* out, uint64_t* size, bool is_signed, uint32_t n, const void* value,
                  uint64_t value_size) {
    if (!NS_ZvSys::IsIntegerWidth(n)) return zverr::DB_INVALID_TYPE;
    // An exact match, since the copy below reads n bytes of value.
    if (value_size != n) return kBadArgs;
    uint64_t bits = 0;
    std::memcpy(&bits, value, n);  // little-endian: the low bytes
    char text[24];
    int len;
    if (is_signed) {
        // Sign extension by shifting up and back: for the byte 0xFE, shift is 56, the byte moves
        // to the top, and the arithmetic shift brings it down as -2.
        const unsigned shift = 64 - 8 * n;
        const auto v = static_cast<int64_t>(bits << shift) >> shift;
        len = ZvSysSNPrintf(text, sizeof text, "%I64d", v);
    } else {
        len = ZvSysSNPrintf(text, sizeof text, "%I64u", bits);
    }
    return CopyOut(out, size, text, static_cast<size_t>(len), IntegerTextSize(n, is_signed));
}

// b and z: `count` bytes as hex pairs, blank-separated or (flag) plain.
ZvErrCode HexBytes(char* out, uint64_t* size, const unsigned char* bytes, uint64_t count,
                   uint32_t flags) {
    const bool plain = (flags & ZV_CONVERT_PLAIN_HEX) != 0;
    // Blank-separated, count bytes take 2 * count digits, count - 1 blanks and the terminator, so
    // 3 bytes need 9, or 7 when plain. No bytes still need the terminator.
    const uint64_t need = plain ? 2 * count + 1 : (count == 0 ? 1 : 3 * count);
    // The printing engine counts in 32 bits.
    if (count > (INT32_MAX - 1) / 3) return zverr::COMMON_BUFFER_TOO_LARGE;
    // *size is both input and output, so the capacity is saved before the needed size replaces it.
    const uint64_t have = *size;
    *size = need;
    if (out == nullptr) return zverr::COMMON_REAL_SIZE_RETURNED;
    if (have < need) return zverr::COMMON_BUFFER_TOO_SMALL;
    if (plain) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (uint64_t i = 0; i < count; ++i) {
            out[2 * i] = kHex[bytes[i] >> 4];
            out[2 * i + 1] = kHex[bytes[i] & 15];
        }
        out[2 * count] = '\0';
    } else {
        // The limit given is need, which the test above has shown to fit; the bound on count keeps
        // the cast to int in range.
        ZvSysSNPrintf(out, need, "%#.*Z", static_cast<int>(count), bytes);
    }
    return zverr::COMMON_OK;
}

ZvErrCode Wide(char* out, uint64_t* size, uint32_t n, const void* value, uint64_t value_size) {
    // n counts characters without the terminator, so n of 4 allows a value of up to 10 bytes; n of
    // 0 sets no limit.
    if (n != 0 && 2 * (uint64_t{n} + 1) < value_size) return kBadArgs;
    // The text must end within the value: count its units there.
    const uint64_t max_units = value_size / 2;
    std::u16string wide;
    const auto* bytes = static_cast<const unsigned char*>(value);
    for (uint64_t i = 0;; ++i) {
        // Tested before the read, so an empty value is refused without being touched, and the odd
        // last byte of a 5-byte value is never read.
        if (i == max_units) return zverr::COMMON_BAD_STRING;
        const auto unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (unit == 0) break;
        wide.push_back(unit);
    }
    const std::string ansi = plat::Utf16ToAnsi(wide);
    // Two bytes a character hold every single-byte code page's text; UTF-8
    // may need three.
    const uint64_t need = std::max<uint64_t>(2 * wide.size() + 2, ansi.size() + 1);
    // Three characters of three bytes each make need 10, from 9 + 1, instead of 8.
    return CopyOut(out, size, ansi.data(), ansi.size(), need);
}

ZvErrCode Convert(char* out, uint64_t* size, char letter, uint32_t n, int32_t m, const void* value,
                  uint64_t value_size, uint32_t flags) {
    const auto* bytes = static_cast<const unsigned char*>(value);
    switch (letter) {
        case 'a':
            if (value_size != 1) return kBadArgs;
            return CopyOut(out, size, static_cast<const char*>(value), 1, 2);
        case 'b':
            // A value shorter than n is accepted; n of 0 sets no limit.
            if (n != 0 && n < value_size) return kBadArgs;
            return HexBytes(out, size, bytes, value_size, flags);
        case 'c': {
            if (n != 0 && uint64_t{n} + 1 < value_size) return kBadArgs;
            const auto* text = static_cast<const char*>(value);
            const size_t len = strnlen(text, value_size);
            // strnlen gives value_size when no terminator lies within the value.
            if (len == value_size) return zverr::COMMON_BAD_STRING;
            // The null buffer is answered here because ZvCopyStringOut would report it as too
            // small.
            if (out == nullptr) {
                *size = uint64_t{len} + 1;
                return zverr::COMMON_REAL_SIZE_RETURNED;
            }
            return ZvCopyStringOut(out, text, size, static_cast<int64_t>(value_size));
        }
        case 'd':
        case 's':
            return NS_ZvSys::DecimalToText(out, size, n, m, value, value_size);
        case 'f': {
            // Unlike the other length tests in this switch, this one also sets *size when it
            // refuses.
            if (value_size != 8) {
                *size = 23;
                return kBadArgs;
            }
            double v;
            std::memcpy(&v, value, 8);
            char text[32];
            const int len = ZvSysSNPrintf(text, sizeof text, "%.12e", v);
            return CopyOut(out, size, text, static_cast<size_t>(len), 23);
        }
        case 'i':
        case 'u':
            return Integer(out, size, letter == 'i', n, value, value_size);
        case 't': {
            if (value_size != 10) return kBadArgs;
            ZvTIME t;
            // The test lets 10 bytes through and sizeof t are read, so the two must stay equal.
            std::memcpy(&t, value, sizeof t);
            char text[64];
            const int len = ZvSysSNPrintf(text, sizeof text, "%.7t", &t);
            // Fields out of their ranges make a longer text than a valid time's.
            return CopyOut(out, size, text, static_cast<size_t>(len),
                           std::max<uint64_t>(24, static_cast<uint64_t>(len) + 1));
        }
        case 'w':
            return Wide(out, size, n, value, value_size);
        case 'z': {
            if (value_size < 4) return kBadArgs;
            uint32_t count;
            std::memcpy(&count, value, 4);
            // Compared by subtraction, which cannot wrap because value_size is at least 4 here.
            // Bytes after the counted ones are ignored.
            if (count > value_size - 4) return kBadArgs;
            return HexBytes(out, size, bytes + 4, count, flags);
        }
        default:
            return zverr::DB_INVALID_TYPE;
    }
}

}  // namespace

ZV_API ZvErrCode ZvTypeToStr(char* text, uint64_t* size, const char* type, uint32_t n, int32_t m,
                             const void* value, uint64_t value_size, uint32_t flags) {
    // A null text is let through: it asks for the needed size only.
    if (size == nullptr || type == nullptr || value == nullptr) return kBadArgs;
    try {
        return Convert(text, size, type[0], n, m, value, value_size, flags);
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    } catch (...) {
        return zverr::COMMON_INTERNAL_ERROR;
    }
}
