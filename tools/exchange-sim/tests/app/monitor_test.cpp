// exchsim as the workstation runs it: started by the router's program
// monitor from the keys and sections of data/ZvMQRouterDemo.ini (a scratch
// folder, a free port, no [AS:NS]), the router logged in and out by the
// launcher's stand-in zvlaunch_probe, stopped through its exit event and
// restarted after a kill. The router's output file holds the exchange's
// lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plat/fd.h"
#include "plat/process.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvtest/child_process.h"
#include "zvtest/exchange_process.h"
#include "zvtest/files.h"
#include "zvtest/router_process.h"

namespace exchsimtest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Counts matches that may overlap, since each search resumes one character after the last hit:
// "aa" is found twice in "aaa". The log lines counted here do not overlap themselves, so for them
// the result is the number of lines.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Waits until the file holds `what` more than `seen` times.
bool WaitForCount(const std::string& path, const std::string& what, int seen,
                  int timeout_ms = 30000) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // The whole file is read again each round, and the deadline is looked at after a count that
    // fell short, so text already present passes even with a timeout of 0. With seen = 1 the wait
    // ends at the second occurrence.
    while (Count(zvtest::ReadFile(path), what) <= seen) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The life numbers of the exchange's serving lines, in order.
std::vector<int64_t> LifeNumbers(const std::string& text) {
    // The service count is part of the pattern: a serving line with a number other than 24 is not
    // matched, and the callers' checks for two life numbers then fail.
    static const std::regex serving(R"(exchsim: serving \S+, 24 services, life number (\d+))");
    std::vector<int64_t> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), serving);
         it != std::sregex_iterator(); ++it)
        out.push_back(std::stoll((*it)[1].str()));
    return out;
}

// Resolves through a program of its own each time: a name the router may
// not have let go of yet is never used again.
std::string Resolve(const zvtest::RouterProcess& router, const std::string& service) {
    // The counter is static, so it runs on over all tests of this process: resolver1, resolver2
    // and so on, never starting again for a new router.
    static int resolvers = 0;
    ZvMQConnHandle h = router.Connect("resolver" + std::to_string(++resolvers));
    char address[1100] = {};
    uint64_t size = sizeof address;
    const ZvErrCode rc = ZvMQServiceResolve(h, service.c_str(), address, &size, nullptr, 0);
    ZvMQFreeConnection(h);
    // The address and the error share one return value, and the leading "!" keeps them apart, so a
    // test can compare either with a plain string: "N2.exchsim" on success, "!0x9002" for error
    // 0x9002. The connection is already freed on both paths.
    if (rc == 0) return address;
    char code[16];
    std::snprintf(code, sizeof code, "!0x%X", rc);
    return code;
}

