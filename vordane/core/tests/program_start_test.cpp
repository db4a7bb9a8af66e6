// A program of the launcher started from its section: what the child sees
// (environment, descriptors, streams) and the router ini of a user profile.
// The children are pm_test_child programs beside this test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "vordane/prog_mon_program.h"
#include "zvsys/ini.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

// Starts programs from small ini sections and checks what reaches the child by reading the report
// the child writes. A test writes its section with Ini(), hands the result to Start(), collects
// the exit code with EndOf() and searches Report() for the expected lines. The open ini handle is
// kept in m_ini, so a test that calls Ini() again closes the old one first, and TearDown() closes
// the last. The router's ini text is tested first as a plain function, then as the file that a
// router start writes.
class ProgramStart : public ::testing::Test {
  protected:
    void TearDown() override {
        // ZV_INI_PROCESS is the start value and means that the test has opened no ini, so there is
        // nothing to close.
        if (m_ini != ZV_INI_PROCESS) ZvIniCustClose(m_ini);
    }

    // A program "p" from the section text given.
    ProgramStartData Ini(const std::string& section) {
        // The temporary stream closes the file at the end of this statement, so the text is
        // complete when the ini is opened.
        std::ofstream(m_dir.Path("v.ini")) << "[ProgMon:p]\n" << section;
        // Overwrites m_ini without closing what it held; that is left to the caller.
        EXPECT_EQ(ZvIniCustOpen(&m_ini, m_dir.Path("v.ini").c_str()), 0u);
        ProgramStartData data;
        data.ini = m_ini;
        return data;
    }

    std::string Report() const { return zvtest::ReadFile(m_dir.Path("r.txt")); }
    // Gives a whole line with its line end, so it can follow other keys as long as those end their
    // lines too.
    std::string Child(const std::string& args) const {
        return "COMMANDLINE=pm_test_child report=" + m_dir.Path("r.txt") + " " + args + "\n";
    }

    zvtest::ScratchDir m_dir;
    ZvIniHandle m_ini = ZV_INI_PROCESS;
};

// Ends a started program within the deadline and reads its code.
uint32_t EndOf(ProgMonProgram& p) {
    uint32_t code = ProgMonProgram::kStillActive;
    // The poll keeps the last code it read. If the deadline passes, kStillActive is returned and
    // the caller's comparison fails as well.
    EXPECT_TRUE(zvtest::WaitUntil([&] { return (code = p.GetExitCode()) != ProgMonProgram::kStillActive; }));
    p.CloseHandles();
    return code;
}

TEST_F(ProgramStart, ExitEventIsTheChildsOnlyExtraDescriptorInLowerHex) {
    ::setenv("VQNExitEvent", "1A4", 1);
    // This process already has a VQNExitEvent of "1A4"; the child must see the number of its own
    // descriptor instead.
    ProgMonProgram p("p", false);
    ASSERT_EQ(p.Start(true, Ini("EXITEVENT=1\n" + Child("env=VQNExitEvent run=-1 codes=5"))), 0u);
    EXPECT_TRUE(p.restart);
    EXPECT_TRUE(p.usesExitEvent);
    // The report is read once, right after "stdin" shows up, so the lines checked below have to be
    // in the file by then.
    ASSERT_TRUE(zvtest::WaitForFileText(m_dir.Path("r.txt"), "stdin"));
    const std::string r = Report();
    EXPECT_NE(r.find("env VQNExitEvent=3\n"), std::string::npos) << r;
    // The whole list is compared, so a descriptor leaking from this process, say a 4, would fail
    // here. The event takes 3, the first number after the three streams.
    EXPECT_NE(r.find("fds 0 1 2 3\n"), std::string::npos) << r;
    EXPECT_NE(r.find("fd3 anon_inode:[eventfd]"), std::string::npos) << r;
    EXPECT_NE(r.find("group 1"), std::string::npos) << r;
    // Setting the event is the close request.
    p.Close();
    EXPECT_FALSE(p.restart);
    EXPECT_EQ(EndOf(p), 5u);
    EXPECT_NE(Report().find("exitevent"), std::string::npos);
    ::unsetenv("VQNExitEvent");
}

