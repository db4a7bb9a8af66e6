// The list windows' static column tables: texts loaded once in the current
// language, owned by the registry until unregistered.
#include <cstring>

#include "lang_fixture.h"

namespace {

using langtest::LangTest;

ListColumnDef* FreshTable() {
    static ListColumnDef table[] = {
        {nullptr, 0, 200, 1, nullptr, 201}, {nullptr, 1, 202, 1, nullptr, 0},  // no tip
        {nullptr, 2, 999, 1, nullptr, 998},                                    // ids no table has
        {nullptr, 0, 0, 0, nullptr, 0},                                        // the end
        {nullptr, 0, 100, 1, nullptr, 100},  // past the end: never loaded
    };
    return table;
}

TEST_F(LangTest, ColumnTableTextsLoadOnceAndAreFreedAtUnregistration) {
    CLanguageModules modules;
    ListColumnDef* table = FreshTable();
    ASSERT_TRUE(modules.RegisterColumnTable(table));
    EXPECT_STREQ(table[0].title, "Инстр");
    EXPECT_STREQ(table[0].tip, "Код инструмента");
    EXPECT_STREQ(table[1].title, "Цена");
    ASSERT_NE(table[1].tip, nullptr);
    EXPECT_STREQ(table[1].tip, "");
    EXPECT_STREQ(table[2].title, "");
    EXPECT_STREQ(table[2].tip, "");
    EXPECT_EQ(table[4].title, nullptr);

    // A second registration loads nothing: the same texts stay.
    const char* title = table[0].title;
    SetResourceModule(nullptr);
    EXPECT_TRUE(modules.RegisterColumnTable(table));
    EXPECT_EQ(table[0].title, title);

    modules.UnregisterColumnTable(table);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(table[i].title, nullptr);
        EXPECT_EQ(table[i].tip, nullptr);
    }
    modules.UnregisterColumnTable(table);  // not registered: nothing

    // Without a resource module every text is empty, but there.
    ASSERT_TRUE(modules.RegisterColumnTable(table));
    EXPECT_STREQ(table[0].title, "");
    EXPECT_STREQ(table[0].tip, "");
    modules.UnregisterColumnTable(table);
}

TEST_F(LangTest, ColumnTablesFollowTheChosenLanguageAndTheCodePage) {
    Install("zvlang_test_en", "english.so");
    CLanguageModules modules(kZezizeLangIdentity, folder_.dir().string());
    void* module = nullptr;
    ListColumnDef* table = FreshTable();
    plat::SetAnsiCodePage(plat::AnsiCodePage::Cp1251);
    ASSERT_TRUE(modules.RegisterColumnTable(table));
    EXPECT_EQ(std::string(table[0].title), plat::Utf8ToCp1251("Инстр"));
    modules.UnregisterColumnTable(table);

    ASSERT_TRUE(modules.SelectLanguage(1, &module));
    ASSERT_TRUE(modules.RegisterColumnTable(table));
    EXPECT_STREQ(table[0].title, "Contract");
    EXPECT_STREQ(table[0].tip, "Contract code");
    // The registry's end frees the texts of what is still registered (the
    // leak checker of the sanitizer build watches this).
}

}  // namespace
