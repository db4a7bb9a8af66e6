// The ini engine: how text is read, edited and cleaned.
#include "ini/ini_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using NS_ZvSysIni::CleanValue;
using NS_ZvSysIni::EscapeDefault;
using NS_ZvSysIni::IniText;
using NS_ZvSysIni::ParseInt32;

using namespace std::string_literals;

// Checks the ini engine on strings alone, with no file involved. Lookups and edits start from
// IniText::Parse; edits are judged by comparing the bytes Serialize returns, so a stray change to
// another line, a line end or a byte-order mark shows up. The free functions that clean values,
// read numbers and vet names are called directly. Most tests walk a table and print the failing
// case's text or input. Each test builds its own IniText, so none depends on another having run.
struct LookupCase {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    // Tells a missing value from an empty one: "k=" must give "", while a bare "k" must give
    // nullopt.
    std::optional<std::string> expected;
};

TEST(IniText, Lookups) {
    // Texts holding a NUL carry the s suffix: built from a plain literal, the string would end at
    // the NUL and the bytes behind it would never reach the parser.
    const LookupCase cases[] = {
        {"names without regard to case", "[Log]\nLevel=3\n", "log", "LEVEL", "3"},
        {"first key wins", "[a]\nk=1\nk=2\n", "a", "k", "1"},
        {"first section wins", "[a]\nk=1\n[A]\nk=2\nj=5\n", "a", "k", "1"},
        {"only the first section is searched", "[a]\nk=1\n[A]\nj=5\n", "a", "j", std::nullopt},
        {"blanks around names and value", "  [ sec ]  \n\t key\t=  a value \t\n", " sec ", "key ",
         "a value"},
        {"double quotes removed", "[s]\nq=\"a b \"\n", "s", "q", "a b "},
        {"single quotes removed", "[s]\nq='x'\n", "s", "q", "x"},
        {"unmatched quotes kept", "[s]\nq=\"x'\n", "s", "q", "\"x'"},
        {"a lone quote kept", "[s]\nq=\"\n", "s", "q", "\""},
        {"line without = has no value", "[s]\nk\n", "s", "k", std::nullopt},
        {"empty value", "[s]\nk=\n", "s", "k", ""},
        {"value holds further =", "[s]\nk=a=b\n", "s", "k", "a=b"},
        {"comment line is no key", "[s]\n;k=1\n", "s", "k", std::nullopt},
        {"a key before any section", "k=1\n[s]\n", "s", "k", std::nullopt},
        {"missing section", "[s]\nk=1\n", "t", "k", std::nullopt},
        {"CRLF line ends", "[s]\r\nk=v\r\n", "s", "k", "v"},
        {"no final line end", "[s]\nk=v", "s", "k", "v"},
        {"byte-order mark", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "v"},
        {"NUL ends a line", "[s]\nk=ab\0cd\nj=1\n"s, "s", "j", "1"},
        {"NUL cuts the value", "[s]\nk=ab\0cd\n"s, "s", "k", "ab"},
        {"name runs to the last ]", "[a]b]\nk=1\n", "a]b", "k", "1"},
        {"[ without ] is a key line", "[s]\n[abc=1\n", "s", "[abc", "1"},
        {"lone CR inside a line", "[s]\nk=a\rb\n", "s", "k", "a\rb"},
    };
    for (const LookupCase& c : cases) {
        const IniText text = IniText::Parse(c.text);
        EXPECT_EQ(text.GetString(c.section, c.key), c.expected) << c.what;
    }
}

// A listing covers the first matching section only, so z=9 under [ONE] is absent. Blank lines and
// ; comments are dropped and blanks around = go, but lines without = or without a key stay. The
// names leave out the repeated [ONE] and the empty [].
TEST(IniText, SectionListings) {
    const IniText text = IniText::Parse(
        "top=1\n[One]\n a = 1 \n;comment\n\nflag\n//x=1\n=v\n[two]\n[ONE]\nz=9\n[]\n[three]\n");
    EXPECT_EQ(text.SectionLines("one"), (std::vector<std::string>{"a=1", "flag", "//x=1", "=v"}));
    EXPECT_EQ(text.SectionLines("two"), std::vector<std::string>{});
    EXPECT_EQ(text.SectionLines("none"), std::vector<std::string>{});
    EXPECT_EQ(text.SectionNames(), (std::vector<std::string>{"One", "two", "three"}));
}

