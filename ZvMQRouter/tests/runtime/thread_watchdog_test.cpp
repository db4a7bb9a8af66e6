// The watchdog with its real thread, a process ini of the test's own and a
// tick source the test moves: warning and error lines per pass, the one
// dump attempt, the wrap of the tick and the full slot table.
#include "runtime/thread_watchdog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "plat/process_dump.h"
#include "plat/thread.h"
#include "zvsys/ini.h"
#include "zvtest/files.h"
#include "zvtest/log_capture.h"
#include "zvtest/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The tick source: a base plus the offset of the current stage. Each read
// is counted per stage; a pass reads it once per busy thread.
std::atomic<uint32_t> g_base{0};
// Milliseconds added to the base in the stages after 0.
std::atomic<uint32_t> g_offset{0};
// Index into g_reads: 0 while workers register and mark themselves busy, 1 and 2 for the passes a
// test counts.
std::atomic<int> g_stage{0};
std::atomic<int> g_reads[4];

// Stage 0 gives the bare base, so a busy mark is taken at a known tick. The sum wraps at 32 bits:
// 0xFFFFC000 plus 31000 gives 14616.
uint32_t FakeTick() {
    // Loaded once, so the count and the returned tick belong to the same stage even if RunPasses
    // changes it in between.
    const int stage = g_stage.load();
    ++g_reads[stage];
    return g_base.load() + (stage == 0 ? 0 : g_offset.load());
}

// Overlapping matches count too, as the search goes on one character after each hit: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A thread that registers, marks itself busy and waits to be released.
class Worker {
  public:
    // Returns only when the thread has registered and marked itself busy, so a test can read the
    // results at once and start the watchdog on a busy slot. The thread keeps using the watchdog
    // until the destructor, so the watchdog must be declared before the worker.
    Worker(CThreadWatchDog& watchdog, uint32_t warning_ms, uint32_t error_ms)
        : m_thread([&, warning_ms, error_ms] {
              m_id = plat::CurrentThreadId();
              m_registered = watchdog.RegisterThread(m_id, "Pool", warning_ms, error_ms);
              // The tests expect 0 from the first mark and base | 1, which cannot be 0, from the
              // second.
              m_first = watchdog.MarkBusy();
              m_second = watchdog.MarkBusy();
              {
                  // The results above are written before m_busy is set under the lock, so a
                  // constructor that sees m_busy sees them too.
                  std::unique_lock<std::mutex> lock(m_mutex);
                  m_busy = true;
                  m_cv.notify_all();
                  m_cv.wait(lock, [this] { return m_release; });
              }
              // Called on the worker's own thread because these calls take no id: they act for the
              // thread that makes them.
              watchdog.MarkIdle();
              watchdog.UnregisterThread();
          }) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_busy; });
    }
    // Lets the thread go and waits for it; it still has MarkIdle and UnregisterThread to call on
    // the watchdog.
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_release = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

    uint32_t m_id = 0;
    // This and the two marks start at values the tests do not expect, so a call that stored
    // nothing would show.
    ZvErrCode m_registered = 1;
    uint32_t m_first = 1;
    uint32_t m_second = 0;

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_busy = false;
    bool m_release = false;
    // Must stay the last member: the thread starts in the initializer list and at once uses the
    // mutex, the condition variable and the flags declared above it.
    std::thread m_thread;
};

// Gives a test its own ini files, dump flag and scratch directory, and resets the tick source,
// whose globals are shared by the whole program.
class ThreadWatchDogTest : public ::testing::Test {
  protected:
    // Also called by hand at the top of the loops, so that the read counts and the dump flag
    // belong to one round and can be compared with that round's log.
    void SetUp() override {
        g_stage = 0;
        g_offset = 0;
        for (auto& r : g_reads) r = 0;
        m_attempted = false;
    }
    void TearDown() override {
        if (m_ini_open) ZvIniClose();
        zvtest::GetCapturedLog();
    }

    // Opens a process ini holding the lines of [ZvThreadWatchDog].
    void Ini(const std::string& lines) {
        if (m_ini_open) ZvIniClose();
        // A new number for each ini, so a test that opens several writes a fresh file each time.
        const fs::path path = m_dir / ("router" + std::to_string(++m_inis) + ".ini");
        // The temporary stream closes at the end of the statement, so the text is on file before
        // ZvIniOpen reads it.
        std::ofstream(path) << "[ZvThreadWatchDog]\n" << lines;
        ASSERT_EQ(ZvIniOpen(path.c_str()), 0u);
        m_ini_open = true;
    }

    CThreadWatchDog::Environment Env() { return {FakeTick, &m_attempted}; }

