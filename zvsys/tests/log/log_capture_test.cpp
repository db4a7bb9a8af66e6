// Captured lines: the bytes of the plain call for every kind of argument,
// their place among a thread's plain lines, a full ring, rings of ended
// threads, the trace switch, and captures while the log closes.
#include "zvsys/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "log/log_async.h"
#include "log/log_registry.h"
#include "log_test_util.h"

namespace {

using logtest::LineCapture;
using logtest::LogTest;
using namespace std::chrono_literals;

// A text object: a copy of a small header whose text is made when the line
// is written.
struct Header {
    static constexpr size_t kLogTextSize = 64;
    uint32_t type = 0;
    uint8_t bytes[4] = {};
    const char* WriteLogText(char* out, size_t room) const {
        std::snprintf(out, room, "{type:0x%X,body:%02X %02X %02X %02X}", type, bytes[0], bytes[1],
                      bytes[2], bytes[3]);
        return out;
    }
};

enum class Kind : uint16_t { kFirst = 7 };

class CapturedLines : public LogTest {
  protected:
    void TearDown() override {
        s_release = true;
        LogTest::TearDown();
        NS_ZvSysLog::AsyncWorker::SetQueueBytes(0);
    }

    // An asynchronous log with a time prefix and thread ids.
    ZvLogHandle OpenAsync(const std::string& keys = "") {
        return Open(keys + "\nlogasync=1\nlogtime=2\naddthreadid=1");
    }
    static NS_ZvSysLog::AsyncWorker& Worker(ZvLogHandle log) {
        return NS_ZvSysLog::ResolveLog(log)->Worker();
    }

    // A writer that keeps its lines and holds the first one until released.
    static ZvErrCode HoldingWriter(ZvLogHandle log, const ZvTIME* time, uint32_t severity,
                                   const char* line) {
        if (s_entered.fetch_add(1) == 0)
            while (!s_release.load()) std::this_thread::sleep_for(1ms);
        return LineCapture::Writer(log, time, severity, line);
    }

    // A log with the smallest ring (msg_pool_size 1) whose writer holds its
    // first captured line, "held", until s_release; null when it fails.
    ZvLogHandle OpenHeld() {
        ZvLogHandle log = Open("logasync=1\nlogtime=0\nmsg_pool_size=1");
        if (log == nullptr || ZvLogCustFlush(log) != 0) return nullptr;
        s_entered = 0;
        s_release = false;
        ZvLogCustSetWriter(log, HoldingWriter);
        ZvLogCapture(log, 0, "", "held");
        while (s_entered.load() == 0) std::this_thread::sleep_for(1ms);
        return log;
    }

