// The launcher's log-in file: only a private regular file of this user with
// "USERNAME=...;PASSWORD=..." passes; every refusal says why without the
// file's content.
#include "vordane/login_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "zvtest/files.h"
#include "zvtest/other_user.h"
#include "zvtest/scratch_dir.h"

namespace {

// Runs ReadLoginFile over files built in a scratch folder and checks the verdict, the reason text
// and the two fields of the login. One table covers mode, kind of file, size and content; another
// user's file and an unreadable one have tests of their own, since both depend on who runs them. A
// refusal is matched by a fragment of its text, so rewording a message in the reader breaks these
// tests. A last test covers LoginFileArgument, which finds the file's path among the program's
// arguments.
constexpr char kGood[] = "USERNAME=DEMO;PASSWORD=0f3a9c\n";

// The mode is set by chmod because one given at creation is cut by the umask: with 022, a wanted
// 0602 would become 0600. It comes after the write, since 0400 would keep an ordinary user from
// opening the file for writing.
void WriteWithMode(const std::string& path, const std::string& text, mode_t mode) {
    zvtest::WriteFile(path, text);
    ::chmod(path.c_str(), mode);
}

TEST(LauncherLoginFile, OnlyAPrivateWellFormedFileOfThisUserPasses) {
    struct Case {
        const char* name;
        // Builds the case at `path`; `dir` serves a case that needs a second file beside it, such
        // as the target of a link.
        std::function<void(const std::string& path, const zvtest::ScratchDir& dir)> make;
        bool passes;
        const char* why;  // a part of the refusal
    };
    // The second passing case has its keys in the other order, no line end and a second "=" inside
    // the password. The refused modes open the file to someone else: 0640 lets the group read,
    // 0602 lets others write.
    const std::vector<Case> cases = {
        {"good", [](auto& p, auto&) { WriteWithMode(p, kGood, 0600); }, true, ""},
        {"good, read-only, no line end",
         [](auto& p, auto&) { WriteWithMode(p, "PASSWORD=x=y;USERNAME=N2", 0400); }, true, ""},
        {"mode 0644", [](auto& p, auto&) { WriteWithMode(p, kGood, 0644); }, false, "mode 0644"},
        {"mode 0640", [](auto& p, auto&) { WriteWithMode(p, kGood, 0640); }, false, "mode 0640"},
        {"mode 0602", [](auto& p, auto&) { WriteWithMode(p, kGood, 0602); }, false, "mode 0602"},
        {"a link to a good file",
         [](auto& p, auto& d) {
             // The target would pass by itself, so the refusal can come from the link alone.
             WriteWithMode(d.Path("real"), kGood, 0600);
             ASSERT_EQ(::symlink(d.Path("real").c_str(), p.c_str()), 0);
         },
         false, "link"},
        {"missing", [](auto&, auto&) {}, false, "No such file"},
        {"a folder", [](auto& p, auto&) { ::mkdir(p.c_str(), 0700); }, false, "not a regular"},
        {"a FIFO", [](auto& p, auto&) { ::mkfifo(p.c_str(), 0600); }, false, "not a regular"},
        {"too long",
         [](auto& p, auto&) {
             // The 20 characters before the filler put the file 20 bytes over the limit: 1044
             // against 1024. Its password is too long as well, so the expected text also fixes
             // that the file's size is judged first.
             WriteWithMode(p, "USERNAME=N;PASSWORD=" + std::string(kLoginFileMaxSize, 'x'), 0600);
         },
         false, "longer than 1024"},
        {"password too long",
         [](auto& p, auto&) {
             // One character over the password's limit, while the whole file stays within
             // kLoginFileMaxSize; otherwise the size refusal would answer instead.
             WriteWithMode(p, "USERNAME=N;PASSWORD=" + std::string(kLoginMaxPassword + 1, 'x'),
                           0600);
         },
         false, "PASSWORD too long"},
        {"empty", [](auto& p, auto&) { WriteWithMode(p, "", 0600); }, false, "missing"},
        {"no password", [](auto& p, auto&) { WriteWithMode(p, "USERNAME=N\n", 0600); }, false,
         "missing"},
        {"empty user", [](auto& p, auto&) { WriteWithMode(p, "USERNAME=;PASSWORD=p", 0600); },
         false, "empty USERNAME"},
        {"a password with ','",
         [](auto& p, auto&) { WriteWithMode(p, "USERNAME=N;PASSWORD=a,b", 0600); }, false, "\",\""},
        {"a third item (a password with ';')",
         [](auto& p, auto&) { WriteWithMode(p, "USERNAME=N;PASSWORD=a;b", 0600); }, false,
         "without \"=\""},
        {"an unknown key",
         [](auto& p, auto&) { WriteWithMode(p, "USERNAME=N;PASSWORD=p;APPNAME=x", 0600); }, false,
         "unknown or repeated"},
        {"a repeated key",
         [](auto& p, auto&) { WriteWithMode(p, "USERNAME=N;USERNAME=M;PASSWORD=p", 0600); }, false,
         "unknown or repeated"},
        {"two lines",
         [](auto& p, auto&) { WriteWithMode(p, "USERNAME=N;PASSWORD=p\nUSERNAME=M\n", 0600); },
         false, "control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case: symlink, mkdir and mkfifo fail on a path that exists, and
        // "missing" needs it absent.
        zvtest::ScratchDir dir;
        const std::string path = dir.Path("launcher.login");
        c.make(path, dir);
        // A new login too, so a user name left over from the case before cannot blur the check for
        // empty fields after a refusal.
        LauncherLogin login;
        std::string why;
        EXPECT_EQ(ReadLoginFile(path, login, why), c.passes) << why;
        if (c.passes) {
            EXPECT_FALSE(login.user.empty());
            EXPECT_FALSE(login.password.empty());
        } else {
            // A file refused for a different reason than the case's own fails here.
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            EXPECT_TRUE(login.user.empty());
            EXPECT_TRUE(login.password.empty());
            // The refusal never shows what the file holds.
            EXPECT_EQ(why.find("0f3a9c"), std::string::npos) << why;
        }
    }

    // The table asks just for non-empty fields. Here the values are compared, which shows that the
    // line end is not taken into the password.
    zvtest::ScratchDir dir;
    const std::string path = dir.Path("launcher.login");
    WriteWithMode(path, kGood, 0600);
    LauncherLogin login;
    std::string why;
    ASSERT_TRUE(ReadLoginFile(path, login, why)) << why;
    EXPECT_EQ(login.user, "DEMO");
    EXPECT_EQ(login.password, "0f3a9c");
}

TEST(LauncherLoginFile, AnotherUsersFileIsRefused) {
    ZVTEST_NEED_ROOT();
    zvtest::OtherUser other;
    if (!zvtest::TestUser(other)) other = zvtest::Nobody();
    zvtest::ScratchDir dir;
    const std::string path = dir.Path("launcher.login");
    WriteWithMode(path, kGood, 0600);
    // The mode stays 0600 and root can still open the file, so the owner is the one thing left to
    // refuse.
    ASSERT_EQ(::chown(path.c_str(), other.uid, other.gid), 0);
    LauncherLogin login;
    std::string why;
    EXPECT_FALSE(ReadLoginFile(path, login, why));
    EXPECT_NE(why.find("owned by user " + std::to_string(other.uid)), std::string::npos) << why;
}

TEST(LauncherLoginFile, AnUnreadableFileIsRefused) {
    // Root reads any file: the check runs as an ordinary user, in a folder
    // of that user's.
    zvtest::ScratchDir dir;
    const std::string folder = dir.Path("own");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    if (::geteuid() == 0) {
        zvtest::OtherUser user;
        if (!zvtest::TestUser(user)) user = zvtest::Nobody();
        // The user has to pass through the scratch folder to reach the inner one, so both change
        // hands.
        ASSERT_EQ(::chown(dir.dir().c_str(), user.uid, user.gid), 0);
        ASSERT_EQ(::chown(folder.c_str(), user.uid, user.gid), 0);
    }
    const std::string path = folder + "/launcher.login";
    // The number tells the outcomes apart: 1 is an accepted file, 2 a refusal without the expected
    // text, 0 the wanted one.
    EXPECT_EQ(zvtest::RunUnprivileged([&] {
                  // Mode 0200 gives nothing to group or others and the owner is right, so it is
                  // the opening for reading that fails.
                  WriteWithMode(path, kGood, 0200);
                  LauncherLogin login;
                  std::string why;
                  if (ReadLoginFile(path, login, why)) return 1;
                  return why.find("Permission denied") != std::string::npos ? 0 : 2;
              }),
              0);
}

TEST(LauncherLoginFile, TheOptionNamesItsFile) {
    struct Case {
        std::vector<std::string> args;
        // True also when the option is the last argument; `path` is then empty, which differs from
        // an option not given.
        bool given;
        std::string path;
    };
    const std::vector<Case> cases = {
        {{"Vordane", "-f", "-o"}, false, ""},
        {{"Vordane", "--login-file", "ini/launcher.login", "-f", "-o"}, true, "ini/launcher.login"},
        {{"Vordane", "-f", "--login-file"}, true, ""},
        // Argument 0 is the program, never the option.
        {{"--login-file", "x"}, false, ""},
    };
    for (const Case& c : cases) {
        std::string path;
        EXPECT_EQ(LoginFileArgument(c.args, path), c.given) << c.args.size();
        EXPECT_EQ(path, c.path);
    }
}

}  // namespace
