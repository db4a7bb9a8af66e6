// Log lines: time prefixes in every mode, the category and severity parts,
// the error-code prefix, the cut, the thread-id suffix, composer lines,
// writers and flushers, and lines of logs that are not opened.
#include "log/log_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "log/log_format.h"
#include "log/log_impl.h"
#include "log_test_util.h"
#include "plat/thread.h"
#include "zvsys/print.h"

namespace {

using logtest::LineCapture;
using logtest::LogTest;
using logtest::T;
using logtest::TestClock;

// Fixture for the tests of single lines. LineCapture is shared by all logs it is installed on, so
// a test that counts lines sees the sum over its logs and clears the capture between cases.
class LogLines : public LogTest {
  protected:
    // A custom log whose lines are kept by LineCapture.
    ZvLogHandle Capture(const std::string& keys) {
        // The writer needs a handle, so it can go in only after the open. With logasync=1, lines
        // of the open itself may still be queued then and reach LineCapture; tests of such logs
        // flush and clear before they look at their own lines. A failed open hands its null handle
        // on to the caller.
        ZvLogHandle log = Open(keys);
        if (log) ZvLogCustSetWriter(log, LineCapture::Writer);
        return log;
    }
};

// Mode 1 is left out of the table, as its time line depends on the line before it; it has tests of
// its own.
TEST_F(LogLines, TimePrefixInEveryMode) {
    // The counter runs at 1 GHz: 123,456,789,012 ticks are 123,456,789.012 us.
    struct Case {
        const char* keys;
        // Counter value at the moment of the logging call, not at the open. For mode 4,
        // 123,456,789,012 - 5,000,000 = 123,451,789,012 ticks, which is 123,451,789 whole
        // microseconds, padded with zeros to 14 digits. The overlong case, 200,000,000,000,000,000
        // ticks, gives 200,000,000,000,000 microseconds, which is 15 digits.
        uint64_t counter;
        // The rows say "error", but the test logs a warning and swaps the word before it compares.
        const char* line;
    } const cases[] = {
        {"logtime=0", 0, ";cat;error;text"},
        {"logtime=2", 0, "2024-05-01 12:34:56.789;cat;error;text"},
        {"logtime=3\nlogfileperday=1", 0, "12:34:56.789;cat;error;text"},
        // Mode 4 counts from the log's making (counter 5,000,000 then).
        {"logtime=4", 123'456'789'012, "00000123451789;cat;error;text"},
        {"logtime=5", 123'456'789'012, "00000123456789;cat;error;text"},
        {"logtime=6\nlogfileperday=2", 123'456'789'012,
         "12:34:56.789|00000123456789;cat;error;text"},
        // More than 14 digits: the counter is left out.
        {"logtime=5", 200'000'000'000'000'000, ";cat;error;text"},
        {"logtime=6\nlogfileperday=1", 200'000'000'000'000'000, "12:34:56.789|;cat;error;text"},
    };
    // An asynchronous log's writer thread puts the prefix in front: from the
    // time and counter of the call, not of the moment it writes the line.
    for (const char* async : {"logasync=0", "logasync=1"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.keys) + " " + async);
            // Time and counter must be set before the open, because mode 4 takes its start from
            // the counter at that moment.
            TestClock::Set(T(2024, 5, 1, 12, 34, 56, 789));
            TestClock::SetCounter(5'000'000);  // the log's start for mode 4
            ZvLogHandle log = Capture(std::string(c.keys) + "\n" + async);
            ASSERT_NE(log, nullptr);
            // An asynchronous log may still hold lines of its open; without this flush they could
            // arrive after the Clear and be taken for the line under test.
            ASSERT_EQ(ZvLogCustFlush(log), 0u);
            LineCapture::Clear();  // the open's own lines
            TestClock::SetCounter(c.counter);
            ZvLogCustWarningEx(log, "cat", "text");
            // Both clocks move on between the call and the flush. If the writer thread took them
            // itself, a line still queued here would carry 2025-06-02, or 253,913,578 microseconds
            // in mode 5 in place of 123,456,789.
            TestClock::Set(T(2025, 6, 2, 1, 2, 3, 4));
            TestClock::SetCounter(c.counter * 2 + 7'000'000'000);
            ASSERT_EQ(ZvLogCustFlush(log), 0u);
            std::string expected = c.line;
            // The 7 is the length of ";error;". Each row must contain that text, since replace
            // throws when find has found nothing.
            expected.replace(expected.find(";error;"), 7, ";warning;");
            EXPECT_EQ(LineCapture::Lines(), std::vector<std::string>{expected});
            Close(log);
        }
    }
}

// The last time line is remembered by the second: 12:00:00.100 writes one, .900 does not, and
// 12:00:01.000 writes the next.
TEST_F(LogLines, ModeOneWritesATimeLineEachNewSecond) {
    ZvLogHandle log = Capture("logtime=1");
    TestClock::Set(T(2024, 5, 1, 12, 0, 0, 100));
    ZvLogCustInfo(log, "a");
    TestClock::Set(T(2024, 5, 1, 12, 0, 0, 900));
    ZvLogCustInfo(log, "b");
    ZvLogCustInfo(log, "c");  // the same millisecond
    TestClock::Set(T(2024, 5, 1, 12, 0, 1, 0));
    ZvLogCustInfo(log, "d");
    // The time line and the text reach the writer in one call, joined by a newline, so four log
    // calls give four entries and not six.
    EXPECT_EQ(LineCapture::Lines(),
              (std::vector<std::string>{"2024-05-01 12:00:00\n;;;a", ";;;b", ";;;c",
                                        "2024-05-01 12:00:01\n;;;d"}));
    const std::vector<ZvTIME> times = LineCapture::Times();
    ASSERT_EQ(times.size(), 4u);
    // Entry 1 is "b", logged at .900 without a time line. The time passed to the writer must be
    // that of the call, not that of the time line written at .100.
    EXPECT_EQ(times[1].millisecond, 900);  // the line's time is the cached local time
}

// One millisecond carries over into the second, minute, hour and day, so a cache that renewed just
// the milliseconds would keep the old date in the second line.
TEST_F(LogLines, CachedTimeIsRefreshedEveryMillisecond) {
    ZvLogHandle log = Capture("logtime=2");
    TestClock::Set(T(2024, 5, 1, 23, 59, 59, 999));
    ZvLogCustInfo(log, "a");
    TestClock::Set(T(2024, 5, 2, 0, 0, 0, 0));
    ZvLogCustInfo(log, "b");
    EXPECT_EQ(LineCapture::Lines(), (std::vector<std::string>{"2024-05-01 23:59:59.999;;;a",
                                                              "2024-05-02 00:00:00.000;;;b"}));
}

// Severities 1 to 3 have words. 0 and the out-of-range 7 leave the part empty but keep its
// semicolon, so the number of fields stays the same. A null category reads as an empty one.
TEST_F(LogLines, SeverityWordsAndCategories) {
    ZvLogHandle log = Capture("logtime=0");
    struct Case {
        uint32_t severity;
        const char* category;
        const char* line;
    } const cases[] = {
        {0, "zvmq-cli", ";zvmq-cli;;m"},
        {1, "zvmq-cli", ";zvmq-cli;warning;m"},
        {2, "zvmq-cli", ";zvmq-cli;error;m"},
        {3, "zvmq-cli", ";zvmq-cli;fatal;m"},
        {7, "zvmq-cli", ";zvmq-cli;;m"},
        {2, "", ";;error;m"},
        {2, nullptr, ";;error;m"},
    };
    for (const Case& c : cases) {
        LineCapture::Clear();
        ZvLogCustEx(log, c.severity, c.category, "m");
        EXPECT_EQ(LineCapture::Lines(), std::vector<std::string>{c.line}) << c.severity;
    }
}

// The code is given in decimal and hex, then its description: 0x4004 is 16388. A code without a
// text of its own in a known group, such as 0x50FF, falls back to the group's name, and one
// outside the known groups to "No description". Code 0 gets the prefix too, and the severity stays
// error.
TEST_F(LogLines, ErrorCodePrefix) {
    ZvLogHandle log = Capture("logtime=0");
    struct Case {
        ZvErrCode code;
        const char* line;
    } const cases[] = {
        {0x4004, ";;error;zverr 16388=0x4004 - 'INI:FILE_NOT_FOUND';open failed 7"},
        {0x5001, ";;error;zverr 20481=0x5001 - 'LOG:NOT_OPENED_YET';open failed 7"},
        {0, ";;error;zverr 0=0x0 - 'OK!';open failed 7"},
        {0x50FF, ";;error;zverr 20735=0x50FF - '<LOG>';open failed 7"},
        {0xFFFFFFFF, ";;error;zverr 4294967295=0xFFFFFFFF - 'No description';open failed 7"},
    };
    for (const Case& c : cases) {
        LineCapture::Clear();
        ZvLogCustErrorWithCode(log, c.code, "open failed %d", 7);
        EXPECT_EQ(LineCapture::Lines(), std::vector<std::string>{c.line}) << c.code;
    }
}

TEST_F(LogLines, TheLibrarysOwnConversionsInALine) {
    ZvLogHandle log = Capture("logtime=0");
    const ZvTIME when{2026, 12, 13, 19, 5, 7, 0, 45};
    const unsigned char bytes[] = {0xDE, 0xAD};
    LineCapture::Clear();
    // The first 2 belongs to %r, which looks it up as a system error number. The second is the
    // precision taken by the star in %#.*z and limits the dump to the two bytes. %.7t pads 45
    // milliseconds to .045, and %q doubles the quote.
    ZvLogCustInfoEx(log, "zvmq-cli", "at %.7t; %R; %r; %#.*z; %q", &when, 0x6004u, 2, 2, bytes,
                    "it's");
    EXPECT_EQ(
        LineCapture::Lines(),
        std::vector<std::string>{";zvmq-cli;;at 2026/12/13 19:05:07.045; 0x6004-'MQ:TIMEOUT'; "
                                 "2-'No such file or directory'; de ad; it''s"});
}

TEST_F(LogLines, AMessageThatFillsTheLineIsCut) {
    // The id is that of the thread making the calls. In an asynchronous log another thread writes
    // the line, so the suffix must be taken at the call and carried along.
    const std::string tid = ";TID " + std::to_string(plat::CurrentThreadId());
    // Asynchronous lines are formatted in place up to about 500 characters:
    // lines around that size, and long categories, end as a synchronous
    // log's do.
    const std::string category(600, 'c');
    for (const char* async : {"logasync=0", "logasync=1"}) {
        SCOPED_TRACE(async);
        ZvLogHandle log = Capture(std::string("logtime=2\naddthreadid=1\n") + async);
        ASSERT_EQ(ZvLogCustFlush(log), 0u);
        LineCapture::Clear();
        const std::string big(20000, 'x');
        ZvLogCustInfo(log, "%s", big.c_str());
        ASSERT_EQ(ZvLogCustFlush(log), 0u);
        std::vector<std::string> lines = LineCapture::Lines();
        ASSERT_EQ(lines.size(), 1u);
        // A cut line fills the buffer apart from its terminating zero.
        EXPECT_EQ(lines[0].size(), NS_ZvSysLog::kLineSize - 1);
        // The mark "..>" takes the last three places, right after the cut text.
        EXPECT_EQ(lines[0].substr(lines[0].size() - 4), "x..>");  // no thread-id suffix
        // The time is 23 characters and the three semicolons make 26, so the 27th is the first of
        // the message: cutting must take from the end and leave the prefix whole.
        EXPECT_EQ(lines[0].substr(0, 27), "2024-05-01 12:34:56.789;;;x");

        // Shorter ones keep their suffix.
        for (const size_t size : {0, 1, 470, 480, 490, 500, 510, 520, 1000}) {
            LineCapture::Clear();
            const std::string text(size, 'y');
            // The sizes step across the in-place limit of about 500. With 480 letters the line is
            // 23 + 3 + 5 + 480 = 511 characters before the suffix.
            ZvLogCustInfo(log, "short%s", text.c_str());
            // Here the category alone, 600 characters, is over the limit while the message is a
            // single letter.
            ZvLogCustInfoEx(log, category.c_str(), "m");
            ASSERT_EQ(ZvLogCustFlush(log), 0u);
            lines = LineCapture::Lines();
            ASSERT_EQ(lines.size(), 2u) << size;
            EXPECT_EQ(lines[0], "2024-05-01 12:34:56.789;;;short" + text + tid) << size;
            EXPECT_EQ(lines[1], "2024-05-01 12:34:56.789;" + category + ";;m" + tid);
        }
        Close(log);
    }
}

// The first 40 threads have ended before the second 40 start, so the system may give ids out
// again. A suffix kept from an earlier thread would then differ from the id the new thread puts in
// its message.
TEST_F(LogLines, ThreadIdsOfManyThreadsStayCorrect) {
    ZvLogHandle log = Capture("logtime=0\naddthreadid=1");
    for (int round = 0; round < 2; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 40; ++i)
            threads.emplace_back([log] { ZvLogCustInfo(log, "%u", plat::CurrentThreadId()); });
        for (std::thread& t : threads) t.join();
    }
    const std::vector<std::string> lines = LineCapture::Lines();
    ASSERT_EQ(lines.size(), 80u);
    for (const std::string& line : lines) {
        // The id starts after the three leading semicolons and runs to the next one. Lines of
        // different threads come in no fixed order, so each is checked against itself.
        const std::string id = line.substr(3, line.find(';', 3) - 3);
        EXPECT_EQ(line, ";;;" + id + ";TID " + id);
    }
}

// The frequencies include 3,579,545, which does not divide a million evenly; the result must still
// be the exact quotient rounded down.
TEST(CounterScale, MicrosecondsAreExactWithoutOverflow) {
    for (const uint64_t frequency :
         {uint64_t{1'000'000'000}, uint64_t{10'000'000}, uint64_t{3'579'545}, uint64_t{1}}) {
        const auto scale = NS_ZvSysLog::CounterScale::For(frequency);
        for (const uint64_t ticks : {uint64_t{0}, uint64_t{1}, frequency, uint64_t{123'456'789'012},
                                     uint64_t{1} << 62, ~uint64_t{0}}) {
            // The product needs more than 64 bits for the large tick counts: the highest one times
            // a million takes 84. The reference is therefore worked out in 128 bits.
            const unsigned __int128 exact =
                static_cast<unsigned __int128>(ticks) * 1'000'000u / frequency;
            // At a frequency of 1, 2^62 ticks are 2^62 million microseconds, which no 64-bit
            // result can hold, so such pairs are skipped.
            if (exact > ~uint64_t{0}) continue;
            EXPECT_EQ(scale.Micros(ticks), static_cast<uint64_t>(exact))
                << frequency << " " << ticks;
        }
    }
}

// Composes a fixed text, or fails.
class Composer : public ILogComposer {
  public:
    explicit Composer(std::string text, bool fail = false)
        : m_text(std::move(text)), m_fail(fail) {}
    // The return value is the number of bytes put in the buffer, at most room, and no terminating
    // zero is added. A negative value reports failure.
    int32_t Compose(char* buffer, uint32_t room) override {
        if (m_fail) return -1;
        const size_t n = std::min<size_t>(m_text.size(), room);
        std::memcpy(buffer, m_text.data(), n);
        return static_cast<int32_t>(n);
    }

  private:
    std::string m_text;
    bool m_fail;
};

// In mode 5 a composer line pads the counter to 20 digits where a text line uses 14; in mode 6
// both use 14.
TEST_F(LogLines, ComposerLines) {
    CZvRcPtr<Composer> ok(new Composer("composed"));
    CZvRcPtr<Composer> bad(new Composer("", true));
    struct Case {
        const char* keys;
        const char* line;
    } const cases[] = {
        {"logtime=2", "2024-05-01 12:34:56.789;a-category-of-20-ch;warning;composed"},
        {"logtime=5", "00000000000012345678;a-category-of-20-ch;warning;composed"},
        {"logtime=6\nlogfileperday=1",
         "12:34:56.789|00000012345678;a-category-of-20-ch;warning;composed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        LineCapture::Clear();
        ZvLogHandle log = Capture(c.keys);
        // 12,345,678,900 ticks at 1 GHz are 12,345,678.9 microseconds, and the fraction is
        // dropped. Neither mode 5 nor mode 6 counts from the open, so the counter can be set after
        // it.
        TestClock::SetCounter(12'345'678'900);
        ZvLogCustComposer(log, 1, "a-category-of-20-ch", ok.get());
        ZvLogCustComposer(log, 1, "x", bad.get());  // writes nothing
        ZvLogCustComposer(log, 1, "x", nullptr);    // nor does this
        // Three calls and one line: a failed or null composer must not leave even a bare prefix
        // behind.
        EXPECT_EQ(LineCapture::Lines(), std::vector<std::string>{c.line});
        Close(log);
    }
    ZvLogCustComposer(reinterpret_cast<ZvLogHandle>(0x1234), 1, "x", ok.get());  // unknown: nothing
}

// Text lines and composer lines each remember their own last second. The first composer line
// therefore repeats the time line that "t" has already written for this second, and the second one
// goes without.
TEST_F(LogLines, ComposerTimeLinesAreKeptApartFromTextTimeLines) {
    CZvRcPtr<Composer> ok(new Composer("c"));
    ZvLogHandle log = Capture("logtime=1");
    ZvLogCustInfo(log, "t");
    ZvLogCustComposer(log, 0, "", ok.get());
    ZvLogCustComposer(log, 0, "", ok.get());
    EXPECT_EQ(LineCapture::Lines(),
              (std::vector<std::string>{"2024-05-01 12:34:56\n;;;t", "2024-05-01 12:34:56\n;;;c",
                                        ";;;c"}));
}

// Drops its line. The test needs just an address that differs from the other writers.
ZvErrCode OtherWriter(ZvLogHandle, const ZvTIME*, uint32_t, const char*) {
    return 0;
}
// Returns a code that the default flusher does not give in this test, so that it can be recognised
// when ZvLogCustFlush hands it back.
ZvErrCode FailingFlusher(ZvLogHandle) {
    return zverr::COMMON_TIMEOUT;
}

TEST_F(LogLines, WritersAndFlushersAreInstalledAfterTheOpen) {
    const ZvIniHandle ini = Ini(Section("zvsyslog", "logtime=0"));
    // Installed before the open: the open puts the default back.
    ZvLogCustSetWriter(ZV_LOG_PROCESS, LineCapture::Writer);
    ASSERT_EQ(ZvLogOpenEx("zvsyslog", ini), 0u);
    // Setting a writer returns the one it replaces, which shows here that the open has put the
    // default in place of the writer set before it.
    const ZvLogWriter previous = ZvLogCustSetWriter(ZV_LOG_PROCESS, LineCapture::Writer);
    EXPECT_EQ(previous, &NS_ZvSysLog::DefaultWriter);
    // A null return has two meanings: the new writer was null, as here, or the handle is unknown,
    // as further down. Neither changes what is installed; the "kept" line still arrives at
    // LineCapture.
    EXPECT_EQ(ZvLogCustSetWriter(ZV_LOG_PROCESS, nullptr), nullptr);  // keeps the installed one
    ZvLogInfo("kept");
    EXPECT_EQ(LineCapture::Lines(), std::vector<std::string>{";;;kept"});
    EXPECT_EQ(ZvLogCustSetWriter(ZV_LOG_PROCESS, OtherWriter), &LineCapture::Writer);

    EXPECT_EQ(ZvLogCustFlush(ZV_LOG_PROCESS), 0u);
    EXPECT_EQ(ZvLogCustSetFlusher(ZV_LOG_PROCESS, FailingFlusher), &NS_ZvSysLog::DefaultFlusher);
    // The flusher's result becomes the result of the flush unchanged.
    EXPECT_EQ(ZvLogCustFlush(ZV_LOG_PROCESS), zverr::COMMON_TIMEOUT);
    EXPECT_EQ(ZvLogCustSetFlusher(ZV_LOG_PROCESS, nullptr), nullptr);

    // A made-up value that was never returned by an open. Setters answer it with null, while a
    // flush has an error code to return.
    const auto unknown = reinterpret_cast<ZvLogHandle>(0x1234);
    EXPECT_EQ(ZvLogCustSetWriter(unknown, OtherWriter), nullptr);
    EXPECT_EQ(ZvLogCustSetFlusher(unknown, FailingFlusher), nullptr);
    EXPECT_EQ(ZvLogCustFlush(unknown), zverr::LOG_INVALID_LOG_HANDLE);
    EXPECT_EQ(ZvLogCustFlush(nullptr), zverr::LOG_INVALID_LOG_HANDLE);

    // Reopened: the default writer again.
    ZvLogClose();
    ASSERT_EQ(ZvLogOpenEx("zvsyslog", ini), 0u);
    EXPECT_EQ(ZvLogCustSetWriter(ZV_LOG_PROCESS, LineCapture::Writer), &NS_ZvSysLog::DefaultWriter);
}

// Before the first open, the first line prints the notice and then its own text. After that a
// plain information line such as "second" is dropped, while an error is still printed. The notice
// is not repeated until a log has been opened and closed.
TEST_F(LogLines, LinesOfALogThatIsNotOpened) {
    testing::internal::CaptureStdout();
    ZvLogInfoEx("cat", "first %d", 1);
    ZvLogInfoEx("cat", "second");
    ZvLogErrorEx("cat", "third %s", "x");
    ZvLogCustInfo(reinterpret_cast<ZvLogHandle>(0x1234), "unknown");  // nothing at all
    EXPECT_EQ(ZvLogCustFlush(ZV_LOG_PROCESS), zverr::LOG_NOT_OPENED_YET);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "You've forgotten to make ZvLogOpen function call!\n"
              ";cat;;first 1\n"
              ";cat;error;third x\n");

    // After a close the warning is due again.
    const ZvIniHandle ini = Ini(Section("zvsyslog", "logtime=0"));
    ASSERT_EQ(ZvLogOpenEx("zvsyslog", ini), 0u);
    ZvLogClose();
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZvLogCustFlush(ZV_LOG_PROCESS), zverr::LOG_NOT_OPENED_YET);
    // After the close the warning brings the notice back, but its own text is not printed.
    ZvLogWarning("w");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "You've forgotten to make ZvLogOpen function call!\n");
}

// Unlike a process log that is not open, a closed custom log prints neither the notice nor the
// line, even for an error.
TEST_F(LogLines, AClosedCustomLogWritesNothing) {
    ZvLogHandle log = Capture("logtime=0");
    ZvLogCustError(log, "before");
    Close(log);
    testing::internal::CaptureStdout();
    ZvLogCustError(log, "after");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(LineCapture::Lines(), std::vector<std::string>{";;error;before"});
}

// A writer that holds its line until the test lets it go.
std::atomic<int> g_entered{0};
std::atomic<bool> g_release{false};
ZvErrCode BlockingWriter(ZvLogHandle, const ZvTIME*, uint32_t, const char*) {
    // Counted before the wait, so that a nonzero count tells the test a call is inside the writer
    // and held there.
    g_entered.fetch_add(1);
    while (!g_release.load()) std::this_thread::yield();
    return 0;
}

// The writer thread is known to be inside the log before the close starts; otherwise the close
// could finish first and there would be nothing to wait for.
TEST_F(LogLines, CloseWaitsForCallsInFlight) {
    // The flags are globals and keep their values, so a repeated run of this test in one process
    // needs them reset.
    g_entered = 0;
    g_release = false;
    ZvLogHandle log = Open("logtime=2");
    ZvLogCustSetWriter(log, BlockingWriter);
    std::thread writer([log] { ZvLogCustInfo(log, "held"); });
    while (g_entered.load() == 0) std::this_thread::yield();

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        ZvLogCustClose(log);
        closed = true;
    });
    // The closer thread does the closing, so the handle is taken off the fixture's list of logs.
    m_logs.clear();
    // Time for a close that does not wait to return and be noticed. On a slow machine the closer
    // may not even have started; the check then passes without having tested the wait, but it does
    // not fail by mistake.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // An EXPECT, as leaving the test here would destroy two threads that are still joinable, which
    // ends the process.
    EXPECT_FALSE(closed.load());
    // Must come before the joins: the writer spins until it is released, and the closer waits for
    // the writer.
    g_release = true;
    closer.join();
    writer.join();
    EXPECT_TRUE(closed.load());
}

TEST_F(LogLines, EveryOpenCustomLogIsFoundAndAClosedOneIsNot) {
    // More custom logs than the registry's table of handles holds: those
    // beyond it are found as well, and a closed one is no longer a log.
    std::vector<ZvLogHandle> logs;
    for (int i = 0; i < 600; ++i) logs.push_back(Capture("logtime=0"));
    for (size_t i = 0; i < logs.size(); ++i)
        ZvLogCustErrorEx(logs[i], "n", "%d", static_cast<int>(i));
    EXPECT_EQ(LineCapture::Lines().size(), logs.size());
    // Every second log is closed, so closed and open ones are mixed throughout the whole range of
    // 600.
    for (size_t i = 0; i < logs.size(); i += 2) Close(logs[i]);
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < logs.size(); ++i)
        ZvLogCustErrorEx(logs[i], "n", "%d", static_cast<int>(i));
    testing::internal::GetCapturedStdout();
    // 600 lines from the first round and 300 from the logs still open make 900. A closed log that
    // still wrote would raise the count, and an open one that was not found would lower it.
    EXPECT_EQ(LineCapture::Lines().size(), logs.size() + logs.size() / 2);
}

TEST_F(LogLines, LinesOnCustomLogsWhileOthersOpenAndClose) {
    // Callers check their handles while the set of custom logs changes:
    // lines of the log that stays open all arrive, and a handle closed
    // under a caller's feet is refused without harm.
    ZvLogHandle steady = Capture("logtime=2");
    std::atomic<ZvLogHandle> churn{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    testing::internal::CaptureStdout();
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Between the load of churn and the call, the main thread may close that handle. It
            // also stays in churn after its close until the next store, so the callers use closed
            // handles again and again.
            while (!stop.load()) {
                ZvLogCustInfoEx(steady, "cat", "line");
                // Counted once the call has returned. After the joins the count equals the number
                // of finished calls, each of which must have left one line.
                written.fetch_add(1);
                if (ZvLogHandle h = churn.load()) ZvLogCustInfoEx(h, "cat", "churn");
            }
        });
    for (int i = 0; i < 100; ++i) {
        ZvLogHandle h = Capture("logtime=0");
        churn.store(h);
        std::this_thread::yield();
        Close(h);
    }
    stop = true;
    for (std::thread& t : threads) t.join();
    testing::internal::GetCapturedStdout();
    int steady_lines = 0;
    // The churn logs write into the same capture, so their lines are told apart by the message.
    for (const std::string& line : LineCapture::Lines())
        if (line.find(";cat;;line") != std::string::npos) ++steady_lines;
    EXPECT_EQ(steady_lines, written.load());
}

// A line logged while the process log is closed can go to standard output, which is captured and
// thrown away. How many lines reach the file therefore depends on timing, and what is checked is
// that each one there is whole.
TEST_F(LogLines, ManyThreadsLogWhileTheProcessLogOpensAndCloses) {
    const ZvIniHandle ini = Ini(Section("zvsyslog", "logtime=2\naddthreadid=1"));
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            while (!stop.load()) {
                ZvLogWarningEx("cat", "line %d", 1);
                ZvLogCustFlush(ZV_LOG_PROCESS);
            }
        });
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(ZvLogOpenEx("zvsyslog", ini), 0u);
        ZvLogClose();
    }
    stop = true;
    for (std::thread& t : threads) t.join();
    testing::internal::GetCapturedStdout();
    for (const std::string& line : ReadLines(PathOf("run.log")))
        EXPECT_EQ(line.substr(23, 18), ";cat;warning;line ") << line;
}

}  // namespace

