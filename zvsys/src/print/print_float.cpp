#include "print/print_float.h"

#include <array>
#include <cmath>
#include <cstring>

#include "print/print_engine.h"

namespace NS_ZvSys {

namespace {

// Half a unit of the p-th decimal place, made as 0.5 divided by 10 p times:
// the rounding of every digit count matches the step-by-step form exactly.
constexpr std::array<double, kPrintMaxPrecision + 1> MakeRounders() {
    std::array<double, kPrintMaxPrecision + 1> r{};
    double v = 0.5;
    for (auto& x : r) {
        x = v;
        v /= 10;
    }
    return r;
}
constexpr auto kRounders = MakeRounders();

// Past this decimal exponent a value cannot be a finite double.
constexpr int kExponentLimit = 350;
// Past this length the fixed form would not fit: the exponent form is used.
constexpr int kFixedLimit = 970;
constexpr int kSignificant = 16;

// The digits of v (1 <= v < 10, or 0), one at a time; after 16 only zeros.
class Digits {
  public:
    explicit Digits(double v) : v_(v) {}
    char Next() {
        if (left_ <= 0) return '0';
        --left_;
        int d = static_cast<int>(v_);
        if (d > 9) d = 9;  // (v - d) * 10 may round up to 10
        v_ = (v_ - d) * 10;
        return static_cast<char>('0' + d);
    }

  private:
    double v_;
    int left_ = kSignificant;
};

// Drops trailing zeros after a decimal point, and the point when it is left last.
char* StripZeros(char* begin, char* p) {
    while (p > begin && p[-1] == '0') --p;
    if (p > begin && p[-1] == '.') --p;
    return p;
}

}  // namespace

size_t FormatDouble(double value, const FloatSpec& spec, char* out) {
    int precision = spec.precision < 0 ? 6 : spec.precision;
    char prefix = 0;
    if (value < 0) {
        value = -value;
        prefix = '-';
    } else if (spec.plus) {
        prefix = '+';
    } else if (spec.blank) {
        prefix = ' ';
    }
    if (std::isnan(value)) {
        std::memcpy(out, "NaN", 3);
        return 3;
    }

    const bool general = spec.conv == 'g' || spec.conv == 'G';
    if (general && precision > 0) --precision;
    const double rounder =
        kRounders[precision > kPrintMaxPrecision ? kPrintMaxPrecision : precision];

    if (spec.conv == 'f') value += rounder;
    int exp = 0;
    if (value > 0) {
        while (value >= 1e8 && exp <= kExponentLimit) value /= 1e8, exp += 8;
        while (value >= 10 && exp <= kExponentLimit) value /= 10, ++exp;
        while (value < 1e-8 && exp >= -kExponentLimit) value *= 1e8, exp -= 8;
        while (value < 1 && exp >= -kExponentLimit) value *= 10, --exp;
        if (exp > kExponentLimit || exp < -kExponentLimit) {
            std::memcpy(out, "NaN", 3);
            return 3;
        }
    }

    bool exp_form = spec.conv == 'e' || spec.conv == 'E';
    bool strip = false;
    if (spec.conv != 'f') {
        value += rounder;
        if (value >= 10) value /= 10, ++exp;
    }
    if (general) {
        strip = !spec.alt;
        if (exp < -4 || exp > precision) {
            exp_form = true;
        } else {
            precision -= exp;
        }
    }
    if (!exp_form && exp + precision >= kFixedLimit) exp_form = true;

    Digits digits(value);
    char* p = out;
    if (prefix != 0) *p++ = prefix;
    const bool point = precision > 0 || spec.alt;
    if (!exp_form) {
        if (exp < 0) {
            *p++ = '0';
        } else {
            for (int i = 0; i <= exp; ++i) *p++ = digits.Next();
        }
        if (point) *p++ = '.';
        int zeros = exp < 0 ? -exp - 1 : 0;  // decimal places before the first digit
        if (zeros > precision) zeros = precision;
        std::memset(p, '0', static_cast<size_t>(zeros));
        p += zeros;
        for (int i = zeros; i < precision; ++i) *p++ = digits.Next();
        if (strip && point) p = StripZeros(out, p);
    } else {
        *p++ = digits.Next();
        if (point) *p++ = '.';
        for (int i = 0; i < precision; ++i) *p++ = digits.Next();
        if (strip && point) p = StripZeros(out, p);
        if (exp != 0 || spec.conv == 'e' || spec.conv == 'E') {
            *p++ = (spec.conv == 'E' || spec.conv == 'G') ? 'E' : 'e';
            if (exp < 0) {
                *p++ = '-';
                exp = -exp;
            } else {
                *p++ = '+';
            }
            if (exp >= 100) {
                *p++ = static_cast<char>('0' + exp / 100);
                exp %= 100;
            }
            *p++ = static_cast<char>('0' + exp / 10);
            *p++ = static_cast<char>('0' + exp % 10);
        }
    }

    size_t len = static_cast<size_t>(p - out);
    if (spec.zero && !spec.left && len < static_cast<size_t>(spec.width)) {
        const size_t start = prefix != 0 ? 1 : 0;
        const size_t add = static_cast<size_t>(spec.width) - len;
        std::memmove(out + start + add, out + start, len - start);
        std::memset(out + start, '0', add);
        len += add;
    }
    return len;
}

}  // namespace NS_ZvSys
