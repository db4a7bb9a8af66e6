// A process whose watched thread is stuck past its error limit writes its
// one dump: an owner-only stack report holding the stuck thread's frames,
// or a core that gdb loads; a link planted at the dump's name is removed,
// never followed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plat/process_dump.h"
#include "plat/spawn.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a missing dump shows up as a failed
// content check.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a folder named after the process id, runs the child against it and checks the
// dump it leaves. TearDown removes the folder with everything in it.
class DumpChildTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("zvwd-child-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        m_dump = m_dir / "router.dmp";
        std::ofstream(m_dir / "victim") << "keep";
        // The dump's name starts out as a link to another file. If the child wrote through the
        // link, the text "keep" in that file would be gone, which ExpectOwnerOnlyFile looks for.
        fs::create_symlink(m_dir / "victim", m_dump);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Runs the child with dump_type `type`: its standard output.
    std::string RunChild(int type) {
        const fs::path ini = m_dir / "router.ini";
        std::ofstream(ini) << "[ZvThreadWatchDog]\ndump_type=" << type
                           << "\ndump_file_name=" << m_dump.string()
                           << "\n[zvsyslog]\nlogfile=nul\ntraceini=nul\nlogtoconsole=1\n"
                              "logtosyslog=0\nlogasync=0\nlogtime=0\naddthreadid=0\n";
        int out[2];
        // Close-on-exec keeps the child from inheriting stray copies of the pipe ends; a spare
        // write end there could hold the pipe open.
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        plat::UniqueFd read_end(out[0]);
        plat::UniqueFd write_end(out[1]);
        const std::string program =
            (fs::read_symlink("/proc/self/exe").parent_path() / "zvwatchdog_dump_child").string();
        plat::SpawnOptions options;
        options.argv = {program, ini.string()};
        options.stdout_fd = write_end.get();
        plat::ChildProcess child;
        EXPECT_EQ(child.Spawn(program, options), 0);
        // The parent's write end has to be closed before reading, otherwise the loop would never
        // see the end of the stream after the child exits.
        write_end.reset();
        std::string text;
        char buf[4096];
        // The output is drained before waiting. The other way round, a child that fills the pipe
        // would block in its write while the parent waits for it to exit.
        for (ssize_t n; (n = ::read(read_end.get(), buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<size_t>(n));
        int status = 0;
        EXPECT_TRUE(child.Wait(120000, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text;
        return text;
    }

    void ExpectOwnerOnlyFile() {
        struct stat st {};
        // lstat looks at the name itself. With stat a link left in place would pass as the regular
        // file it points to.
        ASSERT_EQ(::lstat(m_dump.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(ReadFile(m_dir / "victim"), "keep");
    }

    fs::path m_dir;
    fs::path m_dump;
};

TEST_F(DumpChildTest, StackReportHoldsTheStuckThreadsFrames) {
    const std::string out = RunChild(1);
    EXPECT_NE(out.find("exceed limit of time(error) - category: Stuck"), std::string::npos) << out;
    EXPECT_NE(out.find("Process dump saved to " + m_dump.string()), std::string::npos) << out;
    ExpectOwnerOnlyFile();
    const std::string report = ReadFile(m_dump);
    EXPECT_NE(report.find("category 'Stuck' busy "), std::string::npos) << report;
    const size_t at = report.find("(zv-stuck):\n");
    ASSERT_NE(at, std::string::npos) << report;
    // Cuts out the stuck thread's part, up to the next thread heading, so that a frame of another
    // thread cannot satisfy the check. For the last thread the search gives npos, and the count is
    // then large enough for substr to run to the end.
    const std::string section = report.substr(at, report.find("\nThread ", at) - at);
    EXPECT_NE(section.find("ZvWatchDogProbeStuck"), std::string::npos) << report;
    EXPECT_EQ(report.find("(ZvDumpThread):"), std::string::npos) << "the dump thread is left out";
}

TEST_F(DumpChildTest, FullDumpIsACoreThatGdbLoads) {
    std::string why;
    if (!plat::CanWriteCore(&why)) GTEST_SKIP() << why;
    const std::string out = RunChild(2);
    if (out.find("No core dump") != std::string::npos)
        GTEST_SKIP() << "the child may not be traced here:\n" << out;
    EXPECT_NE(out.find("Process dump saved to " + m_dump.string()), std::string::npos) << out;
    ExpectOwnerOnlyFile();

    plat::SpawnOptions options;
    // With -nx gdb skips its start-up files and with -batch it exits without a prompt, so the
    // result does not depend on the user's gdb settings.
    options.argv = {plat::kGdbPath, "-nx", "-batch", "-c", m_dump.string()};
    plat::ChildProcess gdb;
    ASSERT_EQ(gdb.Spawn(plat::kGdbPath, options), 0);
    int status = 0;
    ASSERT_TRUE(gdb.Wait(120000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Nothing of gdb's private folder is left beside the dump.
    for (const auto& entry : fs::directory_iterator(m_dir))
        EXPECT_NE(entry.path().filename().string().rfind(".zvdump-", 0), 0u) << entry.path();
}

}  // namespace
