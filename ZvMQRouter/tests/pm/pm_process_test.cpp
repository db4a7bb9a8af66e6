// The router program with a "ProgMon" section: its children started, watched,
// restarted and stopped, run from build/bin in a folder of the test's own
// with an owner-only ini. The children are pm_test_child (built beside the
// router): each appends what it saw to a report file of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plat/process.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/router_process.h"

namespace {

namespace fs = std::filesystem;

// One program of the monitor: `name` goes into the MASTER or SLAVE line and into the section
// title. Each line in `keys` must end with a newline, as WriteIni puts the next section right
// behind it.
struct Program {
    std::string name;
    bool master;
    std::string keys;  // lines of its section
};

// Tests write an ini from Program entries and either let the router run to its own end with
// RunRouter or spawn it and end it with a signal. What happened is then read from the exit code,
// the log and the children's report files, which stay behind when the processes are gone.
class ProgMonProcessTest : public ::testing::Test {
  protected:
    std::string Log() const { return m_router.Log(); }
    std::string ReportOf(const std::string& name) const { return m_router.Path(name + ".txt"); }
    // The command line of a child that reports into the program's file.
    std::string Child(const std::string& name, const std::string& args) const {
        return "COMMANDLINE=pm_test_child report=" + ReportOf(name) + " " + args + "\n";
    }

    void WriteIni(const std::string& monitor_keys, const std::vector<Program>& programs) {
        std::string text = "[ProgMon]\n" + monitor_keys;
        // All names come before the first program section: once a "[ProgMon:x]" title is written,
        // a MASTER or SLAVE line would belong to that section and not to "[ProgMon]".
        for (const Program& p : programs) text += (p.master ? "MASTER=" : "SLAVE=") + p.name + "\n";
        for (const Program& p : programs) text += "[ProgMon:" + p.name + "]\n" + p.keys;
        m_router.WriteIni("threads=2\n", text);
    }

    int RunRouter() { return m_router.Run(60000); }

    // The lines of a report that start with `prefix`, the prefix cut off.
    std::vector<std::string> Lines(const std::string& name, const std::string& prefix) const {
        std::vector<std::string> out;
        std::istringstream in(zvtest::ReadFile(ReportOf(name)));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        return out;
    }
    // Waits until the report holds `count` lines with the prefix.
    bool WaitForLines(const std::string& name, const std::string& prefix, size_t count) const {
        // At least `count`, not exactly: a program that restarts may add lines between two polls.
        // Tests that need an exact number compare it after the wait.
        return zvtest::WaitUntil([&] { return Lines(name, prefix).size() >= count; }, 30000);
    }
    // The process ids of every "start" line of the report.
    std::vector<uint32_t> Pids(const std::string& name) const {
        std::vector<uint32_t> pids;
        // A start line holds the process id, a space and a time. stoul stops at the space, so
        // "start 812 5000" gives 812.
        for (const std::string& start : Lines(name, "start "))
            pids.push_back(static_cast<uint32_t>(std::stoul(start)));
        return pids;
    }
    void ExpectAllGone(const std::string& name) const {
        // Covers every process the program ever had, so those that ended before a restart are
        // checked as well as the last.
        for (uint32_t pid : Pids(name)) EXPECT_TRUE(plat::ProcessGone(pid)) << name << " " << pid;
    }
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

