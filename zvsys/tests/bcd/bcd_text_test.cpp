// Decimals from and to text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bcd_test_util.h"
#include "zvsys/bcd.h"

using bcdtest::Make;
using bcdtest::Text;

namespace {

#define T ZV_BCD_TYPE

// Widens unit by unit, which is right only for the ASCII texts used in the rows.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Keeps the low byte of each unit, enough for the ASCII that the formatter is expected to write.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; *s; ++s) out += static_cast<char>(*s);
    return out;
}

struct ParseRow {
    int p, s, mode;
    std::string text;
    std::string value;
    // 0, 2 and 4 are a positive value, zero and a negative one; 64 is added when digits were
    // rounded away, so 68 is a rounded negative value. 17 means that the value does not fit, 48
    // that there is no number, and 81 is 17 with 64: 99.995 rounds to 100.00, too large for type
    // (4, 2).
    uint32_t status;
    // Counted from the start of the text, leading blanks and sign included. "+0012,50abc" gives 8,
    // as reading stops at the "a".
    long end;  // characters taken
};

// The rows pin down the grammar: blanks, one sign, digits, and a point or comma. There is no
// exponent, so "1e5" is 1 with one character taken, and a vertical tab is no blank. Long texts
// show that leading zeros use up no precision and that a single 1 after 5000 zeros still makes
// mode 3 round up to 1.01.
TEST(BcdText, Parse) {
    const ParseRow rows[] = {
        {8, 3, 0, "1e5", "1.000", 0, 1},
        {8, 3, 0, "  -", "NaN", 48, 3},
        {8, 3, 0, "-.5", "-0.500", 4, 3},
        {8, 3, 0, "\v5", "NaN", 48, 0},
        {8, 3, 0, "+0012,50abc", "12.500", 0, 8},
        {8, 3, 0, "12345678901234567890123", "NaN", 17, 23},
        {8, 3, 0, "0.000000000000000000000000000000000000001", "0.000", 66, 41},
        {8, 3, 0, ".0005", "0.001", 64, 5},
        {5, -2, 0, "1250", "1300", 64, 4},
        {5, -1, 0, "1250", "1250", 0, 4},
        {5, -2, 4, "-1299.99", "-1200", 68, 8},
        {8, 3, 0, "1.2.3", "1.200", 0, 3},
        {8, 3, 0, "5.", "5.000", 0, 2},
        {8, 3, 0, "+.", "NaN", 48, 1},
        {8, 3, 0, ".", "NaN", 48, 0},
        {8, 3, 0, "", "NaN", 48, 0},
        {8, 3, 0, " \t\r\n7x", "7.000", 0, 5},
        {8, 3, 0, "0", "0.000", 2, 1},
        {8, 3, 0, "-0", "0.000", 2, 2},
        {8, 3, 0, "0.", "0.000", 2, 2},
        {8, 3, 0, "-0.000", "0.000", 2, 6},
        {8, 3, 0, "- 5", "NaN", 48, 1},
        {8, 3, 0, "--5", "NaN", 48, 1},
        {4, 2, 0, "12.345", "12.35", 64, 6},
        {4, 2, 0, "99.995", "NaN", 81, 6},
        {4, 2, 0, "0.0001", "0.00", 66, 6},
        {4, 2, 2, "-0.0001", "-0.01", 68, 7},
        {4, 2, 1, "-0.0001", "0.00", 66, 7},
        {4, 2, 3, "1." + std::string(5000, '0') + "1", "1.01", 64, 5003},
        {4, 2, 0, std::string(5000, '0') + "1", "1.00", 0, 5001},
        {4, 2, 0, "99.99", "99.99", 0, 5},
        {4, 2, 0, "100", "NaN", 17, 3},
        {2, 4, 0, "0.00001", "0.0000", 66, 7},
        {2, 4, 0, "0.001", "0.0010", 0, 5},
        {2, 4, 0, "0.01", "NaN", 17, 4},
        {63, 62, 0, "-0." + std::string(61, '0') + "15", "-0." + std::string(61, '0') + "2", 68,
         66},
    };
    // Every row goes through the narrow and the wide parser, which must agree on status, value and
    // characters taken.
    for (const auto& r : rows) {
        ZvBCDII v;
        ZvBCDIIInit(&v, T(r.p, r.s));
        char* end = nullptr;
        EXPECT_EQ(ZvBCDIIGetFromStrEx(&v, r.text.c_str(), r.mode, &end), r.status) << r.text;
        EXPECT_EQ(Text(v), r.value) << r.text;
        EXPECT_EQ(end - r.text.c_str(), r.end) << r.text;

        const std::u16string w = Wide(r.text);
        ZvBCDII wv;
        ZvBCDIIInit(&wv, T(r.p, r.s));
        char16_t* wend = nullptr;
        EXPECT_EQ(ZvBCDIIGetFromWStrEx(&wv, w.c_str(), r.mode, &wend), r.status) << r.text;
        EXPECT_EQ(Text(wv), r.value) << r.text;
        EXPECT_EQ(wend - w.c_str(), r.end) << r.text;
    }
    ZvBCDII v;
    ZvBCDIIInit(&v, T(6, 2));
    // The short forms take no mode and round as mode 0 does: -1.005 becomes -1.01, with status 64
    // + 4.
    EXPECT_EQ(ZvBCDIIGetFromStr(&v, "-1.005"), 68u);
    EXPECT_EQ(Text(v), "-1.01");
    EXPECT_EQ(ZvBCDIIGetFromWStr(&v, u"3,25"), 0u);
    EXPECT_EQ(Text(v), "3.25");
}

