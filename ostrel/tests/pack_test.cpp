// The English pack against the terminal's Russian table: the placeholders a
// translation must keep, the coverage of the pack as built and of broken
// copies, and how the programs list the pack from their folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/language_modules.h"
#include "lang_fixture.h"
#include "base/res_string.h"
#include "pack_coverage.h"
#include "zezize_ru.h"
#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using ostrel::ItemRef;

// The pack must lack each of these ids. The coverage test below spells out the same list in its
// expected "missing:" line, so the two have to change together.
const std::set<uint32_t> kAbsent = {1762, 1763, 1764, 1765, 2932, 2933, 2934, 2935,
                                    3318, 3319, 3320, 3321, 3368, 3369, 3370, 3371};
// The `whole` flag takes part in ItemRef's defaulted comparison, so dialog 225 matches only with
// true here; an extra control inside that dialog would be a different key and is not allowed by
// this entry.
const std::set<ItemRef> kAllowedExtra = {{ItemRef::kDialog, 225, 0, true},
                                         {ItemRef::kString, 985, 0}};

TEST(OstrelPlaceholders, ConversionsAndNumberedArgumentsInOrder) {
    // `want` keeps only what decides how an argument is read: "%-10ld" loses its flag and width
    // and leaves "ld", while "%.*s" leaves "*s" because the star takes an argument of its own. "%2
    // of %10" shows that a number is read to its last digit.
    struct Case {
        const char* text;
        std::vector<std::string> want;
    } cases[] = {
        {"Total update size %d bytes", {"d"}},
        {"Enter a number from %.15g to %.15g.", {"g", "g"}},
        {"%s\n\n\tAdd the order?", {"s"}},
        {"%-10ld and %*d and %.*s", {"ld", "*d", "*s"}},
        {"100%% done", {}},
        {"%T", {}},               // a column title, no conversion
        {"%\xD0\xA2", {}},        // the Russian title "%Т"
        {"+ - %", {}},            // a trailing '%'
        {"Rate %", {}},
        {"send them to %1.", {"%1"}},
        {"%2 of %10", {"%2", "%10"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ostrel::FormatPlaceholders(c.text), c.want) << c.text;
}

// The process's resource module is the Russian table, as in the terminal,
// and each test lists packs in a scratch folder of its own.
class OstrelPack : public langtest::LangTest {
  protected:
    void SetUp() override {
        LangTest::SetUp();
        // Set again for each test, because English() leaves the pack's table as the current module
        // of the whole process.
        SetResourceModule(&ZezizeRussianTable);
    }

    std::string InstallPack() {
        const std::string path = folder_.Path("libOstrel.so");
        // A real copy, since a link in this place is refused; overwriting lets a test install the
        // pack more than once.
        fs::copy_file(OSTREL_PACK, path, fs::copy_options::overwrite_existing);
        // The copy would otherwise take its mode from the built file, and a pack that others may
        // write is not listed. Fixing the mode keeps the tests independent of the build's umask.
        fs::permissions(path, fs::perms(0755));
        return path;
    }
    std::vector<std::string> Languages(const std::string& identity) const {
        // A new object for each call, so the list reflects the folder as it stands now, after a
        // test has changed the file or its mode.
        CLanguageModules modules(identity, folder_.dir().string());
        modules.BuildLanguageList();
        // The qualification is needed: this class's own Languages hides the base's overload.
        return LangTest::Languages(modules);
    }
    // The English table, loaded the way the terminal loads it.
    const ZvLangResourceTable* English() {
        InstallPack();
        CLanguageModules modules(kZezizeLangIdentity, folder_.dir().string());
        void* module = nullptr;
        // Index 1 is the pack's place in the list, after the built-in Russian at 0. Callers must
        // check for null before they use the table.
        if (!modules.SelectLanguage(1, &module) || !module) return nullptr;
        // Read from the process-wide setting that SelectLanguage has just changed, so the LoadRes
        // functions also answer in English from here on.
        return GetResourceModule();
    }
};

TEST_F(OstrelPack, OnlyTheFuturesTerminalListsItAndOnlyASafeFileOfItsOwn) {
    const std::vector<std::string> russian = {"0:Russian"};
    const std::vector<std::string> both = {"0:Russian", "1:English"};
    // With no pack in the folder the Russian entry is still there, which gives the baseline for
    // the refusals below.
    EXPECT_EQ(Languages(kZezizeLangIdentity), russian);

    const std::string pack = InstallPack();
    EXPECT_EQ(Languages(kZezizeLangIdentity), both);
    // The same file in the same folder: only the identity asked for differs.
    EXPECT_EQ(Languages(kVirezaLangIdentity), russian);
    EXPECT_EQ(Languages(kVordaneLangIdentity), russian);

    // Writable by others, or a link in its place: not loaded at all.
    ASSERT_EQ(::chmod(pack.c_str(), 0757), 0);
    EXPECT_EQ(Languages(kZezizeLangIdentity), russian);
    // The link can only be created once the name is free.
    fs::remove(pack);
    fs::create_symlink(OSTREL_PACK, pack);
    EXPECT_EQ(Languages(kZezizeLangIdentity), russian);
    // Cleared so that the next check sees nothing but the pack with the altered identity.
    fs::remove(pack);

    // One letter of the identity in lower case is another program's.
    Install("ostrel_test_case", "libOstrelCase.so");
    EXPECT_EQ(Languages(kZezizeLangIdentity), russian);
}

TEST_F(OstrelPack, MadeCurrentItGivesTheEnglishTextsAndEmptyOnesForTheMarks) {
    ASSERT_NE(English(), nullptr);
    EXPECT_EQ(LoadResMenuText(100, 3), "&Actions");
    EXPECT_EQ(LoadResMenuText(100, 326), "Brokerage Firm\xE2\x80\x99s limit setup ...");
    EXPECT_EQ(LoadResString(1437), "Money");
    EXPECT_EQ(LoadResString(1438), "Pledges");
    // A title that looks like a conversion comes back unchanged.
    EXPECT_EQ(LoadResString(1677), "%T");
    EXPECT_EQ(LoadResDialogText(266, 8390), "Orders prohibitions");
    // This text and string 985 are the two extras that kAllowedExtra lets through.
    EXPECT_EQ(LoadResDialogText(225, 0), "Period of sending a request to add an order");
    EXPECT_EQ(LoadResString(985), "Generate of Buy and Sell orders by turn");
    // The hedge and trust-management marks have no English text.
    for (uint32_t id : kAbsent) EXPECT_EQ(LoadResString(id), "") << id;
    EXPECT_FALSE(LoadResBitmap(149).empty());
}

TEST_F(OstrelPack, CoversTheRussianTableAndRefusesBrokenCopies) {
    const ZvLangResourceTable* english = English();
    ASSERT_NE(english, nullptr);
    const ostrel::CoverageReport report =
        ostrel::CompareTables(ZezizeRussianTable, *english, kAbsent);
    const std::string text = ostrel::FormatReport(report);
    EXPECT_TRUE(ostrel::Passes(report, kAbsent, kAllowedExtra)) << text;
    // Strings left out on purpose are still reported although the check passes. The closing
    // newline pins the end of the list, so one more missing id would fail here.
    EXPECT_NE(text.find("missing: 1762 1763 1764 1765 2932 2933 2934 2935 3318 3319 3320 3321 "
                        "3368 3369 3370 3371\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("extra: dialog 225, string 985\n"), std::string::npos) << text;
    EXPECT_NE(text.find("format differences: none\n"), std::string::npos) << text;

    // Copies of the pack's table, each with one fault.
    const std::vector<ZvLangString> strings(english->strings,
                                            english->strings + english->string_count);
    const std::vector<ZvLangItemText> dialogs(english->dialogs,
                                              english->dialogs + english->dialog_count);
    // `what` also selects the edit in the chain of ifs below, so its wording must match there
    // exactly; a text that matches none falls to the last branch, the translated mark.
    struct Fault {
        const char* what;
        std::string expect;
    } faults[] = {
        {"a %d turned into %s", "format difference: string 3050: Russian \"d\", translation \"s\""},
        {"one placeholder dropped", "format difference: string 61715"},
        {"a dialog control left out", "missing items: dialog 209 control 593"},
        {"a string of its own", "extra: dialog 225, string 985, string 65000"},
        {"a mark translated", "present although it must be absent: string 1762"},
    };
    for (const Fault& fault : faults) {
        std::vector<ZvLangString> s = strings;
        std::vector<ZvLangItemText> d = dialogs;
        const std::string what = fault.what;
        // Finds an entry in this round's copy, null when the id is not there. The edits below rely
        // on the pack having strings 3050 and 61715.
        const auto at = [&](uint32_t id) {
            for (auto& entry : s)
                if (entry.id == id) return &entry;
            // The cast gives both returns the same type, which the lambda's deduced return type
            // requires.
            return static_cast<ZvLangString*>(nullptr);
        };
        // Static, because a table entry holds a pointer to its text. The length leaves out the
        // terminator: "own" takes 4 bytes and is entered as 3.
        static const char kS[] = "Total update size %s bytes.";
        static const char kOne[] = "Enter a number from %.15g.";
        static const char kOwn[] = "own";
        static const char kMark[] = "Hedge sell";
        if (what == "a %d turned into %s") {
            *at(3050) = {3050, sizeof kS - 1, kS};
        } else if (what == "one placeholder dropped") {
            *at(61715) = {61715, sizeof kOne - 1, kOne};
        } else if (what == "a dialog control left out") {
            std::erase_if(d, [](const ZvLangItemText& t) { return t.owner == 209 && t.item == 593; });
        } else if (what == "a string of its own") {
            s.push_back({65000, sizeof kOwn - 1, kOwn});
        } else {
            s.push_back({1762, sizeof kMark - 1, kMark});
            // Appended, 1762 would stand after larger ids such as 61715; the sort restores
            // ascending order.
            std::sort(s.begin(), s.end(), [](auto& a, auto& b) { return a.id < b.id; });
        }
        // A shallow copy: menus and bitmaps still come from the pack, and only the two arrays
        // below are replaced. Their pointers are taken after the edits, since push_back may move
        // the storage, and `s` and `d` must outlive the comparison.
        ZvLangResourceTable copy = *english;
        copy.strings = s.data();
        copy.string_count = static_cast<uint32_t>(s.size());
        copy.dialogs = d.data();
        copy.dialog_count = static_cast<uint32_t>(d.size());
        const ostrel::CoverageReport broken =
            ostrel::CompareTables(ZezizeRussianTable, copy, kAbsent);
        const std::string out = ostrel::FormatReport(broken);
        EXPECT_FALSE(ostrel::Passes(broken, kAbsent, kAllowedExtra)) << what << "\n" << out;
        // Failing is not enough: the report must also name the fault that was planted.
        EXPECT_NE(out.find(fault.expect), std::string::npos) << what << "\n" << out;
    }
}

// The check as the suite runs it, on the pack built beside the programs and
// on a pack built from broken texts.
TEST(OstrelCoverageProgram, PassesThePackAndFailsABrokenBuild) {
    std::string out;
    // The program takes the folder that holds the pack, not the file itself.
    EXPECT_EQ(zvtest::RunProgram({OSTREL_COVERAGE, fs::path(OSTREL_PACK).parent_path().string()},
                                 &out),
              0)
        << out;
    EXPECT_NE(out.find("extra: dialog 225, string 985\n"), std::string::npos) << out;
    EXPECT_NE(out.find("every menu command, dialog control and bitmap is present\n"),
              std::string::npos)
        << out;

    EXPECT_EQ(zvtest::RunProgram({OSTREL_COVERAGE, OSTREL_BROKEN_DIR}, &out), 1) << out;
    EXPECT_NE(out.find("format difference: string 3050: Russian \"d\", translation \"s\""),
              std::string::npos)
        << out;

    zvtest::ScratchDir empty;
    // A folder without a pack ends with status 2, distinct from the 1 of a pack that was compared
    // and failed.
    EXPECT_EQ(zvtest::RunProgram({OSTREL_COVERAGE, empty.dir().string()}, &out), 2) << out;
}

}  // namespace