    zvtest::RouterProcess m_router{{.ini_name = "r.ini"}};
};

// The exit code and the role decide what follows. Slave "s" ends with 5 and is simply restarted.
// Master "m" ends with 33 twice and is restarted each time; its third end, with 0, ends the
// router, hence three starts. "held" is suspended from the beginning and never reports one.
TEST_F(ProgMonProcessTest,
       SlavesAndMastersWithThirtyThreeRestartAfterTheDelayAndAMasterEndingEndsTheRouter) {
    WriteIni("RESTART_TIMEOUT=200\n", {{"s", false, Child("s", "codes=5")},
                                       {"m", true, Child("m", "codes=33,33,0 run=600")},
                                       {"held", false, "SUSPEND=1\n" + Child("held", "")}});
    EXPECT_EQ(RunRouter(), 0) << Log();

    EXPECT_EQ(Pids("m").size(), 3u) << Log();
    const std::vector<std::string> starts = Lines("s", "start ");
    ASSERT_GE(starts.size(), 2u) << Log();
    for (size_t i = 1; i < starts.size(); ++i) {
        // From the space on, the line holds the time of the start; stol skips the space itself.
        const long before = std::stol(starts[i - 1].substr(starts[i - 1].find(' ')));
        const long after = std::stol(starts[i].substr(starts[i].find(' ')));
        // The delay set is 200; the 5 less leaves room for the child taking its time at a slightly
        // different moment than the router.
        EXPECT_GE(after - before, 195) << "restart " << i;
    }
    EXPECT_TRUE(Lines("held", "start").empty());
    EXPECT_TRUE(Logged("Process suspended at startup; name 'held'")) << Log();
    EXPECT_TRUE(
        Logged(" Process exited and added to restart schedule;name 's';exitcode 0x5; "
               "restart_timeout 200"))
        << Log();
    EXPECT_TRUE(
        Logged("Master Process exited and added to restart schedule;name 'm';exitcode 0x21"))
        << Log();
    EXPECT_TRUE(Logged("Master process exited, router is going to exit; name 'm';exitcode 0x0"))
        << Log();
    ExpectAllGone("s");
    ExpectAllGone("m");
}

// Whether a process still runs (a zombie no longer does).
bool StillRuns(uint32_t pid) {
    const std::string stat = zvtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program's name stands in parentheses and may itself hold spaces or a ")", so the last
    // one is searched and the state letter read two places on: in "12 (a) b) Z 1" that is Z, a
    // zombie. Empty text has no parenthesis and counts as not running.
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// What a program leaves running in its process group ends with it, whether
// it exits on its own (and is restarted) or the router stops it.
TEST_F(ProgMonProcessTest, AProgramsProcessGroupEndsWithItAndWithTheRouter) {
    // The master's end is what lets RunRouter return. "forks" covers a program that exits and is
    // restarted, "stays" one that runs until the router stops it.
    WriteIni("RESTART_TIMEOUT=100\n",
             {{"m", true, Child("m", "until=" + ReportOf("forks") + ":2")},
              {"forks", false, Child("forks", "grandchild=120000 run=0")},
              {"stays", false, Child("stays", "grandchild=120000 run=-1")}});
    EXPECT_EQ(RunRouter(), 0) << Log();
    std::vector<uint32_t> grandchildren;
    for (const char* name : {"forks", "stays"})
        for (const std::string& pid : Lines(name, "grandchild "))
            grandchildren.push_back(static_cast<uint32_t>(std::stoul(pid)));
    // Two grandchildren of "forks" mean that it was restarted at least once, so the group of an
    // ended run is among those checked.
    EXPECT_GE(Lines("forks", "grandchild ").size(), 2u) << Log();
    EXPECT_EQ(Lines("stays", "grandchild ").size(), 1u) << Log();
    // Polled, because the router's exit need not be the moment at which a process left by its
    // child has disappeared.
    for (uint32_t pid : grandchildren)
        EXPECT_TRUE(zvtest::WaitUntil([&] { return !StillRuns(pid); }, 10000)) << pid;
}

// The slave's first end, with 0, only leads to a restart; its second, with 13, ends the router,
// which passes the 13 on. That makes two starts. The slave's role does not soften the code: 13 is
// fatal from a slave too.
TEST_F(ProgMonProcessTest, AnyProgramEndingWithThirteenEndsTheRouterWithThirteen) {
    WriteIni("RESTART_TIMEOUT=100\n", {{"m", true, "EXITEVENT=1\n" + Child("m", "run=-1")},
                                       {"s", false, Child("s", "codes=0,13 run=300")}});
    EXPECT_EQ(RunRouter(), 13) << Log();
    EXPECT_EQ(Pids("s").size(), 2u);
    EXPECT_TRUE(
        Logged("Fatal error in process, router is going to terminate;name 's';exitcode 0xD"))
        << Log();
    // The master still running was asked to close by its exit event.
    EXPECT_EQ(Lines("m", "exitevent").size(), 1u) << Log();
    ExpectAllGone("m");
}

TEST_F(ProgMonProcessTest, SixtyTwoProgramsRunAndSixtyThreeEndTheStart) {
    std::vector<Program> programs;
    // All programs report into one file, "all", so a single count of lines covers the whole set.
    for (int i = 0; i < 62; ++i)
        programs.push_back(
            {"p" + std::to_string(i), false, "EXITEVENT=1\n" + Child("all", "run=-1")});
    WriteIni("", programs);
    m_router.Spawn();
    ASSERT_TRUE(m_router);
    ASSERT_TRUE(WaitForLines("all", "start ", 62)) << Log();
    // On SIGTERM the router closes its programs and exits with 0; all 62 must have seen their exit
    // event.
    m_router.Signal(SIGTERM);
    EXPECT_EQ(m_router.Wait(30000), 0) << Log();
    EXPECT_EQ(Lines("all", "exitevent").size(), 62u);
    ExpectAllGone("all");

    // Removed so that its absence at the end proves that not one of the 63 was started: the count
    // is checked before the first start.
    fs::remove(ReportOf("all"));
    programs.push_back({"p62", false, Child("all", "run=-1")});
    WriteIni("", programs);
    EXPECT_EQ(RunRouter(), 13) << Log();
    EXPECT_TRUE(Logged("Too many programs;count 63;max_count 62")) << Log();
    EXPECT_TRUE(Logged("Couldn't start program monitor")) << Log();
    EXPECT_FALSE(fs::exists(ReportOf("all")));
}

// Three programs with different settings report their environment, descriptors, folder, group and
// session, while the router itself is started with things it must keep from them.
TEST_F(ProgMonProcessTest, ChildrenGetTheirOwnExitEventPathAndNoDescriptorOfTheRouter) {
    fs::create_directory(m_router.Path("sub"));
    const std::string env = " env=VQNExitEvent,PATH,ZvPROCESS_TABLE_ADDRESS";
    WriteIni("EXITTIMEOUT=20\n",
             {{"plain", false,
               "EXITEVENT=0\nPATH=%PATH%:x\nCURRENTDIR=" + m_router.Path("sub") +
                   "\nTITLE=t\nPRIORITYCLASS=idle\n" + Child("plain", "run=-1" + env)},
              {"evented", false,
               "EXITEVENT=1\nPATH=/opt/only\nIMAGENAME=" + plat::ExecutableDir() +
                   "/pm_test_child\n" + Child("evented", "run=-1" + env)},
              {"detached", false, "EXITEVENT=1\nDETACHED=1\n" + Child("detached", "run=-1")}});
    // What the router inherits and must not hand on: a descriptor without
    // close-on-exec, an exit event of its own that is no event, a table.
    int inherited[2];
    // A plain pipe() leaves its ends open across exec, so the router inherits both. The exit event
    // set below is hexadecimal: 3E7 is the 999 that the log names later.
    ASSERT_EQ(::pipe(inherited), 0);
    ::setenv("VQNExitEvent", "00000000000003E7", 1);
    ::setenv("ZvPROCESS_TABLE_ADDRESS", "0", 1);
    // The router takes its environment and descriptors at this moment, so all of them are set up
    // before it. Afterwards they are undone, to keep them out of this process and the tests that
    // follow.
    m_router.Spawn();
    ::unsetenv("VQNExitEvent");
    ::unsetenv("ZvPROCESS_TABLE_ADDRESS");
    ::close(inherited[0]);
    ::close(inherited[1]);
    ASSERT_TRUE(m_router);
    for (const char* name : {"plain", "evented", "detached"})
        ASSERT_TRUE(WaitForLines(name, "stdin ", 1)) << name << Log();

    // The router inherits this process's PATH, so %PATH% in the ini stands for it: "/bin" here
    // becomes "/bin:x" in the child.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::vector<std::string> plain = {
        "env VQNExitEvent=", "env PATH=" + path + ":x",     "noenv ZvPROCESS_TABLE_ADDRESS",
        "fds 0 1 2",         "cwd " + m_router.Path("sub"), "group 1",
        "session 0"};
    // The entries are matched as line beginnings and must occur once. "fds 0 1 2" is written
    // without the descriptors the router inherited.
    for (const std::string& line : plain) EXPECT_EQ(Lines("plain", line).size(), 1u) << line;
    // PRIORITYCLASS IDLE: the router sets it right after the start.
    const int plain_pid = static_cast<int>(Pids("plain").at(0));
    int nice = 0;
    // The report may be written before the router has changed the priority, so the value is
    // polled; 19 is the lowest priority a process can have.
    zvtest::WaitUntil(
        [&] { return (nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(plain_pid))) == 19; });
    EXPECT_EQ(nice, 19);
    // The event is handed over as descriptor 3, and the variable names it as sixteen hexadecimal
    // digits. Apart from the three standard ones it is the only descriptor the child may hold.
    const std::vector<std::string> evented = {"env VQNExitEvent=0000000000000003",
                                              "env PATH=/opt/only",
                                              "fds 0 1 2 3",
                                              "fd3 anon_inode:[eventfd]",
                                              "cwd " + m_router.Folder(),
                                              "group 1"};
    for (const std::string& line : evented) EXPECT_EQ(Lines("evented", line).size(), 1u) << line;
    // A detached program leads a session of its own and reads from /dev/null; "plain" above stays
    // in the router's session.
    EXPECT_EQ(Lines("detached", "session 1").size(), 1u);
    EXPECT_EQ(Lines("detached", "stdin /dev/null").size(), 1u);