    static inline std::atomic<int> s_entered{0};
    static inline std::atomic<bool> s_release{false};
};

TEST_F(CapturedLines, WriteTheBytesOfThePlainCall) {
    // Each case is written plainly and captured, on an asynchronous log, on
    // a synchronous one and in the time mode of second lines (those two
    // take the plain way): every pair of lines must be equal.
    const std::string long_text(20000, 'x');
    Header header{0x4004, {0xDE, 0xAD, 0xBE, 0xEF}};
    char array[16] = "in an array";
    int object = 0;
    const auto both = [&](ZvLogHandle log, auto... args) {
        ZvLogCustEx(log, zvlog::WARNING, "cat", "%d|%s|%u|%I64X|%p|%s|%c|%d|%s|%d|%s|%s", args...);
        ZvLogCapture(log, zvlog::WARNING, "cat", "%d|%s|%u|%I64X|%p|%s|%c|%d|%s|%d|%s|%s", args...);
    };
    for (const std::string keys : {"logasync=1\nlogtime=2", "logasync=0\nlogtime=2",
                                   "logasync=1\nlogtime=1", "logasync=1\nlogtime=4"}) {
        SCOPED_TRACE(keys);
        const std::string file = "run" + std::to_string(m_next) + ".log";
        ZvLogHandle log = Open(keys + "\naddthreadid=1", 0, file);
        ASSERT_NE(log, nullptr);
        both(log, -12, "text", 4000000000u, int64_t{0x1122334455667788}, &object, "", 'z', true,
             array, static_cast<int>(Kind::kFirst), static_cast<const char*>(nullptr), "tail");
        // The header is shown by its text both ways.
        char text[Header::kLogTextSize];
        ZvLogCustEx(log, 0, "cat", "msg %s;kind %d", header.WriteLogText(text, sizeof text), 7);
        ZvLogCapture(log, 0, "cat", "msg %s;kind %d", header, Kind::kFirst);
        // Cut at the line's size, with the cut mark.
        ZvLogCustEx(log, 0, "cat", "%s", long_text.c_str());
        ZvLogCapture(log, 0, "cat", "%s", long_text.c_str());
        ASSERT_EQ(ZvLogCustFlush(log), 0u);
        std::vector<std::string> lines = ReadLines(PathOf(file));
        // The open's own line; the second-lines mode adds a time line.
        while (!lines.empty() && lines.front().find("|text|") == std::string::npos)
            lines.erase(lines.begin());
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[0], lines[1]);
        EXPECT_NE(lines[0].find(";cat;warning;-12|text|4000000000|1122334455667788|"),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find("||z|1|in an array|7|(NULL)|tail;TID "), std::string::npos)
            << lines[0];
        EXPECT_EQ(lines[2], lines[3]);
        EXPECT_NE(lines[2].find(";cat;;msg {type:0x4004,body:DE AD BE EF};kind 7;TID "),
                  std::string::npos)
            << lines[2];
        EXPECT_EQ(lines[4], lines[5]);
        EXPECT_EQ(lines[4].size(), 16383u);
        EXPECT_EQ(lines[4].substr(16380), "..>");
    }
}

TEST_F(CapturedLines, KeepTheirPlaceAmongEachThreadsLines) {
    ZvLogHandle log = OpenAsync("logfilecache=32767");
    ASSERT_NE(log, nullptr);
    constexpr int kThreads = 6, kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([log, t] {
            for (int i = 0; i < kLines; ++i) {
                if (i % 3 == 0)
                    ZvLogCustInfoEx(log, "t", "%d %d plain", t, i);
                else
                    ZvLogCapture(log, zvlog::INFO, "t", "%d %d %s", t, i, "captured");
            }
        });
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(ZvLogCustFlush(log), 0u);
    std::vector<int> next(kThreads, 0);
    int count = 0;
    for (const std::string& line : ReadLines(PathOf("run.log"))) {
        int t = -1, n = -1;
        char kind[16] = {};
        if (std::sscanf(line.c_str() + 23, ";t;;%d %d %15[a-z]", &t, &n, kind) != 3) continue;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(n, next[static_cast<size_t>(t)]++) << line;
        EXPECT_STREQ(kind, n % 3 == 0 ? "plain" : "captured");
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(CapturedLines, AFullRingQueuesTheRestAndLosesNothing) {
    ZvLogHandle log = OpenHeld();
    ASSERT_NE(log, nullptr);
    // The writer is held: the ring fills and the caller queues the rest
    // from the heap, without waiting.
    constexpr int kLines = 3000;
    for (int i = 0; i < kLines; ++i) ZvLogCapture(log, 0, "", "line %d of %s", i, "many");
    EXPECT_GT(Worker(log).CaptureFallbacks(), 0u);
    s_release = true;
    ASSERT_EQ(ZvLogCustFlush(log), 0u);
    const std::vector<std::string> lines = LineCapture::Lines();
    ASSERT_EQ(lines.size(), 1u + kLines);
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(lines[static_cast<size_t>(i) + 1], ";;;line " + std::to_string(i) + " of many");
    // Once the writer caught up, the ring takes lines again.
    const uint64_t fallbacks = Worker(log).CaptureFallbacks();
    ZvLogCapture(log, 0, "", "after");
    ASSERT_EQ(ZvLogCustFlush(log), 0u);
    EXPECT_EQ(Worker(log).CaptureFallbacks(), fallbacks);
    EXPECT_EQ(LineCapture::Lines().back(), ";;;after");
}

TEST_F(CapturedLines, BeyondARingAndTheQueuesBoundLinesAreDroppedAndCounted) {
    NS_ZvSysLog::AsyncWorker::SetQueueBytes(64 * 1024);
    ZvLogHandle log = OpenHeld();
    ASSERT_NE(log, nullptr);
    constexpr int kLines = 5000;
    for (int i = 0; i < kLines; ++i) ZvLogCapture(log, 0, "", "line %d", i);  // none waits
    const uint64_t dropped = Worker(log).DroppedTotal();
    EXPECT_GT(dropped, 0u);
    EXPECT_LT(dropped, static_cast<uint64_t>(kLines));
    s_release = true;
    ASSERT_EQ(ZvLogCustFlush(log), 0u);
    // The ring's lines and the oldest of the queue's, in order; the count
    // of the newest, dropped, as soon as the writer caught up.
    const std::vector<std::string> lines = LineCapture::Lines();
    ASSERT_EQ(lines.size(), 2 + kLines - dropped);
    int next = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].rfind("*****", 0) == 0) {
            EXPECT_EQ(lines[i], "***** Not all messages has been written to log; dropped " +
                                    std::to_string(dropped) + ": the queue was full *****");
            continue;
        }
        EXPECT_EQ(lines[i], ";;;line " + std::to_string(next++));
    }
    EXPECT_EQ(next, kLines - static_cast<int>(dropped));
}