    // Moves the clock to `offset` ms after the base and waits for `passes`
    // passes that read it.
    static void RunPasses(int stage, uint32_t offset, int passes) {
        // The offset goes first: a read that already sees the new stage must not get the old
        // offset.
        g_offset = offset;
        g_stage = stage;
        while (g_reads[stage] < passes) ::usleep(5000);
    }

    zvtest::ScratchDir m_scratch;
    const fs::path m_dir = m_scratch.dir();
    // Passed to the watchdog through Env in place of the process-wide flag, so a test can allow a
    // new dump attempt by clearing it.
    std::atomic<bool> m_attempted{false};
    bool m_ini_open = false;
    int m_inis = 0;
};

TEST_F(ThreadWatchDogTest, BusyPastTheWarningLimitIsReportedEveryPass) {
    // The second base wraps the tick between MarkBusy and the passes.
    for (const uint32_t base : {1000000u, 0xFFFFC000u}) {
        SetUp();
        Ini("dump_type=2\ndump_file_name=" + (m_dir / "never.dmp").string() + "\n");
        zvtest::CaptureLog();
        g_base = base;
        {
            CThreadWatchDog watchdog(Env());
            Worker worker(watchdog, 30000, 300000);
            ASSERT_EQ(worker.m_registered, 0u);
            EXPECT_EQ(worker.m_first, 0u);
            // 1000000 | 1 is 1000001: the mark lies one tick past the even base, so the busy times
            // below are the offset less 1.
            EXPECT_EQ(worker.m_second, base | 1u);
            ASSERT_EQ(watchdog.Start(), 0u);
            RunPasses(1, 29998, 2);  // 29997 ms busy
            RunPasses(2, 31000, 3);  // 30999 ms busy
            watchdog.Stop();
        }
        const std::string log = zvtest::GetCapturedLog();
        // With one busy thread a pass reads the tick once, so the reads of stage 2 are its passes.
        // The whole log is counted, so a line from stage 1 would make the numbers differ.
        EXPECT_EQ(Count(log, ";ThreadWatchDog;error;Thread "), static_cast<size_t>(g_reads[2]))
            << log;
        EXPECT_EQ(Count(log, "exceed limit of time(warning) - category: Pool\n"),
                  static_cast<size_t>(g_reads[2]))
            << log;
        // A warning must not use up the one dump attempt.
        EXPECT_FALSE(m_attempted);
        EXPECT_FALSE(fs::exists(m_dir / "never.dmp"));
    }
}

