// The router shell's command line and its service unit, in-process; the
// unit's install and uninstall against a stand-in systemctl that records
// its arguments (the machine's own systemd is never touched here).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/service_unit.h"
#include "zvsys/errors.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/log_capture.h"
#include "zvtest/scratch_dir.h"

namespace {

using router_shell::CommandLine;

// Checks in-process how the command line is cut into tokens and parsed, and how a service unit is
// quoted, composed, installed and removed. Parsing is driven by a table of this type, which pairs
// tokens with the expected verdict and fields. The unit's text is compared with expected pieces
// and, where the tool exists, given to systemd-analyze. The install tests point a ServiceManager
// at a script and a folder inside a scratch directory, then compare the recorded calls, the unit
// file and the captured log.
struct ParseCase {
    std::vector<std::string> tokens;
    bool ok;
    std::string bad, ini, dir, name;
    bool install, uninstall, service;
};

TEST(CommandLineTest, SwitchesByNameInAnyCaseLastOneWins) {
    // The first token is the program's name and is not parsed as a switch, so "r" alone is
    // accepted while "word" after it is refused. A value starts after the first colon and may hold
    // more of them: "/Ini:c:\x.ini" gives "c:\x.ini". A switch without a use for a value, such as
    // "/install:ignored", drops it.
    const ParseCase cases[] = {
        {{"r"}, true, "", "", "", "", false, false, false},
        {{"r", "/INI:a", "-ini:b"}, true, "", "b", "", "", false, false, false},
        {{"r", "/Ini:c:\\x.ini"}, true, "", "c:\\x.ini", "", "", false, false, false},
        {{"r", "/ini:"}, true, "", "", "", "", false, false, false},
        {{"r", "/dir:/tmp", "/n:Other", "/service"},
         true,
         "",
         "",
         "/tmp",
         "Other",
         false,
         false,
         true},
        {{"r", "/install", "/uninstall"}, true, "", "", "", "", true, true, false},
        {{"r", "/install:ignored"}, true, "", "", "", "", true, false, false},
        {{"r", "/inifile:x"}, false, "/inifile:x", "", "", "", false, false, false},
        {{"r", "word"}, false, "word", "", "", "", false, false, false},
        {{"r", "/"}, false, "/", "", "", "", false, false, false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.tokens.size() > 1 ? c.tokens[1] : "none");
        CommandLine line;
        // Declared inside the loop, as the line above is, so a refused token or a set switch
        // cannot carry over into the next case.
        std::string bad;
        EXPECT_EQ(router_shell::ParseCommandLine(c.tokens, line, bad), c.ok);
        EXPECT_EQ(bad, c.bad);
        // After a refusal just the offending token is checked; the fields parsed up to then are
        // left out of the comparison.
        if (!c.ok) continue;
        EXPECT_EQ(line.ini, c.ini);
        EXPECT_EQ(line.dir, c.dir);
        EXPECT_EQ(line.service_name, c.name);
        EXPECT_EQ(line.install, c.install);
        EXPECT_EQ(line.uninstall, c.uninstall);
        EXPECT_EQ(line.service, c.service);
    }
}

TEST(CommandLineTest, TokensLoseTheirQuotesAndEmptyOnesAreDropped) {
    const char* argv[] = {"/opt/r", "\"/ini:my dir/r.ini\"", "\"\"", "", "/ser\"vice\""};
    // Five arguments become three: the quoted empty one and the plain empty one both vanish, and
    // quotes in the middle go too, so /ser"vice" becomes /service.
    EXPECT_EQ(router_shell::TokensFromArgv(5, argv),
              (std::vector<std::string>{"/opt/r", "/ini:my dir/r.ini", "/service"}));
    // A tab separates like a blank, but a blank between quotes does not: /x"y z" stays one token,
    // "/xy z".
    EXPECT_EQ(router_shell::SplitCommandLine("  r.exe\t\"/ini:a b.ini\" /x\"y z\" \"\"  "),
              (std::vector<std::string>{"r.exe", "/ini:a b.ini", "/xy z"}));
    // Blanks alone give an empty list, not a list with one empty token.
    EXPECT_TRUE(router_shell::SplitCommandLine(" \t ").empty());
}

TEST(ServiceUnitTest, ExecArgumentsAreQuotedBySystemdRules) {
    std::string out;
    ASSERT_TRUE(router_shell::QuoteExecArg("/opt/my router/r64", out));
    EXPECT_EQ(out, "\"/opt/my router/r64\"");
    // systemd expands % and $ in a command line, so these are doubled, while a backslash and a
    // quote get a backslash before them. Thus a\b"c%d$e becomes "a\\b\"c%%d$$e" with its outer
    // quotes.
    ASSERT_TRUE(router_shell::QuoteExecArg("a\\b\"c%d$e", out));
    EXPECT_EQ(out, "\"a\\\\b\\\"c%%d$$e\"");
    // A line break would end the unit's ExecStart line early, so such an argument is refused
    // instead of quoted.
    EXPECT_FALSE(router_shell::QuoteExecArg("line\nbreak", out));

    router_shell::UnitSpec spec{"ZvMqRouter", "/opt/r/ZvMQRouter64", "/etc/r 1/r.ini", "/var/r",
                                true};
    std::string text;
    ASSERT_TRUE(router_shell::UnitText(spec, text));
    EXPECT_NE(text.find("Type=notify\n"), std::string::npos);
    // Switch and path are quoted together as one argument; otherwise the blank in "/etc/r 1/r.ini"
    // would split it in two.
    EXPECT_NE(text.find("ExecStart=\"/opt/r/ZvMQRouter64\" \"/ini:/etc/r 1/r.ini\" \"/service\" "
                        "\"/dir:/var/r\"\n"),
              std::string::npos)
        << text;
    // The target depends on the user flag: default.target for a user's manager, multi-user.target
    // for the system's.
    EXPECT_NE(text.find("WantedBy=default.target\n"), std::string::npos);
    // An empty folder leaves the /dir switch out altogether.
    spec.dir.clear();
    spec.user = false;
    ASSERT_TRUE(router_shell::UnitText(spec, text));
    EXPECT_EQ(text.find("/dir:"), std::string::npos);
    EXPECT_NE(text.find("WantedBy=multi-user.target\n"), std::string::npos);
    // This value would put a second section header into the unit. The refusal to quote it must
    // make the whole text fail.
    spec.ini = "/etc/r\n[Service]";
    EXPECT_FALSE(router_shell::UnitText(spec, text));
}

TEST(ServiceUnitTest, UnitPassesSystemdAnalyzeVerify) {
    const char* analyze = "/usr/bin/systemd-analyze";
    if (!std::filesystem::exists(analyze)) GTEST_SKIP() << "systemd-analyze is not installed";
    zvtest::ScratchDir dir;
    const std::string program = dir.Path("ZvMQRouter64");
    zvtest::WriteFile(program, "#!/bin/sh\nexit 0\n");
    // The verify command checks that the ExecStart program exists and can be executed, so the stub
    // needs its execute permission.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    router_shell::UnitSpec spec{"ZvMqRouterTest", program, dir.Path("r.ini"), dir.Path("."), false};
    std::string text;
    ASSERT_TRUE(router_shell::UnitText(spec, text));
    const std::string unit = dir.Path("ZvMqRouterTest.service");
    zvtest::WriteFile(unit, text);
    std::string output;
    const int rc = zvtest::RunProgram({analyze, "verify", "--man=no", unit}, &output);
    EXPECT_EQ(rc, 0) << output;
}

// Gives each test its own service manager, made of a recording script and a scratch unit folder,
// and captures the log from setup on.
class ServiceInstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_manager.systemctl = m_dir.Path("systemctl");
        // The folder is named but not created here; the install has to cope with that.
        m_manager.unit_dir = m_dir.Path("units");
        m_manager.user = true;
        // Records its arguments; fails while the file "fail" exists.
        zvtest::WriteFile(m_manager.systemctl, "#!/bin/sh\necho \"$*\" >> '" + m_dir.Path("calls") +
                                                   "'\n"
                                                   "[ -e '" +
                                                   m_dir.Path("fail") + "' ] && exit 1\nexit 0\n");
        std::filesystem::permissions(m_manager.systemctl, std::filesystem::perms::owner_all);
        zvtest::CaptureLog();
    }
    void TearDown() override { zvtest::GetCapturedLog(); }
    // Reading also deletes the record, so the next call returns just what came after this one.
    // With no calls in between there is no file, and the result is expected to be empty.
    std::string Calls() {
        std::string calls = zvtest::ReadFile(m_dir.Path("calls"));
        std::filesystem::remove(m_dir.Path("calls"));
        return calls;
    }
    std::string Unit(const char* name) { return m_manager.unit_dir + "/" + name + ".service"; }

    zvtest::ScratchDir m_dir;
    router_shell::ServiceManager m_manager;
};

