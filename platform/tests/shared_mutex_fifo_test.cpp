/*
 * Covers two primitives for use between processes: a mutex placed in shared memory and a semaphore
 * kept in a named FIFO. The mutex is taken by a second thread and by a forked child that dies
 * while holding it. The semaphore is opened twice under one path in a private folder, so units
 * released through one object are counted and taken through the other, and paths that are not a
 * private FIFO are refused.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "plat/fifo_semaphore.h"
#include "plat/shared_mutex.h"

namespace {

using namespace std::chrono_literals;
using plat::FifoSemaphore;
using plat::SharedMutex;
namespace fs = std::filesystem;

TEST(SharedMutex, TimesOutAndSurvivesAHolderThatDied) {
    // A shared anonymous mapping stays the same memory after fork, so parent and child lock one
    // mutex. A private mapping would give the child its own copy.
    void* memory = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    std::error_code ec;
    ASSERT_TRUE(SharedMutex::Init(memory, ec)) << ec.message();
    SharedMutex m(memory);
    ASSERT_EQ(m.LockFor(100ms, ec), SharedMutex::LockResult::kLocked);
    std::thread other([&] {
        std::error_code e;
        // A second object over the same memory contends for the same lock: the state lies in the
        // mapping, not in the object.
        EXPECT_EQ(SharedMutex(memory).LockFor(50ms, e), SharedMutex::LockResult::kTimeout);
    });
    other.join();
    EXPECT_TRUE(m.Unlock());

    const pid_t child = ::fork();
    if (child == 0) {
        std::error_code e;
        SharedMutex(memory).LockFor(1000ms, e);
        ::_exit(0);  // dies holding it
    }
    int status = 0;
    // The child must be gone before the next lock, or the parent could find the lock still held by
    // a live process.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An abandoned lock is still acquired, so it has to be released. Marking it consistent first
    // makes the next take report kLocked again.
    EXPECT_EQ(m.LockFor(100ms, ec), SharedMutex::LockResult::kAbandoned);
    m.MarkConsistent();
    EXPECT_TRUE(m.Unlock());
    EXPECT_EQ(m.LockFor(100ms, ec), SharedMutex::LockResult::kLocked);
    EXPECT_TRUE(m.Unlock());
    ::munmap(memory, 4096);
}

class Fifo : public testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps test runs at the same time out of each other's folder.
        dir_ = fs::temp_directory_path() / ("zvplat-fifo-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

// The units can be followed through the test: created with 2, one taken by b and one by a leave 0,
// Release(3) reports 0 as the previous count and leaves 3, and b takes all three before the
// releaser thread adds one.
TEST_F(Fifo, CountsUnitsAcrossOpeners) {
    std::error_code ec;
    FifoSemaphore a = FifoSemaphore::Create(Path("s"), 2, false, ec);
    ASSERT_TRUE(a) << ec.message();
    struct stat st {};
    ASSERT_EQ(::stat(Path("s").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    FifoSemaphore b = FifoSemaphore::Open(Path("s"), ec);
    ASSERT_TRUE(b) << ec.message();
    EXPECT_EQ(b.Count(), 2u);
    EXPECT_TRUE(b.Wait(0ms, ec));
    EXPECT_TRUE(a.Wait(0ms, ec));
    EXPECT_FALSE(a.Wait(20ms, ec));  // empty: a time-out, no error
    EXPECT_FALSE(ec);
    // Starts at 9 so that the zero below proves it was written.
    uint32_t previous = 9;
    EXPECT_TRUE(a.Release(3, &previous, ec));
    EXPECT_EQ(previous, 0u);
    EXPECT_EQ(b.Count(), 3u);
    // A waiter wakes when another releases.
    EXPECT_TRUE(b.Wait(0ms, ec) && b.Wait(0ms, ec) && b.Wait(0ms, ec));
    std::thread releaser([&] {
        // Gives b time to be asleep in its wait when the unit arrives.
        std::this_thread::sleep_for(20ms);
        std::error_code e;
        a.Release(1, nullptr, e);
    });
    EXPECT_TRUE(b.Wait(2000ms, ec));
    releaser.join();
    // A second create fails; with replace it starts again empty.
    EXPECT_FALSE(FifoSemaphore::Create(Path("s"), 0, false, ec));
    EXPECT_EQ(ec, std::errc::file_exists);
    FifoSemaphore c = FifoSemaphore::Create(Path("s"), 1, true, ec);
    ASSERT_TRUE(c);
    // The new FIFO holds just the unit it was created with.
    EXPECT_EQ(c.Count(), 1u);
}

TEST_F(Fifo, RefusesOtherKindsLinksAndOpenModes) {
    std::error_code ec;
    std::ofstream(Path("file")) << "x";
    EXPECT_FALSE(FifoSemaphore::Open(Path("file"), ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    ASSERT_TRUE(FifoSemaphore::Create(Path("real"), 0, false, ec));
    fs::create_symlink(Path("real"), Path("link"));
    // The link leads to a FIFO that would open under its own name, so it is refused for being a
    // link.
    EXPECT_FALSE(FifoSemaphore::Open(Path("link"), ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    // chmod sets the exact mode whatever the umask. The FIFO opened to others is then refused
    // although its kind is right.
    ASSERT_EQ(::chmod(Path("real").c_str(), 0666), 0);
    EXPECT_FALSE(FifoSemaphore::Open(Path("real"), ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_FALSE(FifoSemaphore::Open(Path("missing"), ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

}  // namespace