TEST_F(CapturedLines, RingsOfEndedThreadsGoToNewThreads) {
    ZvLogHandle log = OpenAsync();
    ASSERT_NE(log, nullptr);
    // More threads, one after another, than a writer has rings.
    constexpr int kThreads = static_cast<int>(NS_ZvSysLog::AsyncWorker::kMaxRings) + 44;
    for (int i = 0; i < kThreads; ++i) {
        std::thread([log, i] { ZvLogCapture(log, 0, "", "thread %d", i); }).join();
        ASSERT_EQ(ZvLogCustFlush(log), 0u);
    }
    EXPECT_EQ(Worker(log).CaptureFallbacks(), 0u);
    const std::vector<std::string> lines = ReadLines(PathOf("run.log"));
    ASSERT_EQ(lines.size(), 1u + kThreads);
    EXPECT_NE(lines.back().find(";;;thread " + std::to_string(kThreads - 1) + ";TID "),
              std::string::npos);
}

TEST_F(CapturedLines, ASwitchedOffSiteWritesNothing) {
    const std::string trace = PathOf("trace.ini");
    WriteFile(trace, "[zvsyslog:trace:cat]\noff %d=0\n");
    ZvLogHandle log = OpenAsync("traceini=" + trace);
    ASSERT_NE(log, nullptr);
    for (int i = 0; i < 3; ++i) {
        ZV_TRACE_CAPTURE(log, zvlog::INFO, "cat", "off %d", i);
        ZV_TRACE_CAPTURE(log, zvlog::INFO, "cat", "on %d", i);
    }
    ASSERT_EQ(ZvLogCustFlush(log), 0u);
    const std::string text = ReadFile(PathOf("run.log"));
    EXPECT_EQ(text.find("off "), std::string::npos) << text;
    EXPECT_NE(text.find(";cat;;on 2;TID "), std::string::npos) << text;
}

TEST_F(CapturedLines, ThreadsCaptureWhileTheLogOpensAndCloses) {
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
                ZvLogCapture(ZV_LOG_PROCESS, zvlog::WARNING, "cat", "line %d %s", i, "captured");
                if (i == 0) ZvLogCustFlush(ZV_LOG_PROCESS);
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
        EXPECT_EQ(line.substr(23, 18), ";cat;warning;line ") << line;
        EXPECT_NE(line.find(" captured;TID "), std::string::npos) << line;
    }
}

}  // namespace
