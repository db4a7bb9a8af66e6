// Crashes of a real program with the terminal's handler installed: the
// report reaches the reporter and the log file, names the Windows code and
// its description, and its first frame resolves to the crashing function;
// the program still ends by its signal.
#include "base/crash_report.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace {

// Binary mode keeps the report's \r\n line ends, which the searches below rely on. A file that is
// missing gives an empty string, so callers check for emptiness.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The function addr2line names for the first frame of the call stack.
std::string FirstFrameFunction(const std::string& report) {
    // The search starts at the stack table's heading, so that hexadecimal columns in the earlier
    // sections can't be taken for a frame.
    const size_t stack = report.find("Module");
    if (stack == std::string::npos) return {};
    std::smatch m;
    // The match results point into this string, so it has to be a named variable that lives as
    // long as they are used.
    const std::string rest = report.substr(stack);
    // Group 1 is the offset after the section's colon and group 2 the module's absolute path, up
    // to the \r. These are the address and the file that addr2line needs.
    static const std::regex frame(
        "\r\n[0-9A-F]{16} [0-9A-F]{16} [0-9A-F]{4}:([0-9A-F]+) (/[^\r]+)");
    if (!std::regex_search(rest, m, frame)) return {};
    std::string out;
    // The address of the faulting instruction itself.
    zvtest::RunProgram({"addr2line", "-f", "-C", "-e", m[2].str(), "0x" + m[1].str()}, &out);
    // With -f the function's name is on the first output line and the source position on the next,
    // so only the text before the first line end is kept.
    return out.substr(0, out.find('\n'));
}

// The mode is both the argument that selects the crash in the victim program and the source of the
// test's name, so modes must stay distinct.
struct CrashCase {
    const char* mode;
    int signal;
    const char* code;
    const char* description;  // a part of it
    const char* function;     // the first frame's, empty: not checked
    const char* attempt;      // the access line, empty: none
};

class CrashReport : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashReport, ReportsAndDiesByItsSignal) {
    const CrashCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer's run time, not the crash handler, starts plain threads.
    if (std::string(c.mode) == "recurse-in-thread") GTEST_SKIP() << "a sanitizer build";
#endif
    zvtest::ScratchDir dir;
    // The folder has to exist before the victim starts: the handler does not create it, as the
    // test without a log folder shows.
    std::filesystem::create_directory(dir.dir() / "log");
    const std::string received = dir.Path("received.txt");
    auto victim = zvtest::ChildProcess::Spawn({CRASH_VICTIM, c.mode, CRASH_REPORTER, received},
                                              false, {}, dir.dir().string());
    ASSERT_TRUE(victim);
    // Death by a signal is reported as 128 plus its number, 139 for SIGSEGV on Linux. A handler
    // that ended the program by a normal exit would fail here.
    EXPECT_EQ(victim.Wait(60000), 128 + c.signal);

    const std::string report = ReadText(received);
    ASSERT_FALSE(report.empty());
    // rfind with position 0 can match only at the start, so nothing may come before this heading.
    EXPECT_EQ(report.rfind("-----------------------Exception info-----------------------", 0), 0u);
    EXPECT_NE(report.find(std::string("\r\nException code: ") + c.code + "\r\n"), std::string::npos)
        << report.substr(0, 400);
    EXPECT_NE(report.find(c.description), std::string::npos) << report.substr(0, 600);
    // The case's text brings its own blanks, so the full search is for " Write attempt at address
    // 0x00000000.". Crashes that are no access violation, stack overflows among them, must not
    // have such a line at all.
    if (*c.attempt != '\0') {
        EXPECT_NE(report.find(std::string(c.attempt) + "at address 0x00000000."), std::string::npos)
            << report.substr(0, 600);
    } else {
        EXPECT_EQ(report.find(" attempt at address"), std::string::npos);
    }
    for (const char* heading : {"-----------------------System info-----------------------",
                                "-----------------------Processes-----------------------",
                                "-----------------------Call stack-----------------------"})
        EXPECT_NE(report.find(heading), std::string::npos) << heading;
    // This test program is among the processes.
    EXPECT_NE(report.find("\r\n" + std::to_string(getpid()) + "\t"), std::string::npos);
    // The two SIGABRT cases leave the name empty, because abort raises the signal inside the C
    // library and the first frame is not the program's own function.
    if (*c.function != '\0') {
        EXPECT_EQ(FirstFrameFunction(report), c.function);
    }

    // The log file holds the same report, owner-only.
    const std::string logged = dir.Path("log/Zezize.crash");
    // The comparison is of every byte, so the reporter and the file must get the same text, line
    // ends included.
    EXPECT_EQ(ReadText(logged), report);
    struct stat st {};
    ASSERT_EQ(stat(logged.c_str(), &st), 0);
    // st_mode also holds the file's type, and the mask leaves only the permission bits to compare.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashReport,
    ::testing::Values(CrashCase{"null-write", SIGSEGV, "0xC0000005",
                                "does not have the appropriate access.", "CrashNullWrite",
                                " Write attempt "},
                      CrashCase{"null-read", SIGSEGV, "0xC0000005",
                                "does not have the appropriate access.", "CrashNullRead",
                                " Read attempt "},
                      CrashCase{"divide", SIGFPE, "0xC0000094",
                                "divide an integer value by an integer divisor", "CrashDivide", ""},
                      CrashCase{"abort", SIGABRT, "0x40000015", "Unknown exception.", "", ""},
                      CrashCase{"throw", SIGABRT, "0xE06D7363", "C++ exception.", "", ""},
                      CrashCase{"recurse", SIGSEGV, "0xC00000FD", "The thread used up its stack.",
                                "CrashRecurse", ""},
                      // Threads other than the one that installed the handler.
                      CrashCase{"recurse-in-platform-thread", SIGSEGV, "0xC00000FD",
                                "The thread used up its stack.", "CrashRecurse", ""},
                      CrashCase{"recurse-in-thread", SIGSEGV, "0xC00000FD",
                                "The thread used up its stack.", "CrashRecurse", ""}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so the hyphens
        // go: null-write becomes nullwrite.
        std::string name = info.param.mode;
        std::erase(name, '-');
        return name;
    });