TEST_F(ServiceInstallTest, InstallWritesAndEnablesUninstallStopsDisablesRemoves) {
    ASSERT_EQ(router_shell::InstallService(m_manager, "Rt1", "rel.ini", ""), 0u);
    // The reload comes first so that the manager knows the new unit when it is told to enable it.
    // The --user part follows from the manager's user flag.
    EXPECT_EQ(Calls(), "--user daemon-reload\n--user enable Rt1.service\n");
    const std::string text = zvtest::ReadFile(Unit("Rt1"));
    // The relative path must be stored as an absolute one, because the service will not
    // necessarily start in the folder the install was run from.
    const std::string ini = (std::filesystem::current_path() / "rel.ini").string();
    EXPECT_NE(text.find("\"/ini:" + ini + "\" \"/service\"\n"), std::string::npos) << text;
    // The mask drops bits beyond the permissions; what remains must be read and write for the
    // owner, mode 0600.
    EXPECT_EQ(std::filesystem::status(Unit("Rt1")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // An existing unit is left as it is.
    zvtest::WriteFile(Unit("Rt1"), "mine");
    // A different ini and folder are passed on purpose: the call still succeeds, yet neither
    // reaches the file and systemctl is not run.
    EXPECT_EQ(router_shell::InstallService(m_manager, "Rt1", "/other.ini", "/tmp"), 0u);
    EXPECT_EQ(zvtest::ReadFile(Unit("Rt1")), "mine");
    EXPECT_EQ(Calls(), "");

    ASSERT_EQ(router_shell::UninstallService(m_manager, "Rt1"), 0u);
    // The service is stopped and disabled while its unit is still known to the manager. With
    // --no-block the stop is queued and not waited for.
    EXPECT_EQ(Calls(),
              "--user stop --no-block Rt1.service\n--user disable Rt1.service\n"
              "--user daemon-reload\n");
    EXPECT_FALSE(std::filesystem::exists(Unit("Rt1")));
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("Service installed;service 'Rt1'"), std::string::npos) << log;
    EXPECT_NE(log.find("Service for install already exists;service 'Rt1'"), std::string::npos);
    EXPECT_NE(log.find("Service uninstalled;service 'Rt1'"), std::string::npos);
}

TEST_F(ServiceInstallTest, FailuresGiveFourAndLeaveNoUnit) {
    // While this file exists the script exits with 1, so the systemctl calls in this test fail.
    zvtest::WriteFile(m_dir.Path("fail"), "");
    EXPECT_EQ(router_shell::InstallService(m_manager, "Rt2", "/r.ini", ""),
              zverr::COMMON_SYSCALL_FAILED);
    // A unit left behind by a failed install would make the next install report that the service
    // already exists and skip the enabling.
    EXPECT_FALSE(std::filesystem::exists(Unit("Rt2")));
    EXPECT_EQ(router_shell::UninstallService(m_manager, "Rt2"), zverr::COMMON_SYSCALL_FAILED);
    // The name becomes part of the unit's path; this one would lead to units/../evil.service,
    // outside the unit folder.
    EXPECT_EQ(router_shell::InstallService(m_manager, "../evil", "/r.ini", ""),
              zverr::COMMON_SYSCALL_FAILED);
    router_shell::ServiceManager none = m_manager;
    // A manager with an error text counts as not available, which gives the "Couldn't open SCM"
    // messages instead of those about a single service.
    none.error = "systemd does not manage this machine";
    EXPECT_EQ(router_shell::InstallService(none, "Rt3", "/r.ini", ""),
              zverr::COMMON_SYSCALL_FAILED);
    EXPECT_EQ(router_shell::UninstallService(none, "Rt3"), zverr::COMMON_SYSCALL_FAILED);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("Couldn't install service;sys_err"), std::string::npos) << log;
    EXPECT_NE(log.find("Couldn't open service for uninstall;sys_err"), std::string::npos);
    EXPECT_NE(log.find("Couldn't open SCM for install service;sys_err"), std::string::npos);
    EXPECT_NE(log.find("Couldn't open SCM for uninstall service;sys_err"), std::string::npos);
}

}  // namespace
