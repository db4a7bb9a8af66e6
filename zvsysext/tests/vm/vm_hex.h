// Bytes written as hex text, for the expression machine's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vmtest {

// Bytes as lower-case hex pairs without separators.
inline std::string Hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}
inline std::string Hex(const std::vector<uint8_t>& v) {
    return Hex(v.data(), v.size());
}

// Hex text (blanks ignored) as bytes.
inline std::vector<uint8_t> Bytes(const std::string& hex) {
    std::vector<uint8_t> out;
    int half = -1;
    for (char c : hex) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else continue;
        if (half < 0) {
            half = d;
        } else {
            out.push_back(static_cast<uint8_t>(half << 4 | d));
            half = -1;
        }
    }
    return out;
}

inline std::string Strip(const std::string& hex) {
    return Hex(Bytes(hex));
}

}  // namespace vmtest
