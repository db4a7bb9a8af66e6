// The launcher's crash handler in a real process: a crash leaves the text
// report log/Vordane.crash (owner-only) with the Windows code of the crash,
// and the process still ends by its signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

// (A short name: the scratch folder holds the launcher's socket.)
TEST(LauncherCrash, LeavesAReport) {
    const struct {
        const char* mode;
        int signal;
        const char* code;
    } cases[] = {
        {"null-write", SIGSEGV, "0xC0000005"},
        {"pure-virtual", SIGABRT, nullptr},  // through std::terminate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        zvtest::ScratchDir dir;
        std::filesystem::create_directories(dir.dir() / "ini");
        std::filesystem::create_directories(dir.dir() / "log");
        zvtest::WriteFile(dir.Path("ini/vordane.ini"),
                          "[zvsyslog]\nlogfile=log/v.log\nlogtoconsole=0\nlogtosyslog=0\n"
                          "[ProgMon]\nsuffix_name=crash\n");
        auto victim = zvtest::ChildProcess::Spawn({VORDANE_CRASH_VICTIM, c.mode}, false, {},
                                                  dir.dir().string());
        ASSERT_TRUE(victim);
        EXPECT_EQ(victim.Wait(60000), 128 + c.signal);
        const std::string path = dir.Path("log/Vordane.crash");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const std::string report = zvtest::ReadFile(path);
        EXPECT_NE(report.find("\r\nException code: 0x"), std::string::npos) << report.substr(0, 400);
        if (c.code != nullptr) {
            EXPECT_NE(report.find(std::string("\r\nException code: ") + c.code + "\r\n"),
                      std::string::npos)
                << report.substr(0, 400);
        }
    }
}

}  // namespace
