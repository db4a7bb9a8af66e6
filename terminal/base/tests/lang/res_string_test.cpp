// The resource module's look-ups: strings in both encodings, menu and
// dialog texts, bitmaps, and the check of a table's form.
#include <thread>

#include "lang_fixture.h"
#include "zvtest/files.h"

namespace {

using langtest::LangTest;

// Looks texts and binary data up by id, first in the fixture's module, then in an installed pack,
// and last in tables built by hand. The pack test must install the library and select it through
// CLanguageModules before the same LoadRes functions read from it. An unknown id gives an empty
// result, not an error, for strings, menus, dialogs, bitmaps and binaries alike. The last test
// needs no fixture, because the functions it calls take the table as an argument.
TEST_F(LangTest, StringsComeInTheAnsiCodePageOrAsUtf16) {
    EXPECT_EQ(LoadResString(100), "Строка сто");
    EXPECT_EQ(LoadResStringW(100), u"Строка сто");
    // The old content shows that an unknown id clears the caller's string and does not leave it as
    // it was.
    std::string out = "old";
    LoadResString(out, 999);
    EXPECT_EQ(out, "");
    // The code page changes the bytes of LoadResString only: the first letter is now the single
    // byte D1, while the UTF-16 text stays the same.
    plat::SetAnsiCodePage(plat::AnsiCodePage::Cp1251);
    EXPECT_EQ(LoadResString(100), "\xD1\xF2\xF0\xEE\xEA\xE0 \xF1\xF2\xEE");
    EXPECT_EQ(LoadResStringW(100), u"Строка сто");
    SetResourceModule(nullptr);
    EXPECT_EQ(LoadResString(100), "");
    EXPECT_EQ(LoadResStringW(100), u"");
}

TEST_F(LangTest, EveryThreadIsMarkedOnItsFirstString) {
    bool before = true, after = false;
    // A new thread is needed because the mark belongs to the calling thread, and this one may
    // already have loaded a string.
    std::thread([&] {
        before = CLanguageModules::IsThreadInitialized();
        LoadResString(100);
        after = CLanguageModules::IsThreadInitialized();
    }).join();
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
}

TEST_F(LangTest, PackTablesCarryEscapesMenusDialogsAndBitmaps) {
    Install("zvlang_test_en", "english.so");
    CLanguageModules modules(kZezizeLangIdentity, folder_.dir().string());
    void* module = nullptr;
    ASSERT_TRUE(modules.SelectLanguage(1, &module));
    EXPECT_EQ(LoadResString(300), "Quote \"a\" and \\ back\tslash\n");
    EXPECT_EQ(LoadResMenuText(100, 32771), "&Settings...");
    EXPECT_EQ(LoadResMenuText(100, 57665), "E&xit");
    EXPECT_EQ(LoadResMenuText(100, 1), "");
    EXPECT_EQ(LoadResDialogText(225, 0), "Period of sending a request to add an order");
    EXPECT_EQ(LoadResDialogText(225, 820), "Milliseconds");
    EXPECT_EQ(LoadResDialogText(226, 0), "");
    const auto png = LoadResBitmap(149);
    const std::string file =
        zvtest::ReadFile(std::string(ZV_TEST_PACK_SOURCES) + "/english/bitmaps/149.png");
    // Two empty strings would compare equal, so the source file must have content before the
    // comparison means anything.
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(std::string(png.begin(), png.end()), file);
    EXPECT_TRUE(LoadResBitmap(150).empty());
    const auto toolbar = LoadResBinary(241, 128);
    // Seven 16-bit words, low byte first. The fifth, 03 80, is 32771 and the last, 41 E1, is
    // 57665, the same numbers as the two menu items above.
    const unsigned char words[] = {1, 0, 16, 0, 15, 0, 3, 0, 0x03, 0x80, 0, 0, 0x41, 0xE1};
    EXPECT_EQ(std::string(toolbar.begin(), toolbar.end()),
              std::string(std::begin(words), std::end(words)));
    EXPECT_TRUE(LoadResBinary(241, 129).empty());
    EXPECT_TRUE(LoadResBinary(2, 128).empty());
}

TEST(ResourceTable, TablesOfAnotherFormAreRefused) {
    const ZvLangString sorted[] = {{1, 1, "a"}, {2, 1, "b"}};
    const ZvLangString unsorted[] = {{2, 1, "b"}, {1, 1, "a"}};
    const ZvLangString repeated[] = {{1, 1, "a"}, {1, 1, "b"}};
    // Both texts belong to menu 5, but item 2 comes before item 1, so the order inside one menu is
    // checked too.
    const ZvLangItemText items[] = {{5, 2, 1, "x"}, {5, 1, 1, "y"}};
    const auto table = [](const ZvLangString* s, uint32_t n) {
        return ZvLangResourceTable{
            ZV_LANG_TABLE_VERSION, n, s, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr};
    };
    EXPECT_TRUE(IsValidResourceTable(table(sorted, 2)));
    // No strings at all is a valid table; a null pointer with a count of 3, below, is not.
    EXPECT_TRUE(IsValidResourceTable(table(nullptr, 0)));
    EXPECT_FALSE(IsValidResourceTable(table(unsorted, 2)));
    EXPECT_FALSE(IsValidResourceTable(table(repeated, 2)));
    EXPECT_FALSE(IsValidResourceTable(table(nullptr, 3)));
    ZvLangResourceTable next = table(sorted, 2);
    next.version = ZV_LANG_TABLE_VERSION + 1;
    EXPECT_FALSE(IsValidResourceTable(next));
    ZvLangResourceTable menus = table(sorted, 2);
    menus.menus = items;
    menus.menu_count = 2;
    EXPECT_FALSE(IsValidResourceTable(menus));
    const unsigned char data[] = {1};
    const ZvLangBinary binaries[] = {{241, 5, 1, data}, {2, 9, 1, data}};
    ZvLangResourceTable bins = table(sorted, 2);
    bins.binaries = binaries;
    // With a count of 1 the second entry is outside the table, so its wrong order does not matter
    // yet.
    bins.binary_count = 1;
    EXPECT_TRUE(IsValidResourceTable(bins));
    EXPECT_EQ(FindResBinary(bins, 241, 5).size(), 1u);
    bins.binary_count = 2;  // type 2 after type 241
    EXPECT_FALSE(IsValidResourceTable(bins));
    EXPECT_EQ(FindResString(table(sorted, 2), 2), "b");
    EXPECT_EQ(FindResString(table(sorted, 2), 3), "");
}

}  // namespace
