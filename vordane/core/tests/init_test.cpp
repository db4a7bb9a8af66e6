// The controller's start-up in this process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "vordane/launcher_controller.h"
#include "zvtest/scratch_dir.h"

namespace {

// Start-up options that keep the ini, the settings and the socket folder inside the scratch
// folder, and leave out the environment and the crash handler, so Init can run inside the test
// process.
LauncherInitOptions Options(const zvtest::ScratchDir& dir, const std::string& ini) {
    LauncherInitOptions o;
    o.iniPath = dir.Path(ini);
    o.startEnvironment = false;
    o.installCrashHandler = false;
    o.runtimeDir = dir.dir().string();
    o.settingsPath = dir.Path("Vordane.conf");
    o.handOverTimeoutMs = 20000;
    return o;
}

TEST(LauncherInit, MissingIniIsFatalWithBox201) {
    zvtest::ScratchDir dir;
    CLauncherController c({"Vordane", "-o"});
    const LauncherInitResult r = c.Init(Options(dir, "missing.ini"));
    EXPECT_EQ(r.kind, LauncherInitResult::kFatal);
    EXPECT_EQ(r.boxString, 201u);
    EXPECT_EQ(r.exitCode, 13);
}

// The suffix "test" makes the window name Vordane_test, which also names the socket file. With
// nothing stored and no default number in the ini, source 1 is chosen. One MASTER and one SLAVE
// give two programs, and without optionsterminal among them the options side is not configured.
TEST(LauncherInit, FirstLauncherReadsItsSections) {
    zvtest::ScratchDir dir;
    std::ofstream(dir.Path("v.ini"))
        << "[zvsyslog]\nlogfile=" << dir.Path("v.log") << "\nlogtoconsole=0\nlogtosyslog=0\n"
        << "[ProgMon]\nsuffix_name=test\nexitTimeout=7\nMASTER=router\nSLAVE=DavorizOrudarad\n"
        << "[ProgMon:router]\ndefault_datasource_total_num=2\nname1=A\nname2=B\n";
    CLauncherController c({"Vordane", "-f", "-a", std::string(64, 'x')});
    const LauncherInitResult r = c.Init(Options(dir, "v.ini"));
    ASSERT_EQ(r.kind, LauncherInitResult::kReady);
    EXPECT_EQ(c.WindowName(), "Vordane_test");
    EXPECT_EQ(c.ExitTimeout(), 7);
    EXPECT_EQ(c.Programs().size(), 2u);
    EXPECT_TRUE(c.FuturesConfigured());
    EXPECT_FALSE(c.OptionsConfigured());
    EXPECT_EQ(c.CurrentDataSource(), 1);
    EXPECT_EQ(c.CurrentDataSourceName(), "A");
    EXPECT_FALSE(c.OsVersion().sysname.empty());
    // The 64-byte argument is one byte too long for its field. It is refused with one line, yet
    // start-up still ends as ready.
    EXPECT_EQ(c.CommandLineRefusals().size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(dir.Path("Vordane_test.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The suffix becomes part of the socket's file name, so "../x" would lead out of the runtime
// folder. Init ends with the same exit code 13 as for a missing ini.
TEST(LauncherInit, SuffixThatNamesAnotherFolderIsRefused) {
    zvtest::ScratchDir dir;
    std::ofstream(dir.Path("v.ini")) << "[zvsyslog]\nlogtoconsole=0\nlogtosyslog=0\nlogfile=nul\n"
                                     << "[ProgMon]\nsuffix_name=../x\n";
    CLauncherController c({"Vordane"});
    const LauncherInitResult r = c.Init(Options(dir, "v.ini"));
    EXPECT_EQ(r.kind, LauncherInitResult::kFatal);
    EXPECT_EQ(r.exitCode, 13);
}

}  // namespace
