// The router program run from build/bin in a folder of the test's own, with
// an owner-only ini whose log goes into that folder.
#include "zvtest/router_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "zvtest/child_process.h"

namespace {

namespace fs = std::filesystem;

// Runs the built router executable as a child process and judges it by its exit code, its console
// output and the text of its log. The fixture holds a RouterProcess that supplies the folder, the
// ini and the log; tests that need another ini name make their own. The ini is written before the
// program starts, except where a missing file is the point of the test. Runs that end by
// themselves go through Run, while a router that must stay up is spawned, awaited and then stopped
// by a signal.
const char* const kUsage =
    "Command line arguments: \n"
    "/ini:<file name> \t set ini-filename for run or for install \n"
    "/install \t\t install as service \n"
    "/uninstall \t\t uninstall service \n"
    "/n:<service name> \t set alternative service name \n"
    "/dir:<path to dir> \t set current directory \n";

class RouterProcessTest : public ::testing::Test {
  protected:
    std::string Program() const { return m_router.Program(); }
    std::string Log() const { return m_router.Log(); }

    // An owner-only ini with a free port and the log in the router's folder.
    static void WriteIni(zvtest::RouterProcess& router, const std::string& router_keys = "",
                         const std::string& more = "") {
        // The keys are joined directly to the text after threads=2, so they must bring their own
        // line ends, as "priority=bogus\n" does. Text for another section goes into the last
        // argument together with its header, as "[Modules]\n" does.
        router.WriteIni("threads=2\n" + router_keys, more);
    }

    // Starts the router, waits until it runs, stops it with `signal`.
    static void RunAndStop(zvtest::RouterProcess& router, const std::vector<std::string>& argv,
                           int signal) {
        router.Spawn(argv);
        // A fatal assertion leaves just this helper, so checks that the caller makes after
        // RunAndStop still run.
        ASSERT_TRUE(router);
        // The signal must wait for this line; sent earlier, it could hit the program before it is
        // ready to stop in order.
        ASSERT_TRUE(router.WaitForLog("Scheduler started", 0, 20000)) << router.Log();
        router.Stop(20000, signal);
        const std::string log = router.Log();
        // The log carries the signal's number: SIGINT gives "type 2" and SIGTERM "type 15".
        EXPECT_NE(log.find("Request for stop process received;type " + std::to_string(signal)),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("BinaryModule; "), std::string::npos) << log;
        // The path is compared in canonical form, so a router started through a link is still
        // expected to log the real file behind it.
        EXPECT_NE(log.find("; Name; 0; 10; " + fs::canonical(router.Program()).string()),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("; Version; 1; 10; "), std::string::npos) << log;
        router.PrintLogOnFailure();
    }

    // Runs the program to its end: its exit code and output.
    int Run(const std::vector<std::string>& argv, std::string& output) {
        return zvtest::RunProgram(argv, &output, 30000);
    }

