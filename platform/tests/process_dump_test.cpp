// Dumps of the running process: owner-only files that never follow a
// planted link, the stack report of every other thread, and gdb's core.
#include "plat/process_dump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "plat/thread.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace fs = std::filesystem;

// Both flags live outside the test because the probe function takes no arguments. The test clears
// them before it starts the thread.
std::atomic<bool> g_release{false};
std::atomic<bool> g_inside{false};

// Named in the report: exported from the test program.
extern "C" __attribute__((visibility("default"), noinline)) void ZvDumpProbeStuckWork() {
    // Tells the test that this frame is on the stack, so the report is not requested too early.
    g_inside = true;
    while (!g_release) ::usleep(1000);
    asm volatile("");
}

namespace {

class ProcessDumpTest : public ::testing::Test {
  protected:
    zvtest::ScratchDir m_scratch;
    // Initialised from m_scratch, so it must stay declared after it.
    const fs::path m_dir = m_scratch.dir();
};

// A link to another file already sits at the dump's path. The umask is cleared around the call, so
// the mode of 0600 has to come from CreateDumpFile itself.
TEST_F(ProcessDumpTest, DumpFileIsNewOwnerOnlyAndNeverFollowsALink) {
    const fs::path target = m_dir / "victim";
    std::ofstream(target) << "keep";
    const fs::path dump = m_dir / "x.dmp";
    fs::create_symlink(target, dump);

    ::umask(0);
    // Starts at -1 so that the later zero shows that success also sets it.
    int error = -1;
    plat::UniqueFd fd = plat::CreateDumpFile(dump.string(), &error);
    ::umask(022);
    ASSERT_TRUE(fd) << error;
    EXPECT_EQ(error, 0);
    ASSERT_EQ(::write(fd.get(), "dump", 4), 4);
    struct stat st {};
    // lstat looks at the name itself, so a regular file here means that the link was replaced, not
    // written through.
    ASSERT_EQ(::lstat(dump.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(zvtest::ReadFile(target), "keep");
    EXPECT_EQ(zvtest::ReadFile(dump), "dump");

    // An existing dump is replaced; a missing folder is an error.
    EXPECT_TRUE(plat::CreateDumpFile(dump.string(), &error));
    // The four bytes of the first dump are gone.
    EXPECT_EQ(fs::file_size(dump), 0u);
    EXPECT_FALSE(plat::CreateDumpFile((m_dir / "none" / "x.dmp").string(), &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(plat::CreateDumpFile("", &error));
}

// One thread sits in a known function and must show that frame; the other blocks the stack signal
// and must be listed as not answering, without making the whole report fail.
TEST_F(ProcessDumpTest, StackReportHoldsEveryOtherThreadsFrames) {
    g_release = false;
    g_inside = false;
    uint32_t stuck_id = 0;
    std::jthread stuck = plat::StartNamedThread("zv-stuck", [&](std::stop_token) {
        // Written before the probe sets g_inside and read only after the test has seen that flag,
        // so the plain integer needs no lock.
        stuck_id = plat::CurrentThreadId();
        ZvDumpProbeStuckWork();
    });
    // A thread that blocks the signal cannot answer.
    std::atomic<bool> quiet_ready{false};
    std::atomic<bool> quiet_release{false};
    std::jthread quiet = plat::StartNamedThread("zv-quiet", [&](std::stop_token) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, plat::StackSignal());
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        quiet_ready = true;
        while (!quiet_release) ::usleep(1000);
    });
    while (!g_inside || !quiet_ready) ::usleep(1000);

    const fs::path report = m_dir / "stacks.txt";
    int error = 0;
    {
        // The block closes the descriptor before the report is read back.
        plat::UniqueFd fd = plat::CreateDumpFile(report.string(), &error);
        ASSERT_TRUE(fd);
        EXPECT_EQ(plat::WriteThreadStacks(fd.get(), 200), 0);
    }
    // Neither loop looks at its stop token, so the flags must be set before the jthreads are
    // joined at the end of the test. Setting them ahead of the text checks lets a failed ASSERT_NE
    // return without hanging.
    g_release = true;
    quiet_release = true;
    const std::string text = zvtest::ReadFile(report);
    const size_t at = text.find("Thread " + std::to_string(stuck_id) + " (zv-stuck):\n");
    ASSERT_NE(at, std::string::npos) << text;
    // The section runs up to the next thread's heading. For the last thread find gives npos, and
    // substr then cuts the oversized length at the end of the text.
    const size_t next = text.find("\nThread ", at);
    EXPECT_NE(text.substr(at, next - at).find("ZvDumpProbeStuckWork"), std::string::npos) << text;
    EXPECT_NE(text.find("(zv-quiet):\nno answer\n"), std::string::npos) << text;
    // The caller is left out.
    EXPECT_EQ(text.find("Thread " + std::to_string(plat::CurrentThreadId()) + " "),
              std::string::npos)
        << text;
}

TEST_F(ProcessDumpTest, GdbWritesAnOwnerOnlyCoreThatGdbLoads) {
    std::string why;
    if (!plat::CanWriteCore(&why)) GTEST_SKIP() << why;
    const fs::path core = m_dir / "core.dmp";
    int error = 0;
    // The returned descriptor is closed at once; what matters is that the file exists before
    // WriteCore is given its path.
    ASSERT_TRUE(plat::CreateDumpFile(core.string(), &error));
    const int rc = plat::WriteCore(core.string(), 120000, &why);
    // ENOENT from WriteCore is taken to mean that tracing is not permitted here, so the test is
    // skipped, while other failures count.
    if (rc == ENOENT) GTEST_SKIP() << "this process may not be traced here: " << why;
    ASSERT_EQ(rc, 0) << why;
    struct stat st {};
    ASSERT_EQ(::lstat(core.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GT(st.st_size, 0);
    // Nothing of the private folder is left.
    for (const auto& entry : fs::directory_iterator(m_dir))
        EXPECT_EQ(entry.path().filename(), "core.dmp");

    // gdb runs in batch mode and with -nx, so no init file can change the outcome, and must exit
    // with 0 after loading the core.
    std::string gdb;
    EXPECT_EQ(
        zvtest::RunProgram({plat::kGdbPath, "-nx", "-batch", "-c", core.string()}, &gdb, 120000), 0)
        << gdb;
}

}  // namespace