// zvlaunch_probe logged in with a log-in file of its own, its standard
// input a pipe the test closes to log it out.
class LaunchProbe {
  public:
    // The log-in file has to be complete and restricted before the probe is spawned with its path.
    // The router is kept by reference, so it must outlive this object; the tests hold the probes
    // as locals and the router in the fixture.
    LaunchProbe(const zvtest::RouterProcess& router, const std::string& user) : m_router(router) {
        m_output = router.Path("launch-" + user + ".out");
        const std::string login = router.Path(user + ".login");
        zvtest::WriteFile(login, "USERNAME=" + user + ";PASSWORD=" + Password(user) + "\n");
        fs::permissions(login, fs::perms::owner_read | fs::perms::owner_write);
        int p[2];
        // Close-on-exec keeps the write end out of the probe itself and of programs spawned later.
        // A copy held by one of them would keep the pipe open after LogOut closes this one, and
        // the probe would never see its input end.
        EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
        // This process's copy of the read end closes when the constructor returns; the probe has
        // its own as standard input.
        plat::UniqueFd read_end(p[0]);
        m_input.reset(p[1]);
        zvtest::SpawnExtras extras;
        extras.stdin_fd = read_end.get();
        // ASSERT macros return from the function and cannot be used in a constructor, so a failed
        // spawn is recorded and construction goes on. The test then stops at its next wait for the
        // probe or the exchange.
        EXPECT_EQ(zvtest::SpawnWithOutput(m_probe,
                                          {plat::ExecutableDir() + "/zvlaunch_probe",
                                           router.ConnString("launch"), login},
                                          m_output, extras),
                  0);
    }
    // Both the log-in file and ExpectNoPassword take the password from here, so the text searched
    // for is the text that was used: "pw-N2-secret" for N2.
    static std::string Password(const std::string& user) { return "pw-" + user + "-secret"; }
    std::string Output() const { return zvtest::ReadFile(m_output); }
    bool WaitFor(const std::string& text) const { return zvtest::WaitForFileText(m_output, text); }
    // Closes its input: it logs the router out and ends with 0.
    void LogOut() {
        // The pipe has to close before the wait: the probe stays logged in while its input is
        // open, and Wait would run into its 30 seconds.
        m_input.reset();
        int status = 0;
        ASSERT_TRUE(m_probe.Wait(30000, &status)) << Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Output();
        EXPECT_NE(Output().find("logged out"), std::string::npos) << Output();
    }

  private:
    const zvtest::RouterProcess& m_router;
    std::string m_output;
    plat::UniqueFd m_input;
    plat::ChildProcess m_probe;
};