// Characters beyond 8 bits never pass for digits, signs or blanks.
TEST(BcdText, WideCharactersOutsideAsciiAreNotDigits) {
    ZvBCDII v;
    ZvBCDIIInit(&v, T(6, 2));
    // The low bytes of the first three odd characters are "1", a blank and ".", so a parser that
    // cut them to 8 bits would accept them. 0xFF15 is the full-width digit five. In the third row
    // reading just stops after the first 5, which is a success.
    const char16_t texts[][4] = {
        {0x0131, 0}, {0x0120, u'5', 0}, {u'5', 0x012E, u'5', 0}, {0xFF15, 0}};
    const uint32_t status[] = {48, 48, 0, 48};
    const char* value[] = {"NaN", "NaN", "5.00", "NaN"};
    for (size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(ZvBCDIIGetFromWStrTL(v.data, T(6, 2), texts[i], 0, nullptr), status[i]) << i;
        // The same variable serves all rows: the last one expects NaN right after 5.00, so a
        // failed parse must overwrite the old value.
        EXPECT_EQ(Text(v), value[i]) << i;
    }
}

struct FormatRow {
    int p, s;
    std::string value;
    // Decimals of -1 mean the scale of the type. As the rows show, flag 0x01 writes a plus, 0x02
    // extends it to zero, 0x04 drops a lone zero before the point, 0x08 fills with zeros, 0x10
    // with blanks, and 0x20 puts a blank where a minus would stand. 0x40 and 0x80 keep a point
    // without decimals, but for a negative scale only 0x80 does.
    int decimals, flags, mode;
    std::string text;
    // Overflow also arises from rounding: 99.99 in type (4, 2) without decimals would be 100, one
    // integer digit more than the type has, while mode 4 cuts it to 99.
    ZvErrCode code;
};

