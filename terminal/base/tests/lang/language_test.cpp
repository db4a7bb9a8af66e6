// Listing and choosing languages: the built-in table and real packs made by
// zv_add_lang_pack, copied into a folder that stands for the program's own.
#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/app_globals.h"
#include "lang_fixture.h"
#include "plat/library.h"
#include "plat/process.h"
#include "zvtest/other_user.h"

namespace {

using langtest::LangTest;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Packs are loaded through /proc/self/fd/N, which names the file only while
// the descriptor is open and the file is not removed.
bool IsLoaded(const std::string& path) {
    // Both sides are made canonical before they are compared, because a pack's load name is a
    // descriptor link and matches its file path only once resolved. weakly_canonical also accepts
    // paths that do not exist, and its error_code form keeps an odd entry in the loaded list from
    // throwing.
    const auto loaded = plat::LoadedObjectPaths();
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(path, ec).string();
    return std::any_of(loaded.begin(), loaded.end(), [&](const std::string& p) {
        std::error_code p_ec;
        return p == path || std::filesystem::weakly_canonical(p, p_ec).string() == canonical;
    });
}

// The one-argument SelectLanguage takes the wanted id from g_nInterfaceLanguage, so the global is
// set to 1 just before the call and put back to 0 after it, or later tests in the process would
// start with English wanted.
TEST_F(LangTest, PacksOfThisProgramAreListedAfterRussianAndOthersAreFreed) {
    const std::string english = Install("zvlang_test_en", "english.so");
    // Only kind2.so of these reaches the list. It is here because a listed pack that is not the
    // chosen one must be unloaded again after it has been probed.
    const std::vector<std::string> others = {
        Install("zvlang_test_kind2", "kind2.so"),
        Install("zvlang_test_options", "options.so"),  // the options terminal's identity
        Install("zvlang_test_case", "case.so"),        // one letter in lower case
        Install("zvlang_test_plain", "plain.so"),      // no GetLangInfo
        Install("zvlang_test_next", "next.so"),        // a table of another version
    };
    CLanguageModules modules(kZezizeLangIdentity, folder_.dir().string());
    void* module = nullptr;
    g_nInterfaceLanguage = 1;
    ASSERT_TRUE(modules.SelectLanguage(&module));
    g_nInterfaceLanguage = 0;

    const auto languages = Languages(modules);
    // Three entries: the built-in Russian, english.so and kind2.so. Russian has a fixed first
    // place, while the packs follow in the order the folder lists them, so they are compared
    // without regard to order.
    ASSERT_EQ(languages.size(), 3u);
    EXPECT_EQ(languages[0], "0:Russian");
    EXPECT_THAT(std::vector(languages.begin() + 1, languages.end()),
                UnorderedElementsAre("1:English", "2:Kind two"));
    // Index 3 is one past the end. The marker values prove that a failed GetLanguage leaves both
    // outputs as they were, which callers looping until false can rely on.
    int32_t id = 7;
    std::string name = "untouched";
    EXPECT_FALSE(modules.GetLanguage(3, id, name));
    EXPECT_EQ(id, 7);
    EXPECT_EQ(name, "untouched");

    EXPECT_EQ(modules.GetCurrentLanguage(), 1);
    ASSERT_NE(module, nullptr);
    // The handle given back is the pack's own library: the table it exports is the very one now
    // serving as the process's resource module.
    EXPECT_EQ(plat::Library::Symbol(module, ZV_LANG_TABLE_SYMBOL), GetResourceModule());
    EXPECT_EQ(LoadResString(100), "String one hundred");
    EXPECT_EQ(LoadResStringW(100), u"String one hundred");
    // The pack lacks 101: no fall-back to the built-in table.
    EXPECT_EQ(LoadResString(101), "");
    EXPECT_EQ(FindResString(ZvLangTestBuiltin, 101), "Только во встроенной");

    EXPECT_TRUE(IsLoaded(english));
    for (const std::string& path : others) EXPECT_FALSE(IsLoaded(path)) << path;
}

TEST_F(LangTest, WithoutPacksOnlyRussianIsListed) {
    struct Case {
        bool builtin;
        int32_t wanted;
        bool result;
        int32_t current;
        size_t count;
    };
    // With the built-in table, a wanted 1 fails but Russian stays current. Without it there is
    // nothing to list, so even 0 fails, the current id is -1 and the count is 0.
    for (const Case c :
         {Case{true, 0, true, 0, 1}, Case{true, 1, false, 0, 1}, Case{false, 0, false, -1, 0}}) {
        SetResourceModule(c.builtin ? &ZvLangTestBuiltin : nullptr);
        CLanguageModules modules(kZezizeLangIdentity, folder_.dir().string());
        // The pointer starts as its own address, a value that is neither null nor a library, so an
        // output left alone can be told from one set to null.
        void* module = &module;
        EXPECT_EQ(modules.SelectLanguage(c.wanted, &module), c.result) << c.wanted;
        EXPECT_EQ(modules.GetCurrentLanguage(), c.current);
        EXPECT_EQ(static_cast<size_t>(modules.GetLanguageCount()), c.count);
        EXPECT_EQ(module, &module) << "no pack was tried";
    }
    // The last case left the process without a resource module, so the built-in table must be back
    // before a string is loaded.
    SetResourceModule(&ZvLangTestBuiltin);
    EXPECT_EQ(LoadResString(100), "Строка сто");
}

TEST_F(LangTest, PackOfAnotherKindIsListedButNeverChosen) {
    Install("zvlang_test_kind2", "kind2.so");
    CLanguageModules modules(kZezizeLangIdentity, folder_.dir().string());
    void* module = nullptr;
    // Being listed is not enough to be chosen: the call fails, Russian becomes current, and the
    // resource module is still the built-in table.
    EXPECT_FALSE(modules.SelectLanguage(2, &module));
    EXPECT_THAT(Languages(modules), ElementsAre("0:Russian", "2:Kind two"));
    EXPECT_EQ(modules.GetCurrentLanguage(), 0);
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(GetResourceModule(), &ZvLangTestBuiltin);
}

TEST_F(LangTest, FirstPackOfAnIdInListingOrderWins) {
    Install("zvlang_test_en", "a.so");
    Install("zvlang_test_en2", "b.so");
    // The file system decides which pack comes first, so the expected text is worked out from the
    // actual listing instead of assuming a.so.
    const auto order = ListingOrder();
    const std::string expected =
        order.front() == "a.so" ? "String one hundred" : "The second English pack";
    CLanguageModules modules(kZezizeLangIdentity, folder_.dir().string());
    void* module = nullptr;
    ASSERT_TRUE(modules.SelectLanguage(1, &module));
    EXPECT_EQ(LoadResString(100), expected);
    // Russian and both packs: a second pack with id 1 is kept in the list, not merged, and so can
    // serve if the first one fails.
    EXPECT_EQ(modules.GetLanguageCount(), 3);
}

TEST_F(LangTest, PackRemovedBeforeChoosingGivesWayToALaterOne) {
    Install("zvlang_test_en", "a.so");
    Install("zvlang_test_en2", "b.so");
    CLanguageModules modules(kZezizeLangIdentity, folder_.dir().string());
    // The list is built while both files exist, so the entry of the removed one stays in it.
    // MakeLanguageCurrent then has to get past that stale entry to the next with the same id.
    modules.BuildLanguageList();
    const auto order = ListingOrder();
    std::filesystem::remove(folder_.Path(order.front()));
    void* module = nullptr;
    ASSERT_TRUE(modules.MakeLanguageCurrent(1, &module));
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(LoadResString(100),
              order.front() == "a.so" ? "The second English pack" : "String one hundred");

    // With none left the built-in language stays current.
    CLanguageModules alone(kZezizeLangIdentity, folder_.dir().string());
    // The first registry made a pack's table current. Starting again from the built-in one lets
    // the end of the test show that a failed choice does not change it.
    SetResourceModule(&ZvLangTestBuiltin);
    alone.BuildLanguageList();
    std::filesystem::remove(folder_.Path(order.back()));
    EXPECT_FALSE(alone.MakeLanguageCurrent(1, &module));
    // The pointer still held the library from the earlier success, so null here shows that a
    // failed attempt clears it.
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(alone.GetCurrentLanguage(), 0);
    EXPECT_EQ(GetResourceModule(), &ZvLangTestBuiltin);
}

// Files the registry must not load: each case in a folder of its own with
// one good pack beside the bad one; only the good one is listed.
TEST_F(LangTest, PacksOthersCouldHaveWrittenAreNotListed) {
    struct Case {
        const char* what;
        bool needs_root;
        void (*spoil)(const std::string& pack, const zvtest::ScratchDir& dir);
    };
    const Case cases[] = {
        {"writable by others", false,
         [](const std::string& p, const zvtest::ScratchDir&) {
             // Install leaves 0755, so this adds just the write bit for others, and the next case
             // just the one for the group.
             std::filesystem::permissions(p, std::filesystem::perms(0757));
         }},
        {"writable by the group", false,
         [](const std::string& p, const zvtest::ScratchDir&) {
             std::filesystem::permissions(p, std::filesystem::perms(0775));
         }},
        {"a link", false,
         [](const std::string& p, const zvtest::ScratchDir& dir) {
             // The link keeps the name bad.so and leads to a real pack with good permissions, so
             // being a link is the sole reason for refusal.
             std::filesystem::rename(p, dir.Path("target.bin"));
             std::filesystem::create_symlink(dir.Path("target.bin"), p);
         }},
        {"another user's", true,
         [](const std::string& p, const zvtest::ScratchDir&) {
             const auto nobody = zvtest::Nobody();
             ASSERT_EQ(::chown(p.c_str(), nobody.uid, nobody.gid), 0);
         }},
        {"in a folder others can write", false,
         [](const std::string&, const zvtest::ScratchDir& dir) {
             std::filesystem::permissions(dir.dir(), std::filesystem::perms(0777));
         }},
    };
    for (const Case& c : cases) {
        // Giving a file to another user takes root. Skipping just this case lets the remaining
        // ones run for an ordinary user.
        if (c.needs_root && ::geteuid() != 0) continue;
        zvtest::ScratchDir dir("lang-untrusted");
        const std::string bad = Install("zvlang_test_en", "bad.so", &dir);
        // The case is recognised by the word "folder" in its label, so rewording the labels can
        // change what is installed and expected. When the folder itself is refused, Russian alone
        // is left.
        const bool folder_case = std::string(c.what).find("folder") != std::string::npos;
        if (!folder_case) Install("zvlang_test_kind2", "good.so", &dir);
        c.spoil(bad, dir);
        CLanguageModules modules(kZezizeLangIdentity, dir.dir().string());
        void* module = nullptr;
        EXPECT_FALSE(modules.SelectLanguage(1, &module)) << c.what;
        const std::vector<std::string> listed =
            folder_case ? std::vector<std::string>{"0:Russian"}
                        : std::vector<std::string>{"0:Russian", "2:Kind two"};
        EXPECT_EQ(Languages(modules), listed) << c.what;
        // For the link case the path resolves to target.bin, so a load through the link would be
        // noticed too.
        EXPECT_FALSE(IsLoaded(bad)) << c.what;
    }
}

TEST_F(LangTest, OtherProgramsSeeOnlyTheirOwnPacks) {
    Install("zvlang_test_en", "english.so");
    Install("zvlang_test_options", "options.so");
    CLanguageModules options(kVirezaLangIdentity, folder_.dir().string());
    options.BuildLanguageList();
    // Both packs use id 1, yet only the one with the matching identity is listed: language ids
    // need to be distinct only within one program.
    EXPECT_THAT(Languages(options), ElementsAre("0:Russian", "1:Options"));
    CLanguageModules launcher(kVordaneLangIdentity, folder_.dir().string());
    launcher.BuildLanguageList();
    EXPECT_THAT(Languages(launcher), ElementsAre("0:Russian"));
}

TEST_F(LangTest, ProcessRegistryLooksInTheProgramsFolder) {
    EXPECT_EQ(CLanguageModules::Instance().Folder(), plat::ExecutableDir());
    EXPECT_EQ(&CLanguageModules::Instance(), &CLanguageModules::Instance());
}

}  // namespace
