/*
 * Reads integers, doubles and times from text. The integer readers share ReadInteger, which
 * gathers a sign and a 64-bit magnitude, and differ in how they fit these to their type: the
 * signed ones clamp at both ends, the unsigned ones clamp large magnitudes and wrap a minus sign.
 * Digits end at the first other character and no error is reported, so a text without digits gives
 * 0. Only ReadTimeText can refuse its text.
 */
#include "convert/value_text.h"

#include <locale.h>
#include <stdlib.h>

#include <cstring>

namespace NS_ZvSys {

namespace {

struct IntegerText {
    bool negative = false;
    uint64_t magnitude = 0;
    bool overflow = false;  // the magnitude passed 2^64 - 1
};

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

IntegerText ReadInteger(const char* p) {
    IntegerText r;
    while (IsSpace(*p)) ++p;
    if (*p == '+' || *p == '-') r.negative = *p++ == '-';
    for (; IsDigit(*p); ++p) {
        const auto d = static_cast<uint64_t>(*p - '0');
        // Tested before multiplying: after 1844674407370955161 a 5 still fits and a 6 does not.
        // Later digits may still change magnitude, so overflow must be looked at first.
        if (r.magnitude > (UINT64_MAX - d) / 10) {
            r.overflow = true;
        } else {
            r.magnitude = r.magnitude * 10 + d;
        }
    }
    return r;
}

template <class T>
T ToSigned(const IntegerText& r, T min, T max) {
    const auto max_magnitude = static_cast<uint64_t>(max);
    if (r.negative) {
        if (r.overflow || r.magnitude > max_magnitude + 1) return min;
        // Negated as unsigned, so 2^31 becomes INT32_MIN without signed overflow.
        return static_cast<T>(0 - r.magnitude);
    }
    if (r.overflow || r.magnitude > max_magnitude) return max;
    return static_cast<T>(r.magnitude);
}

}  // namespace

int32_t TextToLong32(const char* text) {
    return ToSigned<int32_t>(ReadInteger(text), INT32_MIN, INT32_MAX);
}

uint32_t TextToULong32(const char* text) {
    const IntegerText r = ReadInteger(text);
    if (r.overflow || r.magnitude > UINT32_MAX) return UINT32_MAX;
    const auto v = static_cast<uint32_t>(r.magnitude);
    // "-1" gives 4294967295.
    return r.negative ? 0 - v : v;
}

int64_t TextToInt64(const char* text) {
    return ToSigned<int64_t>(ReadInteger(text), INT64_MIN, INT64_MAX);
}

uint64_t TextToUInt64(const char* text) {
    const IntegerText r = ReadInteger(text);
    if (r.overflow) return UINT64_MAX;
    return r.negative ? 0 - r.magnitude : r.magnitude;
}

double TextToDouble(const char* text) {
    // Made once and kept for the process: a locale_t holds no resource that
    // must be released before the library is unloaded.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // Without the C locale the decimal point follows the process's locale.
    if (c_locale == static_cast<locale_t>(nullptr)) return strtod(text, nullptr);
    return strtod_l(text, nullptr, c_locale);
}

ZvErrCode ReadTimeText(const char* text, ZvTIME& out) {
    // Whatever follows a leading 0000 is ignored; the field loop would refuse month 0.
    if (std::strncmp(text, "0000", 4) == 0) {
        out = ZvTIME{};
        return zverr::COMMON_OK;
    }
    struct Field {
        uint32_t min;
        uint32_t max;
        bool may_be_missing;  // the text may end before this field
    };
    static constexpr Field kFields[7] = {{0, 0xFFFF, false}, {1, 12, false}, {1, 31, false},
                                         {0, 23, true},      {0, 59, true},  {0, 59, true},
                                         {0, 999, true}};
    uint32_t values[7] = {};
    const char* p = text;
    for (int i = 0; i < 7; ++i) {
        if (*p == '\0') {
            if (!kFields[i].may_be_missing) return zverr::DB_WRONG_ZvTIME_DATA_FORMAT;
            break;
        }
        uint32_t v = 0;
        // v stops growing once past its maximum, so a long number cannot wrap: the year gets to
        // 655359 at most.
        for (; IsDigit(*p); ++p)
            if (v <= kFields[i].max) v = v * 10 + static_cast<uint32_t>(*p - '0');
        if (v < kFields[i].min || v > kFields[i].max) return zverr::DB_WRONG_ZvTIME_DATA_FORMAT;
        values[i] = v;
        // Any character will do, but two in a row read as an empty number, 0, which month and day
        // refuse.
        if (*p != '\0') ++p;  // the one character that ends the number
    }
    out = ZvTIME{};
    out.year = static_cast<uint16_t>(values[0]);
    out.month = static_cast<uint8_t>(values[1]);
    out.day = static_cast<uint8_t>(values[2]);
    out.hour = static_cast<uint8_t>(values[3]);
    out.minute = static_cast<uint8_t>(values[4]);
    out.second = static_cast<uint8_t>(values[5]);
    out.millisecond = static_cast<uint16_t>(values[6]);
    return zverr::COMMON_OK;
}

}  // namespace NS_ZvSys