// The rows for 12.345 tell the modes apart: without decimals, modes 1 and 3 give 13 and the others
// 12; with two decimals, mode 0 joins the former at 12.35. The sign is decided after rounding, so
// -0.004 with two decimals prints as "0.00", and as "+0.00" with flags 0x03.
TEST(BcdText, Format) {
    const FormatRow rows[] = {
        {6, 2, "12.34", -1, 0x00, 0, "12.34", 0},
        {6, 2, "12.34", -1, 0x01, 0, "+12.34", 0},
        {6, 2, "0", -1, 0x03, 0, "+0.00", 0},
        {6, 2, "0", -1, 0x01, 0, "0.00", 0},
        {6, 2, "0", -1, 0x02, 0, "0.00", 0},
        {6, 2, "0.05", -1, 0x04, 0, ".05", 0},
        {6, 2, "12.34", -1, 0x08, 0, "0012.34", 0},
        {6, 2, "-12.34", -1, 0x08, 0, "-0012.34", 0},
        {6, 2, "12.34", -1, 0x18, 0, "0012.34", 0},
        {6, 2, "12.34", -1, 0x0C, 0, "12.34", 0},
        {6, 2, "12.34", -1, 0x10, 0, "  12.34", 0},
        {6, 2, "-12.34", -1, 0x10, 0, "  -12.34", 0},
        {6, 2, "0.05", -1, 0x10, 0, "   0.05", 0},
        {6, 2, "0.05", -1, 0x14, 0, "    .05", 0},
        {6, 2, "12.34", -1, 0x20, 0, " 12.34", 0},
        {6, 2, "12.34", -1, 0x21, 0, "+12.34", 0},
        {6, 2, "-12.34", -1, 0x20, 0, "-12.34", 0},
        {6, 0, "7", -1, 0x40, 0, "7.", 0},
        {6, 0, "7", -1, 0x80, 0, "7.", 0},
        {6, 0, "0", -1, 0x14, 0, "     0", 0},
        {6, -2, "1200", -1, 0x00, 0, "1200", 0},
        {6, -2, "1200", -1, 0x08, 0, "00001200", 0},
        {6, -2, "1200", -1, 0x40, 0, "1200", 0},
        {6, -2, "1200", -1, 0x80, 0, "1200.", 0},
        {6, -2, "1200", 1, 0x00, 0, "1200.0", 0},
        {2, 2, "0.05", -1, 0x08, 0, "0.05", 0},
        {2, 2, "0.05", -1, 0x14, 0, ".05", 0},
        {2, 2, "-0.05", -1, 0x10, 0, "-0.05", 0},
        {2, 2, "0.05", 0, 0x00, 0, "", zverr::COMMON_OVERFLOW},
        {6, 3, "12.345", 0, 0x10, 0, " 12", 0},
        {6, 3, "12.345", 0, 0x10, 1, " 13", 0},
        {6, 3, "12.345", 0, 0x10, 2, " 12", 0},
        {6, 3, "12.345", 0, 0x10, 3, " 13", 0},
        {6, 3, "12.345", 0, 0x10, 4, " 12", 0},
        {6, 3, "12.345", 2, 0x10, 0, " 12.35", 0},
        {6, 3, "12.345", 2, 0x10, 1, " 12.35", 0},
        {6, 3, "12.345", 2, 0x10, 2, " 12.34", 0},
        {6, 3, "12.345", 2, 0x10, 3, " 12.35", 0},
        {6, 3, "12.345", 2, 0x10, 4, " 12.34", 0},
        {6, 3, "12.345", 4, 0x10, 0, " 12.3450", 0},
        {6, -1, "1250", 0, 0x10, 0, "   1250", 0},
        {4, 2, "99.99", 0, 0x00, 0, "", zverr::COMMON_OVERFLOW},
        {4, 2, "99.99", 0, 0x00, 4, "99", 0},
        {4, 2, "NaN", -1, 0x00, 0, "", zverr::COMMON_WRONG_ARGUMENTS},
        {4, 3, "-0.004", 2, 0x00, 0, "0.00", 0},
        {4, 3, "-0.004", 2, 0x03, 0, "+0.00", 0},
        {6, 3, "-12.345", 1, 0x20, 0, "-12.3", 0},
        {6, 3, "-12.345", 1, 0x20, 99, "-12.3", 0},
        {63, 0, std::string(63, '9'), 2, 0x00, 0, std::string(63, '9') + ".00", 0},
        {1, -62, "1" + std::string(62, '0'), -1, 0x00, 0, "1" + std::string(62, '0'), 0},
        {1, 62, "0." + std::string(61, '0') + "7", -1, 0x04, 0, "." + std::string(61, '0') + "7",
         0},
    };
    for (const auto& r : rows) {
        const ZvBCDII v = Make(r.p, r.s, r.value);
        char buf[200];
        char16_t wbuf[200];
        // Filled with a visible character, so that a missing terminator or an unwritten position
        // shows up in the comparison.
        std::memset(buf, 'x', sizeof buf);
        const std::string what = r.value + " d" + std::to_string(r.decimals) + " f" +
                                 std::to_string(r.flags) + " m" + std::to_string(r.mode);
        EXPECT_EQ(ZvBCDIIFormatTL(buf, v.data, T(r.p, r.s), r.flags, r.decimals, r.mode), r.code)
            << what;
        // Checked for failing rows too: on an error the text must be empty, not left as it was.
        EXPECT_EQ(std::string(buf), r.text) << what;
        EXPECT_EQ(ZvBCDIIWFormatTL(wbuf, v.data, T(r.p, r.s), r.flags, r.decimals, r.mode), r.code)
            << what;
        EXPECT_EQ(Narrow(wbuf), r.text) << what;
        // ZvBCDIIFormat has no mode argument, so only rows with mode 0 apply to it. It takes the
        // decimals before the flags, the reverse of ZvBCDIIFormatTL; both are integers, so the
        // compiler would not notice a swap.
        if (r.mode == 0) {
            EXPECT_EQ(ZvBCDIIFormat(buf, &v, r.decimals, r.flags), r.code) << what;
            EXPECT_EQ(std::string(buf), r.text) << what;
        }
    }
}

// The wide formatter writes the same characters for every flag.
TEST(BcdText, WideFormatMatchesForEveryFlag) {
    // The types cover a normal scale, a negative one, none at all and no integer digits; the
    // values cover both signs and zero.
    const struct {
        int p, s;
        const char* value;
    } values[] = {{6, 2, "12.34"}, {6, 2, "-0.05"}, {6, 2, "0"},  {6, -2, "1200"},
                  {2, 2, "0.05"},  {5, 0, "-7"},    {3, 3, "0.1"}};
    for (const auto& v : values) {
        const ZvBCDII x = Make(v.p, v.s, v.value);
        for (int flags = 0; flags < 256; ++flags) {
            // Own scale, no decimals, and more than most of these types hold, so that text is
            // copied, rounded and extended with zeros.
            for (int decimals : {-1, 0, 3}) {
                char buf[64];
                char16_t wbuf[64];
                const ZvErrCode c = ZvBCDIIFormat(buf, &x, decimals, flags);
                // The codes are compared with each other and not with 0, since some combinations
                // fail, such as 0.05 of type (2, 2) without decimals. Both texts must then still
                // be terminated and equal.
                EXPECT_EQ(ZvBCDIIWFormat(wbuf, &x, decimals, flags), c);
                EXPECT_EQ(Narrow(wbuf), buf) << v.value << " " << flags;
            }
        }
    }
}

}  // namespace