TEST_F(ProgramStart, EnvironmentAndStreams) {
    // getenv gives null for an unset name, and a std::string must not be built from null.
    const std::string own = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("VQNExitEvent", "ff", 1);
    ::setenv("Path", "mixed", 1);  // another variable: names are exact
    ProgMonProgram p("p", false);
    ASSERT_EQ(p.Start(false, Ini("PATH=x:%PATH%\nDETACHED=1\nSUSPEND=0\nTITLE=t\n" +
                                 Child("env=VQNExitEvent,PATH,Path"))),
              0u);
    EXPECT_FALSE(p.restart);  // not watched
    EXPECT_EQ(EndOf(p), 0u);
    const std::string r = Report();
    // Without EXITEVENT the child has no event, so the "ff" set above must not be passed on to it.
    EXPECT_NE(r.find("env VQNExitEvent=\n"), std::string::npos) << r;
    // %PATH% stands for this process's own PATH: with "/usr/bin" the child gets "x:/usr/bin".
    EXPECT_NE(r.find("env PATH=x:" + own + "\n"), std::string::npos) << r;
    EXPECT_NE(r.find("env Path=mixed\n"), std::string::npos) << r;
    EXPECT_NE(r.find("stdin /dev/null"), std::string::npos) << r;
    EXPECT_NE(r.find("session 1"), std::string::npos) << r;
    EXPECT_NE(r.find("fds 0 1 2\n"), std::string::npos) << r;
    ::unsetenv("VQNExitEvent");
    ::unsetenv("Path");
}

TEST_F(ProgramStart, PathKeyForms) {
    const std::string own = std::getenv("PATH") ? std::getenv("PATH") : "";
    const struct {
        const char* key;
        // No key keeps the PATH of this process, a plain value replaces it, and %PATH% puts it
        // into the new value.
        std::string expected;
    } cases[] = {{"", own}, {"PATH=/x\n", "/x"}, {"PATH=%PATH%:/y\n", own + ":/y"}};
    for (const auto& c : cases) {
        // Otherwise the report of the case before could satisfy the check.
        std::remove(m_dir.Path("r.txt").c_str());
        // Ini() below puts a new handle into m_ini. In the first round there is none to close yet.
        if (m_ini != ZV_INI_PROCESS) ZvIniCustClose(m_ini);
        ProgMonProgram p("p", false);
        ASSERT_EQ(p.Start(false, Ini(std::string(c.key) + Child("env=PATH"))), 0u);
        EXPECT_EQ(EndOf(p), 0u);
        // The line end is part of the search, so "/x" does not match a longer path such as
        // "/x:/usr/bin".
        EXPECT_NE(Report().find("env PATH=" + c.expected + "\n"), std::string::npos) << c.key;
    }
}

TEST_F(ProgramStart, ImageNameWithOrWithoutTheProgramInTheCommandLine) {
    const std::string args = "report=" + m_dir.Path("r.txt") + " env=PATH";
    // The same arguments without and with the program's name in front. The child must understand
    // them in both forms, or no report would be written.
    for (const std::string& line : {args, "pm_test_child " + args}) {
        std::remove(m_dir.Path("r.txt").c_str());
        if (m_ini != ZV_INI_PROCESS) ZvIniCustClose(m_ini);
        ProgMonProgram p("p", false);
        // The program is found although the child's PATH is just /z.
        ASSERT_EQ(p.Start(false, Ini("IMAGENAME=pm_test_child\nPATH=/z\nCOMMANDLINE=" + line + "\n")),
                  0u);
        EXPECT_EQ(EndOf(p), 0u);
        EXPECT_NE(Report().find("env PATH=/z\n"), std::string::npos) << line;
    }
}

TEST_F(ProgramStart, NoProgramOrNoImage) {
    ProgMonProgram p("p", false);
    // Neither COMMANDLINE nor IMAGENAME is given, which returns 2; a program that cannot be found
    // returns 4 below.
    EXPECT_EQ(p.Start(false, Ini("CURRENTDIR=/\n")), 2u);
    EXPECT_FALSE(p.HasProcess());
    if (m_ini != ZV_INI_PROCESS) ZvIniCustClose(m_ini);
    ProgMonProgram q("p", false);
    EXPECT_EQ(q.Start(false, Ini("COMMANDLINE=no_such_program_here\n")), 4u);
    EXPECT_FALSE(q.HasProcess());
}

TEST_F(ProgramStart, TerminatedProgramReadsTheGivenCode) {
    ProgMonProgram p("p", false);
    ASSERT_EQ(p.Start(false, Ini(Child("run=-1 ignoreterm=1"))), 0u);
    // The child has to be ignoring SIGTERM before Close() sends it, or it would end there and the
    // 20 would not be seen.
    ASSERT_TRUE(zvtest::WaitForFileText(m_dir.Path("r.txt"), "stdin"));
    p.Close();  // SIGTERM, ignored
    EXPECT_EQ(p.GetExitCode(), ProgMonProgram::kStillActive);
    p.Terminate(20);
    // The code read is the one given to Terminate(), not one the child chose.
    EXPECT_EQ(EndOf(p), 20u);
    p.Terminate(20);  // nothing left to end
    EXPECT_FALSE(p.HasProcess());
}

