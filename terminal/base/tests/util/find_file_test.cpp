/*
 * Runs wildcard searches over a real scratch folder that the fixture fills anew for each test. A
 * search is stepped like an iterator: it stands on its first match once constructed, Next()
 * advances it, and a default-constructed CFindFile is the end it is compared with. Names() wraps
 * that loop for the pattern tests, while the others drive the search object directly.
 */
#include "base/find_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "ext/errors.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

// Results go into a set because the order in which a folder lists its entries is not fixed.
std::set<std::string> Names(const std::string& pattern, std::set<std::string>* dirs = nullptr) {
    std::set<std::string> names;
    for (CFindFile f(pattern); f != CFindFile(); f.Next()) {
        names.insert(f.FileName());
        if (dirs && f.IsDirectory()) dirs->insert(f.FileName());
    }
    return names;
}

class FindFileTest : public ::testing::Test {
  protected:
    // Five bytes in each file are what the size check relies on, and the directory ends in .log so
    // that it matches the same patterns as the files.
    void SetUp() override {
        for (const char* name :
             {"Zezize.log", "old.Zezize.log", "FutZvRepl.ini", "noext", ".hidden"})
            zvtest::WriteFile(dir_.Path(name), "12345");
        std::filesystem::create_directory(dir_.Path("sub.log"));
    }
    std::string Pattern(const std::string& p) const { return dir_.Path(p); }
    zvtest::ScratchDir dir_{"find"};
};

TEST_F(FindFileTest, PatternsMatchNamesAsTheWindowsSearchDoes) {
    using Set = std::set<std::string>;
    std::set<std::string> dirs;
    // As on Windows, "*.*" also takes names without a dot, such as "noext"; the folder's own "."
    // and ".." entries must not appear.
    EXPECT_EQ(Names(Pattern("*.*"), &dirs), (Set{"Zezize.log", "old.Zezize.log", "FutZvRepl.ini",
                                                 "noext", ".hidden", "sub.log"}));
    EXPECT_EQ(dirs, Set{"sub.log"});
    EXPECT_EQ(Names(Pattern("*.log")), (Set{"Zezize.log", "old.Zezize.log", "sub.log"}));
    EXPECT_EQ(Names(Pattern("*.ini")), Set{"FutZvRepl.ini"});
    // The question mark stands for one character, so "old.Zezize.log" is left out.
    EXPECT_EQ(Names(Pattern("?ezize.*")), Set{"Zezize.log"});
    EXPECT_EQ(Names(Pattern("*.dll")), Set{});
}

TEST_F(FindFileTest, EntriesCarryTheirFindData) {
    CFindFile f(Pattern("Zezize.log"));
    ASSERT_FALSE(f.IsOver());
    EXPECT_EQ(f.Data().size, 5u);
    EXPECT_FALSE(f.IsDirectory());
    EXPECT_EQ(f.Data().write_time, std::filesystem::last_write_time(Pattern("Zezize.log")));
    EXPECT_FALSE(f.Next());
    EXPECT_TRUE(f.IsOver());
    EXPECT_TRUE(f == CFindFile());
    EXPECT_FALSE(f.Next());

    CFindFile running(Pattern("*.log"));
    EXPECT_FALSE(running == CFindFile());
    EXPECT_TRUE(running == running);
    // Closing a search before its last match makes it equal to the end as well.
    running.Close();
    EXPECT_TRUE(running == CFindFile());
}

TEST_F(FindFileTest, NoMatchIsAnEmptySearchAndAMissingFolderThrows) {
    CFindFile none(Pattern("*.dll"));
    EXPECT_TRUE(none == CFindFile());
    // The second pattern uses an existing file as the folder, which must give the same
    // path-not-found error as a missing one.
    for (const std::string& pattern :
         {Pattern("missing/*.*"), Pattern("Zezize.log/*.*"), std::string("/no/such/folder/*")}) {
        try {
            CFindFile f(pattern);
            ADD_FAILURE() << pattern << " did not throw";
        } catch (const ext::win32_exception& e) {
            EXPECT_EQ(e.error(), ext::win32_error(ext::kErrorPathNotFound)) << pattern;
        }
    }
}

}  // namespace
