/*
 * Converts between decimal text and the stored bytes, so that expected values come from code
 * separate from the library. Each byte holds two decimal digits, most significant pair first, and
 * pairs are aligned to the decimal point. The top bit of the first byte is the sign, and 100 or
 * more in its other bits means NaN. MakeBytes and Text compute a digit's place by the same
 * formula, so a change to one must be made in the other.
 */
#include "bcd_test_util.h"

#include <cstdio>
#include <stdexcept>

namespace bcdtest {

int DataBytes(int p, int s) {
    // An odd precision or an odd scale leaves half a pair at an end: (6, 2) takes 3 bytes, (6, 3)
    // takes 4.
    return p == 0 ? 0 : p / 2 + ((p | s) & 1);
}

std::vector<uint8_t> MakeBytes(int p, int s, const std::string& text) {
    const int d = DataBytes(p, s);
    std::vector<uint8_t> out(d, 0);
    if (text == "NaN") {
        out[0] = 101;
        return out;
    }
    size_t i = 0;
    bool neg = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    const size_t point = text.find('.', i);
    const std::string ip =
        text.substr(i, point == std::string::npos ? std::string::npos : point - i);
    const std::string fp = point == std::string::npos ? "" : text.substr(point + 1);
    const int k = (s + 1) >> 1;  // ceil(s / 2)
    bool nonzero = false;
    auto put = [&](int e, int digit) {
        // Zeros are skipped before the range check, so extra ones at either end are harmless.
        if (digit == 0) return;
        nonzero = true;
        if (e >= p - s || e < -s) throw std::invalid_argument("digit outside the type: " + text);
        // With (6, 2) and "-12.34", k is 1; digit 1 has e=1 and q=3, the tens of byte 1. The bytes
        // become 80 0C 22.
        const int q = e + 2 * k;
        out[d - 1 - q / 2] += static_cast<uint8_t>(q % 2 ? digit * 10 : digit);
    };
    for (size_t j = 0; j < ip.size(); ++j) put(static_cast<int>(ip.size() - 1 - j), ip[j] - '0');
    for (size_t j = 0; j < fp.size(); ++j) put(-static_cast<int>(j) - 1, fp[j] - '0');
    if (neg && nonzero) out[0] |= 0x80;
    return out;
}

ZvBCDII Make(int p, int s, const std::string& text) {
    ZvBCDII v{};
    const int type = ZV_BCD_TYPE(p, s);
    v.type[0] = static_cast<uint8_t>(type & 0xFF);
    v.type[1] = static_cast<uint8_t>(type >> 8);
    const auto bytes = MakeBytes(p, s, text);
    for (size_t i = 0; i < bytes.size(); ++i) v.data[i] = bytes[i];
    return v;
}

std::string Text(const uint8_t* digits, int p, int s) {
    const int d = DataBytes(p, s);
    if ((digits[0] & 0x7F) >= 100) return "NaN";
    const int k = (s + 1) >> 1;
    auto digit = [&](int e) {
        const int q = e + 2 * k;
        // Positions without storage read as zero: the units of 1200 in type (6, -2), or the first
        // decimals of 0.0012 in (2, 4).
        if (q < 0 || q >= 2 * d) return 0;
        const int b = q / 2 == d - 1 ? digits[0] & 0x7F : digits[d - 1 - q / 2];
        return q % 2 ? b / 10 : b % 10;
    };
    std::string out;
    // Follows the stored bit, so a negative zero would show as "-0.00" and fail a comparison.
    if (digits[0] & 0x80) out.push_back('-');
    const size_t first = out.size();
    for (int e = p - s - 1; e >= 0; --e) {
        const int dg = digit(e);
        if (out.size() == first && dg == 0) continue;
        out.push_back(static_cast<char>('0' + dg));
    }
    if (out.size() == first) out.push_back('0');
    if (s > 0) out.push_back('.');
    for (int e = -1; e >= -s; --e) out.push_back(static_cast<char>('0' + digit(e)));
    return out;
}

std::string Text(const ZvBCDII& v) {
    // The cast brings back a negative scale: byte 0xFE is -2.
    return Text(v.data, v.type[1], static_cast<int8_t>(v.type[0]));
}

std::string TextOfDigits(int p, int s, const std::string& digits, bool negative) {
    std::string out = negative ? "-" : "";
    if (s <= 0) return out + digits + std::string(-s, '0');
    if (s >= p) return out + "0." + std::string(s - p, '0') + digits;
    return out + digits.substr(0, p - s) + "." + digits.substr(p - s);
}

std::string Hex(const uint8_t* digits, int count) {
    std::string out;
    char buf[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", digits[i]);
        if (i) out += ' ';
        out += buf;
    }
    return out;
}

}  // namespace bcdtest
