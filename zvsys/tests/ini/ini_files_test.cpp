// The ini files on disk: changes made by others between calls, atomic
// writes that keep every other line, hostile bytes, readers and writers on
// several threads, and files that another ini reader (python's
// configparser) reads back as written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ini_test_util.h"
#include "zvsys/ini.h"
#include "zvtest/other_user.h"

// Passed to posix_spawn below, so that the child runs with this process's environment.
extern char** environ;

namespace {

using zvtest::IniTest;
namespace fs = std::filesystem;

class IniFiles : public IniTest {};

// Tells whether a path still names the same file. A failed stat gives 0.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(IniFiles, ChangesByOthersAreSeenOnTheNextCall) {
    const std::string path = PathOf("o.ini");
    const ZvIniHandle h = OpenWith("o.ini", "[s]\nk=1\n");
    EXPECT_EQ(GetStr(h, "s", "k"), "1");
    WriteFile(path, "[s]\nk=2\n");  // same size, same file, at once
    EXPECT_EQ(GetStr(h, "s", "k"), "2");
    fs::rename(PathOf("o.ini"), PathOf("old.ini"));
    // The handle stays usable while its file is missing, and reads find the file again once it is
    // back.
    EXPECT_EQ(GetStr(h, "s", "k", "none"), "none");  // gone: defaults
    WriteFile(path, "[s]\nk=3\n");
    EXPECT_EQ(ZvIniCustGetInt(h, "s", "k", 0), 3);
    // A write starts from the file as it is now, not from what was read.
    WriteFile(path, "[s]\nk=4\nother=x\n");
    // The line "other=x" was added after the last read. A write built on remembered contents would
    // drop it.
    EXPECT_EQ(ZvIniCustWriteStr(h, "s", "k", "5"), 0u);
    EXPECT_EQ(ReadFile(path), "[s]\nk=5\nother=x\n");
}

TEST_F(IniFiles, WritesKeepEveryOtherByte) {
    const std::string path = PathOf("k.ini");
    // The text mixes what a rewrite could easily spoil: a byte order mark, CRLF line ends, blank
    // lines, indentation, comments, and a last line without an end.
    const std::string before =
        "\xEF\xBB\xBF; settings\r\n"
        "\r\n"
        "[Log]\r\n"
        "  level = 3   ; trailing words\r\n"
        "file=/var/log/x.log // where\r\n"
        "\r\n"
        "[Other]\r\n"
        "x=1";
    const ZvIniHandle h = OpenWith("k.ini", before);
    const ino_t inode = InodeOf(path);
    // Held open, the old file keeps its inode number: a new file cannot reuse it.
    const int old_file = ::open(path.c_str(), O_RDONLY);
    ::chmod(path.c_str(), 0640);

    EXPECT_EQ(ZvIniCustWriteInt(h, "LOG", "LEVEL", 5), 0u);
    EXPECT_EQ(ZvIniCustWriteStr(h, "log", "new", "v"), 0u);
    EXPECT_EQ(ZvIniCustWriteStr(h, "other", "y", "2"), 0u);
    // The changed key keeps the file's spelling "level", though it was written as "LEVEL", and
    // loses its indentation and trailing words. The new key goes after the last filled line of its
    // section, before the blank one. "x=1" first gets the line end it lacked, so that "y=2" does
    // not run into it.
    EXPECT_EQ(ReadFile(path),
              "\xEF\xBB\xBF; settings\r\n"
              "\r\n"
              "[Log]\r\n"
              "level=5\r\n"
              "file=/var/log/x.log // where\r\n"
              "new=v\r\n"
              "\r\n"
              "[Other]\r\n"
              "x=1\r\n"
              "y=2\r\n");

    // Replaced whole, with the old mode, and nothing left beside it.
    EXPECT_NE(InodeOf(path), inode);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A replaced file is a new one, so its mode must be carried over from the old.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir))
        names.push_back(entry.path().filename());
    // Any working file used for the replacement must be gone by the time the writes have returned.
    EXPECT_EQ(names, std::vector<std::string>{"k.ini"});
    ::close(old_file);
}