// Compared byte for byte, with CRLF between the lines and no line end after the last. The port and
// the two lines "default" and "direct" come from the arguments of RouterIniForProfile.
const char kExpectedIni[] =
    "[ZvMQRouter]\r\nport=7701\r\nAS=NS\r\nretrydelay=0\r\nretrydelayinc=30\r\n"
    "retrydelaymax=9000\r\n\r\nrestrict_local_login=0\r\n\r\n[ROUTEINFO]\r\n"
    "default=10.1.2.3:4001\r\ndirect=ex-1.example.org:4002\r\ntype=client\r\n\r\n"
    "[zvsyslog]\r\nlogfile=./log/ZvMQRouter.log\r\nlogfileperday=0\r\nlogfilenametype=1\r\n"
    "logtime=2\r\nlogfilecache=0\r\nlogtoconsole=1\r\ntraceini=./ini/ZvMQRouterTrace.ini";

TEST(RouterProfileIni, OnlyRouteLinesAreTaken) {
    std::string why;
    EXPECT_EQ(RouterIniForProfile("7701", "default=10.1.2.3:4001\r\ndirect=ex-1.example.org:4002",
                                  why),
              kExpectedIni);
    // Bare LF and a closing line end give the same text as the CRLF form above.
    EXPECT_EQ(RouterIniForProfile("7701", "default=10.1.2.3:4001\ndirect=ex-1.example.org:4002\n",
                                  why),
              kExpectedIni);
    // One bad line refuses the whole profile; it is not just left out. Ports run from 1 to 65535,
    // so 0 and 65536 fail. The last two cases have a good profile and a bad port argument.
    const struct {
        const char* port;
        const char* profile;
    } refused[] = {
        {"7701", "default=a:1\r\n[AS:Local]"},
        {"7701", "default=a:1\r\nPATH=/tmp"},
        {"7701", "direct=a:1"},                    // no default
        {"7701", "default=a:1\r\ndefault=b:2"},    // two
        {"7701", "default=a:0"},
        {"7701", "default=a:65536"},
        {"7701", "default=a b:1"},
        {"7701", "default=-a:1"},
        {"7701", "default=a:1\r\ndirect=a:1\r\nmodule=x"},
        {"", "default=a:1"},
        {"77x", "default=a:1"},
    };
    for (const auto& c : refused) {
        why.clear();
        EXPECT_EQ(RouterIniForProfile(c.port, c.profile, why), "") << c.profile;
        EXPECT_FALSE(why.empty());
    }
}

TEST_F(ProgramStart, RouterOfAProfileWritesItsIniPrivately) {
    LauncherProfiles profiles{{"alpha", "default=10.1.2.3:4001\r\ndirect=ex-1.example.org:4002"},
                              {"beta", "default=a:1\r\n[AS:Local]\r\nport=1"}};
    const std::string ini = m_dir.Path("router.ini");
    // The router's port 7701 is taken from LRPCQ_PORT, and the argument "/ini:" names the file to
    // be written.
    std::ofstream(m_dir.Path("v.ini"))
        << "[options:mq]\ndata_connecton_string=LRPCQ_HOST=x;LRPCQ_PORT=7701\n"
        << "[ProgMon:router]\nCOMMANDLINE=pm_test_child report=" << m_dir.Path("r.txt")
        << " /ini:" << ini << "\nCOMMANDLINE1=pm_test_child\n";
    ASSERT_EQ(ZvIniCustOpen(&m_ini, m_dir.Path("v.ini").c_str()), 0u);
    ProgramStartData data;
    data.ini = m_ini;
    data.dataSourceCount = 1;
    data.profiles = &profiles;

    // Data sources count from 1 and the profiles follow those of the section: with dataSourceCount
    // 1, alpha is 2 and beta is 3. The refused one goes first, because after alpha the file would
    // exist and its absence could not be checked.
    data.currentDataSource = 3;  // beta: refused, nothing written or started
    ProgMonProgram router("router", true);
    EXPECT_EQ(router.Start(true, data), 3u);
    EXPECT_FALSE(router.HasProcess());
    struct stat st {};
    EXPECT_NE(::stat(ini.c_str(), &st), 0);

    data.currentDataSource = 2;  // alpha
    ASSERT_EQ(router.Start(true, data), 0u);
    EXPECT_EQ(EndOf(router), 0u);
    EXPECT_EQ(zvtest::ReadFile(ini), kExpectedIni);
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    // The mask drops the file type bits: 0100600 becomes 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
