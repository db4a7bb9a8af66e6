// A process whose watched thread is stuck past its error limit writes its
// one dump: an owner-only stack report holding the stuck thread's frames,
// or a core that gdb loads; a link planted at the dump's name is removed,
// never followed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "plat/process_dump.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs the child program on an ini written here and inspects the file it leaves. A link to a
// victim file waits at the dump's name before each run, so both tests also show what happens to
// the link and its target.
class DumpChildTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zvtest::WriteFile(m_scratch.Path("victim"), "keep");
        // If the dump were written through the link, the victim's text would no longer be "keep".
        std::filesystem::create_symlink(m_scratch.Path("victim"), m_dump);
    }

    // Runs the child with dump_type `type`: its standard output.
    std::string RunChild(int type) {
        const std::string ini = m_scratch.Path("router.ini");
        // logtoconsole=1 brings the log lines into the output that RunChild returns and the tests
        // search.
        zvtest::WriteFile(ini, "[ZvThreadWatchDog]\ndump_type=" + std::to_string(type) +
                                   "\ndump_file_name=" + m_dump +
                                   "\n[zvsyslog]\nlogfile=nul\ntraceini=nul\nlogtoconsole=1\n"
                                   "logtosyslog=0\nlogasync=0\nlogtime=0\naddthreadid=0\n");
        // The child is looked for beside the running test program, whatever the current directory
        // is.
        const std::string program =
            (fs::read_symlink("/proc/self/exe").parent_path() / "zvmqrouter_watchdog_dump_child")
                .string();
        std::string out;
        // The child ends with 0 once a dump was attempted, even a failed one, so success has to be
        // read from its output.
        EXPECT_EQ(zvtest::RunProgram({program, ini}, &out, 120000), 0) << out;
        return out;
    }

    void ExpectOwnerOnlyFile() {
        struct stat st {};
        // lstat describes the name itself; a link still in place would fail the regular-file
        // check.
        ASSERT_EQ(::lstat(m_dump.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(zvtest::ReadFile(m_scratch.Path("victim")), "keep");
    }

    zvtest::ScratchDir m_scratch;
    // Built from m_scratch, so it must stay declared after it.
    const std::string m_dump = m_scratch.Path("router.dmp");
};

TEST_F(DumpChildTest, StackReportHoldsTheStuckThreadsFrames) {
    const std::string out = RunChild(1);
    EXPECT_NE(out.find("exceed limit of time(error) - category: Stuck"), std::string::npos) << out;
    EXPECT_NE(out.find("Process dump saved to " + m_dump), std::string::npos) << out;
    ExpectOwnerOnlyFile();
    const std::string report = zvtest::ReadFile(m_dump);
    EXPECT_NE(report.find("category 'Stuck' busy "), std::string::npos) << report;
    const size_t at = report.find("(zv-stuck):\n");
    ASSERT_NE(at, std::string::npos) << report;
    // Cuts out one thread's part, up to the next "Thread " line. For the last thread find gives
    // npos, and npos - at is still longer than the rest, so substr runs to the end.
    const std::string section = report.substr(at, report.find("\nThread ", at) - at);
    // Searched in that part alone: the same frame under another thread would not count.
    EXPECT_NE(section.find("ZvWatchDogProbeStuck"), std::string::npos) << report;
    EXPECT_EQ(report.find("(ZvDumpThread):"), std::string::npos) << "the dump thread is left out";
}

TEST_F(DumpChildTest, FullDumpIsACoreThatGdbLoads) {
    std::string why;
    if (!plat::CanWriteCore(&why)) GTEST_SKIP() << why;
    const std::string out = RunChild(2);
    // The check above was made in this process; the child can still find that no core is possible.
    if (out.find("No core dump") != std::string::npos)
        GTEST_SKIP() << "the child may not be traced here:\n" << out;
    EXPECT_NE(out.find("Process dump saved to " + m_dump), std::string::npos) << out;
    ExpectOwnerOnlyFile();

    std::string gdb;
    // -nx keeps gdb from running init files and -batch makes it end after loading the core.
    EXPECT_EQ(zvtest::RunProgram({plat::kGdbPath, "-nx", "-batch", "-c", m_dump}, &gdb, 120000), 0)
        << gdb;
    // Nothing of gdb's private folder is left beside the dump.
    for (const auto& entry : fs::directory_iterator(m_scratch.dir()))
        EXPECT_NE(entry.path().filename().string().rfind(".zvdump-", 0), 0u) << entry.path();
}

}  // namespace