struct EditCase {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    std::optional<std::string> value;  // nullopt removes the key
    std::string after;
};

// An edited line is rewritten whole: "  a = 1 ; c" becomes "a=9", losing its indent and tail. A
// new key goes below the section's last non-blank line, comments included, so the blank lines
// before [t] stay where they were.
TEST(IniText, EditsKeepEveryOtherLine) {
    const EditCase cases[] = {
        {"value replaced in place", "; top\n[s]\n  a = 1 ; c\nb=2\n\n[t]\nx=1\n", "s", "a", "9",
         "; top\n[s]\na=9\nb=2\n\n[t]\nx=1\n"},
        {"key keeps its spelling", "[S]\nKey=1\n", "s", "KEY", "2", "[S]\nKey=2\n"},
        {"key added after the last line of its section", "[s]\na=1\n;c\n\n\n[t]\n", "s", "b", "2",
         "[s]\na=1\n;c\nb=2\n\n\n[t]\n"},
        {"key added to an empty section", "[s]\n[t]\n", "s", "b", "2", "[s]\nb=2\n[t]\n"},
        {"section added at the end", "[s]\na=1\n", "t", "x", "1", "[s]\na=1\n[t]\nx=1\n"},
        {"no final line end", "[s]\na=1", "t", "x", "1", "[s]\na=1\n[t]\nx=1\n"},
        {"CRLF file stays CRLF", "[s]\r\na=1\r\n", "s", "b", "2", "[s]\r\na=1\r\nb=2\r\n"},
        {"empty file", "", "s", "k", "v", "[s]\nk=v\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[s]\n", "s", "k", "v", "\xEF\xBB\xBF[s]\nk=v\n"},
        {"key removed", "[s]\na=1\nb=2\n", "s", "a", std::nullopt, "[s]\nb=2\n"},
        {"only the first section changes", "[s]\na=1\n[S]\na=2\n", "s", "a", "3",
         "[s]\na=3\n[S]\na=2\n"},
        {"names written trimmed", "", " s ", " k ", " v", "[s]\nk= v\n"},
        {"line without = gets a value", "[s]\nflag\n", "s", "flag", "on", "[s]\nflag=on\n"},
    };
    for (const EditCase& c : cases) {
        IniText text = IniText::Parse(c.before);
        // SetValue takes a pointer to a view, and null means remove. The view is a named local so
        // that its address is valid during the call; for a removal it is only a placeholder.
        const std::string_view value = c.value ? std::string_view(*c.value) : std::string_view();
        EXPECT_TRUE(text.SetValue(c.section, c.key, c.value ? &value : nullptr)) << c.what;
        EXPECT_EQ(text.Serialize(), c.after) << c.what;
    }
}

// False reports that there was nothing to remove. Asking for the unknown section "t" must not
// create it either.
TEST(IniText, RemovingWhatIsNotThereChangesNothing) {
    IniText text = IniText::Parse("[s]\na=1\n");
    EXPECT_FALSE(text.SetValue("s", "b", nullptr));
    EXPECT_FALSE(text.SetValue("t", "a", nullptr));
    EXPECT_EQ(text.Serialize(), "[s]\na=1\n");
}

// The three calls build on one another, so their order matters. The first swaps the body of [a],
// its comment included, but keeps the header's spelling, the blank line before [b] and the later
// [A].
TEST(IniText, ReplaceSection) {
    IniText text = IniText::Parse("; head\n[a]\nx=1\n;c\ny=2\n\n[b]\nz=1\n[A]\nw=1");
    text.ReplaceSection("A", {"p=1", "q"});
    EXPECT_EQ(text.Serialize(), "; head\n[a]\np=1\nq\n\n[b]\nz=1\n[A]\nw=1");
    // An empty list empties the section but leaves its header.
    text.ReplaceSection("b", {});
    EXPECT_EQ(text.Serialize(), "; head\n[a]\np=1\nq\n\n[b]\n[A]\nw=1");
    // An unknown section is appended; "w=1" had no line end, so it gains one first.
    text.ReplaceSection("c", {"k=v"});
    EXPECT_EQ(text.Serialize(), "; head\n[a]\np=1\nq\n\n[b]\n[A]\nw=1\n[c]\nk=v\n");
}

