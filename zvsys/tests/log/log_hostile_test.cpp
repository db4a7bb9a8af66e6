// Log files against other users: links and folders they plant, and the
// modes of what the log makes. The other user is `nobody`, played by a
// forked child of the test, which runs as root.
#include <sys/stat.h>
#include <unistd.h>

#include "log/log_test_util.h"
#include "zvtest/other_user.h"

namespace logtest {
namespace {

class LogFilesAgainstOthers : public LogTest {
  protected:
    // A folder anyone may write, as /tmp is (sticky), reachable by others.
    std::string SharedFolder() {
        EXPECT_EQ(::chmod(m_dir.c_str(), 0711), 0);
        const std::string shared = PathOf("shared");
        EXPECT_EQ(::mkdir(shared.c_str(), 0700), 0);
        EXPECT_EQ(::chmod(shared.c_str(), 01777), 0);
        return shared;
    }
    // `nobody` makes a symbolic link at `at` to `to`.
    static void PlantLink(const std::string& to, const std::string& at) {
        ASSERT_EQ(zvtest::RunAsNobody([&] { return ::symlink(to.c_str(), at.c_str()) == 0 ? 0 : 1; }),
                  0);
    }
    static bool Reported(const std::string& part) {
        for (const Report& r : SystemLogCapture::Reports())
            if (r.message.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(LogFilesAgainstOthers, AnotherUsersLinkToAFileOfOursIsRefused) {
    ZVTEST_NEED_ROOT();
    const std::string shared = SharedFolder();
    const std::string mine = PathOf("mine.txt");
    WriteFile(mine, "precious\n");
    PlantLink(mine, shared + "/app.20240501.log");
    ZvLogHandle log = Open("logtime=0\nlogfileperday=1", 0, "shared/app.log");
    ZvLogCustError(log, "must not land in mine.txt");
    Close(log);
    EXPECT_EQ(ReadFile(mine), "precious\n");
    EXPECT_TRUE(Reported("another user's link or folder")) << shared;
}

TEST_F(LogFilesAgainstOthers, AnotherUsersLinkedFolderIsRefused) {
    ZVTEST_NEED_ROOT();
    const std::string shared = SharedFolder();
    const std::string secret = PathOf("secret");
    ASSERT_EQ(::mkdir(secret.c_str(), 0700), 0);
    PlantLink(secret, shared + "/logs");
    ZvLogHandle log = Open("logtime=0", 0, "shared/logs/run.log");
    ZvLogCustError(log, "must not land in secret/");
    Close(log);
    EXPECT_TRUE(Files("secret").empty());
    EXPECT_TRUE(Reported("another user's link or folder"));
}

TEST_F(LogFilesAgainstOthers, OurOwnLinksKeepWorking) {
    const std::string real = PathOf("real.log");
    ASSERT_EQ(::symlink(real.c_str(), PathOf("app.20240501.log").c_str()), 0);
    ZvLogHandle log = Open("logtime=0\nlogfileperday=1", 0, "app.log");
    ZvLogCustError(log, "through our link");
    Close(log);
    EXPECT_EQ(ReadFile(real), ";;error;through our link\n");

}

}  // namespace
}  // namespace logtest
