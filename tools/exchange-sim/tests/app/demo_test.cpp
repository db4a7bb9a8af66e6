// scripts/demo as a user runs it from a terminal: the router and the
// exchange serving, the connect string and the exchange's lines printed,
// and after Ctrl-C (SIGINT to its process group) none of its processes and
// no folder of its own left. Its temporary folder is made in the test's
// scratch folder (TMPDIR).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "plat/fd.h"
#include "plat/process.h"
#include "zvtest/exchange_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace exchsimtest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The processes whose working folder lies in `folder` or whose command
// line names it.
std::set<uint32_t> ProcessesOf(const std::string& folder) {
    std::set<uint32_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cwd = fs::read_symlink(entry.path() / "cwd", ec).string();
        const std::string cmdline = zvtest::ReadFile((entry.path() / "cmdline").string());
        if (cwd.rfind(folder, 0) == 0 || cmdline.find(folder) != std::string::npos)
            pids.insert(static_cast<uint32_t>(std::stoul(name)));
    }
    return pids;
}

TEST(Demo, ServesAndAfterCtrlCLeavesNoProcessAndNoFolder) {
    zvtest::ScratchDir tmp, own;
    const std::string output = own.Path("demo.out");
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    plat::UniqueFd read_end(p[0]), input(p[1]);
    zvtest::SpawnExtras extras;
    extras.env = {"TMPDIR=" + tmp.dir().string()};
    extras.stdin_fd = read_end.get();
    extras.new_process_group = true;
    plat::ChildProcess demo;
    const auto started = Clock::now();
    ASSERT_EQ(
        zvtest::SpawnWithOutput(demo, {"/bin/bash", ZV_DEMO_SCRIPT, plat::ExecutableDir() + "/.."},
                                output, extras),
        0);
    read_end.reset();
    // Whatever fails below, the demo is interrupted and waited for.
    struct Interrupt {
        plat::ChildProcess& demo;
        ~Interrupt() {
            if (!demo.Running()) return;
            demo.Signal(SIGTERM, true);
            demo.Wait(60000, nullptr);
        }
    } interrupt{demo};

    // The launcher has started the router, the exchange and both terminals.
    ASSERT_TRUE(zvtest::WaitForFileText(output, "demo: ready (", 180000))
        << zvtest::ReadFile(output);
    std::printf(
        "the demo was ready after %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()));
    const std::string text = zvtest::ReadFile(output);
    const std::string mark = "demo folder: ";
    const size_t at = text.find(mark);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string folder =
        text.substr(at + mark.size(), text.find('\n', at) - at - mark.size());
    EXPECT_EQ(folder.rfind(tmp.dir().string() + "/", 0), 0u) << folder;
    EXPECT_LT(at, text.find("connect string: APPNAME=<your program>;LRPCQ_PORT=")) << text;
    EXPECT_LT(text.find("connect string: "), text.find("demo: ready (")) << text;
    for (const char* file : {"ZvMQRouterDemo.ini", "vordane.ini", "FutZvRepl.ini", "OptZvRepl.ini",
                             "launcher.login"}) {
        struct stat st {};
        ASSERT_EQ(::stat((folder + "/ini/" + file).c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    EXPECT_EQ(zvtest::ReadFile(folder + "/ini/ZvMQRouterDemo.ini").find("4001"), std::string::npos);
    const std::set<uint32_t> running = ProcessesOf(folder);
    EXPECT_GE(running.size(), 3u);  // the launcher, the router, the exchange at least

    ASSERT_EQ(::kill(-demo.Pid(), SIGINT), 0);  // Ctrl-C
    int status = 0;
    ASSERT_TRUE(demo.Wait(180000, &status)) << zvtest::ReadFile(output);
    // A stop asked for ends the demo by itself: cleanly (0) or as interrupted.
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 130))
        << status;
    for (const uint32_t pid : running) EXPECT_TRUE(plat::ProcessGone(pid)) << pid;
    EXPECT_TRUE(ProcessesOf(folder).empty());
    EXPECT_TRUE(fs::is_empty(tmp.dir())) << folder;
}

}  // namespace
}  // namespace exchsimtest
