/*
 * Checks file replacement, opening, locking, renaming and time stamps against a real file system.
 * Each test works in a scratch folder of its own, so none depends on files that another leaves.
 * Expected refusals are checked by error code as well as by result, because callers tell the cases
 * apart that way. One case runs as an unprivileged user, since root passes permission checks that
 * the test needs to fail.
 */
#include "plat/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "zvtest/files.h"
#include "zvtest/other_user.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The existing file has mode 0640 and the call asks for 0600: the result must stay 0640, so the
// argument counts only for new files.
TEST(File, ReplaceKeepsTheModeAndLeavesNoTemporaryFile) {
    zvtest::ScratchDir dir;
    const std::string path = dir.Path("a.ini");
    zvtest::WriteFile(path, "old");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::error_code ec;
    ASSERT_TRUE(plat::ReplaceFile(path, "new text", 0600, ec)) << ec.message();
    EXPECT_EQ(zvtest::ReadFile(path), "new text");
    plat::FileInfo info;
    ASSERT_TRUE(plat::StatPath(path, info, true, ec));
    EXPECT_EQ(info.mode, 0640u);
    // Counts the folder's entries. A temporary file left behind by the replacement would make it
    // 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.dir()), fs::directory_iterator()), 1);

    // A new file gets the mode asked for (less the umask, which keeps 0600).
    ASSERT_TRUE(plat::ReplaceFile(dir.Path("b.ini"), "b", 0600, ec));
    ASSERT_TRUE(plat::StatPath(dir.Path("b.ini"), info, true, ec));
    EXPECT_EQ(info.mode, 0600u);
}

TEST(File, ReplaceRefusesWhatItMayNotWrite) {
    zvtest::ScratchDir dir;
    std::error_code ec;
    EXPECT_FALSE(plat::ReplaceFile(dir.dir().string(), "x", 0600, ec));  // a folder
    // A folder is reported as a denied permission, not as "is a directory".
    EXPECT_EQ(ec, std::errc::permission_denied);
    // Root may write any file: as root this runs as an ordinary user.
    EXPECT_EQ(zvtest::RunUnprivileged([] {
                  zvtest::ScratchDir mine("zvtest-read-only");
                  const std::string path = mine.Path("ro.ini");
                  zvtest::WriteFile(path, "keep");
                  // The folder stays writable for its owner, so a plain rename over the file would
                  // succeed. The refusal has to come from looking at the file's own mode.
                  fs::permissions(path, fs::perms::owner_read);
                  std::error_code e;
                  if (plat::ReplaceFile(path, "lost", 0600, e)) return 1;
                  return zvtest::ReadFile(path) == "keep" ? 0 : 2;
              }),
              0);
}