    // Googletest builds a new fixture object for each test, so no test sees the ini or log of
    // another.
    zvtest::RouterProcess m_router{{.ini_name = "r.ini"}};
};

TEST_F(RouterProcessTest, WithoutArgumentsReadsItsOwnPathWithIniAndStopsOnSigterm) {
    // The program as invoked (a link in the test's folder) names the ini.
    zvtest::RouterProcess router({.ini_name = "ZvMQRouter64.ini"});
    const std::string invoked = router.Path("ZvMQRouter64");
    // The link's path plus ".ini" is the path of the ini in the test's folder. Had the program
    // resolved the link first, it would look beside the real executable instead.
    fs::create_symlink(router.Program(), invoked);
    WriteIni(router);
    RunAndStop(router, {invoked}, SIGTERM);
    EXPECT_NE(router.Log().find("ZvMQRouter started not as service"), std::string::npos);
}

TEST_F(RouterProcessTest, QuotedIniWithBlanksAndSigint) {
    zvtest::RouterProcess router({.ini_name = "my dir/r.ini"});
    fs::create_directory(router.Path("my dir"));
    WriteIni(router);
    // The inner quotes are characters of the argument itself, around a path with a blank in it;
    // the program has to take them off before it opens the file.
    RunAndStop(router, {router.Program(), "/ini:\"" + router.IniPath() + "\""}, SIGINT);
}

TEST_F(RouterProcessTest, BadArgumentsAndMissingFilesEndWithThirteen) {
    // Neither file is created, so a start that gets as far as the ini fails there, and the path in
    // the message tells which switch was used.
    const std::string a = m_router.Path("a.ini"), b = m_router.Path("b.ini");
    std::string out;
    EXPECT_EQ(Run({Program(), "/bogus"}, out), 13);
    EXPECT_EQ(out, std::string("Incorrect command line argument '/bogus'\n\n") + kUsage);
    EXPECT_EQ(Run({Program(), "/inifile:" + a}, out), 13);
    // The switch name has to match as a whole: "/inifile:" begins like "/ini:" but is refused.
    EXPECT_NE(out.find("Incorrect command line argument '/inifile:"), std::string::npos) << out;

    // The second ini switch wins; the missing file is named with its code.
    EXPECT_EQ(Run({Program(), "/ini:" + a, "-INI:" + b}, out), 13);
    // This also shows that a dash works like a slash and that the case of the switch name does not
    // matter.
    EXPECT_NE(out.find("Couldn't open INI '" + b + "';error 0x"), std::string::npos) << out;
    // An empty value falls back to the program's path with ".ini".
    EXPECT_EQ(Run({Program(), "/ini:" + a, "/ini:"}, out), 13);
    EXPECT_NE(out.find("Couldn't open INI '" + Program() + ".ini';error 0x"), std::string::npos)
        << out;
    // A missing folder ends the start before any ini is read.
    EXPECT_EQ(Run({Program(), "/dir:" + m_router.Path("nowhere"), "/ini:" + a}, out), 13);
    EXPECT_NE(out.find("Couldn't set current directory; '"), std::string::npos) << out;
    // The search is case-sensitive and aims at the "Couldn't open INI" message, which would show
    // that the ini was tried despite the bad folder.
    EXPECT_EQ(out.find("INI"), std::string::npos) << out;
}

TEST_F(RouterProcessTest, SettingsThatStopTheStartEndWithThirteen) {
    const std::string ini = m_router.IniPath();
    std::string out;
    WriteIni(m_router, "", "[Modules]\nMODULE=:NoSuchModule:\n");
    EXPECT_EQ(Run({Program(), "/ini:" + ini}, out), 13);
    // By now the log is open, so the reason is looked for there and not in the console output.
    EXPECT_NE(Log().find("Couldn't load additional module;dll ':NoSuchModule:'"), std::string::npos)
        << Log();
    // Modules are loaded before the pool, so a failed module must leave no trace of started
    // threads.
    EXPECT_EQ(Log().find("Threads pool started"), std::string::npos) << Log();

    // No [Modules] text is passed this time, so the bad priority is what stops the start. Its
    // message is expected on the console.
    WriteIni(m_router, "priority=bogus\n");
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
        // The address was zeroed, so copying at most one byte less than the field holds leaves a
        // null at the end.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // A constructor cannot return a result, so it is kept for the test to assert. If socket()
        // failed, m_fd is -1 and bind fails too, so this one flag covers both steps.
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() { close(m_fd); }
    bool bound() const { return m_bound; }
    std::string Receive(int timeout_ms) {
        pollfd p = {m_fd, POLLIN, 0};
        // A timeout gives 0 and an error -1; both come back as empty text, which matches no
        // expected notice.
        if (poll(&p, 1, timeout_ms) != 1) return "";
        char buffer[256];
        // A datagram socket keeps message borders, so one recv takes one notice and READY=1 cannot
        // run together with STOPPING=1.
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    }

  private:
    int m_fd;
    bool m_bound = false;
};

TEST_F(RouterProcessTest, ServiceModeTellsTheServiceManagerReadyAndStopping) {
    WriteIni(m_router);
    NotifySocket notices(m_router.Path("notify"));
    ASSERT_TRUE(notices.bound());
    // The child inherits the variable at the spawn, so it is set just before and removed just
    // after, which keeps it from programs started later. The socket is bound earlier so that the
    // first notice has somewhere to go.
    setenv("NOTIFY_SOCKET", m_router.Path("notify").c_str(), 1);
    m_router.Spawn({Program(), "/ini:" + m_router.IniPath(), "/service"});
    unsetenv("NOTIFY_SOCKET");
    ASSERT_TRUE(m_router);
    EXPECT_EQ(notices.Receive(20000), "READY=1") << Log();
    // The signal is sent without waiting for the end, so the stopping notice can be read before
    // the exit code is collected.
    m_router.Signal(SIGTERM);
    EXPECT_EQ(notices.Receive(20000), "STOPPING=1") << Log();
    EXPECT_EQ(m_router.Wait(20000), 0) << Log();
    EXPECT_NE(Log().find("ZvMQRouter started as service"), std::string::npos) << Log();
}

TEST_F(RouterProcessTest, InstallAndUninstall) {
    WriteIni(m_router);
    std::string out;
    if (!fs::exists("/run/systemd/system")) {
        // Without systemd there is no manager to install with: 4, nothing written.
        EXPECT_EQ(Run({Program(), "/ini:" + m_router.IniPath(), "/install", "/uninstall",
                       "/n:ZvMqRouterTest"},
                      out),
                  4);
        EXPECT_NE(Log().find("Couldn't open SCM for install service"), std::string::npos) << Log();
        // With both switches given, the install is the one attempted, even when it fails.
        EXPECT_EQ(Log().find("for uninstall service"), std::string::npos) << Log();
        GTEST_SKIP() << "systemd does not manage this machine: install and uninstall not run";
    }
    // The process id keeps the name apart from that of another test run on the same machine.
    const std::string name = "ZvMqRouterTest" + std::to_string(::getpid());
    EXPECT_EQ(
        Run({Program(), "/ini:" + m_router.IniPath(), "/install", "/uninstall", "/n:" + name}, out),
        0);
    EXPECT_NE(Log().find("Service installed;service '" + name + "'"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("Service uninstalled"), std::string::npos) << Log();
    // The uninstall needs a run of its own, because the run above ignored that switch; it also
    // takes the test's service off the machine again.
    EXPECT_EQ(Run({Program(), "/ini:" + m_router.IniPath(), "/uninstall", "/n:" + name}, out), 0);
    EXPECT_NE(Log().find("Service uninstalled;service '" + name + "'"), std::string::npos) << Log();
}

}  // namespace