TEST_F(ThreadWatchDogTest, FirstErrorOfTheProcessWritesTheOneDump) {
    const fs::path dump = m_dir / "router.dmp";
#ifdef __SANITIZE_THREAD__
    const int watchdog_kind = 1;
    Ini("dump_type=1\ndump_file_name=" + dump.string() + "\n");  // no core of a TSAN process
#else
    const int watchdog_kind = 2;
    Ini("dump_type=2\ndump_file_name=" + dump.string() + "\n");
#endif
    zvtest::CaptureLog();
    g_base = 5000;
    uint32_t id = 0;
    {
        CThreadWatchDog watchdog(Env());
        Worker worker(watchdog, 30000, 300000);
        // Copied out because the worker is gone by the time the log is checked.
        id = worker.m_id;
        ASSERT_EQ(watchdog.Start(), 0u);
        // The mark is 5001 and the tick 305000, 299999 ms apart; the checks below expect an error
        // line at that distance.
        RunPasses(1, 300000, 3);
        watchdog.Stop();
    }
    const std::string log = zvtest::GetCapturedLog();
    const std::string error =
        ";ThreadWatchDog;error;Thread " + std::to_string(id) + " exceed limit of time(error)";
    EXPECT_EQ(Count(log, error + " - category: Pool\n"), static_cast<size_t>(g_reads[1])) << log;
    // Past both limits a pass writes the error line alone, not the warning as well.
    EXPECT_EQ(Count(log, "warning) - category"), 0u);
    // Three or more passes report the error, yet one dump is saved.
    EXPECT_EQ(Count(log, ";ThreadWatchDog;;Process dump saved to " + dump.string() + "\n"), 1u)
        << log;
    EXPECT_TRUE(m_attempted);
    struct stat st {};
    ASSERT_EQ(::lstat(dump.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GT(st.st_size, 0);
    std::string why;
    // The content is checked only where a core could be written; the mode and size checked above
    // hold for either kind of dump.
    if (watchdog_kind == 2 && plat::CanWriteCore(&why) &&
        log.find("No core dump") == std::string::npos) {
        // The text is in two parts because in one literal the E would be read as a further digit
        // of the hex escape.
        EXPECT_EQ(zvtest::ReadFile(dump.string()).substr(0, 4), std::string("\x7f") + "ELF")
            << "a core file";
    }
}

TEST_F(ThreadWatchDogTest, DumpNamesAndFailuresAreTriedOnce) {
    const fs::path before = fs::current_path();
    // The name dump.dmp has no directory, so it lands in the current one; moving into the scratch
    // directory keeps it there.
    fs::current_path(m_dir);
    struct Case {
        std::string name;  // dump_file_name's value
        std::string line;  // the one dump line
        fs::path file;     // written, or empty
    };
    // The folder "no" is not created, so the dump cannot be opened and the failure line is
    // expected.
    const std::string missing = (m_dir / "no" / "such.dmp").string();
    const Case cases[] = {
        {"", ";ThreadWatchDog;;Process dump saved to dump.dmp\n", m_dir / "dump.dmp"},
        {missing, ";ThreadWatchDog;error;Unable to save dump to " + missing + "\n", {}},
    };
    for (const Case& c : cases) {
        // Clears the attempt flag too; with it still set the second case would see no dump
        // attempt.
        SetUp();
        Ini("dump_type=1\ndump_file_name=" + c.name + "\n");
        zvtest::CaptureLog();
        {
            CThreadWatchDog watchdog(Env());
            EXPECT_STREQ(watchdog.DumpFileName(), c.name.c_str());
            Worker worker(watchdog, 10, 20);
            ASSERT_EQ(watchdog.Start(), 0u);
            // g_base may hold a value left by another test. Only the distance counts: 99 or 100
            // ms, by whether the base is even or odd, and both are past the 20 ms limit.
            RunPasses(1, 100, 3);
            watchdog.Stop();
        }
        const std::string log = zvtest::GetCapturedLog();
        // Saved or failed, there is one attempt over three or more passes: a failure is not tried
        // again.
        EXPECT_EQ(Count(log, "Process dump saved") + Count(log, "Unable to save dump"), 1u) << log;
        EXPECT_EQ(Count(log, c.line), 1u) << log;
        if (!c.file.empty()) {
            EXPECT_EQ(Count(zvtest::ReadFile(c.file.string()), "category 'Pool' busy "), 1u);
        }
    }
    fs::current_path(before);
}

TEST_F(ThreadWatchDogTest, IniDefaultsAndAFullSlotTable) {
    Ini("");
    CThreadWatchDog watchdog(Env());
    EXPECT_EQ(watchdog.DumpType(), 0);
    EXPECT_STREQ(watchdog.DumpFileName(), "ZvMQRouter.dmp");
    // The temporary lives until the comparison is done, so two watchdogs exist together and must
    // hold different indexes.
    EXPECT_NE(watchdog.GetTlsIndex(), CThreadWatchDog(Env()).GetTlsIndex());

    // The refused call takes no slot, as the kSlots registrations after it all succeed.
    EXPECT_EQ(watchdog.RegisterThread(0, "NoId", 10, 20), zverr::COMMON_WRONG_ARGUMENTS);
    for (uint32_t i = 1; i <= CThreadWatchDog::kSlots; ++i)
        ASSERT_EQ(watchdog.RegisterThread(i, "Many", 10, 20), 0u) << i;
    zvtest::CaptureLog();
    g_base = 1;
    // Needs a thread of its own: the main thread has a slot by now, and its MarkBusy would mark
    // that one.
    std::thread late([&] {
        EXPECT_EQ(watchdog.RegisterThread(151, "Late", 10, 20), zverr::COMMON_OVERFLOW);
        EXPECT_EQ(watchdog.MarkBusy(), 0u);
        EXPECT_EQ(watchdog.MarkBusy(), 0u) << "no slot was marked";
        watchdog.MarkIdle();
        watchdog.UnregisterThread();
    });
    late.join();
    ASSERT_EQ(watchdog.Start(), 0u);
    // Far past the limits of 10 and 20 ms, so a slot wrongly taken as busy would both read the
    // tick and write a line.
    g_offset = 1000000;
    g_stage = 1;
    ::usleep(800000);  // two passes over 150 idle slots
    watchdog.Stop();
    EXPECT_EQ(g_reads[1], 0) << "no slot is busy";
    EXPECT_EQ(zvtest::GetCapturedLog(), "");

    // A slot that is given back is taken again.
    watchdog.UnregisterThread();  // the main thread's last registration: slot 150
    EXPECT_EQ(watchdog.RegisterThread(151, "Late", 10, 20), 0u);
    // One slot was given back and the call before took it, so the table is full again.
    EXPECT_EQ(watchdog.RegisterThread(152, "Late", 10, 20), zverr::COMMON_OVERFLOW);
}

}  // namespace
