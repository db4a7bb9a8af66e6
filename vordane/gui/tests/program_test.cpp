// Vordane in processes of its own: the first launcher of a window name
// serves, a second hands its command line over and ends with 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/runtime_dir.h"
#include "plat/unix_socket.h"
#include "raw_client.h"
#include "vordane/hand_over.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

constexpr int kWaitMs = zvtest::Scaled(30000);

class Program : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_CONFIG_HOME", m_dir.Path("config").c_str(), 1);
        std::error_code ec;
        m_runtime = plat::UserRuntimeDir(ec);
        ASSERT_FALSE(m_runtime.empty()) << ec.message();
    }

    // A working folder with its ini and log folder; the launcher's log is
    // <folder>/log/Vordane.log.
    std::string Folder(const std::string& name, const std::string& suffix) {
        const std::string folder = m_dir.Path(name);
        std::filesystem::create_directories(folder + "/ini");
        std::filesystem::create_directories(folder + "/log");
        zvtest::WriteFile(folder + "/ini/vordane.ini",
                          "[zvsyslog]\nlogfile=log/Vordane.log\nlogtoconsole=0\nlogtosyslog=0\n"
                          "logasync=0\nlogfilecache=0\n[ProgMon]\nsuffix_name=" +
                              suffix +
                              "\nMASTER=router\n[ProgMon:router]\n"
                              "default_datasource_total_num=1\nname1=A\nEXITEVENT=1\n"
                              "COMMANDLINE1=pm_test_child run=-1 env=VQNExitEvent report=" +
                              folder + "/router.txt\n");
        return folder;
    }
    zvtest::ChildProcess Start(const std::string& folder, std::vector<std::string> args) {
        args.insert(args.begin(), VORDANE_PROGRAM);
        return zvtest::ChildProcess::Spawn(args, false, {}, folder);
    }
    int Run(const std::string& folder, std::vector<std::string> args) {
        args.insert(args.begin(), VORDANE_PROGRAM);
        return zvtest::RunProgram(args, nullptr, kWaitMs, folder);
    }
    bool Listening(const std::string& window_name) {
        return zvtest::WaitUntil(
            [&] {
                struct stat st {};
                return ::stat(HandOverSocketPath(m_runtime, window_name).c_str(), &st) == 0;
            },
            kWaitMs);
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // The pids of the "start" lines of a report.
    static std::vector<int> Pids(const std::string& report) {
        std::vector<int> pids;
        const std::string text = zvtest::ReadFile(report);
        for (size_t at = 0; (at = text.find("start ", at)) != std::string::npos; at += 6)
            if (at == 0 || text[at - 1] == '\n') pids.push_back(std::atoi(text.c_str() + at + 6));
        return pids;
    }
    // A raw message to the first launcher; true when acknowledged.
    bool SendRaw(size_t size) {
        return vordanetest::SendRaw(HandOverSocketPath(m_runtime, "Vordane"), size, kWaitMs);
    }

    zvtest::ScratchDir m_dir;
    std::string m_runtime;
};

TEST_F(Program, SecondLauncherHandsOverAndEnds) {
    const std::string first_dir = Folder("first", "");
    const std::string first_log = first_dir + "/log/Vordane.log";
    zvtest::ChildProcess first = Start(first_dir, {});
    ASSERT_TRUE(first);
    ASSERT_TRUE(Listening("Vordane"));

    const std::string second_dir = Folder("second", "");
    EXPECT_EQ(Run(second_dir, {"-o"}), 0);
    EXPECT_TRUE(zvtest::WaitForFileText(first_log, "A command block is taken: f=0 o=1 fr=0 or=0"));

    // Messages of the wrong size are refused; the first serves on.
    EXPECT_FALSE(SendRaw(399));
    EXPECT_FALSE(SendRaw(401));
    EXPECT_TRUE(zvtest::WaitForFileText(first_log, "a command block of 401 bytes"));
    EXPECT_EQ(first.Wait(0), zvtest::ChildProcess::kStillRunning);

    // A too long -a value: one refusal line, the rest is handed over.
    EXPECT_EQ(Run(second_dir, {"-fr", "-a", std::string(64, 'x')}), 0);
    EXPECT_TRUE(zvtest::WaitForFileText(first_log, "A command block is taken: f=0 o=0 fr=1 or=0"));
    const std::string second_log = zvtest::ReadFile(second_dir + "/log/Vordane.log");
    EXPECT_EQ(Count(second_log, "futures arguments of 64 bytes"), 1u) << second_log;

    // Another window name does not find it: that launcher listens itself.
    const std::string other_dir = Folder("other", "test");
    zvtest::ChildProcess other = Start(other_dir, {"-o"});
    ASSERT_TRUE(Listening("Vordane_test"));
    EXPECT_EQ(other.Wait(0), zvtest::ChildProcess::kStillRunning);
    other.Kill(SIGTERM);
    EXPECT_EQ(other.Wait(kWaitMs), 0);
    EXPECT_EQ(Count(zvtest::ReadFile(first_log), "A command block is taken"), 2u);

    first.Kill(SIGTERM);
    EXPECT_EQ(first.Wait(kWaitMs), 0);
}

TEST_F(Program, RouterIsKeptRunningAndClosedWithTheLauncher) {
    const std::string dir = Folder("router", "rt");
    const std::string report = dir + "/router.txt";
    zvtest::ChildProcess launcher = Start(dir, {});
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(zvtest::WaitForFileText(report, "env VQNExitEvent=3\n", kWaitMs));
    const std::vector<int> first = Pids(report);
    ASSERT_EQ(first.size(), 1u);

    // Killed from outside: the launcher starts it again.
    ASSERT_EQ(::kill(first[0], SIGKILL), 0);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Pids(report).size() == 2; }, kWaitMs));
    EXPECT_TRUE(zvtest::WaitForFileText(dir + "/log/Vordane.log", "router перезапущен", kWaitMs));

    // Closing the launcher sets the router's exit event; it is not restarted.
    launcher.Kill(SIGTERM);
    EXPECT_EQ(launcher.Wait(kWaitMs), 0);
    EXPECT_NE(zvtest::ReadFile(report).find("exitevent"), std::string::npos);
    EXPECT_EQ(Pids(report).size(), 2u);
    for (const int pid : Pids(report)) EXPECT_NE(::kill(pid, 0), 0) << pid;
}

}  // namespace
