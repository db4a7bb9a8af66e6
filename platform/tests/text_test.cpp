#include "plat/text.h"

#include <gtest/gtest.h>
#include <iconv.h>

namespace {

TEST(Text, Utf8AndUtf16RoundTrip) {
    const std::string samples[] = {"", "plain ascii", "Привет, мир", "€ 100",
                                   "emoji \xF0\x9F\x98\x80"};
    for (const auto& s : samples) EXPECT_EQ(plat::Utf16ToUtf8(plat::Utf8ToUtf16(s)), s) << s;
    EXPECT_EQ(plat::Utf8ToUtf16("\xF0\x9F\x98\x80"), std::u16string(u"\xD83D\xDE00"));
}

TEST(Text, MalformedInputBecomesReplacementCharacter) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"\xC0\xAF", u"\xFFFD\xFFFD"},                      // overlong '/'
        {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},            // encoded surrogate
        {"ab\xE2\x82", u"ab\xFFFD\xFFFD"},                  // cut sequence
        {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // past U+10FFFF
        {"\xFF", u"\xFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_FALSE(plat::IsValidUtf8(c.utf8));
        // Mended byte by byte, as the wide conversion does.
        EXPECT_EQ(plat::Utf8ToUtf16(plat::ToValidUtf8(c.utf8)), c.utf16);
        EXPECT_TRUE(plat::IsValidUtf8(plat::ToValidUtf8(c.utf8)));
    }
    for (const char* good : {"", "plain", "Привет", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80"}) {
        EXPECT_TRUE(plat::IsValidUtf8(good)) << good;
        EXPECT_EQ(plat::ToValidUtf8(good), good);
    }
    // A lone surrogate in wide text.
    EXPECT_EQ(plat::Utf16ToUtf8(std::u16string(u"a\xD800"
                                               u"b")),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Text, Cp1251BothWays) {
    const std::string cp = "\xCF\xF0\xE8\xE2\xE5\xF2 \xA8\xB8 \xB9 \x88";  // "Привет Ёё № €"
    const std::string utf8 = "Привет Ёё № €";
    EXPECT_EQ(plat::Cp1251ToUtf8(cp), utf8);
    EXPECT_EQ(plat::Utf8ToCp1251(utf8), cp);
    EXPECT_EQ(plat::Utf8ToCp1251("日本"), "??");  // not in the code page
    for (int b = 0; b < 256; ++b) {               // every byte survives a round trip
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(plat::Utf8ToCp1251(plat::Cp1251ToUtf8(one)), one) << b;
    }
    // One letter outside ASCII anywhere in a text of any length up to three
    // words, the rest ASCII; and the same lengths all ASCII.
    EXPECT_TRUE(plat::IsAscii(""));
    for (size_t size = 1; size <= 24; ++size) {
        const std::string ascii(size, 'a');
        EXPECT_TRUE(plat::IsAscii(ascii)) << size;
        EXPECT_EQ(plat::Cp1251ToUtf8(ascii), ascii) << size;
        for (size_t at = 0; at < size; ++at) {
            std::string text = ascii, expected = ascii;
            text[at] = '\xC0';
            expected.replace(at, 1, "А");
            EXPECT_FALSE(plat::IsAscii(text)) << size << " " << at;
            EXPECT_EQ(plat::Cp1251ToUtf8(text), expected) << size << " " << at;
        }
    }
}

// Every byte as the system's iconv converts it from CP1251 (which leaves
// 0x98 unassigned: it stands for U+0098, as on Windows), alone, in a text
// of all 256 bytes, and into a string that held a longer text before.
TEST(Text, Cp1251ToUtf8AsIconv) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string all, all_expected;
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        std::string expected = "\xC2\x98";
        if (b != 0x98) {
            char in_bytes[1] = {static_cast<char>(b)};
            char out_bytes[8] = {};
            char* in = in_bytes;
            char* out = out_bytes;
            size_t in_left = 1, out_left = sizeof out_bytes;
            ASSERT_NE(iconv(cd, &in, &in_left, &out, &out_left), static_cast<size_t>(-1)) << b;
            expected.assign(out_bytes, sizeof out_bytes - out_left);
        }
        EXPECT_EQ(plat::Cp1251ToUtf8(one), expected) << b;
        all += one;
        all_expected += expected;
    }
    iconv_close(cd);
    EXPECT_EQ(plat::Cp1251ToUtf8(all), all_expected);
    std::string reused(600, 'x');
    plat::Cp1251ToUtf8(all, &reused);
    EXPECT_EQ(reused, all_expected);
    plat::Cp1251ToUtf8("ab", &reused);
    EXPECT_EQ(reused, "ab");
    EXPECT_EQ(plat::Cp1251ToUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Text, AnsiCodePageSetting) {
    EXPECT_EQ(plat::GetAnsiCodePage(), plat::AnsiCodePage::Utf8);
    EXPECT_EQ(plat::AnsiToUtf16("Ё"), u"Ё");
    plat::SetAnsiCodePage(plat::AnsiCodePage::Cp1251);
    EXPECT_EQ(plat::AnsiToUtf16("\xA8"), u"Ё");
    EXPECT_EQ(plat::Utf16ToAnsi(u"Ё"), "\xA8");
    plat::SetAnsiCodePage(plat::AnsiCodePage::Utf8);
}

// Characters CP866 lacks become '?'; the ANSI code page decides how the
// input is read.
TEST(Text, AnsiToCp866) {
    EXPECT_EQ(plat::AnsiToCp866("a€Ж ё░"), std::string("a?\x86 \xF1\xB0"));
    plat::SetAnsiCodePage(plat::AnsiCodePage::Cp1251);
    EXPECT_EQ(plat::AnsiToCp866("\xC6\xB8"), std::string("\x86\xF1"));
    plat::SetAnsiCodePage(plat::AnsiCodePage::Utf8);
}

}  // namespace