// The message library is started once for the suite, while each test has a fixture object and so a
// router of its own. A test calls StartRouter and checks HasFatalFailure before going on, because
// a failed ASSERT in a helper returns from the helper and not from the test.
class MonitorTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(ZvMQStartup(), 0u); }
    static void TearDownTestSuite() { ZvMQCleanup(); }
    void TearDown() override {
        // Stopping comes first so that the output and the log printed below include the shutdown.
        // For a test that stopped the router itself this is a second call.
        m_router.Stop();
        if (HasFailure())
            std::fprintf(stderr, "router output:\n%s\n", zvtest::ReadFile(Out()).c_str());
        m_router.PrintLogOnFailure();
    }

    // The router of the workstation's demo ini on a free port, the
    // exchange's command line given `more` arguments.
    void StartRouter(const std::string& more = "") {
        // The demo file is split into what RouterProcess::Start takes: the keys of [ZvMQROUTER]
        // without their header, and the other sections with theirs. [zvsyslog] is dropped whole,
        // as are blank lines and lines starting with a semicolon.
        const std::string demo =
            zvtest::ReadFile(std::string(EXCHSIM_DATA) + "/ZvMQRouterDemo.ini");
        ASSERT_NE(demo.find("restrict_local_login=0"), std::string::npos);
        // Local log-ins without passwords of their own: the file holds none.
        ASSERT_EQ(demo.find("[AS:Local]"), std::string::npos);
        ASSERT_EQ(demo.find("PASSWORD"), std::string::npos);
        // The port must be known before the loop, which writes it into the sections; the empty ini
        // is replaced by the real content in Start.
        m_router.WriteIni("");  // takes the port
        const std::string port = std::to_string(m_router.Port());
        std::string keys, sections, section;
        std::istringstream in(demo);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == ';') continue;
            if (line[0] == '[') {
                section = line;
                if (section != "[ZvMQROUTER]" && section != "[zvsyslog]") sections += line + "\n";
                continue;
            }
            // With port 40123, "LRPCQ_PORT=4001" becomes "LRPCQ_PORT=40123". If the demo file
            // named another port nothing would be replaced, which the check after the loop
            // catches.
            line = std::regex_replace(line, std::regex("LRPCQ_PORT=4001"), "LRPCQ_PORT=" + port);
            // The text is appended as it stands, so `more` must bring its own leading space, as in
            // " --ping-interval 1000". rfind with position 0 tests for a prefix.
            if (line.rfind("COMMANDLINE=", 0) == 0) line += more;
            // The demo's own port= line is left out because the router listens on the port taken
            // above.
            if (section == "[ZvMQROUTER]" && line.rfind("port=", 0) != 0) keys += line + "\n";
            if (section != "[ZvMQROUTER]" && section != "[zvsyslog]") sections += line + "\n";
        }
        ASSERT_NE(sections.find("LRPCQ_PORT=" + port), std::string::npos) << sections;
        m_router.Start(keys, sections);
        if (HasFatalFailure()) return;
        // Two waits, because the monitor's line tells of the process alone; the exchange's own
        // line shows that it has reached the router and found no log-in. Tests therefore begin
        // with a router that has no node name.
        ASSERT_TRUE(m_router.WaitForLog("Process started; name 'exchsim'")) << m_router.Tail();
        ASSERT_TRUE(
            zvtest::WaitForFileText(Out(), "exchsim: waiting for the router's log-in (state 0x"))
            << zvtest::ReadFile(Out());
    }
    std::string Out() const { return m_router.OutputPath(); }
    // `seen` counts the lines of this node alone: after a change from N2 to N3 it is still 0 for
    // N3, after a restart under N2 it is 1.
    bool WaitForServing(const std::string& node, int seen = 0) const {
        return WaitForCount(Out(), "exchsim: serving " + node + ".exchsim, ", seen);
    }
    std::string ProbeUrl(const std::string& scheme) const {
        return "|FILE|" + plat::ExecutableDir() + "/exchsim-data/client_schemes.ini|" + scheme;
    }
    // zvrepl_probe on VALMO_PART_REPL: to its end, or (stay) left running.
    std::vector<std::string> PartProbe(const std::string& app, bool stay) const {
        std::vector<std::string> argv = {plat::ExecutableDir() + "/zvrepl_probe"};
        if (stay) argv.push_back("--stay");
        for (const std::string& a : {m_router.ConnString(app), std::string("VALMO_PART_REPL"),
                                     std::string("0x101"), ProbeUrl("PART"), std::string("90")})
            argv.push_back(a);
        return argv;
    }
    // A fresh reader that runs to its end, so it has to open the stream and receive the row anew;
    // nothing from an earlier connection can satisfy it.
    void ExpectPartOnline(const std::string& app) const {
        std::string output;
        EXPECT_EQ(zvtest::RunProgram(PartProbe(app, false), &output, 120000), 0) << output;
        EXPECT_NE(output.find("notif 5 0x0"), std::string::npos) << output;
        EXPECT_NE(output.find("row 0 7 7"), std::string::npos) << output;
    }
    // The monitor's answer to "list" from a program of this node.
    std::pair<uint32_t, std::string> List() const {
        ZvMQConnHandle h = m_router.Connect("pmctl");
        auto answer = zvtest::ProgMonCommand(h, "list", 10000);
        ZvMQFreeConnection(h);
        return answer;
    }
    // Both users are looked for whether or not the test logged them in. A failure names the user
    // and does not print the text, which would hold the password.
    void ExpectNoPassword() const {
        for (const char* user : {"N2", "N3"})
            for (const std::string& text : {m_router.Log(), zvtest::ReadFile(Out())})
                EXPECT_EQ(text.find(LaunchProbe::Password(user)), std::string::npos) << user;
    }

    zvtest::RouterProcess m_router{{.output_name = "router.out"}};
};