// A missing log folder must neither stop the report nor be created by the handler.
TEST(CrashReportNoLog, ReachesTheReporterWithoutALogFolder) {
    zvtest::ScratchDir dir;
    const std::string received = dir.Path("received.txt");
    auto victim = zvtest::ChildProcess::Spawn(
        {CRASH_VICTIM, "null-write", CRASH_REPORTER, received}, false, {}, dir.dir().string());
    ASSERT_TRUE(victim);
    EXPECT_EQ(victim.Wait(60000), 128 + SIGSEGV);
    EXPECT_NE(ReadText(received).find("Exception code: 0xC0000005"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.dir() / "log"));
}

// The log file is replaced by each crash, and a link placed at its name is
// replaced, never followed.
TEST(CrashReportLog, ReplacesTheLastReportAndFollowsNoLink) {
    zvtest::ScratchDir dir;
    std::filesystem::create_directory(dir.dir() / "log");
    const std::string target = dir.Path("elsewhere.txt");
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // victim runs.
    std::ofstream(target) << "keep";
    std::filesystem::create_symlink(target, dir.dir() / "log" / "Zezize.crash");
    const std::string logged = dir.Path("log/Zezize.crash");
    // The first crash meets the link and the second meets the plain file the first one left, so
    // both kinds of replacement are covered. The codes differ so that the two reports can be told
    // apart.
    const std::pair<const char*, const char*> crashes[] = {{"divide", "0xC0000094"},
                                                           {"null-read", "0xC0000005"}};
    for (const auto& [mode, code] : crashes) {
        auto victim = zvtest::ChildProcess::Spawn(
            {CRASH_VICTIM, mode, CRASH_REPORTER, dir.Path("received.txt")}, false, {},
            dir.dir().string());
        ASSERT_TRUE(victim);
        EXPECT_GT(victim.Wait(60000), 128);
        // Checked before the file is read, because reading goes through a link and would find the
        // report in its target just as well.
        EXPECT_FALSE(std::filesystem::is_symlink(logged));
        const std::string report = ReadText(logged);
        EXPECT_NE(report.find(std::string("Exception code: ") + code), std::string::npos) << mode;
    }
    // The first crash's code must be gone, which rules out a log that is appended to.
    EXPECT_EQ(ReadText(logged).find("0xC0000094"), std::string::npos);
    EXPECT_EQ(ReadText(target), "keep");
}

// The information is filled in by hand, so signals that none of the victim's modes above raises,
// such as SIGBUS, SIGILL and SIGTRAP, are covered too.
TEST(CrashReportCodes, SignalsMapToWindowsCodes) {
    struct Case {
        int signal, code;
        bool overflow;
        uint32_t want;
    };
    // The overflow flag decides before the signal's code does: SIGSEGV gives 0xC00000FD with it
    // and 0xC0000005 without. Signal 0 stands for a C++ exception. The abort code is not in the
    // table, since its description is the fallback text that the loop rejects.
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, 0xC0000005},
        {SIGSEGV, SEGV_ACCERR, true, 0xC00000FD},
        {SIGBUS, BUS_ADRALN, false, 0x80000002},
        {SIGBUS, BUS_ADRERR, false, 0xC0000006},
        {SIGFPE, FPE_INTDIV, false, 0xC0000094},
        {SIGFPE, FPE_INTOVF, false, 0xC0000095},
        {SIGFPE, FPE_FLTDIV, false, 0xC000008E},
        {SIGFPE, FPE_FLTOVF, false, 0xC0000091},
        {SIGFPE, FPE_FLTUND, false, 0xC0000093},
        {SIGFPE, FPE_FLTINV, false, 0xC0000090},
        {SIGILL, ILL_ILLOPC, false, 0xC000001D},
        {SIGILL, ILL_PRVOPC, false, 0xC0000096},
        {SIGTRAP, TRAP_BRKPT, false, 0x80000003},
        {SIGTRAP, TRAP_TRACE, false, 0x80000004},
        {0, 0, false, 0xE06D7363},
    };
    for (const auto& c : cases) {
        plat::CrashInfo info;
        info.signal = c.signal;
        info.code = c.code;
        info.stack_overflow = c.overflow;
        const uint32_t code = CrashExceptionCode(info);
        EXPECT_EQ(code, c.want) << c.signal << "/" << c.code;
        EXPECT_STRNE(ExceptionDescription(code), "Unknown exception.") << std::hex << code;
    }
    // A code without an entry gets the fallback text, never a null pointer.
    EXPECT_STREQ(ExceptionDescription(0x12345678), "Unknown exception.");
}

}  // namespace
