// The router's log-in file: only this user's own file that nobody else may
// read, one log-in whose name and password the router can read whole, and
// no error that shows the password.
#include "link/router_login.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace exchsim {
namespace {

namespace fs = std::filesystem;

// Mode 0600: read and write for the owner and nothing for anyone else. The cases below add bits to
// it or take write away.
constexpr fs::perms kOwner = fs::perms::owner_read | fs::perms::owner_write;

TEST(RouterLogin, AnOwnersFileWithOneLogInIsTaken) {
    zvtest::ScratchDir dir;
    const struct {
        std::string content;
        fs::perms mode;
        std::string user, text;
    } cases[] = {
        {"USERNAME=N2;PASSWORD=s3cret\n", kOwner, "N2", "USERNAME=N2;PASSWORD=s3cret"},
        {"username = N2,Password=s3cret\r\n", kOwner, "N2", "USERNAME=N2;PASSWORD=s3cret"},
        {"PASSWORD=;USERNAME=N2", fs::perms::owner_read, "N2", "USERNAME=N2;PASSWORD="},
    };
    // The accepted cases differ in letter case, spaces around '=', the separator, the line end and
    // the order of the two keys, and one has an empty password.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const std::string path = dir.Path("login");
        // Each case starts without the file, so a mode such as owner_read left by an earlier case
        // cannot stop the next write.
        fs::remove(path);
        zvtest::WriteFile(path, c.content);
        fs::permissions(path, c.mode);
        RouterLogin login;
        std::string error;
        ASSERT_TRUE(ReadRouterLogin(path, &login, &error)) << error;
        EXPECT_EQ(login.user, c.user);
        // The text is rebuilt in one form whatever the file looked like: upper-case keys, USERNAME
        // first, ';' between them and no line end. "username = N2,Password=s3cret" becomes
        // "USERNAME=N2;PASSWORD=s3cret".
        EXPECT_EQ(login.text, c.text);
    }
}

TEST(RouterLogin, AnythingElseIsRefusedNamingTheFileNeverThePassword) {
    zvtest::ScratchDir dir;
    // The target would be accepted if read directly, since its mode and content are both good. The
    // refusal of "link" therefore comes from its being a symbolic link.
    zvtest::WriteFile(dir.Path("target"), "USERNAME=N2;PASSWORD=s3cret");
    fs::permissions(dir.Path("target"), kOwner);
    fs::create_symlink(dir.Path("target"), dir.Path("link"));
    fs::create_directory(dir.Path("folder"));
    const struct {
        std::string name;  // a file written with the content, else one made above
        std::string content;
        fs::perms mode;
        std::string says;
    } cases[] = {
        {"open", "USERNAME=N2;PASSWORD=s3cret",
         fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read,
         "readable by its owner only (mode 0600), not mode 0744"},
        {"group", "USERNAME=N2;PASSWORD=s3cret", kOwner | fs::perms::group_read, "not mode 0640"},
        {"semicolon", "USERNAME=N2;PASSWORD=s3cret;x", kOwner, "holding ';' or ','"},
        {"comma", "USERNAME=N,2;PASSWORD=s3cret", kOwner, "holding ';' or ','"},
        {"twice", "USERNAME=N2;PASSWORD=s3cret;USERNAME=N3", kOwner, "holding ';' or ','"},
        {"no-password", "USERNAME=N2", kOwner, "holds no log-in of the form"},
        {"no-user", "USERNAME=;PASSWORD=s3cret", kOwner, "holds no log-in of the form"},
        {"lines", "USERNAME=N2;PASSWORD=s3cret\nUSERNAME=N3", kOwner, "more than one line"},
        {"link", "", kOwner, "cannot be read"},
        {"folder", "", kOwner, "is not a regular file"},
        {"missing", "", kOwner, "cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        // Empty content marks a path that is used as it stands: the link and the folder made
        // above, or "missing", which is not there at all. Writing here would go through the link
        // or create the missing file.
        if (!c.content.empty()) {
            zvtest::WriteFile(path, c.content);
            fs::permissions(path, c.mode);
        }
        RouterLogin login;
        std::string error;
        EXPECT_FALSE(ReadRouterLogin(path, &login, &error));
        // A refusal must leave the log-in empty, so a caller that overlooks the result holds no
        // half-read name or password.
        EXPECT_TRUE(login.empty());
        // rfind with position 0 matches at the start of the string alone, so the message has to
        // begin with the path.
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // Checked for every case, including the ones refused for their form, where quoting the bad
        // line would be the easy way to leak the password.
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace exchsim
