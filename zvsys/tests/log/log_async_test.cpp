// The asynchronous writer: lines from many threads, flushes that wait for
// what was queued before them, the idle flush, the fatal flush, the drain at
// close with its notice, a full queue, a writer that does not stop, and the
// thread's start options.
#include "log/log_async.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "log/log_registry.h"
#include "log_test_util.h"
#include "zvtest/deadline.h"

namespace {

using logtest::LineCapture;
using logtest::LogTest;
using logtest::SystemLogCapture;
using namespace std::chrono_literals;

class AsyncLog : public LogTest {
  protected:
    void TearDown() override {
        Release();
        LogTest::TearDown();
        NS_ZvSysLog::AsyncWorker::SetQueueBytes(0);
    }

    // An asynchronous log writing only to its file.
    ZvLogHandle OpenAsync(const std::string& keys = "", ZvErrCode expected = 0,
                          const std::string& file = "run.log") {
        return Open(keys + "\nlogasync=1\nlogtime=0", expected, file);
    }

    // A writer that keeps its lines and holds the first one until Release.
    static ZvErrCode HoldingWriter(ZvLogHandle log, const ZvTIME* time, uint32_t severity,
                                   const char* line) {
        if (s_entered.fetch_add(1) == 0)
            while (!s_release.load()) std::this_thread::sleep_for(1ms);
        return LineCapture::Writer(log, time, severity, line);
    }
    // Installs HoldingWriter and waits until it holds `first`.
    void Hold(ZvLogHandle log, const char* first) {
        s_entered = 0;
        s_release = false;
        ASSERT_EQ(ZvLogCustFlush(log), 0u);  // the open's own line goes to the file
        ZvLogCustSetWriter(log, HoldingWriter);
        ZvLogCustInfo(log, "%s", first);
        while (s_entered.load() == 0) std::this_thread::sleep_for(1ms);
    }
    static void Release() { s_release = true; }

    static int WriterThreads() {
        int count = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::string name;
            std::getline(std::ifstream(task.path() / "comm"), name);
            count += name == "zvsyslog" ? 1 : 0;
        }
        return count;
    }

    // The count once it settles on `expected`: a new writer names itself
    // after it starts, and an ended one leaves the task list a moment after
    // it is joined. Gives up at the wait's deadline and returns what it sees then.
    static int WriterThreadsSettledAt(int expected) {
        int count = 0;
        zvtest::WaitUntil([&] { return (count = WriterThreads()) == expected; });
        return count;
    }

    static inline std::atomic<int> s_entered{0};
    static inline std::atomic<bool> s_release{false};
};

TEST_F(AsyncLog, LinesOfManyThreadsKeepTheirOrderAndFlushWaitsForThem) {
    ZvLogHandle log = OpenAsync("logfilecache=32767");
    ASSERT_NE(log, nullptr);
    constexpr int kThreads = 8, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([log, t] {
            for (int i = 0; i < kLines; ++i) ZvLogCustWarningEx(log, "t", "%d %d", t, i);
        });
    for (std::thread& t : threads) t.join();
    // Lines on both sides of the inline size, and one that is cut.
    const std::string fits(511 - 3, 'a'), heap(512 - 3, 'b'), huge(20000, 'c');
    ZvLogCustInfo(log, "%s", fits.c_str());
    ZvLogCustInfo(log, "%s", heap.c_str());
    ZvLogCustInfo(log, "%s", huge.c_str());
    ASSERT_EQ(ZvLogCustFlush(log), 0u);

    const std::vector<std::string> lines = ReadLines(PathOf("run.log"));
    ASSERT_EQ(lines.size(), 1u + kThreads * kLines + 3);
    EXPECT_EQ(lines[0],
              ";zvsyslog;;Use async writing mode; msg_pool_size: 2048; logthread_affinity 0x0");
    std::vector<int> next(kThreads, 0);
    for (size_t i = 1; i <= kThreads * kLines; ++i) {
        int t = -1, n = -1;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), ";t;warning;%d %d", &t, &n), 2) << lines[i];
        EXPECT_EQ(n, next[static_cast<size_t>(t)]++);
    }
    EXPECT_EQ(lines[lines.size() - 3], ";;;" + fits);
    EXPECT_EQ(lines[lines.size() - 2], ";;;" + heap);
    EXPECT_EQ(lines.back().size(), 16383u);
    EXPECT_EQ(lines.back().substr(16380), "..>");
}

TEST_F(AsyncLog, AnIdleLogIsFlushedWithoutACall) {
    ZvLogHandle log = OpenAsync("logfilecache=32767");
    ASSERT_NE(log, nullptr);
    ZvLogCustInfo(log, "buffered");
    // The stream keeps the line until the writer has been idle for 300 ms.
    std::vector<std::string> lines;
    zvtest::WaitUntil([&] { return (lines = ReadLines(PathOf("run.log"))).size() >= 2; });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], ";;;buffered");
}

