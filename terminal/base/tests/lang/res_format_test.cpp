// FormatResString: a language pack's format is used only when it takes the
// built-in text's values in the same order and kinds; otherwise the
// built-in text, with one protocol line.
#include "base/res_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "plat/text.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

// Runs FormatResString with a pack table set over a small built-in one and tells which format was
// used by the returned text and by the number of protocol lines added. The fixture sets the
// built-in table and a scratch protocol file, and the test body then sets the pack table. A table
// only points to its strings, so the array behind it must live as long as the table is in use.
ZvLangResourceTable Table(const ZvLangString* strings, uint32_t n) {
    return ZvLangResourceTable{
        ZV_LANG_TABLE_VERSION, n, strings, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr};
}

// The modules and the protocol path are globals, so the fixture changes them before a test and
// puts them back after it.
class ResFormatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_old = GetResourceModule();
        m_old_builtin = GetBuiltinResourceModule();
        SetBuiltinResourceModule(&m_builtin);
        plat::SetAnsiCodePage(plat::AnsiCodePage::Utf8);
        std::filesystem::create_directory(m_dir.Path("log"));
        g_strProtocolFile = m_dir.Path("log/Zezize.log");
    }
    // The protocol lines about refused strings.
    size_t Refused() const {
        // Without a file nothing has been logged yet, which counts as zero.
        if (!std::filesystem::exists(g_strProtocolFile)) return 0;
        const std::string text = zvtest::ReadFile(g_strProtocolFile);
        size_t n = 0;
        for (size_t at = text.find("FormatResString()"); at != std::string::npos;
             at = text.find("FormatResString()", at + 1))
            ++n;
        return n;
    }
    void TearDown() override {
        // The built-in table is a member of the fixture, so the global pointers must leave it
        // before the fixture is destroyed.
        SetResourceModule(m_old);
        SetBuiltinResourceModule(m_old_builtin);
        g_strProtocolFile = "./log/Zezize.log";
    }

    // Lengths are in bytes without the terminating zero: the second text has 15, as its two
    // Cyrillic letters take two bytes each in UTF-8.
    const ZvLangString m_builtin_strings[2] = {{1522, 5, "%s %s"}, {1525, 15, "%d из %.2f %%"}};
    const ZvLangResourceTable m_builtin = Table(m_builtin_strings, 2);
    const ZvLangResourceTable* m_old = nullptr;
    const ZvLangResourceTable* m_old_builtin = nullptr;
    zvtest::ScratchDir m_dir;
};

TEST_F(ResFormatTest, APackTextIsUsedOnlyWhenItTakesTheSameValues) {
    struct Case {
        const char* pack;
        const char* expected;
        bool logged;
    };
    // The values are always "a" and "b", so "a b" as the result means that the built-in "%s %s"
    // was used.
    const Case cases[] = {
        {"%s then %s", "a then b", false},      // matching: the pack's text
        {"%s %d", "a b", true},                 // another kind
        {"%s", "a b", true},                    // fewer
        {"%s %s %s", "a b", true},              // more: would read past them
        {"%s %n %s", "a b", true},              // writes
        {"%2$s %1$s", "a b", true},             // not understood
        {"%-10s|%.3s", "a         |b", false},  // flags and precision are free
        {"%*s %s", "a b", true},                // '*' takes an int
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pack);
        const ZvLangString pack_strings[] = {{1522, static_cast<uint32_t>(strlen(c.pack)), c.pack}};
        const ZvLangResourceTable pack = Table(pack_strings, 1);
        SetResourceModule(&pack);
        // The file grows from case to case, so only the difference counts.
        const size_t before = Refused();
        EXPECT_EQ(FormatResString(1522, std::string("a"), "b"), c.expected);
        EXPECT_EQ(Refused() - before, c.logged ? 1u : 0u);
    }
}

TEST_F(ResFormatTest, NumbersAndTheBuiltInTextItself) {
    SetResourceModule(&m_builtin);
    // "%%" prints a percent sign and takes no value, so two values are enough.
    EXPECT_EQ(FormatResString(1525, 3, 4.5), "3 из 4.50 %");
    // Here the built-in text does not fit the value either, so there is nothing to fall back to
    // and the result is empty.
    EXPECT_EQ(FormatResString(1525, std::string("x"), 4.5), "");  // the caller's error
    std::vector<resformat::Kind> kinds;
    EXPECT_TRUE(resformat::Conversions("%lld %ld %hd %x %c %e", kinds));
    EXPECT_EQ(kinds, (std::vector<resformat::Kind>{
                         resformat::Kind::Int64, resformat::Kind::Int64, resformat::Kind::Int,
                         resformat::Kind::Int, resformat::Kind::Char, resformat::Kind::Double}));
    // Refused are conversions cut off before their letter, and those for wide strings, long double
    // and pointers.
    for (const char* bad : {"%", "%ls", "%Lf", "%p", "%5", "%.*"})
        EXPECT_FALSE(resformat::Conversions(bad, kinds)) << bad;
}

}  // namespace