// Read from the left, four slashes stand for two literal ones and a plain pair starts a comment.
// "a////b//c" thus gives "a//b", and "/////x" gives "//" from the first four plus the remaining
// "/x".
TEST(IniText, Cleaning) {
    const std::pair<const char*, const char*> cases[] = {
        {"abc // comment", "abc"},
        {"a////b", "a//b"},
        {"a////b//c", "a//b"},
        {"http:////host//path", "http://host"},
        {"/////x", "///x"},
        {"//all comment", ""},
        {" \t a b \t ", "a b"},
        {"a/b", "a/b"},
        {"x /", "x /"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CleanValue(in), out) << in;
}

// Without escaping, "x//y" would be cleaned down to "x" and "////" to "//".
TEST(IniText, EscapedDefaultsSurviveCleaning) {
    for (const char* text : {"x//y", "///", "////", "a//b//c", "plain", "/", ""})
        EXPECT_EQ(CleanValue(EscapeDefault(text)), text) << text;
}

// Reading stops at the first character that doesn't fit, so "0x10" is 0 and "- 7" has no digits
// after its sign. Values out of range stick to the nearest limit instead of wrapping, even with
// more digits than 64 bits hold.
TEST(IniText, NumbersReadAsA32BitLong) {
    const std::pair<const char*, int32_t> cases[] = {
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"  -5", -5},
        {"+7", 7},
        {"- 7", 0},
        {"0x10", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"3000000000", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-3000000000", INT32_MIN},
        {"99999999999999999999999999", 2147483647},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ParseInt32(in), out) << in;
}

// Refused text would read back as something else: a line break starts a new line, "a=b" splits at
// its first =, and " ;a" turns into a comment once trimmed. "a]b" passes because a section name
// runs to the last ].
TEST(IniText, WritableNames) {
    using namespace NS_ZvSysIni;
    EXPECT_TRUE(IsWritableSection("a]b"));
    EXPECT_FALSE(IsWritableSection("a\nb"));
    EXPECT_FALSE(IsWritableSection("  "));
    EXPECT_TRUE(IsWritableKey("key.name"));
    for (const char* key : {"a=b", "[a", " ;a", "a\rb", "", " "})
        EXPECT_FALSE(IsWritableKey(key)) << key;
    EXPECT_TRUE(IsWritableValue("a=b;c//d"));
    EXPECT_FALSE(IsWritableValue("a\nb"));
    EXPECT_TRUE(IsWritableSectionLine("; comment"));
    EXPECT_FALSE(IsWritableSectionLine(" [x]"));
}

// Ini text comes from outside: any bytes parse, serialise back unchanged,
// answer lookups and take edits that read back.
TEST(IniText, AnyBytes) {
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 rng(20240611);
    const char alphabet[] = "[]=;/ \t\r\n\"'aBk\0\xEF\xBB\xBF\xFF";
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(rng() % 200, '\0');
        // sizeof counts past the NUL inside the alphabet, where strlen would stop; minus one
        // leaves out the terminator.
        for (char& c : bytes) c = alphabet[rng() % (sizeof alphabet - 1)];
        IniText text = IniText::Parse(bytes);
        ASSERT_EQ(text.Serialize(), bytes);
        (void)text.GetString("a", "k");
        (void)text.SectionLines("a");
        (void)text.SectionNames();

        const std::string section = std::string(1, "aBk"[rng() % 3]);
        // The alphabet has no x, so the random text never holds this key already and the edit has
        // to add it.
        const std::string key = std::string(1, "aBk"[rng() % 3]) + "x";
        // No blanks, quotes or slashes, so reading the value back can't alter it.
        const std::string value = "v" + std::to_string(round);
        const std::string_view v = value;
        text.SetValue(section, key, &v);
        // Parsing the output afresh proves that the edit is in the bytes, not just in the edited
        // object.
        IniText again = IniText::Parse(text.Serialize());
        ASSERT_EQ(again.GetString(section, key), value) << testing::PrintToString(bytes);
    }
}

}  // namespace
