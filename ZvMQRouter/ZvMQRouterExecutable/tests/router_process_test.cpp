// The router program run from build/bin in a folder of the test's own, with
// an owner-only ini whose log goes into that folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "plat/process.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/free_port.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The bad-argument test compares the program's whole output with this text, so a changed space,
// tab or line break in the router's help fails it.
const char* const kUsage =
    "Command line arguments: \n"
    "/ini:<file name> \t set ini-filename for run or for install \n"
    "/install \t\t install as service \n"
    "/uninstall \t\t uninstall service \n"
    "/n:<service name> \t set alternative service name \n"
    "/dir:<path to dir> \t set current directory \n";

class RouterProcessTest : public ::testing::Test {
  protected:
    std::string Program() const { return plat::ExecutableDir() + "/ZvMQRouter64"; }
    // Reads the file afresh on each call, so polling sees lines the router has added since.
    std::string Log() const { return zvtest::ReadFile(m_dir.Path("router.log")); }

    // An owner-only ini at `path` with a free port and the log in the folder.
    void WriteIni(const std::string& path, const std::string& router_keys = "",
                  const std::string& more = "") {
        // `router_keys` lands inside [ZvMQROUTER] because it comes before the next section header.
        // `more` follows the [zvsyslog] keys, so it has to open a section of its own, as
        // "[Modules]\n..." does.
        zvtest::WriteFile(path, "[ZvMQROUTER]\nport=" + std::to_string(zvtest::FreeTcpPort()) +
                                    "\nthreads=2\n" + router_keys +
                                    "[zvsyslog]\nlogfile=" + m_dir.Path("router.log") +
                                    "\nlogtoconsole=0\nlogtosyslog=0\n" + more);
        // Replaces the mode instead of adding to it, leaving exactly 0600.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }

    // Looks every 20 ms, so the default 20000 allows 1000 looks. Only the sleeps are counted, not
    // the time spent reading the log, so the real wait can be somewhat longer. With a timeout of 0
    // it returns false without looking.
    bool WaitForLog(const std::string& text, int timeout_ms = 20000) {
        for (int waited = 0; waited < timeout_ms; waited += 20) {
            if (Log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Starts the router, waits until it runs, stops it with `signal`.
    void RunAndStop(const std::vector<std::string>& argv, int signal) {
        zvtest::ChildProcess router = zvtest::ChildProcess::Spawn(argv);
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(router);
        // The signal must wait for this line, so that it meets a running router and not one still
        // starting.
        ASSERT_TRUE(WaitForLog("Scheduler started")) << Log();
        router.Kill(signal);
        EXPECT_EQ(router.Wait(20000), 0) << Log();
        const std::string log = Log();
        // The log gives the signal by number: on Linux SIGTERM appears as "type 15" and SIGINT as
        // "type 2".
        EXPECT_NE(log.find("Request for stop process received;type " + std::to_string(signal)),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("ZvMQRouter stopped."), std::string::npos) << log;
        EXPECT_EQ(log.find("class "), std::string::npos) << log;
        EXPECT_NE(log.find("BinaryModule; "), std::string::npos) << log;
        // The canonical path resolves links, so the log must name the real program even when the
        // router was started through a link.
        EXPECT_NE(log.find("; Name; 0; 10; " + fs::canonical(Program()).string()),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("; Version; 1; 10; "), std::string::npos) << log;
    }

    // Runs the program to its end: its exit code and output.
    int Run(const std::vector<std::string>& argv, std::string& output) {
        return zvtest::RunProgram(argv, &output, 30000);
    }

    // gtest builds a new fixture for each test, so no test finds another's log lines. Runs within
    // one test share the folder and the log.
    zvtest::ScratchDir m_dir;
};

// No /ini is passed, and the ini lies beside the link, not beside the real program. The start
// therefore succeeds only if the router builds the name from the path it was invoked by.
TEST_F(RouterProcessTest, WithoutArgumentsReadsItsOwnPathWithIniAndStopsOnSigterm) {
    // The program as invoked (a link in the test's folder) names the ini.
    const std::string invoked = m_dir.Path("ZvMQRouter64");
    fs::create_symlink(Program(), invoked);
    WriteIni(invoked + ".ini");
    RunAndStop({invoked}, SIGTERM);
    EXPECT_NE(Log().find("ZvMQRouter started not as service"), std::string::npos);
}

TEST_F(RouterProcessTest, QuotedIniWithBlanksAndSigint) {
    fs::create_directory(m_dir.Path("my dir"));
    WriteIni(m_dir.Path("my dir/r.ini"));
    // The quotes are characters of the argument itself, while the file's real name has none, so
    // the router has to take them off before opening it.
    RunAndStop({Program(), "/ini:\"" + m_dir.Path("my dir/r.ini") + "\""}, SIGINT);
}

TEST_F(RouterProcessTest, BadArgumentsAndMissingFilesEndWithThirteen) {
    // Neither file is ever created. The failed open is what reveals which name the router chose.
    const std::string a = m_dir.Path("a.ini"), b = m_dir.Path("b.ini");
    std::string out;
    EXPECT_EQ(Run({Program(), "/bogus"}, out), 13);
    EXPECT_EQ(out, std::string("Incorrect command line argument '/bogus'\n\n") + kUsage);
    // Begins with "/ini" but must still be refused: a switch has to match up to its colon, not
    // just by its first letters.
    EXPECT_EQ(Run({Program(), "/inifile:" + a}, out), 13);
    EXPECT_NE(out.find("Incorrect command line argument '/inifile:"), std::string::npos) << out;

    // The second ini switch wins; the missing file is named with its code.
    EXPECT_EQ(Run({Program(), "/ini:" + a, "-INI:" + b}, out), 13);
    EXPECT_NE(out.find("Couldn't open INI '" + b + "';error 0x"), std::string::npos) << out;
    // An empty value falls back to the program's path with ".ini".
    EXPECT_EQ(Run({Program(), "/ini:" + a, "/ini:"}, out), 13);
    // Holds only while no ini of that name lies beside the program.
    EXPECT_NE(out.find("Couldn't open INI '" + Program() + ".ini';error 0x"), std::string::npos)
        << out;
    // A missing folder ends the start before any ini is read.
    EXPECT_EQ(Run({Program(), "/dir:" + m_dir.Path("nowhere"), "/ini:" + a}, out), 13);
    EXPECT_NE(out.find("Couldn't set current directory; '"), std::string::npos) << out;
    // The search is case-sensitive, so the lower-case "a.ini" in the arguments doesn't count as a
    // match.
    EXPECT_EQ(out.find("INI"), std::string::npos) << out;
}

TEST_F(RouterProcessTest, SettingsThatStopTheStartEndWithThirteen) {
    const std::string ini = m_dir.Path("r.ini");
    std::string out;
    WriteIni(ini, "", "[Modules]\nMODULE=:NoSuchModule:\n");
    EXPECT_EQ(Run({Program(), "/ini:" + ini}, out), 13);
    // This failure is looked for in the log, so logging must already work when modules are loaded.
    // The missing "Threads pool started" shows that loading comes before the pool.
    EXPECT_NE(Log().find("Couldn't load additional module;dll ':NoSuchModule:'"), std::string::npos)
        << Log();
    EXPECT_EQ(Log().find("Threads pool started"), std::string::npos) << Log();

    // Overwrites the same ini, which drops the [Modules] section, so only the bad priority can
    // stop this start. The message is expected in the program's output this time.
    WriteIni(ini, "priority=bogus\n");
    EXPECT_EQ(Run({Program(), "/ini:" + ini}, out), 13);
    EXPECT_NE(out.find("Couldn't initialize process parameters from ini section 'ZvMQROUTER'"),
              std::string::npos)
        << out;
}

// Receives the service manager's notices on a datagram socket.
class NotifySocket {
  public:
    explicit NotifySocket(const std::string& path) : m_fd(socket(AF_UNIX, SOCK_DGRAM, 0)) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds, and the zeroed address supplies the
        // terminator. The path must fit in that space, or the socket is bound to a shortened name.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // A failed socket() leaves -1 in m_fd, which makes bind fail too, so bound() covers both
        // failures.
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() { close(m_fd); }
    bool bound() const { return m_bound; }
    // Returns one datagram per call, which keeps READY and STOPPING apart. A timeout, an error and
    // an empty datagram all give "".
    std::string Receive(int timeout_ms) {
        pollfd p = {m_fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) return "";
        char buffer[256];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    }

  private:
    int m_fd;
    bool m_bound = false;
};

TEST_F(RouterProcessTest, ServiceModeTellsTheServiceManagerReadyAndStopping) {
    WriteIni(m_dir.Path("r.ini"));
    // Has to be bound before the router starts, or its first notice would have no receiver.
    NotifySocket notices(m_dir.Path("notify"));
    ASSERT_TRUE(notices.bound());
    // The child takes its environment from this process, so the variable is set before the spawn
    // and removed right after it, keeping it from programs started later.
    setenv("NOTIFY_SOCKET", m_dir.Path("notify").c_str(), 1);
    zvtest::ChildProcess router =
        zvtest::ChildProcess::Spawn({Program(), "/ini:" + m_dir.Path("r.ini"), "/service"});
    unsetenv("NOTIFY_SOCKET");
    ASSERT_TRUE(router);
    EXPECT_EQ(notices.Receive(20000), "READY=1") << Log();
    router.Kill(SIGTERM);
    EXPECT_EQ(notices.Receive(20000), "STOPPING=1") << Log();
    EXPECT_EQ(router.Wait(20000), 0) << Log();
    EXPECT_NE(Log().find("ZvMQRouter started as service"), std::string::npos) << Log();
}

TEST_F(RouterProcessTest, InstallAndUninstall) {
    WriteIni(m_dir.Path("r.ini"));
    std::string out;
    // systemd creates this folder when it runs as the init system, so its presence tells whether
    // services can be managed here.
    if (!fs::exists("/run/systemd/system")) {
        // Without systemd there is no manager to install with: 4, nothing written.
        EXPECT_EQ(Run({Program(), "/ini:" + m_dir.Path("r.ini"), "/install", "/uninstall",
                       "/n:ZvMqRouterTest"},
                      out),
                  4);
        EXPECT_NE(Log().find("Couldn't open SCM for install service"), std::string::npos) << Log();
        // Both switches were given, yet only the install may be tried.
        EXPECT_EQ(Log().find("for uninstall service"), std::string::npos) << Log();
        // Returns from the test, so nothing below runs; the expectations above still count.
        GTEST_SKIP() << "systemd does not manage this machine: install and uninstall not run";
    }
    // The process id keeps test runs at the same time from sharing a service name.
    const std::string name = "ZvMqRouterTest" + std::to_string(::getpid());
    EXPECT_EQ(
        Run({Program(), "/ini:" + m_dir.Path("r.ini"), "/install", "/uninstall", "/n:" + name},
            out),
        0);
    EXPECT_NE(Log().find("Service installed;service '" + name + "'"), std::string::npos) << Log();
    // Install wins over uninstall when both are given, so the service is still there for the next
    // run to remove.
    EXPECT_EQ(Log().find("Service uninstalled"), std::string::npos) << Log();
    // Also serves as the cleanup. The checks above are EXPECTs, so this is reached even when one
    // of them fails.
    EXPECT_EQ(Run({Program(), "/ini:" + m_dir.Path("r.ini"), "/uninstall", "/n:" + name}, out), 0);
    EXPECT_NE(Log().find("Service uninstalled;service '" + name + "'"), std::string::npos) << Log();
}

}  // namespace
