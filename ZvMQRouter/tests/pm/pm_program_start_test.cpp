// Starting a program from its section, as the router's monitor and the
// launcher both do: the argument vector with and without IMAGENAME, the
// environment's names, and a real child (pm_test_child beside this test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "plat/process.h"
#include "pm/program_start.h"
#include "zvsys/ini.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

using namespace NS_RouterPM;
using Words = std::vector<std::string>;

// With IMAGENAME the command line may hold the arguments alone: the first
// argument is never taken for the program's name.
TEST(ProgramStart, ArgumentsWithAndWithoutAnImageName) {
    const struct {
        std::string image, line;
        Words argv;
    } cases[] = {
        {"", "a b", {"a", "b"}},
        {"ZvMQRouter64",
         "/ini:./ini/ZvMQRouterDemo.ini",
         {"ZvMQRouter64", "/ini:./ini/ZvMQRouterDemo.ini"}},
        {"/opt/bin/ZvMQRouter64", "/ini:a /x", {"/opt/bin/ZvMQRouter64", "/ini:a", "/x"}},
        {"ZvMQRouter64", "ZvMQRouter64 /ini:a", {"ZvMQRouter64", "/ini:a"}},
        {"/opt/bin/exchsim", "exchsim --connect \"A=1;B=2\"", {"exchsim", "--connect", "A=1;B=2"}},
        {"exchsim", "./bin/exchsim -v", {"./bin/exchsim", "-v"}},
        {"exchsim", "", {"exchsim"}},
        {"", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgramArguments(c.image, c.line), c.argv) << c.line;
}

bool Has(const std::vector<std::string>& env, const std::string& entry) {
    return std::find(env.begin(), env.end(), entry) != env.end();
}

// The router compares names without case and keeps its own spelling; the
// launcher compares them exactly. Neither hands on a process table.
TEST(ProgramStart, EnvironmentNamesExactOrWithoutCase) {
    ::setenv("ZvPmTestVar", "old", 1);
    ::setenv("ZVPMTESTVAR", "other", 1);
    ::setenv("ZvPROCESS_TABLE_ADDRESS", "1", 1);
    const EnvEntries entries = {{"ZvPmTestVar", "new"}, {"ZvPmTestAdded", "a"}};
    std::vector<std::string> env;

    ASSERT_TRUE(BuildProgramEnvironment(entries, true, env));
    EXPECT_TRUE(Has(env, "ZvPmTestVar=new"));
    EXPECT_TRUE(Has(env, "ZVPMTESTVAR=other"));
    EXPECT_TRUE(Has(env, "ZvPmTestAdded=a"));
    EXPECT_EQ(
        std::count_if(env.begin(), env.end(),
                      [](const std::string& e) { return e.rfind("ZvPROCESS_TABLE", 0) == 0; }),
        0);

    ASSERT_TRUE(BuildProgramEnvironment(entries, false, env));
    EXPECT_TRUE(Has(env, "ZvPmTestVar=new"));
    EXPECT_TRUE(Has(env, "ZVPMTESTVAR=new"));
    EXPECT_TRUE(Has(env, "ZvPmTestAdded=a"));
    EXPECT_FALSE(Has(env, "ZvPROCESS_TABLE_ADDRESS=1"));
    for (const char* name : {"ZvPmTestVar", "ZVPMTESTVAR", "ZvPROCESS_TABLE_ADDRESS"})
        ::unsetenv(name);
}

// A real child named by IMAGENAME whose command line holds its arguments
// alone receives every one of them, and its own exit code is read back.
TEST(ProgramStart, ImageNameWithArgumentsOnlyHandsEveryArgumentOn) {
    zvtest::ScratchDir dir;
    const std::string report = dir.Path("r.txt");
    std::ofstream(dir.Path("p.ini"))
        << "[ProgMon:p]\nIMAGENAME=" << plat::ExecutableDir()
        << "/pm_test_child\nCOMMANDLINE=report=" << report << " codes=7 env=ZvPmTestVar\n";
    ZvIniHandle ini = ZV_INI_PROCESS;
    ASSERT_EQ(ZvIniCustOpen(&ini, dir.Path("p.ini").c_str()), 0u);
    for (const bool router_form : {true, false}) {
        SCOPED_TRACE(router_form);
        std::remove(report.c_str());
        ProgramSpawn spawn;
        spawn.ini = ini;
        spawn.section = "ProgMon:p";
        spawn.command_line = ProgramIniText(ini, spawn.section, "COMMANDLINE", 1024);
        spawn.entries = {{"ZvPmTestVar", "v"}};
        spawn.exact_names = !router_form;
        spawn.detached_keeps_stderr = router_form;
        plat::ChildProcess child;
        ASSERT_EQ(SpawnProgram(spawn, child), SpawnResult::Started);
        int status = 0;
        ASSERT_TRUE(child.Wait(30000, &status));
        EXPECT_EQ(ProgramExitCode(status, 0), 7u);
        const std::string text = zvtest::ReadFile(report);
        EXPECT_NE(text.find("env ZvPmTestVar=v\n"), std::string::npos) << text;
        EXPECT_NE(text.find("group 1"), std::string::npos) << text;
    }
    ZvIniCustClose(ini);
}

}  // namespace