// One exchange is followed from a router without a name, through N2, to N3. The order matters: a
// reader is online before N2 logs out, and N3 logs in once the exchange has noticed that N2 went.
TEST_F(MonitorTest, StartedByTheMonitorItFollowsTheLaunchersLogInAndLogOut) {
    StartRouter(" --ping-interval 1000");
    if (HasFatalFailure()) return;
    // The service must not resolve yet; otherwise the address found below would not show that the
    // log-in brought it.
    EXPECT_EQ(Resolve(m_router, "VALMO_SRV"), "!0x9002");

    LaunchProbe n2(m_router, "N2");
    // The time printed below starts after the probe was spawned, so it also covers the probe's
    // start-up, the polling and the Resolve call. It is reported and not checked against a limit.
    const auto logged_in = Clock::now();
    ASSERT_TRUE(n2.WaitFor("logged in as N2")) << n2.Output();
    ASSERT_TRUE(WaitForServing("N2")) << zvtest::ReadFile(Out());
    EXPECT_EQ(Resolve(m_router, "VALMO_SRV"), "N2.exchsim");
    std::printf("the exchange served N2 %lld ms after the log-in\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - logged_in)
                        .count()));
    // Once the third message is there the output is copied, and all positions below are compared
    // within that one copy.
    ASSERT_TRUE(n2.WaitFor("message 3 ")) << n2.Output();
    const std::string launch = n2.Output();
    const size_t online = launch.find("messages online: 3\n");
    ASSERT_NE(online, std::string::npos) << launch;
    // A missing state line fails too: find then gives npos, the largest size_t, which is not less
    // than `online`.
    EXPECT_LT(launch.find("router state 0x4"), online) << launch;
    // The searches start at the "messages online" line, whose own newline may serve as the one
    // before "message 1". All three start at the same place, so the comparison below is what
    // proves their order.
    const size_t m1 = launch.find("\nmessage 1 ", online), m2 = launch.find("\nmessage 2 ", online),
                 m3 = launch.find("\nmessage 3 ", online);
    EXPECT_TRUE(m1 != std::string::npos && m1 < m2 && m2 < m3 && m3 != std::string::npos) << launch;
    std::string startup;
    EXPECT_EQ(zvtest::RunProgram({plat::ExecutableDir() + "/exchsim_startup_probe",
                                  m_router.ConnString("zezize"), "zezize"},
                                 &startup, 120000),
              0)
        << startup;
    // The whole answer is compared, so a second program in the monitor's list would fail this as
    // well.
    EXPECT_EQ(List(), std::make_pair(0u, std::string("[exchsim]:\tSLAVE\tRUNNING\tEXITEVENT")));

    // A reader online across the log-out: its address and the exchange's
    // are gone, so it hears nothing more and gives up after three pings.
    const std::string across = m_router.Path("across.out");
    plat::ChildProcess reader;
    ASSERT_EQ(zvtest::SpawnWithOutput(reader, PartProbe("across", true), across), 0);
    ASSERT_TRUE(zvtest::WaitForFileText(across, "notif 5 0x0")) << zvtest::ReadFile(across);
    n2.LogOut();
    // Without this wait N3 could log in before the exchange has seen N2 leave, and the change
    // would not be tested as two separate steps.
    ASSERT_TRUE(zvtest::WaitForFileText(Out(), "exchsim: the router's node name 'N2' went"))
        << zvtest::ReadFile(Out());

    LaunchProbe n3(m_router, "N3");
    ASSERT_TRUE(WaitForServing("N3")) << zvtest::ReadFile(Out());
    int status = 0;
    ASSERT_TRUE(reader.Wait(90000, &status)) << zvtest::ReadFile(across);
    // The reader that lost the exchange ends with 1 after a "notif 9"; the one in the next test,
    // whose channel is closed in order, ends with 2 after a "notif 7".
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(zvtest::ReadFile(across).find("notif 9 "), std::string::npos)
        << zvtest::ReadFile(across);
    EXPECT_EQ(Resolve(m_router, "VALMO_SRV"), "N3.exchsim");
    // Exactly two serving lines are expected, one for each node name; a further one would mean
    // that the exchange began serving again in between.
    const std::vector<int64_t> lives = LifeNumbers(zvtest::ReadFile(Out()));
    ASSERT_EQ(lives.size(), 2u);
    EXPECT_NE(lives[1], lives[0]);
    ExpectPartOnline("again");
    n3.LogOut();
    ExpectNoPassword();
}

