// Vordane as a process on the test program's own X server, in a folder laid
// out as the demonstration workstation's with a futures terminal that is
// the router's test child: it starts the router (which starts the stand-in
// exchange), the user logs in with the keyboard, the messages arrive newest
// first, the futures button starts the terminal with its exit event, and
// the confirmed close ends the terminal, the router and the launcher.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "process_children.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/free_port.h"
#include "zvtest/gui.h"
#include "zvtest/scratch_dir.h"

namespace {

constexpr int kWaitMs = zvtest::Scaled(60000);
using vordanetest::ChildrenNamed;

bool Xdo(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return zvtest::RunProgram(argv, out, 30000) == 0;
}

bool Alive(int pid) {
    const std::string stat = zvtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat[close + 2] != 'Z';
}

// The pixels of a control of the window (template 102's dialog units).
int DuX(int x) {
    return (x * 6 + 2) / 4;
}
int DuY(int y) {
    return (y * 13 + 4) / 8;
}

class LauncherOnX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::gui::OnX11());
        ::setenv("XDG_CONFIG_HOME", m_dir.Path("config").c_str(), 1);
        ::setenv("VORDANE_TEST_REPORT", Report().c_str(), 1);
        m_port = std::to_string(zvtest::FreeTcpPort());
        std::filesystem::create_directories(Folder() + "/ini");
        std::filesystem::create_directories(Folder() + "/log");
        for (const char* file : {"ZvMQRouterDemo.ini", "vordane.ini"}) {
            std::string text = zvtest::ReadFile(std::string(VORDANE_DEMO_DATA) + "/" + file);
            text = std::regex_replace(text, std::regex("4001"), m_port);
            if (std::string(file) == "vordane.ini") {
                text = std::regex_replace(text, std::regex("\\[ProgMon\\]\n"),
                                          "[ProgMon]\nsuffix_name=x11" + m_port + "\n");
                // After the router: programs are closed last to first.
                text = std::regex_replace(text, std::regex("MASTER=router\n"),
                                          "MASTER=router\nSLAVE=DavorizOrudarad\n");
                text += "\n[ProgMon:DavorizOrudarad]\nIMAGENAME=" + std::string(PM_TEST_CHILD) +
                        "\nCOMMANDLINE=pm_test_child report=" + Terminal() +
                        " env=VQNExitEvent run=-1\nEXITEVENT=1\n";
            }
            const std::string path = Folder() + "/ini/" + file;
            zvtest::WriteFile(path, text);
            std::filesystem::permissions(
                path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
    }
    void TearDown() override { ::unsetenv("VORDANE_TEST_REPORT"); }

    std::string Folder() const { return m_dir.Path("demo"); }
    std::string Report() const { return m_dir.Path("window.txt"); }
    std::string Terminal() const { return m_dir.Path("terminal.txt"); }
    bool WaitReport(const std::string& text) {
        return zvtest::WaitUntil(
            [&] { return zvtest::ReadFile(Report()).find(text) != std::string::npos; }, kWaitMs);
    }
    // The launcher's visible window whose name matches `name`.
    std::string Window(int pid, const std::string& name) {
        std::string out;
        zvtest::WaitUntil(
            [&] {
                out.clear();
                return Xdo({"search", "--onlyvisible", "--pid", std::to_string(pid), "--name",
                            name},
                           &out) &&
                       !out.empty();
            },
            kWaitMs);
        return out.substr(0, out.find('\n'));
    }
    bool ClickAt(const std::string& window, int x, int y) {
        return Xdo(
            {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }

    zvtest::ScratchDir m_dir;
    std::string m_port;
};

struct Ending {
    zvtest::ChildProcess& launcher;
    ~Ending() {
        if (launcher.Wait(0) == zvtest::ChildProcess::kStillRunning) launcher.Kill(SIGTERM);
        launcher.Wait(kWaitMs);
    }
};

TEST_F(LauncherOnX11, LogsInShowsTheMessagesStartsTheFuturesAndCloses) {
    zvtest::ChildProcess launcher =
        zvtest::ChildProcess::Spawn({VORDANE_PROGRAM}, false, {}, Folder());
    ASSERT_TRUE(launcher);
    Ending ending{launcher};
    std::vector<int> routers;
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] { return (routers = ChildrenNamed(launcher.pid(), "ZvMQRouter64")).size() == 1; },
        kWaitMs));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return ChildrenNamed(routers[0], "exchsim").size() == 1; },
                                  kWaitMs));
    const int exchange = ChildrenNamed(routers[0], "exchsim")[0];
    ASSERT_TRUE(WaitReport("state 139\nlogin 1\n")) << zvtest::ReadFile(Report());
    const std::string window = Window(launcher.pid(), "^Vordane_x11");
    ASSERT_FALSE(window.empty());

    // The user name, Enter, the password, Enter.
    ASSERT_TRUE(Xdo({"windowfocus", "--sync", window}));
    ASSERT_TRUE(Xdo({"type", "--delay", "20", "N2"}));
    ASSERT_TRUE(Xdo({"key", "Return"}));
    ASSERT_TRUE(Xdo({"type", "--delay", "20", "pw"}));
    ASSERT_TRUE(Xdo({"key", "Return"}));
    ASSERT_TRUE(WaitReport("state 137\nlogin 0\nfutures 1\n")) << zvtest::ReadFile(Report());
    ASSERT_TRUE(WaitReport("\nmessages 3\n")) << zvtest::ReadFile(Report());
    // Newest first: the times fall from row to row.
    std::vector<std::string> times;
    {
        std::istringstream in(zvtest::ReadFile(Report()));
        bool rows = false;
        for (std::string line; std::getline(in, line);) {
            if (rows) times.push_back(line.substr(0, line.find('\t')));
            if (line == "messages 3") rows = true;
        }
    }
    ASSERT_EQ(times.size(), 3u) << zvtest::ReadFile(Report());
    EXPECT_GT(times[0], times[1]);
    EXPECT_GT(times[1], times[2]);
    // The futures button starts the terminal with its exit event.
    ASSERT_TRUE(ClickAt(window, DuX(140 + 17), DuY(110 + 15)));
    ASSERT_TRUE(zvtest::WaitForFileText(Terminal(), "env VQNExitEvent=3", kWaitMs))
        << zvtest::ReadFile(Terminal());
    const std::string shot = zvtest::gui::SaveScreenShot("vordane_main_window");
    std::printf("Vordane's window logged in: %s\n", shot.c_str());
    std::vector<int> terminals;
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] { return (terminals = ChildrenNamed(launcher.pid(), "pm_test_child")).size() == 1; },
        kWaitMs));

    // The close, answered Yes: the terminal is asked through its exit event,
    // the router ends with its exchange, the launcher with 0.
    ASSERT_TRUE(ClickAt(window, DuX(204 + 8), DuY(1 + 4)));
    // The question: the launcher's other visible window.
    std::string box;
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] {
            std::string all;
            Xdo({"search", "--onlyvisible", "--pid", std::to_string(launcher.pid()), "--name", "."},
                &all);
            std::istringstream in(all);
            for (std::string id; std::getline(in, id);)
                if (!id.empty() && id != window) box = id;
            return !box.empty();
        },
        kWaitMs));
    std::printf("question: %s\n", zvtest::gui::SaveScreenShot("vordane_close_question").c_str());
    ASSERT_TRUE(Xdo({"windowfocus", "--sync", box}));
    ASSERT_TRUE(Xdo({"key", "y"}));
    EXPECT_EQ(launcher.Wait(kWaitMs), 0);
    EXPECT_TRUE(zvtest::WaitForFileText(Terminal(), "exitevent", kWaitMs))
        << zvtest::ReadFile(Terminal());
    EXPECT_FALSE(Alive(routers[0]));
    EXPECT_FALSE(Alive(terminals[0]));
    EXPECT_TRUE(zvtest::WaitUntil([&] { return !Alive(exchange); }, kWaitMs));
}

}  // namespace