// The writer flushes whenever its lines pause, not only after 300 ms of
// quiet: a log that is never idle that long still shows its lines, though
// its file's buffer is far from full.
TEST_F(AsyncLog, LinesThatKeepComingReachTheFileWhenTheyPause) {
    ZvLogHandle log = OpenAsync();
    ASSERT_NE(log, nullptr);
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        // Paces the lines: one every 20 ms keeps the log from ever being idle.
        while (!stop.load()) {
            ZvLogCustInfo(log, "tick");
            std::this_thread::sleep_for(20ms);
        }
    });
    ZvLogCustInfo(log, "marker");
    const bool seen = zvtest::WaitUntil([&] {
        for (const std::string& line : ReadLines(PathOf("run.log")))
            if (line == ";;;marker") return true;
        return false;
    });
    stop = true;
    ticker.join();
    EXPECT_TRUE(seen);
}

TEST_F(AsyncLog, AFatalLineIsInTheFileWhenItsCallReturns) {
    ZvLogHandle log = OpenAsync("logfilecache=32767");
    ASSERT_NE(log, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([log, t] {
            for (int i = 0; i < 100; ++i) ZvLogCustInfo(log, "%d %d", t, i);
        });
    ZvLogCustInfo(log, "before");
    ZvLogCustFatal(log, "fatal");
    const std::vector<std::string> lines = ReadLines(PathOf("run.log"));
    for (std::thread& t : threads) t.join();
    // The other threads' lines may come between, but none is missing
    // before the fatal line.
    const auto before = std::find(lines.begin(), lines.end(), ";;;before");
    const auto fatal = std::find(lines.begin(), lines.end(), ";;fatal;fatal");
    ASSERT_NE(fatal, lines.end());
    EXPECT_LT(before, fatal);
}

TEST_F(AsyncLog, CloseDrainsTheQueueAndKeepsTheNewest200) {
    struct Case {
        int queued;
        bool notice;
    } const cases[] = {{500, true}, {150, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued);
        LineCapture::Clear();
        ZvLogHandle log = OpenAsync();
        ASSERT_NE(log, nullptr);
        Hold(log, "held");
        for (int i = 1; i <= c.queued; ++i) ZvLogCustInfo(log, "line %d", i);
        // The writer stays busy past the drain's first second.
        std::thread release([] {
            std::this_thread::sleep_for(1300ms);
            Release();
        });
        Close(log);
        release.join();

        std::vector<std::string> expected{";;;held"};
        int first = 1;
        if (c.notice) {
            expected.push_back("***** Not all messages has been written to log; skipped " +
                               std::to_string(c.queued - 200) + " *****");
            first = c.queued - 199;
        }
        for (int i = first; i <= c.queued; ++i) expected.push_back(";;;line " + std::to_string(i));
        EXPECT_EQ(LineCapture::Lines(), expected);
    }
}

TEST_F(AsyncLog, AFullQueueDropsLinesAndSaysHowMany) {
    NS_ZvSysLog::AsyncWorker::SetQueueBytes(64 * 1024);
    ZvLogHandle log = OpenAsync();
    ASSERT_NE(log, nullptr);
    Hold(log, "held");
    constexpr int kLines = 1000;
    for (int i = 0; i < kLines; ++i) ZvLogCustInfo(log, "line %d", i);  // none of them waits
    const uint64_t dropped = NS_ZvSysLog::ResolveLog(log)->Worker().DroppedTotal();
    EXPECT_GT(dropped, 0u);
    EXPECT_LT(dropped, static_cast<uint64_t>(kLines));
    Release();
    ASSERT_EQ(ZvLogCustFlush(log), 0u);

    const std::vector<std::string> lines = LineCapture::Lines();
    ASSERT_EQ(lines.size(), 2 + kLines - dropped);
    EXPECT_EQ(lines[1], "***** Not all messages has been written to log; dropped " +
                            std::to_string(dropped) + ": the queue was full *****");
    EXPECT_EQ(lines[2], ";;;line 0");  // the oldest stay; the newest were dropped
    // Once the writer caught up, lines are queued again.
    ZvLogCustInfo(log, "after");
    ASSERT_EQ(ZvLogCustFlush(log), 0u);
    EXPECT_EQ(LineCapture::Lines().back(), ";;;after");
}

TEST_F(AsyncLog, AWriterThatDoesNotStopIsLeftToEndByItself) {
    ZvLogHandle log = OpenAsync();
    ASSERT_NE(log, nullptr);
    Hold(log, "stuck");
    ZvLogCustInfo(log, "queued");
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    Close(log);  // waits about 3 s, never kills the thread
    const auto waited = std::chrono::steady_clock::now() - start;
    testing::internal::GetCapturedStdout();
    EXPECT_GE(waited, 2900ms);
    const std::vector<logtest::Report> reports = SystemLogCapture::Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message,
              "Async log thread did not stop within 3 s; left to end by itself");
    EXPECT_EQ(reports[0].severity, 1u);

    Release();
    // It ends without writing another line.
    EXPECT_EQ(WriterThreadsSettledAt(0), 0);
    EXPECT_EQ(LineCapture::Lines(), std::vector<std::string>{";;;stuck"});
}