// N2 stays logged in throughout, so the exchange started again after the kill finds the node name
// in place and serves without a new log-in.
TEST_F(MonitorTest, ItEndsByItsExitEventWhenTheRouterStopsAndAKilledOneIsStartedAgain) {
    StartRouter();
    if (HasFatalFailure()) return;
    LaunchProbe n2(m_router, "N2");
    ASSERT_TRUE(WaitForServing("N2")) << zvtest::ReadFile(Out());

    static const std::regex started(R"(Process started; name 'exchsim'; pid (\d+))");
    std::smatch m;
    // The match holds iterators into the searched string, so the log must be a named copy that
    // lives as long as `m`. The search stops at the first start line, whose pid is that of the
    // process to kill.
    const std::string log = m_router.Log();
    ASSERT_TRUE(std::regex_search(log, m, started)) << log;
    ASSERT_EQ(::kill(std::stoi(m[1].str()), SIGKILL), 0);
    // One start line is in the log already; the 1 makes this wait for the next.
    ASSERT_TRUE(m_router.WaitForLog("Process started; name 'exchsim'", 1)) << m_router.Tail();
    // SIGKILL cannot be caught, so the exit code comes from the signal: 128 + 9 = 137 = 0x89.
    EXPECT_NE(m_router.Log().find("Process exited and added to restart schedule;name 'exchsim';"
                                  "exitcode 0x89; restart_timeout 1000"),
              std::string::npos)
        << m_router.Tail();
    ASSERT_TRUE(WaitForServing("N2", 1)) << zvtest::ReadFile(Out());
    const std::vector<int64_t> lives = LifeNumbers(zvtest::ReadFile(Out()));
    ASSERT_EQ(lives.size(), 2u);
    // The node name is the same before and after, so here the life number has to change with the
    // restart itself.
    EXPECT_NE(lives[1], lives[0]);
    ExpectPartOnline("again");

    // SIGTERM to the router: the monitor sets the exchange's exit event and
    // the exchange closes its channels and ends by itself.
    const std::string online = m_router.Path("online.out");
    plat::ChildProcess reader;
    ASSERT_EQ(zvtest::SpawnWithOutput(reader, PartProbe("online", true), online), 0);
    ASSERT_TRUE(zvtest::WaitForFileText(online, "notif 5 0x0")) << zvtest::ReadFile(online);
    m_router.Stop();
    int status = 0;
    ASSERT_TRUE(reader.Wait(30000, &status)) << zvtest::ReadFile(online);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(zvtest::ReadFile(online).find("notif 7 0x0"), std::string::npos)
        << zvtest::ReadFile(online);
    EXPECT_NE(zvtest::ReadFile(Out()).find("exchsim: stopped by the exit event"),
              std::string::npos);
    // Together these show an orderly end: the event was set, the process ended with 0, and the log
    // has no line of the monitor terminating it.
    const std::string stopped = m_router.Log();
    EXPECT_NE(stopped.find("Closing program with exit event;name 'exchsim'"), std::string::npos);
    EXPECT_NE(stopped.find("Process exited; name 'exchsim';exitcode 0x0"), std::string::npos);
    EXPECT_EQ(stopped.find("Process terminated;name 'exchsim'"), std::string::npos);
    ExpectNoPassword();
}

