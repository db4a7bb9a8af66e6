// Vordane in a folder laid out as the demonstration workstation's: it starts
// the real router ZvMQRouter64 (whose program monitor starts the stand-in
// exchange exchsim) and connects to it, restarts it when it is killed, and
// closes it through its exit event when the launcher ends. The router's
// program monitor lists the exchange as its child started with the event.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "process_children.h"
#include "zvsys/mq.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/free_port.h"
#include "zvtest/router_process.h"
#include "zvtest/scratch_dir.h"

namespace {

constexpr int kWaitMs = zvtest::Scaled(60000);

using vordanetest::ChildrenNamed;

bool Alive(int pid) {
    const std::string stat = zvtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat[close + 2] != 'Z';
}

class Demo : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_CONFIG_HOME", m_dir.Path("config").c_str(), 1);
        m_port = std::to_string(zvtest::FreeTcpPort());
        std::filesystem::create_directories(Folder() + "/ini");
        std::filesystem::create_directories(Folder() + "/log");
        // The demonstration's files on a free port; this launcher's own
        // window name keeps it apart from other launchers of the user.
        for (const char* file : {"ZvMQRouterDemo.ini", "vordane.ini"}) {
            std::string text = zvtest::ReadFile(std::string(VORDANE_DEMO_DATA) + "/" + file);
            text = std::regex_replace(text, std::regex("4001"), m_port);
            text = std::regex_replace(text, std::regex("\\[ProgMon\\]\n"),
                                      "[ProgMon]\nsuffix_name=demo" + m_port + "\n");
            const std::string path = Folder() + "/ini/" + file;
            zvtest::WriteFile(path, text);
            std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::owner_write);
        }
    }

    std::string Folder() const { return m_dir.Path("demo"); }

    // What the launcher and the router wrote, shown when a wait fails.
    std::string Logs() const {
        return "\n--- Vordane.log\n" + zvtest::ReadFile(Folder() + "/log/Vordane.log") +
               "\n--- ZvMQRouter.log\n" + zvtest::ReadFile(Folder() + "/log/ZvMQRouter.log");
    }

    // The router's program monitor's answer to "list", as a local program
    // of the workstation asks it.
    std::string ProgramList() const {
        ZvMQConnHandle h{};
        EXPECT_EQ(ZvMQCreateConnection(&h), 0u);
        int fatal = 0;
        const std::string conn = "APPNAME=pmctl;LRPCQ_PORT=" + m_port + ";MULTICAST=0";
        EXPECT_EQ(ZvMQConnectEx(h, conn.c_str(), kWaitMs, &fatal), 0u);
        const std::string text = zvtest::ProgMonCommand(h, "list", kWaitMs).second;
        ZvMQFreeConnection(h);
        return text;
    }

    zvtest::ScratchDir m_dir;
    std::string m_port;
};

// Ends the launcher with SIGTERM (so that it closes its router) also when
// a check failed on the way.
struct Closing {
    zvtest::ChildProcess& launcher;
    ~Closing() {
        if (launcher.Wait(0) == zvtest::ChildProcess::kStillRunning) launcher.Kill(SIGTERM);
        launcher.Wait(kWaitMs);
    }
};

TEST_F(Demo, LauncherKeepsTheRouterRunningAndClosesIt) {
    zvtest::ChildProcess launcher =
        zvtest::ChildProcess::Spawn({VORDANE_PROGRAM}, false, {}, Folder());
    ASSERT_TRUE(launcher);
    Closing closing{launcher};
    std::vector<int> routers;
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] { return (routers = ChildrenNamed(launcher.pid(), "ZvMQRouter64")).size() == 1; },
        kWaitMs))
        << Logs();
    const int first = routers[0];
    // The kernel names the process before it sets out the new program's
    // environment: read until it is there.
    EXPECT_TRUE(zvtest::WaitUntil(
        [&] {
            const std::string environ =
                zvtest::ReadFile("/proc/" + std::to_string(first) + "/environ");
            return environ.find(std::string("\0VQNExitEvent=3\0", 16)) != std::string::npos;
        },
        kWaitMs));
    // The router's own monitor starts the exchange.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return ChildrenNamed(first, "exchsim").size() == 1; },
                                  kWaitMs))
        << Logs();
    const int firstExchange = ChildrenNamed(first, "exchsim")[0];
    ASSERT_EQ(ZvMQStartup(), 0u);
    EXPECT_EQ(ProgramList(), "[exchsim]:\tSLAVE\tRUNNING\tEXITEVENT");
    // The launcher connected to it: the journal file says so, with the
    // router's status.
    const std::string journal = Folder() + "/log/Vordane.log";
    EXPECT_TRUE(zvtest::WaitForFileText(journal, "  Подключение к роутеру выполнено успешно\n",
                                        kWaitMs))
        << zvtest::ReadFile(journal);
    EXPECT_TRUE(zvtest::WaitForFileText(journal, "  статус роутера: ", kWaitMs))
        << zvtest::ReadFile(journal);

    // Killed from outside: the launcher starts it again, with its exchange.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] {
            routers = ChildrenNamed(launcher.pid(), "ZvMQRouter64");
            return routers.size() == 1 && routers[0] != first;
        },
        kWaitMs))
        << Logs();
    const int second = routers[0];
    ASSERT_TRUE(zvtest::WaitUntil([&] { return ChildrenNamed(second, "exchsim").size() == 1; },
                                  kWaitMs))
        << Logs();
    const int secondExchange = ChildrenNamed(second, "exchsim")[0];

    // The launcher ends: the router's exit event is set, it ends with its
    // exchange and is not restarted.
    launcher.Kill(SIGTERM);
    EXPECT_EQ(launcher.Wait(kWaitMs), 0);
    EXPECT_FALSE(Alive(second));
    EXPECT_TRUE(zvtest::WaitUntil([&] { return !Alive(secondExchange); }, kWaitMs));
    // The exchange of the killed router is that router's to end: it has no
    // parent any more and is ended here.
    ::kill(firstExchange, SIGKILL);
}

}  // namespace
