// Process affinity and priority from the process ini, applied to a child
// process with two threads.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "zvsys/dl.h"
#include "zvsys/ini.h"

namespace {

namespace fs = std::filesystem;

// Reads the thread ids from /proc, where each thread of a process has a folder under task. The
// list is a snapshot, and the iterator throws if the process is gone.
std::vector<pid_t> ThreadsOf(pid_t pid) {
    std::vector<pid_t> tids;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        tids.push_back(std::stoi(e.path().filename().string()));
    return tids;
}

// A failed call gives {-1}, which is no processor's number and so cannot pass for a real set. The
// numbers come out in ascending order, and a tid of 0 means the calling thread.
std::vector<int> CpusOf(pid_t tid) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(tid, sizeof set, &set) != 0) return {-1};
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

// A child process with a second thread, both waiting to be killed.
class Child {
  public:
    // The constructor returns in the parent only after the child has written a byte, which it does
    // once both its threads show in /proc. Without that wait a test could list the threads before
    // the second one exists.
    Child() {
        int ready[2];
        if (::pipe(ready) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            std::thread([] { ::pause(); }).detach();
            while (ThreadsOf(::getpid()).size() < 2) ::usleep(1000);
            (void)!::write(ready[1], "x", 1);
            // pause returns after a handled signal, hence the loop. The child must not leave the
            // constructor, or it would run on through the test as a second copy.
            for (;;) ::pause();
        }
        char c;
        (void)!::read(ready[0], &c, 1);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    // The guard matters because kill with a pid of -1 signals every process the caller may signal.
    // waitpid then reaps the child, so no zombie stays behind.
    ~Child() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
};

class ProcessParams : public testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps test programs that run at the same time off each
        // other's file.
        m_path = fs::temp_directory_path() / ("zvparams-" + std::to_string(::getpid()) + ".ini");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before ZvIniOpen reads it.
        std::ofstream(m_path) << "[pair]\naffinity=3\n"
                                 "[hex]\naffinity=0x3\npriority=below\n"
                                 "[caps]\npriority=High\n"
                                 "[both]\naffinity=1\npriority=bogus\n"
                                 "[below]\npriority=below // the lowest but one\n"
                                 "[high]\npriority=high\n"
                                 "[empty]\n";
        ASSERT_EQ(ZvIniOpen(m_path.c_str()), 0u);
        m_own = CpusOf(0);
    }
    void TearDown() override {
        ZvIniClose();
        fs::remove(m_path);
    }

    // The CPUs that a mask of the first two leaves a child of this process.
    std::vector<int> FirstTwo() const {
        // A mask of 3 is binary 11, processors 0 and 1. If this process may run on 1, 2 and 3, a
        // child bound with that mask is left with 1 alone.
        std::vector<int> cpus;
        for (int cpu : m_own)
            if (cpu < 2) cpus.push_back(cpu);
        return cpus;
    }

    fs::path m_path;
    std::vector<int> m_own;
};

TEST_F(ProcessParams, AffinityBindsEveryThread) {
    if (FirstTwo().empty()) GTEST_SKIP() << "processors 0 and 1 are not ours";
    Child child;
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(InitializeProcessParamsFromIni(child.pid(), "pair"), 0u);
    const std::vector<pid_t> threads = ThreadsOf(child.pid());
    ASSERT_EQ(threads.size(), 2u);
    for (pid_t tid : threads) EXPECT_EQ(CpusOf(tid), FirstTwo()) << tid;
}

TEST_F(ProcessParams, FailedAffinityLeavesThePriority) {
    Child child;
    ASSERT_GT(child.pid(), 0);
    // "0x3" reads as 0: no processor at all.
    EXPECT_EQ(InitializeProcessParamsFromIni(child.pid(), "hex"), zverr::COMMON_SYSCALL_FAILED);
    // The section also asks for priority=below, so an unchanged priority shows that the work
    // stopped at the affinity. A forked child starts with this process's processors and priority,
    // which is why they serve as the expected values.
    for (pid_t tid : ThreadsOf(child.pid())) {
        EXPECT_EQ(CpusOf(tid), m_own);
        EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), ::getpriority(PRIO_PROCESS, 0));
    }
    EXPECT_EQ(InitializeProcessParamsFromIni(999999999, "pair"), zverr::COMMON_SYSCALL_FAILED);
}

TEST_F(ProcessParams, PriorityWords) {
    Child child;
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(InitializeProcessParamsFromIni(child.pid(), "caps"),
              zverr::COMMON_WRONG_INI_PARAMETER);
    // A mask of 1 is processor 0 alone, which can be bound only if this process has it; m_own is
    // in ascending order, so its first entry tells.
    if (!m_own.empty() && m_own[0] == 0) {
        // The affinity is applied before the priority word is judged.
        EXPECT_EQ(InitializeProcessParamsFromIni(child.pid(), "both"),
                  zverr::COMMON_WRONG_INI_PARAMETER);
        EXPECT_EQ(CpusOf(child.pid()), std::vector<int>{0});
    }
    EXPECT_EQ(InitializeProcessParamsFromIni(child.pid(), "below"), 0u);
    // Linux keeps a nice value for each thread, so both are checked.
    for (pid_t tid : ThreadsOf(child.pid())) EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), 5);

    // Neither section names a priority, so both calls succeed and the 5 set above must remain.
    EXPECT_EQ(InitializeProcessParamsFromIni(child.pid(), "empty"), 0u);
    EXPECT_EQ(InitializeProcessParamsFromIni(child.pid(), "no such section"), 0u);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, child.pid()), 5);
    EXPECT_EQ(InitializeProcessParamsFromIni(child.pid(), nullptr), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST_F(ProcessParams, PriorityWithoutTheRightsIsLoggedNotFatal) {
    // A child without the rights to raise its priority applies "high" to itself.
    // The warning goes to the process log, which (not opened) prints it.
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Text inherited in the stdio buffer goes to the old output first, so the pipe gets only
        // what is printed from here on.
        std::fflush(stdout);
        ::dup2(err[1], STDOUT_FILENO);
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_NICE, &none);
        // Root may raise a priority whatever RLIMIT_NICE says, so the child must also give up its
        // user id.
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(100);
        const int before = ::getpriority(PRIO_PROCESS, 0);
        const ZvErrCode rc = InitializeProcessParamsFromIni(0, "high");
        // _exit does not flush stdio, so the warning would be lost without this. The exit code
        // tells the parent what went wrong: 101 for an error code, 102 for a changed priority.
        std::fflush(stdout);
        ::_exit(rc != 0 ? 101 : ::getpriority(PRIO_PROCESS, 0) != before ? 102 : 0);
    }
    ::close(err[1]);
    // The pipe is read to its end before waitpid, so a child with much to print cannot block on a
    // full pipe. The end comes because the parent has closed its own write end.
    std::string text;
    char chunk[512];
    ssize_t n;
    while ((n = ::read(err[0], chunk, sizeof chunk)) > 0) text.append(chunk, n);
    ::close(err[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(text.find(";zvsys;warning;"), std::string::npos) << text;
    EXPECT_NE(text.find("'high'"), std::string::npos) << text;
}

TEST_F(ProcessParams, HighPriorityWithTheRights) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the right to raise a priority";
    Child child;
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(InitializeProcessParamsFromIni(child.pid(), "high"), 0u);
    for (pid_t tid : ThreadsOf(child.pid())) EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), -10);
}

}  // namespace