TEST_F(AsyncLog, EachLogHasAWriterThreadWithItsStartOptions) {
    ZvLogHandle a = OpenAsync("logasync=5\nmsg_pool_size=-1", 0, "a.log");
    ZvLogHandle b = OpenAsync("logthread_affinity=1\nmsg_pool_size=7", 0, "b.log");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(WriterThreadsSettledAt(2), 2);
    ASSERT_EQ(ZvLogCustFlush(a), 0u);
    ASSERT_EQ(ZvLogCustFlush(b), 0u);
    EXPECT_EQ(
        ReadLines(PathOf("a.log")),
        std::vector<std::string>{
            ";zvsyslog;;Use async writing mode; msg_pool_size: 2048; logthread_affinity 0x0"});
    EXPECT_EQ(ReadLines(PathOf("b.log")),
              std::vector<std::string>{
                  ";zvsyslog;;Use async writing mode; msg_pool_size: 7; logthread_affinity 0x1"});
    Close(a);
    Close(b);
    EXPECT_EQ(WriterThreadsSettledAt(0), 0);

    if (::sysconf(_SC_NPROCESSORS_CONF) > 20) GTEST_SKIP() << "processor 20 exists";
    testing::internal::CaptureStdout();
    EXPECT_EQ(OpenAsync("logthread_affinity=1048576", zverr::COMMON_SYSCALL_FAILED), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Couldn't start zvsyslog thread; affinity 0x100000");
    EXPECT_EQ(WriterThreadsSettledAt(0), 0);
}

TEST_F(AsyncLog, AForkedChildWritesItsLinesItself) {
    ZvLogHandle log = OpenAsync();
    ASSERT_NE(log, nullptr);
    ZvLogCustInfo(log, "parent");
    ASSERT_EQ(ZvLogCustFlush(log), 0u);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(20);  // a child that waits for a writer thread it lacks never ends
        ZvLogCustInfo(log, "child");
        ZvLogCustFatal(log, "child fatal");
        ZvLogCustClose(log);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<std::string> lines = ReadLines(PathOf("run.log"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], ";;;child");
    EXPECT_EQ(lines[3], ";;fatal;child fatal");
}

class Composer : public ILogComposer {
  public:
    int32_t Compose(char* buffer, uint32_t room) override {
        const std::string text = "composed";
        if (room < text.size()) return -1;
        std::memcpy(buffer, text.data(), text.size());
        return static_cast<int32_t>(text.size());
    }
};

TEST_F(AsyncLog, ComposerLinesAreBuiltOnTheWriterThread) {
    ZvLogHandle log = OpenAsync();
    ASSERT_NE(log, nullptr);
    CZvRcPtr<Composer> composer(new Composer);
    ZvLogCustComposer(log, 1, "a-category-of-20-ch", composer.get());
    ASSERT_EQ(ZvLogCustFlush(log), 0u);
    EXPECT_EQ(ReadLines(PathOf("run.log")).back(), ";a-category-of-2;warning;composed");
}

TEST_F(AsyncLog, ManyThreadsLogAndFlushWhileTheLogOpensAndCloses) {
    const ZvIniHandle ini =
        Ini("[zvsyslog]\nlogasync=1\nlogtime=2\nlogtoconsole=0\n"
            "logtosyslog=0\nlogfilecache=4096\nlogfile=" +
            PathOf("run.log") + "\n");
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            while (!stop.load()) {
                ZvLogWarningEx("cat", "line %d", i);
                if (i == 0) ZvLogCustFlush(ZV_LOG_PROCESS);
                if (i == 1) ZvLogFatalEx("cat", "fatal %d", i);
            }
        });
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(ZvLogOpenEx("zvsyslog", ini), 0u);
        std::this_thread::sleep_for(2ms);
        ZvLogClose();
    }
    stop = true;
    for (std::thread& t : threads) t.join();
    testing::internal::GetCapturedStdout();
    for (const std::string& line : ReadLines(PathOf("run.log"))) {
        if (line.find("async writing") != std::string::npos) continue;
        EXPECT_TRUE(line.substr(23, 18) == ";cat;warning;line " ||
                    line.substr(23, 17) == ";cat;fatal;fatal ")
            << line;
    }
}

}  // namespace