    m_router.Signal(SIGTERM);
    EXPECT_EQ(m_router.Wait(30000), 0) << Log();
    EXPECT_EQ(Lines("evented", "exitevent").size(), 1u);
    EXPECT_EQ(Lines("detached", "exitevent").size(), 1u);
    EXPECT_TRUE(Logged("Console and window settings are ignored;section 'ProgMon:plain'")) << Log();
    EXPECT_TRUE(Logged("Exit event ignored: descriptor 999 is not an event or a pipe")) << Log();
    EXPECT_TRUE(Logged("Incorrect process table address '0'")) << Log();
    EXPECT_TRUE(Logged("Closing program without exit event;name 'plain'")) << Log();
    EXPECT_TRUE(Logged("Process exited; name 'plain';exitcode 0x8F"))
        << Log();  // SIGTERM: 128 + 15
    for (const char* name : {"plain", "evented", "detached"}) ExpectAllGone(name);
}

TEST_F(ProgMonProcessTest, ProgramsThatCannotStartStopTheRouterWithTheirCode) {
    struct Case {
        std::string keys;
        int exit_code;
        std::string line;
    };
    // Each case gives the keys of the only program, the router's exit code and the line it must
    // log. The code names the cause: 2 for no program path, 4 for a process that could not be
    // created, 23 (0x17 in the log) for a bad setting.
    const Case cases[] = {
        {"EXITEVENT=1\n", 2, "Not set program path;section 'ProgMon:bad'"},
        // Names are taken from the router's folder, never from PATH.
        {"COMMANDLINE=true\n", 4, "Couldn't start process;section 'ProgMon:bad';error 2-"},
        {"IMAGENAME=" + m_router.Path("none") + "\n", 4,
         "Couldn't start process;section 'ProgMon:bad'"},
        {"priority=bogus\n" + Child("bad", "run=-1"), 23,
         "Couldn't initialize process parameters from ini;section 'ProgMon:bad';error "
         "0x17-'COMMON:WRONG_INI_PARAMETER'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Each case begins without a log; otherwise lines of an earlier case could satisfy or
        // break the checks below.
        fs::remove(m_router.LogPath());
        WriteIni("", {{"bad", true, c.keys}});
        EXPECT_EQ(RunRouter(), c.exit_code) << Log();
        EXPECT_TRUE(Logged(c.line)) << Log();
        EXPECT_FALSE(Logged("Process started;")) << Log();
        ExpectAllGone("bad");  // the child whose settings failed is killed and reaped
    }
}

TEST_F(ProgMonProcessTest, AParentInPythonSetsTheRoutersExitEvent) {
    // The interpreter's path comes from the build; where none was found the test is skipped and
    // not failed.
    if (std::string(ZV_PYTHON3).empty()) GTEST_SKIP() << "python3 is not installed";
    std::string output;
    // The script gets the router's program as its argument and starts it itself, so m_router only
    // supplies the path here. Its output is shown if it does not end with 0.
    EXPECT_EQ(zvtest::RunProgram({ZV_PYTHON3, ZV_PM_EXIT_EVENT_SCRIPT, m_router.Program()}, &output,
                                 240000),
              0)
        << output;
}

}  // namespace