// exchsim started by hand on a router without a node name: it logs the
// router in from its log-in file, refuses one that others may read, and
// says in one line that an exit event it cannot use is none.
TEST_F(MonitorTest, ItLogsTheRouterInFromItsFileAndSaysWhatItCannotUse) {
    // StartRouter is not used: no program section is given, so the test spawns the exchange itself
    // and chooses its arguments and environment.
    m_router.Start("restrict_local_login=0\n", "[routeinfo]\ntype=root\n");
    if (HasFatalFailure()) return;
    const std::string exchsim = plat::ExecutableDir() + "/exchsim";
    const std::string login = m_router.Path("exchsim.login"), secret = "pw-N5-secret";
    zvtest::WriteFile(login, "USERNAME=N5;PASSWORD=" + secret + "\n");
    const auto argv = [&](const std::string& app, std::vector<std::string> more) {
        std::vector<std::string> a = {exchsim, "--connect", m_router.ConnString(app)};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    // 0600 with group read (0040) and others read (0004) gives the 0644 named in the message.
    fs::permissions(login, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    std::string output;
    EXPECT_EQ(zvtest::RunProgram(argv("exchsim", {"--router-login-file", login}), &output, 60000),
              1);
    EXPECT_NE(output.find(login + ": a log-in file must belong to this user and be readable by "
                                  "its owner only (mode 0600), not mode 0644"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find(secret), std::string::npos) << output;

    fs::permissions(login, fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        std::string app;
        std::vector<std::string> more;
        std::vector<std::string> env;
        bool file_at_3;
        std::string says;
    };
    // The order of the cases matters. The first logs the router in as N5; the other two bring no
    // log-in file and still expect to serve as N5, so they rely on that log-in outlasting the
    // first exchange.
    const Case cases[] = {
        {"exchsim",
         {"--router-login-file", login},
         {"VQNExitEvent="},
         false,
         "exchsim: no exit event (VQNExitEvent is not set): SIGTERM or SIGINT ends the exchange"},
        {"exchsim",
         {},
         {"VQNExitEvent=1"},
         false,
         "exchsim: no exit event (VQNExitEvent '1': descriptor 1 is not an event or a pipe)"},
        {"exchsim",
         {},
         {"VQNExitEvent=0000000000000003"},
         true,
         "exchsim: no exit event (VQNExitEvent '0000000000000003': descriptor 3 is not an event "
         "or a pipe)"},
    };
    // A plain file, and so neither an event nor a pipe; the last case hands it to the exchange as
    // the descriptor its variable names.
    const plat::UniqueFd file(::open(login.c_str(), O_RDONLY | O_CLOEXEC));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const std::string out = m_router.Path("exchsim.out");
        // Taken before the spawn, so the wait at the end of the round is for this exchange's
        // connection. The rounds share the name 'exchsim', and the next may start once the router
        // has let go of it.
        const int closed = m_router.Count("Incoming local connection closed;name 'exchsim'");
        zvtest::SpawnExtras extras;
        extras.env = c.env;
        if (c.file_at_3) extras.pass_fds = {file.get()};
        plat::ChildProcess exchange;
        ASSERT_EQ(zvtest::SpawnWithOutput(exchange, argv(c.app, c.more), out, extras), 0);
        ASSERT_TRUE(zvtest::WaitForFileText(out, "exchsim: serving N5.exchsim, "))
            << zvtest::ReadFile(out);
        const std::string text = zvtest::ReadFile(out);
        // The complaint must come exactly once, and the next check fixes its wording.
        EXPECT_EQ(Count(text, "no exit event"), 1) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        // Non-empty arguments stand for the log-in file here, so a case with other arguments would
        // need a flag of its own.
        if (!c.more.empty()) {
            EXPECT_NE(text.find("exchsim: logged the router in as N5"), std::string::npos) << text;
        }
        ASSERT_TRUE(exchange.Signal(SIGTERM, false));
        int status = 0;
        ASSERT_TRUE(exchange.Wait(30000, &status)) << text;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(zvtest::ReadFile(out).find("exchsim: stopped by a stop signal"),
                  std::string::npos);
        EXPECT_EQ(zvtest::ReadFile(out).find(secret), std::string::npos);
        ASSERT_TRUE(m_router.WaitForLog("Incoming local connection closed;name 'exchsim'", closed));
    }
    EXPECT_EQ(m_router.Log().find(secret), std::string::npos);
}

}  // namespace
}  // namespace exchsimtest