// Lines with plain conversions are formatted by the log itself, the rest
// by the printing engine: both must give the same text, whole and cut.
namespace plain_format {

// Turns its arguments into the va_list that FormatV takes, so that both formatters can be called
// in the same way.
int Log(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = NS_ZvSysLog::FormatV(buffer, size, format, args);
    va_end(args);
    return n;
}

TEST(LogFormat, PlainConversionsReadAsTheEngineMakesThem) {
    int local = 0;
    // The engine's output is the reference, so a case states no text of its own, just that both
    // agree on text and count. The whole text has to fit in 200 characters.
    const auto check = [](const char* label, auto... args) {
        char expected[200];
        const int want = ZvSysSNPrintf(expected, sizeof expected, args...);
        char text[200];
        EXPECT_EQ(Log(text, sizeof text, args...), want) << label;
        EXPECT_STREQ(text, expected) << label;
        // Cut at every length: the same prefix and count.
        for (size_t size = 1; size <= std::strlen(expected) + 1; ++size) {
            char cut_expected[200];
            char cut[200];
            // Sizes run from 1, room for the terminating zero alone, to the length plus one, the
            // first size that holds the whole text.
            const int n = ZvSysSNPrintf(cut_expected, size, args...);
            ASSERT_EQ(Log(cut, size, args...), n) << label << " size " << size;
            ASSERT_STREQ(cut, cut_expected) << label << " size " << size;
        }
    };
    // The lowest int is written as a subtraction because 2147483648 does not fit an int before the
    // minus is applied. The 64-bit case below does the same.
    check("ints", "a %d b %i c %u;%d", -2147483647 - 1, 0, 4294967295u, 7);
    check("hex", "0x%X 0x%x %X", 0xABCDEF12u, 0xabcdef12u, 0u);
    check("wide", "%I64X %I64d %lld %llu %I64u", uint64_t{0xFFFFFFFFFFFFFFFF},
          int64_t{-9223372036854775807 - 1}, -1LL, 18446744073709551615ULL, uint64_t{0});
    check("narrow length", "%I32d %I32X", -5, 0x7Fu);
    // The address differs from run to run, which does no harm as both formatters get the same one.
    check("pointers", "iconn 0x%p;%p", static_cast<void*>(&local), static_cast<void*>(nullptr));
    // A null text is passed on purpose: the log must show it just as the engine does.
    check("texts", "host '%s';%s;%s;%c%c", "127.0.0.1", "", static_cast<const char*>(nullptr),
          'x', 'Y');
    check("percent", "100%% done;%I64%", 1);
    // Left to the engine: flags, widths, precisions, other conversions.
    check("width", "%02u:%-5d|%5s|%.2s|%#x", 7u, 3, "ab", "abcdef", 255u);
    check("engine", "%q %Q %r", "it's", "q", 2);
    // An incomplete length and a percent sign at the very end: the formatter must not read past
    // the end of the format and must agree with the engine.
    check("bad ends", "%I6d %", 1);
    check("unknown", "a %y b %d", 1);
}

}  // namespace plain_format
