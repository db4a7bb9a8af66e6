/*
 * Pins down the text, the returned count and the truncation of the printf-like exports. The table
 * tests format through the helper F, which uses the allocating export, checks the count against
 * the text and frees it, so a row is only a result and its expected text. All rows are formatted
 * before the loop compares them, and one mismatch does not hide the others. Truncation is tested
 * through the fixed-buffer export and printing through captured standard output.
 */
#include "zvsys/print.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zvsys/bcd.h"
#include "zvsys/zv_time.h"

namespace {

// Formats through the allocating export: any length, checked against the count.
std::string F(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* text = nullptr;
    const int n = ZvSysVMPrintf(&text, format, args);
    // Ends the argument list before the early return below, so that va_start is matched on every
    // path.
    va_end(args);
    EXPECT_NE(text, nullptr);
    // Building a std::string from a null pointer is undefined, so a marker text is returned
    // instead.
    if (text == nullptr) return "<null>";
    std::string s(text);
    // s ends at the first terminator, so equality shows that the count leaves the terminator out
    // and that the text has none inside.
    EXPECT_EQ(static_cast<size_t>(n), s.size()) << format;
    ZvSysFreePrintfMemory(text);
    return s;
}

// The final 45 is what %.7t prints as .045.
const ZvTIME kTime = {2014, 5, 6, 10, 20, 30, 0, 45};
// An all-zero time still prints, as 0000/00/00 00:00:00, whereas a null pointer prints nothing.
const ZvTIME kNull = {};

TEST(Print, StandardConversions) {
    const double third = 1.0 / 3;
    // Some rows show the engine's own number rules: halves round up, so 2.5 gives 3 under %.0f,
    // and only 16 significant digits are kept, so 1/3 under %.20f ends in four zeros.
    const struct {
        std::string got;
        const char* want;
    } rows[] = {
        {F("%5s|%-5s|", "ab", "cd"), "   ab|cd   |"},
        {F("%.2s", "abcd"), "ab"},
        {F("%s", static_cast<const char*>(nullptr)), "(NULL)"},
        {F("%#x", 255), "0xff"},
        {F("%#x", 0), "0"},
        {F("%#X|%#o|%#o", 255, 8, 0), "0XFF|010|0"},
        {F("%08.3f", -3.14159), "-003.142"},
        {F("%e", 12345.678), "1.234568e+04"},
        {F("%g|%g|%g", 0.0001, 0.00001, 1000000.0), "0.0001|1e-05|1e+06"},
        {F("%.0f|%.0f", 0.5, 2.5), "1|3"},
        {F("%.20f", third), "0.33333333333333330000"},
        {F("%I64d|%lld|%I64u", int64_t{-1}, -1LL, UINT64_MAX), "-1|-1|18446744073709551615"},
        {F("%ld|%d|%lu|%I32d", -1, 2, 4000000000u, 7), "-1|2|4000000000|7"},
        {F("%d|%i|%u|%o|%x|%X", INT_MIN, 42, UINT_MAX, 8, 0xBEEF, 0xBEEF),
         "-2147483648|42|4294967295|10|beef|BEEF"},
        {F("%+d|% d|%+d", 5, 5, -5), "+5| 5|-5"},
        {F("%E|%G|%G", 1.5e-10, 1e-10, 123456789.0), "1.500000E-10|1E-10|1.23457E+08"},
        {F("%#g|%#.0f|%#.0e", 1.0, 3.0, 3.0), "1.00000|3.|3.e+00"},
        {F("%e|%.3e", 1e100, -1e-300), "1.000000e+100|-1.000e-300"},
        {F("%f|%5.1f|%-8.2f|", 0.0, 9.96, 0.125), "0.000000| 10.0|0.13    |"},
        {F("%c%c%c", 'a', 'b', 'c'), "abc"},
        {F("%%|%5%|%-3%|"), "%|    %|%  |"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
}

// Where the engine's rules differ from the C library's on purpose.
TEST(Print, OwnRules) {
    // The 0 flag turns the width into a precision, less one for a sign: %+05d of 42 gets 4 digits
    // and prints +0042. The 0x of # is not deducted, so %#08x prints 8 digits and 10 characters in
    // all. A negative * width left-justifies; a negative * precision loses its sign, so -3 acts as
    // 3. Infinities and NaNs of either sign all print NaN.
    const struct {
        std::string got;
        const char* want;
    } rows[] = {
        {F("%-05d|", 42), "00042|"},   // zeros are precision, also when left-justified
        {F("%08.3d", 5), "00000005"},  // and with an explicit precision
        {F("%+05d|% 05d", 42, 42), "+0042| 0042"},
        {F("%#08x", 255), "0x000000ff"},  // the 0x comes on top of the zeros
        {F("%#06o", 8), "000010"},        // no second leading zero
        {F("%.0d|%.0x", 0, 0), "0|0"},
        {F("%.3c|%.0c|%3c", 'x', 'y', 'z'), "xxx||  z"},
        {F("%p|%#p", reinterpret_cast<void*>(0xABCDEFULL), reinterpret_cast<void*>(0xABULL)),
         "ABCDEF|0xAB"},
        {F("%*d|%-*d|%*d|", 4, 7, 4, 7, -4, 7), "   7|7   |7   |"},
        {F("%.*d|%.*f", -3, 7, -1, 2.5), "007|2.5"},  // a negative precision is negated
        {F("%f|%e|%5g|%f", INFINITY, -INFINITY, NAN, -NAN), "NaN|NaN|  NaN|NaN"},
        {F("%f", -0.0), "0.000000"},
        {F("%.25e", 1.0 / 3), "3.3333333333333330000000000e-01"},
        {F("%f", 1e20), "100000000000000000000.000000"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
}

TEST(Print, LibraryConversions) {
    // As text, 0x0A and 0x1B become dots and 0xFF passes through; with # the bytes print as hex
    // pairs whose letter case follows z or Z.
    const unsigned char bytes[] = {0x0A, 0x1B, 0xFF};
    // Mixes characters of one to four UTF-8 bytes, the last one a surrogate pair. Under %.5w the
    // first two letters take 4 bytes and the third would need 6, so the text stops after two.
    const char16_t wide[] = u"Цена €5 𝄞";
    // For t the precision picks how much is shown: 1 the year, 3 the date, 4 adds the hour, 7 the
    // milliseconds; # drops the date. For Q it counts output characters, quotes included: %.4Q of
    // it's is the first four of 'it''s', so the closing quote seen is really half of the doubled
    // one.
    const struct {
        std::string got;
        const char* want;
    } rows[] = {
        {F("%Q", static_cast<const char*>(nullptr)), "NULL"},
        {F("%q", static_cast<const char*>(nullptr)), "(NULL)"},
        {F("%Q|%q", "it's", "it's"), "'it''s'|it''s"},
        {F("%.4Q|%8Q|%-6q|", "it's", "a'", "''"), "'it'|   'a'''|''''  |"},
        {F("%#.*Z", 3, bytes), "0A 1B FF"},
        {F("%#.3z", bytes), "0a 1b ff"},
        {F("%.3z", bytes), "..\xFF"},
        {F("%.0z|%#z|%10.2z|", bytes, static_cast<const void*>(nullptr), "ab"), "||        ab|"},
        {F("%t", &kTime), "2014/05/06 10:20:30"},
        {F("%.7t", &kTime), "2014/05/06 10:20:30.045"},
        {F("%.3t|%.1t|%.4t", &kTime, &kTime, &kTime), "2014/05/06|2014|2014/05/06 10"},
        {F("%#t|%#.4t|%#.1t", &kTime, &kTime, &kTime), "10:20:30|10:20:30.045|10"},
        {F("[%t][%.0t]", static_cast<const ZvTIME*>(nullptr), &kTime), "[][]"},
        {F("%t", &kNull), "0000/00/00 00:00:00"},
        {F("%25t|", &kTime), "      2014/05/06 10:20:30|"},
        {F("%R", 0x6004u), "0x6004-'MQ:TIMEOUT'"},
        {F("%R", 0u), "0x0-'OK!'"},
        {F("%H|%H|%P|%P", 0u, 0xABCDu, UINT64_MAX, uint64_t{0}),
         "0x0|0xABCD|18446744073709551615|0"},
        {F("%r", ENOENT), "2-'No such file or directory'"},
        {F("%r", -12345), "-12345"},
        {F("%w", wide), "Цена €5 𝄞"},
        {F("%.5w|", wide), "Це|"},  // cut at the end of a whole character
        {F("%w|%.2w", static_cast<const char16_t*>(nullptr), static_cast<const char16_t*>(nullptr)),
         "(NULL)|(N"},
        {F("%6w|", u"ab"), "    ab|"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
}

// The type is set first and the text is then converted into it. Neither call is checked here, so a
// rejected text would only show in the printed result.
ZvBCDII Decimal(int p, int s, const char* text) {
    ZvBCDII v;
    ZvBCDIIInit(&v, ZV_BCD_TYPE(p, s));
    ZvBCDIIGetFromStr(&v, text);
    return v;
}

// b and B print through the decimal family's formatter: the precision is its
// decimals, the plus flag its flag 3; a null pointer or a value it refuses
// prints nothing.
TEST(Print, Decimals) {
    const ZvBCDII price = Decimal(6, 2, "12.34");
    const ZvBCDII loss = Decimal(6, 2, "-0.05");
    const ZvBCDII zero = Decimal(6, 2, "0");
    const ZvBCDII half = Decimal(4, 1, "12.5");
    // With a negative scale the type has no decimals and counts in hundreds, yet the value still
    // prints in full as 1200.
    const ZvBCDII hundreds = Decimal(5, -2, "1200");
    // Initialised but never given a value: the formatter refuses it and nothing is printed, where
    // a real zero prints 0.00.
    ZvBCDII nan;
    ZvBCDIIInit(&nan, ZV_BCD_TYPE(6, 2));
    // b takes two arguments, the data pointer and this type word. Both are consumed even when
    // nothing is printed, otherwise the %d after it would not print 7.
    const int type = ZV_BCD_TYPE(6, 2);
    const struct {
        std::string got;
        const char* want;
    } rows[] = {
        {F("%B|%B|%B", &price, &loss, &zero), "12.34|-0.05|0.00"},
        {F("%+B|%+B|%+B", &price, &loss, &zero), "+12.34|-0.05|+0.00"},
        {F("%.0B|%.3B|%.0B", &half, &price, &hundreds), "13|12.340|1200"},
        {F("%8B|%-8B|", &price, &price), "   12.34|12.34   |"},
        {F("%b|%+.1b", price.data, type, price.data, type), "12.34|+12.3"},
        {F("[%B][%b][%B]", &nan, nan.data, type, static_cast<const ZvBCDII*>(nullptr)), "[][][]"},
        {F("%b|%d", static_cast<const uint8_t*>(nullptr), type, 7), "|7"},
        {F("%b|%d", price.data, 0x4000, 7), "|7"},  // no valid type word
    };
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
    // Decimals up to the precision cap fit the working buffer; a text that
    // would not prints nothing.
    EXPECT_EQ(F("%.960B", &price).size(), 963u);
    // A 7 and 62 zeros, 63 digits. It prints whole without decimals, but 960 decimals would bring
    // it to 63 + 1 + 960 = 1024 characters, which is more than the buffer takes.
    const std::string big = std::string("7").append(62, '0');
    const ZvBCDII wide = Decimal(63, -62, big.c_str());
    EXPECT_EQ(F("%.0B", &wide), big);
    EXPECT_EQ(F("[%.960B]", &wide), "[]");
}

TEST(Print, StopsAtUnknownConversionsAndLonePercent) {
    EXPECT_EQ(F("a%kb%d", 5), "a???");
    EXPECT_EQ(F("abc%"), "abc%");
    EXPECT_EQ(F("%5"), "???");
    for (const char* f : {"%hd", "%jd", "%Lf", "%C", "%S", "%F", "%T", "%a", "%A", "%I16d", "%I6"})
        EXPECT_EQ(F(f, 1), "???") << f;
    EXPECT_EQ(F(""), "");
    // A null format acts as an empty one and still yields an allocated string, which F requires.
    EXPECT_EQ(F(nullptr), "");
}

TEST(Print, CountConversion) {
    int a = -1, b = -1;
    EXPECT_EQ(F("ab%ncde%n|%s", &a, &b, "x"), "abcde|x");
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 5);
    // The count includes what a short buffer cut off.
    char buf[4];
    // The return value counts the 3 characters stored, unlike the standard snprintf, which would
    // return 6; only %n reveals the full length.
    EXPECT_EQ(ZvSysSNPrintf(buf, sizeof buf, "%s%n", "abcdef", &a), 3);
    EXPECT_EQ(a, 6);
}

TEST(Print, WidthAndPrecisionLimits) {
    // Widths are capped at 990 and numeric precisions at 960, whether written as digits, given
    // through * or too long for an integer.
    EXPECT_EQ(F("%5000d", 1).size(), 990u);
    EXPECT_EQ(F("%*d", 100000, 1).size(), 990u);
    // INT_MIN has no positive int counterpart, so making the width positive must not overflow
    // before the cap applies.
    EXPECT_EQ(F("%*d", INT_MIN, 1).size(), 990u);
    EXPECT_EQ(F("%99999999999999999999d", 1).size(), 990u);
    EXPECT_EQ(F("%.5000d", 1).size(), 960u);
    EXPECT_EQ(F("%.99999999999999999999x", 1).size(), 960u);
    EXPECT_EQ(F("%0990d", -1), std::string("-").append(988, '0').append("1"));
    // The zeros fill the width to 990 digits and 0x comes on top, 992 characters in all. The
    // signed case above stays at 990 because its sign is deducted.
    EXPECT_EQ(F("%#0990x", 1), std::string("0x").append(989, '0').append("1"));
    EXPECT_EQ(F("%.5000c", 'x'), std::string(960, 'x'));
    const std::string f = F("%.5000f", 1.5);
    EXPECT_EQ(f, std::string("1.5").append(959, '0'));
    // exponent + precision past 969: the exponent form
    EXPECT_EQ(F("%.960f", 1e10).substr(0, 4), "1.00");
    // 10 + 960 is 970, one past the limit. The digit, the point and 960 decimals take 962
    // characters, so the exponent starts at index 962.
    EXPECT_EQ(F("%.960f", 1e10).substr(962), "e+10");
    EXPECT_EQ(F("%0990.960f", -1.5e300).size(), 990u);
    EXPECT_EQ(F("%#0990.960e", -1.5e300).size(), 990u);
    // DBL_MAX has 309 integer digits; the point and six decimals add 7.
    EXPECT_EQ(F("%f", DBL_MAX).size(), 309u + 7);
    EXPECT_EQ(F("%.960g", 1e-300).substr(0, 3), "1e-");
    // Text conversions take any precision.
    std::vector<char> big(5000, 'y');
    big.back() = '\0';
    EXPECT_EQ(F("%.4000s", big.data()).size(), 4000u);
    EXPECT_EQ(F("%.*z", 4999, big.data()).size(), 4999u);
    // Two digits for each byte and a space between neighbours, with none after the last.
    EXPECT_EQ(F("%#.*Z", 4999, big.data()).size(), 3u * 4999 - 1);
    std::string quotes(3000, '\'');
    // Each quote is doubled to make 6000, and the enclosing pair adds 2.
    EXPECT_EQ(F("%Q", quotes.c_str()).size(), 6002u);
    EXPECT_EQ(F("%.4500q", quotes.c_str()).size(), 4500u);
    std::u16string wide(3000, u'Ж');
    EXPECT_EQ(F("%w", wide.c_str()).size(), 6000u);
}

// A precision bounds how far a text is read: no terminator is needed past it.
TEST(Print, PrecisionBoundsReading) {
    const char text[3] = {'a', 'b', 'c'};
    const char16_t wide[2] = {u'x', u'y'};
    // None of the arrays has a terminator. In %.4Q the opening quote uses one of the four places,
    // so only three characters are read.
    EXPECT_EQ(F("%.3s|%.3q|%.4Q|%.2w", text, text, text, wide), "abc|abc|'abc|xy");
}

TEST(Print, FixedBufferTruncates) {
    char buf[16];
    // The filler exposes a write past the stated size: with size 5 the terminator lands in buf[4]
    // and buf[5] must keep its #.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(ZvSysSNPrintf(buf, 5, "%s", "abcdefg"), 4);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(buf[5], '#');
    EXPECT_EQ(ZvSysSNPrintf(buf, 1, "abc"), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ZvSysSNPrintf(buf, 6, "%990d|%#.*Z", 1, 3, "abc"), 5);
    EXPECT_STREQ(buf, "     ");
    // The whole text would be 12'x''y'; five characters fit, so the cut falls between the two
    // halves of the doubled quote.
    EXPECT_EQ(ZvSysSNPrintf(buf, 6, "%d%Q", 12, "x'y"), 5);
    EXPECT_STREQ(buf, "12'x'");
    // Each letter is 2 bytes, so 7 bytes hold three letters and the first byte of the fourth.
    EXPECT_EQ(ZvSysSNPrintf(buf, 8, "%w", u"ЖЖЖЖ"), 7);  // may cut inside a character
    // With no buffer or no room the result is 0, so such a call cannot be used to measure the
    // length.
    EXPECT_EQ(ZvSysSNPrintf(nullptr, 10, "abc"), 0);
    EXPECT_EQ(ZvSysSNPrintf(buf, 0, "abc"), 0);
    // Still the first byte of the letter written earlier, so the call with size 0 left the buffer
    // alone.
    EXPECT_EQ(buf[0], '\xD0');
}

TEST(Print, AllocatingExports) {
    char* text = nullptr;
    // An empty result is still allocated and has to be freed like any other.
    EXPECT_EQ(ZvSysMPrintf(&text, ""), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    ZvSysFreePrintfMemory(text);
    // The lengths go one by one from 198 to 201, where a miscounted terminator near 200 would
    // show, then jump to sizes far beyond.
    for (size_t len : {1u, 198u, 199u, 200u, 201u, 5000u, 100000u}) {
        const std::string s(len, 'k');
        EXPECT_EQ(ZvSysMPrintf(&text, "%s", s.c_str()), static_cast<int>(len));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), s);
        ZvSysFreePrintfMemory(text);
    }
    // Pieces that grow the text step by step, past the first buffer.
    const std::string s(150, 's');
    EXPECT_EQ(F("%s%d%s%d%s%.3f%s", s.c_str(), 1, s.c_str(), 2, s.c_str(), 0.5, s.c_str()),
              s + "1" + s + "2" + s + "0.500" + s);
    EXPECT_EQ(ZvSysMPrintf(nullptr, "x"), 0);
    ZvSysFreePrintfMemory(nullptr);
}

TEST(Print, StandardOutput) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZvSysPrintf("%s=%d", "x", 5), 3);
    EXPECT_EQ(ZvSysPrintf(""), 0);
    // Pushes out text still held in the stdio buffer before the capture is read.
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "x=5");
}

}  // namespace