// The same link opens with default flags and fails once no_follow is set, so the flag alone makes
// the difference.
TEST(File, OpenRefusesALinkWhenAskedAndWholeReadsOnlyRegularFiles) {
    zvtest::ScratchDir dir;
    const std::string target = dir.Path("target"), link = dir.Path("link");
    zvtest::WriteFile(target, "bytes");
    fs::create_symlink(target, link);
    std::error_code ec;
    plat::OpenFlags flags;
    EXPECT_TRUE(plat::OpenFile(link, flags, ec).valid());
    flags.no_follow = true;
    EXPECT_FALSE(plat::OpenFile(link, flags, ec).valid());
    EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);

    std::string text;
    plat::FileStamp stamp;
    ASSERT_TRUE(plat::ReadWholeFile(target, text, &stamp, ec));
    EXPECT_EQ(text, "bytes");
    EXPECT_EQ(stamp.size, 5);
    // A folder can be opened for reading, so it has to be turned away by its type; a missing path
    // keeps its own error.
    EXPECT_FALSE(plat::ReadWholeFile(dir.dir().string(), text, nullptr, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_FALSE(plat::ReadWholeFile(dir.Path("missing"), text, nullptr, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    // A link resolves to the full path of its target, while a path that is no link comes back
    // unchanged.
    EXPECT_EQ(plat::ResolveIfLink(link), fs::canonical(target).string());
    EXPECT_EQ(plat::ResolveIfLink(target), target);
}

TEST(File, LocksExcludeEachOtherAcrossDescriptors) {
    zvtest::ScratchDir dir;
    std::error_code ec;
    {
        // Held only until the end of this block; the lock taken after it shows that leaving the
        // scope released it.
        const plat::FileLock held = plat::FileLock::Exclusive(dir.dir().string());
        ASSERT_TRUE(held.valid());
        plat::OpenFlags flags;
        flags.directory = true;
        const plat::UniqueFd other = plat::OpenFile(dir.dir().string(), flags, ec);
        ASSERT_TRUE(other.valid());
        // Even a shared lock fails against the exclusive one, though both belong to this process:
        // the lock goes with the opened descriptor, not with the process. The third argument is
        // false, so the call reports the conflict instead of waiting.
        EXPECT_FALSE(plat::LockFd(other.get(), plat::LockKind::kShared, false, ec));
        EXPECT_EQ(ec, std::errc::resource_unavailable_try_again);
    }
    const plat::FileLock again = plat::FileLock::Exclusive(dir.dir().string());
    EXPECT_TRUE(again.valid());
}

TEST(File, FoldersAreMadeTopDownAndRenamesNeverReplace) {
    zvtest::ScratchDir dir;
    std::error_code ec;
    // None of a, b and c exists yet. The last part names the file, so only the folders before it
    // are expected.
    const std::string deep = dir.Path("a/b/c/file.log");
    ASSERT_TRUE(plat::MakeFoldersOf(deep, 0700, ec)) << ec.message();
    EXPECT_TRUE(fs::is_directory(dir.dir() / "a/b/c"));
    EXPECT_EQ(plat::FolderOf(deep), dir.Path("a/b/c"));
    // A bare name lies in the current folder and "/name" in the root; neither may give an empty
    // string.
    EXPECT_EQ(plat::FolderOf("name"), ".");
    EXPECT_EQ(plat::FolderOf("/name"), "/");

    zvtest::WriteFile(dir.Path("from"), "1");
    zvtest::WriteFile(dir.Path("to"), "2");
    // After the refusal "to" must keep its text and "from" must still exist, since it is renamed
    // again below.
    EXPECT_FALSE(plat::RenameNoReplace(dir.Path("from"), dir.Path("to"), ec));
    EXPECT_EQ(zvtest::ReadFile(dir.Path("to")), "2");
    EXPECT_TRUE(plat::RenameNoReplace(dir.Path("from"), dir.Path("free"), ec));
    EXPECT_TRUE(plat::RemoveFile(dir.Path("free"), ec));
    EXPECT_FALSE(plat::Exists(dir.Path("free")));
}

TEST(File, TimesAreSetOnTheFileAndNeverThroughALink) {
    zvtest::ScratchDir dir;
    std::error_code ec;
    const std::string path = dir.Path("package");
    zvtest::WriteFile(path, "x");
    // 2021-03-04 05:06:07.5 UTC and a time before 1970.
    const int64_t modify = 1'614'834'367'500'000'000;
    // This is 86,400.25 seconds before 1970. A timespec needs nanoseconds from 0 up, so it must be
    // split as -86,401 s plus 750,000,000 ns; plain division would give -86,400 and a negative
    // remainder.
    const int64_t access = -86'400'000'000'000 - 250'000'000;
    ASSERT_TRUE(plat::SetFileTimes(path, access, modify, false, ec)) << ec.message();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'614'834'367);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500'000'000);
    EXPECT_EQ(st.st_atim.tv_sec, -86'401);
    EXPECT_EQ(st.st_atim.tv_nsec, 750'000'000);

    // A link gets the times itself; the file it names keeps its own.
    const std::string link = dir.Path("link");
    fs::create_symlink(path, link);
    // Gives the link a time of one second after 1970. stat follows links and is called on the
    // target, so the old value there proves that only the link changed.
    ASSERT_TRUE(plat::SetFileTimes(link, 0, 1'000'000'000, false, ec)) << ec.message();
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'614'834'367);
    EXPECT_FALSE(plat::SetFileTimes(dir.Path("missing"), 0, 0, false, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

}  // namespace