TEST_F(IniFiles, WritesFollowSymbolicLinks) {
    const ZvIniHandle real = OpenWith("real.ini", "[s]\nk=1\n");
    (void)real;
    fs::create_symlink(PathOf("real.ini"), PathOf("link.ini"));
    ZvIniHandle link = 0;
    ASSERT_EQ(ZvIniCustOpen(&link, PathOf("link.ini").c_str()), 0u);
    m_opened.push_back(link);
    EXPECT_EQ(ZvIniCustWriteStr(link, "s", "k", "2"), 0u);
    // The new contents must land in the file behind the link. Replacing the link itself would
    // leave real.ini at its old value.
    EXPECT_TRUE(fs::is_symlink(PathOf("link.ini")));
    EXPECT_EQ(ReadFile(PathOf("real.ini")), "[s]\nk=2\n");
}

TEST_F(IniFiles, FilesAreMadeOnFirstWrite) {
    ASSERT_EQ(ZvIniSetOpt(ZV_INI_OPT_CREATE), 0u);
    ZvIniHandle h = 0;
    const ZvErrCode rc = ZvIniCustOpen(&h, PathOf("made.ini").c_str());
    // The option is put back before the result is asserted, so a failure does not leave it set.
    ZvIniSetOpt(0);
    ASSERT_EQ(rc, 0u);
    m_opened.push_back(h);
    // The open has already made the file, so it is removed to force the write to make it again.
    fs::remove(PathOf("made.ini"));
    EXPECT_EQ(ZvIniCustWriteStr(h, "s", "k", "v"), 0u);
    EXPECT_EQ(ReadFile(PathOf("made.ini")), "[s]\nk=v\n");
    struct stat st {};
    ASSERT_EQ(::stat(PathOf("made.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // owner-only, whatever the umask

    // Folders are not made by a write.
    fs::remove_all(m_dir);
    EXPECT_EQ(ZvIniCustWriteStr(h, "s", "k", "w"), zverr::INI_WRITE_ERROR);
}

// Opening with "create" makes the file and its folders owner-only, and never
// follows a link at the path: a link to a missing file (another user's
// trap) is refused and its target is not made.
TEST_F(IniFiles, OpenWithCreateMakesOwnerOnlyFilesAndFollowsNoLink) {
    ASSERT_EQ(ZvIniSetOpt(ZV_INI_OPT_CREATE), 0u);
    // Under this mask, files and folders made with the usual modes would come out as 0644 and
    // 0755, so the owner-only modes checked below must be asked for explicitly. The results are
    // collected first and asserted after the mask and the option are restored.
    const ::mode_t old_mask = ::umask(022);
    ZvIniHandle made = 0, trapped = 0, dangling_folder = 0;
    const ZvErrCode made_rc = ZvIniCustOpen(&made, PathOf("new/deeper/made.ini").c_str());
    fs::create_symlink(PathOf("target.ini"), PathOf("trap.ini"));
    const ZvErrCode trap_rc = ZvIniCustOpen(&trapped, PathOf("trap.ini").c_str());
    fs::create_directory(PathOf("dir"));
    // The same trap with its target in another folder, which does exist, so a missing folder
    // cannot be what stops the file from being made.
    fs::create_symlink(PathOf("dir/missing.ini"), PathOf("dir_trap.ini"));
    const ZvErrCode folder_rc = ZvIniCustOpen(&dangling_folder, PathOf("dir_trap.ini").c_str());
    ::umask(old_mask);
    ZvIniSetOpt(0);

    ASSERT_EQ(made_rc, 0u);
    m_opened.push_back(made);
    struct stat st {};
    ASSERT_EQ(::stat(PathOf("new/deeper/made.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(PathOf("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(PathOf("new/deeper").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(trap_rc, zverr::INI_WRITE_ERROR);
    EXPECT_FALSE(fs::exists(PathOf("target.ini")));
    EXPECT_EQ(folder_rc, zverr::INI_WRITE_ERROR);
    EXPECT_FALSE(fs::exists(PathOf("dir/missing.ini")));
    if (trap_rc == 0) m_opened.push_back(trapped);
    if (folder_rc == 0) m_opened.push_back(dangling_folder);
}

// Root may read and write any file: as root the test runs as an ordinary user.
TEST_F(IniFiles, FilesThatMayNotBeWrittenStayAsTheyAre) {
    // The function's result names the step that went wrong: 1 for the open, 2 and 3 for the two
    // writes, 4 for changed contents. Zero means that both writes were refused and the file kept
    // its text.
    EXPECT_EQ(zvtest::RunUnprivileged([] {
                  zvtest::ScratchDir dir("zvtest-ini-modes");
                  const std::string path = (dir.dir() / "p.ini").string();
                  WriteFile(path, "[s]\nk=1\n");
                  ZvIniHandle h = 0;
                  if (ZvIniCustOpen(&h, path.c_str()) != 0) return 1;
                  ::chmod(path.c_str(), 0444);
                  // The folder is writable, so putting a new file in place of this one would
                  // succeed. The write has to respect the mode of the file itself.
                  int failed = ZvIniCustWriteStr(h, "s", "k", "2") != zverr::INI_WRITE_ERROR ? 2 : 0;
                  ::chmod(path.c_str(), 0200);  // writable but not readable: its lines would be lost
                  if (ZvIniCustWriteStr(h, "s", "k", "2") != zverr::INI_WRITE_ERROR) failed = 3;
                  ::chmod(path.c_str(), 0600);
                  if (ReadFile(path) != "[s]\nk=1\n") failed = 4;
                  ZvIniCustClose(h);
                  return failed;
              }),
              0);
}

TEST_F(IniFiles, AnyBytesAreReadWithoutHarm) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string bytes(4096, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    // The line break ends whatever line the random bytes left open, so the header that follows
    // stands at the start of a line.
    bytes += "\n[s]\nk=v\n";
    const ZvIniHandle h = OpenWith("g.ini", bytes);
    EXPECT_EQ(GetStr(h, "s", "k"), "v");
    char buffer[8192];
    uint32_t size = sizeof buffer;
    EXPECT_EQ(ZvIniCustGetSection(h, buffer, &size, "s"), 0u);
    EXPECT_EQ(ZvIniCustEnumSections(
                  h, [](const char*, void*) { return 0; }, nullptr),
              0u);
    EXPECT_EQ(ZvIniCustWriteStr(h, "s", "k", "w"), 0u);
    // The text ends in "v" and a line break, so the value is the second byte from the end.
    // Everything before it, zero bytes included, must come back unchanged after the write.
    bytes.replace(bytes.size() - 2, 1, "w");
    EXPECT_EQ(ReadFile(PathOf("g.ini")), bytes);
}

TEST_F(IniFiles, ThreadsShareReadersAndFiles) {
    const std::string path = PathOf("t.ini");
    WriteFile(path, "[s]\nk=0\n");
    ZvIniHandle a = 0, b = 0;
    ASSERT_EQ(ZvIniCustOpen(&a, path.c_str()), 0u);
    ASSERT_EQ(ZvIniCustOpen(&b, path.c_str()), 0u);
    // The second handle is closed by the test itself, so it is not put on this list.
    m_opened.push_back(a);

    constexpr int kWrites = 40;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // Two writers through two readers of one file: no write may be lost.
    for (const auto& [handle, prefix] : {std::pair{a, "a"}, std::pair{b, "b"}}) {
        // The handle and prefix are copied into the thread, since the loop variables are gone
        // while it still runs.
        threads.emplace_back([handle = handle, prefix = std::string(prefix)] {
            for (int i = 0; i < kWrites; ++i) {
                const std::string key = prefix + std::to_string(i);
                EXPECT_EQ(ZvIniCustWriteInt(handle, "w", key.c_str(), i), 0u);
            }
        });
    }
    threads.emplace_back([&] {
        while (!stop) {
            // The writers touch just the section [w], so this value must read as 0 at all times,
            // even while the file is being replaced.
            EXPECT_EQ(ZvIniCustGetInt(a, "s", "k", -1), 0);
            ZvIniCustEnumKeys(
                a, "w", [](auto...) { return 0; }, nullptr);
        }
    });
    // Further files opened and closed meanwhile, and a handle closed while used.
    threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i) {
            ZvIniHandle h = 0;
            EXPECT_EQ(ZvIniCustOpen(&h, path.c_str()), 0u);
            EXPECT_EQ(ZvIniCustGetInt(h, "s", "k", -1), 0);
            EXPECT_EQ(ZvIniCustClose(h), 0u);
        }
    });
    threads.emplace_back([&] {
        while (!stop) {
            const int32_t v = ZvIniCustGetInt(b, "s", "k", -1);
            EXPECT_TRUE(v == 0 || v == -1);  // -1 once closed
        }
    });
    // The writers are joined first because one of them writes through b, and those writes must
    // succeed. Only then is b closed, while the last thread is still reading through it.
    threads[0].join();
    threads[1].join();
    EXPECT_EQ(ZvIniCustClose(b), 0u);
    threads[3].join();
    stop = true;
    // Thread 3 has been joined already, so the joinable test skips it. Threads 2 and 4 end once
    // stop is set.
    for (size_t i = 2; i < threads.size(); ++i)
        if (threads[i].joinable()) threads[i].join();

    // All 80 keys must be there: had one writer replaced the file from an older copy, keys of the
    // other would be missing.
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < kWrites; ++i) {
            const std::string key = prefix + std::to_string(i);
            EXPECT_EQ(ZvIniCustGetInt(a, "w", key.c_str(), -1), i) << key;
        }
}

// Another user's link at an ini's path in a folder anyone may write (as
// /tmp): the write through it is refused and its target stays as it was.
TEST_F(IniFiles, AnotherUsersLinkIsNotWrittenThrough) {
    ZVTEST_NEED_ROOT();
    // Others may pass through the test folder but not list it, which the other user needs to reach
    // the shared folder inside.
    ASSERT_EQ(::chmod(m_dir.c_str(), 0711), 0);
    const std::string shared = PathOf("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    // The mode is set separately because mkdir would apply the umask to it. The sticky bit gives
    // the folder the same rules as /tmp.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string mine = PathOf("mine.ini");
    WriteFile(mine, "[keep]\nk=1\n");
    const std::string planted = shared + "/app.ini";
    // The link is made by the other user so that it belongs to them; a link of the test's own user
    // is followed, as WritesFollowSymbolicLinks shows.
    ASSERT_EQ(zvtest::RunAsNobody([&] { return ::symlink(mine.c_str(), planted.c_str()) ? 1 : 0; }),
              0);
    ZvIniHandle h = 0;
    ASSERT_EQ(ZvIniCustOpen(&h, planted.c_str()), 0u);
    m_opened.push_back(h);
    // The handle opened without error, so the refusal comes at the write.
    EXPECT_EQ(ZvIniCustWriteStr(h, "s", "k", "v"), zverr::INI_WRITE_ERROR);
    EXPECT_EQ(ReadFile(mine), "[keep]\nk=1\n");
}

// Writers in two processes of a user whose ini folder cannot be listed (so
// the folder itself cannot be locked): no update is lost.
TEST_F(IniFiles, WritersInAFolderThatCannotBeListedLoseNothing) {
    ZVTEST_NEED_ROOT();  // root reads every folder: the writers are `nobody`
    const zvtest::OtherUser user = zvtest::Nobody();
    ASSERT_EQ(::chmod(m_dir.c_str(), 0711), 0);
    const std::string folder = PathOf("blind");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/w.ini";
    WriteFile(path, "[s]\n");
    // The file and folder are handed to the user of the writers, and the folder's mode is narrowed
    // last, after everything in it has been prepared.
    ASSERT_EQ(::chown(path.c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chown(folder.c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);  // write and enter, no listing
    constexpr int kKeys = 150;
    std::vector<zvtest::ChildProcess> writers;
    for (const char* prefix : {"a", "b"})
        writers.push_back(zvtest::ForkAs(user, [&path, prefix] {
            // Each process opens its own handle, so the two share no lock in memory and must keep
            // each other out through the file system.
            ZvIniHandle h = 0;
            if (ZvIniCustOpen(&h, path.c_str()) != 0) return 1;
            for (int i = 0; i < kKeys; ++i) {
                const std::string key = prefix + std::to_string(i);
                if (ZvIniCustWriteInt(h, "w", key.c_str(), i) != 0) return 2;
            }
            ZvIniCustClose(h);
            return 0;
        }));
    for (zvtest::ChildProcess& w : writers) EXPECT_EQ(w.Wait(60000), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    ZvIniHandle h = 0;
    ASSERT_EQ(ZvIniCustOpen(&h, path.c_str()), 0u);
    m_opened.push_back(h);
    // Counts the keys that hold their own number. Of the 2 * 150 = 300 written, a lost update
    // would show as a smaller total.
    int kept = 0;
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < kKeys; ++i)
            kept += ZvIniCustGetInt(h, "w", (prefix + std::to_string(i)).c_str(), -1) == i;
    EXPECT_EQ(kept, 2 * kKeys);
}

// Runs a program (no shell) and gives its standard output and exit status.
std::pair<std::string, int> RunProgram(const std::vector<std::string>& args) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the started program. The copy made onto its
    // standard output does not inherit the flag, so it stays open there.
    if (::pipe2(out, O_CLOEXEC) != 0) return {"", -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    // The array borrows the strings of args, which outlive the call. The cast is needed because
    // posix_spawn takes pointers to non-const characters.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The write end is closed on this side before the reading starts; otherwise read would never
    // report the end of the output.
    std::string text;
    char chunk[4096];
    ssize_t n;
    while (rc == 0 && (n = ::read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, n);
    ::close(out[0]);
    // The child is waited for after its output has been read to the end, so it cannot block on a
    // full pipe. The status stays -1 if it was never started.
    int status = -1;
    if (rc == 0) ::waitpid(pid, &status, 0);
    return {text, status};
}

TEST_F(IniFiles, ConfigParserReadsWhatWasWritten) {
    const std::string python = ZV_PYTHON3;
    if (python.empty() || ::access(python.c_str(), X_OK) != 0)
        GTEST_SKIP() << "python3 is not on this machine";

    const ZvIniHandle h = OpenWith("c.ini", "; made by hand\r\n[Server]\r\nport=1\r\n");
    using Entry = std::tuple<std::string, std::string, std::string>;
    // "host" is written twice, and the later value must win without leaving a second line. The url
    // holds ";" and "=", which must stay part of the value.
    const std::vector<Entry> writes = {
        {"Server", "port", "8080"},
        {"Server", "host", "example.org"},
        {"Server", "url", "http://h/x?a=1;b=2"},
        {"Client", "Name", "Привет, мир"},
        {"Client", "empty", ""},
        {"Client", "percent", "100% of 5"},
        {"Client", "inner spaces", "a  b"},
        {"Other.Section", "k", "v"},
        {"Server", "host", "example.net"},
    };
    for (const auto& [section, key, value] : writes)
        ASSERT_EQ(ZvIniCustWriteStr(h, section.c_str(), key.c_str(), value.c_str()), 0u) << key;
    ASSERT_EQ(ZvIniCustWriteInt(h, "Client", "count", -7), 0u);
    ASSERT_EQ(ZvIniCustWriteStr(h, "Client", "percent", nullptr), 0u);
    // Replaces the body of the section, so "k" disappears. The line "b = two" is given with spaces
    // around its "=", which both readers must ignore.
    ASSERT_EQ(ZvIniCustWriteSection(h, "Other.Section", "a=1\0b = two\0"), 0u);

    const std::map<std::string, std::map<std::string, std::string>> expected = {
        {"Server", {{"port", "8080"}, {"host", "example.net"}, {"url", "http://h/x?a=1;b=2"}}},
        {"Client",
         {{"Name", "Привет, мир"}, {"empty", ""}, {"inner spaces", "a  b"}, {"count", "-7"}}},
        {"Other.Section", {{"a", "1"}, {"b", "two"}}},
    };
    // Interpolation is off so that "%" has no special meaning, and optionxform keeps the case of
    // keys, which the parser would otherwise lower. The output goes out as UTF-8 bytes,
    // independent of the locale, with control characters between the parts because values may hold
    // spaces and "=".
    const char* script =
        "import configparser, sys\n"
        "c = configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform = str\n"
        "c.read(sys.argv[1], encoding='utf-8')\n"
        "out = sys.stdout.buffer\n"
        "for s in c.sections():\n"
        "    for k, v in c.items(s):\n"
        "        out.write(('%s\\x1f%s\\x1f%s\\x1e' % (s, k, v)).encode('utf-8'))\n";
    const auto [text, status] = RunProgram({python, "-c", script, PathOf("c.ini")});
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;

    std::map<std::string, std::map<std::string, std::string>> read;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\x1e', pos);
        const std::string record = text.substr(pos, end - pos);
        // A record is section, key and value with one separator between each: the text before the
        // first is the section, the text after the second is the value.
        const size_t a = record.find('\x1f'), b = record.find('\x1f', a + 1);
        read[record.substr(0, a)][record.substr(a + 1, b - a - 1)] = record.substr(b + 1);
        pos = end + 1;
    }
    EXPECT_EQ(read, expected);
    // And our own reader agrees, but for its "//" comments.
    for (const auto& [section, keys] : expected)
        for (const auto& [key, value] : keys) {
            if (key == "url") continue;
            EXPECT_EQ(GetStr(h, section.c_str(), key.c_str(), "?"), value) << key;
        }
    // The url was written with a plain "//", which the other parser keeps but this reader takes as
    // the start of a comment.
    EXPECT_EQ(GetStr(h, "Server", "url"), "http:");
}

}  // namespace
