// Log files, the console and the system log: every log function in every
// time mode written to files, rotation, per-day and per-hour files with
// their clean-up, buffering, failures and their reports.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "log/log_registry.h"
#include "log_test_util.h"
#include "plat/thread.h"
#include "util/internal_log.h"

namespace {

using logtest::LogTest;
using logtest::SystemLogCapture;
using logtest::T;
using logtest::TestClock;

// Writes lines through the log functions and compares the resulting files, captured stdout and
// system log reports with exact text. The tables of calls pair each function with the line it
// should give, and Prefix adds the time part, so one test can run them in the seven time modes.
// The other tests set the test clock or the ini keys to bring about rotation, new files per day or
// hour, buffering and failed opens. Info lines may wait in a buffer, so a test closes or flushes
// the log, writes an error line or sets a tiny buffer before it reads a file.
class LogFiles : public LogTest {};

class Composer : public ILogComposer {
  public:
    // Returns the number of bytes written, or -1 when the text does not fit. No terminating zero
    // is written, so the caller has to go by the returned length; a room of exactly 8 bytes is
    // enough for "composed".
    int32_t Compose(char* buffer, uint32_t room) override {
        const std::string text = "composed";
        if (room < text.size()) return -1;
        std::memcpy(buffer, text.data(), text.size());
        return static_cast<int32_t>(text.size());
    }
};

// Turns a plain argument list into a va_list, so that the table below can call the va_list
// function like the others. The list is used up by the call and is not read again before va_end.
void CustExv(ZvLogHandle log, uint32_t severity, const char* category, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ZvLogCustExv(log, severity, category, format, args);
    va_end(args);
}

// The same bridge for the function that also takes an error code.
void CustWithCodeExv(ZvLogHandle log, ZvErrCode code, uint32_t severity, const char* category,
                     const char* format, ...) {
    va_list args;
    va_start(args, format);
    ZvLogCustWithCodeExv(log, code, severity, category, format, args);
    va_end(args);
}

// One call and the line expected from it. An empty text stands for a call that writes no line, and
// the comparison skips it.
struct Call {
    std::function<void(ZvLogHandle)> log;
    std::string text;  // the line after its time prefix, without the thread id
};

// The code is shown in decimal and in hex: 0x4004 is 4 * 4096 + 4 = 16388. This text stands in
// front of the message, after the severity field.
const char* const kCode = "zverr 16388=0x4004 - 'INI:FILE_NOT_FOUND';";

// Every function of the process log, with the line it writes.
std::vector<Call> ProcessCalls() {
    // A std::string rather than the bare pointer, because two C strings cannot be joined with +.
    const std::string code = kCode;
    // The calls ignore their handle, which is there so both tables share one type. Severity 1 is
    // written as "warning", while 9, which has no name, leaves the field empty just as an info
    // line does.
    return {
        {[](ZvLogHandle) { ZvLog("plain %d", 1); }, ";;;plain 1"},
        {[](ZvLogHandle) { ZvLogInfo("info %s", "x"); }, ";;;info x"},
        {[](ZvLogHandle) { ZvLogInfoEx("cat", "info %u", 2u); }, ";cat;;info 2"},
        {[](ZvLogHandle) { ZvLogWarning("warn"); }, ";;warning;warn"},
        {[](ZvLogHandle) { ZvLogWarningEx("cat", "warn %c", 'c'); }, ";cat;warning;warn c"},
        {[](ZvLogHandle) { ZvLogError("err %.2f", 1.5); }, ";;error;err 1.50"},
        {[](ZvLogHandle) { ZvLogErrorEx("cat", "err"); }, ";cat;error;err"},
        {[](ZvLogHandle) { ZvLogFatal("fatal 100%%"); }, ";;fatal;fatal 100%"},
        {[](ZvLogHandle) { ZvLogFatalEx("cat", "fatal"); }, ";cat;fatal;fatal"},
        {[](ZvLogHandle) { ZvLogEx(1, "cat", "ex %x", 255u); }, ";cat;warning;ex ff"},
        {[](ZvLogHandle) { ZvLogEx(9, "cat", "ex"); }, ";cat;;ex"},
        {[](ZvLogHandle) { ZvLogErrorWithCode(0x4004, "open %s", "failed"); },
         ";;error;" + code + "open failed"},
        {[](ZvLogHandle) { ZvLogErrorWithCodeEx(0x4004, "cat", "open"); },
         ";cat;error;" + code + "open"},
        {[](ZvLogHandle) { ZvLogFatalWithCode(0x4004, "open"); }, ";;fatal;" + code + "open"},
        {[](ZvLogHandle) { ZvLogFatalWithCodeEx(0x4004, "cat", "open"); },
         ";cat;fatal;" + code + "open"},
        {[](ZvLogHandle) { NS_ZvSys::LogLine(NS_ZvSys::kLogWarning, "zvsys", "own line %d", 3); },
         ";zvsys;warning;own line 3"},
        {[](ZvLogHandle) { ZvLogInfo(nullptr); }, ""},  // writes nothing
    };
}

// Every function that takes a handle.
std::vector<Call> HandleCalls() {
    const std::string code = kCode;
    // The numbers given as severity show the names: 0 is empty, 2 is error, 3 is fatal. A null
    // category gives an empty field.
    return {
        {[](ZvLogHandle h) { ZvLogCust(h, "plain %d", 1); }, ";;;plain 1"},
        {[](ZvLogHandle h) { ZvLogCustInfo(h, "info"); }, ";;;info"},
        {[](ZvLogHandle h) { ZvLogCustInfoEx(h, "cat", "info"); }, ";cat;;info"},
        {[](ZvLogHandle h) { ZvLogCustWarning(h, "warn"); }, ";;warning;warn"},
        {[](ZvLogHandle h) { ZvLogCustWarningEx(h, "cat", "warn"); }, ";cat;warning;warn"},
        {[](ZvLogHandle h) { ZvLogCustError(h, "err"); }, ";;error;err"},
        {[](ZvLogHandle h) { ZvLogCustErrorEx(h, "cat", "err"); }, ";cat;error;err"},
        {[](ZvLogHandle h) { ZvLogCustFatal(h, "fatal"); }, ";;fatal;fatal"},
        {[](ZvLogHandle h) { ZvLogCustFatalEx(h, "cat", "fatal"); }, ";cat;fatal;fatal"},
        {[](ZvLogHandle h) { ZvLogCustEx(h, 2, "cat", "ex %d", -4); }, ";cat;error;ex -4"},
        {[](ZvLogHandle h) { CustExv(h, 3, nullptr, "exv %s", "y"); }, ";;fatal;exv y"},
        {[](ZvLogHandle h) { ZvLogCustErrorWithCode(h, 0x4004, "open"); },
         ";;error;" + code + "open"},
        {[](ZvLogHandle h) { ZvLogCustErrorWithCodeEx(h, 0x4004, "cat", "open"); },
         ";cat;error;" + code + "open"},
        {[](ZvLogHandle h) { ZvLogCustFatalWithCode(h, 0x4004, "open"); },
         ";;fatal;" + code + "open"},
        {[](ZvLogHandle h) { ZvLogCustFatalWithCodeEx(h, 0x4004, "cat", "open"); },
         ";cat;fatal;" + code + "open"},
        {[](ZvLogHandle h) { CustWithCodeExv(h, 0x4004, 0, "cat", "open %d", 5); },
         ";cat;;" + code + "open 5"},
        {[](ZvLogHandle h) { ZvLogCustError(h, nullptr); }, ""},  // writes nothing
    };
}

// The prefix of a line in each time mode at 2024-05-01 12:34:56.789, the
// counter `now` and the log's start `created`.
std::string Prefix(int mode, uint64_t now, uint64_t created) {
    // Large enough for the longest case: the 12 characters of the time, a bar, at most 17 digits
    // of a 64-bit counter divided by 1000, and the final zero make 31.
    char counter[32];
    // Modes 0 and 1 fall to the default: 0 shows no time, and 1 puts it on a line of its own,
    // which the caller adds.
    switch (mode) {
        case 2:
            return "2024-05-01 12:34:56.789";
        case 3:
            return "12:34:56.789";
        case 4:
            // The time since the log's start: a difference of 1234567000 divided by 1000 is
            // 1234567, written as 00000001234567.
            std::snprintf(counter, sizeof counter, "%014llu",
                          static_cast<unsigned long long>((now - created) / 1000));
            return counter;
        case 5:
            // The counter itself, without taking off the log's start; this is how mode 5 differs
            // from mode 4.
            std::snprintf(counter, sizeof counter, "%014llu",
                          static_cast<unsigned long long>(now / 1000));
            return counter;
        case 6:
            std::snprintf(counter, sizeof counter, "12:34:56.789|%014llu",
                          static_cast<unsigned long long>(now / 1000));
            return counter;
        default:
            return "";
    }
}

TEST_F(LogFiles, EveryFunctionInEveryTimeMode) {
    // One suffix serves for all lines, as every call below is made on this thread.
    const std::string tid = ";TID " + std::to_string(plat::CurrentThreadId());
    CZvRcPtr<Composer> composer(new Composer);
    // Read before the process log is opened, and used for all seven opens: the start belongs to
    // the log object and does not move when the log is opened again.
    const uint64_t process_start = NS_ZvSysLog::ResolveLog(ZV_LOG_PROCESS)->CounterAtCreation();
    for (int mode = 0; mode <= 6; ++mode) {
        SCOPED_TRACE("logtime=" + std::to_string(mode));
        const std::string m = std::to_string(mode);
        // logfileperday=1 is set for every mode because 3 and 6 are refused without it. It also
        // puts the date into the file names read below.
        const std::string keys = "logtime=" + m + "\nlogfileperday=1\naddthreadid=1";
        const ZvIniHandle ini = Ini(Section("proc", keys, "proc" + m + ".log") +
                                        Section("cust", keys, "logs/cust" + m + ".log"),
                                    "modes" + m);
        // Set before the custom log is opened, so that its start is 0. That is the value given to
        // expect for the custom file.
        TestClock::SetCounter(0);
        ZvLogHandle cust = nullptr;
        ASSERT_EQ(ZvLogCustOpenEx(&cust, "cust", ini), 0u);
        ASSERT_EQ(ZvLogOpenEx("proc", ini), 0u);
        // A counter 1.234567 s past the process log's start.
        const uint64_t now = process_start + 1'234'567'000;
        TestClock::SetCounter(now);

        // The order matters: the process log gets its own calls first and then the handle calls,
        // and expect is given the tables in that same order. The composed lines come last in both
        // files.
        for (const Call& call : ProcessCalls()) call.log(nullptr);
        for (const Call& call : HandleCalls()) call.log(cust);
        for (const Call& call : HandleCalls()) call.log(ZV_LOG_PROCESS);
        ZvLogCustComposer(cust, 1, "cat", composer.get());
        ZvLogCustComposer(ZV_LOG_PROCESS, 1, "cat", composer.get());
        // Both logs are closed before their files are read, so that no line is left in a buffer.
        ZvLogClose();
        ZvLogCustClose(cust);

        // Builds the whole file expected of a log from the tables that were run on it and the
        // counter at its start.
        const auto expect = [&](const std::vector<std::vector<Call>>& tables, uint64_t created) {
            const std::string prefix = Prefix(mode, now, created);
            std::vector<std::string> lines;
            // In mode 1 one time line serves for all the calls, as the clock stays within one
            // second. The composed line gets another time line in front of it, though the second
            // is the same.
            if (mode == 1) lines.push_back("2024-05-01 12:34:56");
            for (const auto& table : tables)
                for (const Call& call : table)
                    if (!call.text.empty()) lines.push_back(prefix + call.text + tid);
            if (mode == 1) lines.push_back("2024-05-01 12:34:56");
            std::string composed = prefix + ";cat;warning;composed" + tid;
            // Just modes 4 and 5 differ here; the counter of mode 6 keeps its 14 digits in a
            // composed line too. For the process log in mode 4 the prefix becomes
            // 00000000000001234567.
            if (mode == 4 || mode == 5) {  // the composer writes 20 digits
                char counter[32];
                std::snprintf(
                    counter, sizeof counter, "%020llu",
                    static_cast<unsigned long long>((mode == 4 ? now - created : now) / 1000));
                composed = counter + std::string(";cat;warning;composed") + tid;
            }
            lines.push_back(composed);
            return lines;
        };
        std::vector<std::string> proc = ReadLines(PathOf("proc" + m + ".20240501.log"));
        std::vector<std::string> custom = ReadLines(PathOf("logs/cust" + m + ".20240501.log"));
        if (mode == 4) {
            // Mode 4 opens with a line of its own (tested on its own).
            ASSERT_FALSE(proc.empty());
            ASSERT_FALSE(custom.empty());
            EXPECT_NE(proc[0].find(";zvsyslog;;High resolution timer frequency"),
                      std::string::npos);
            // Dropped from both files, so that the rest can be compared with the same tables as in
            // the other modes.
            proc.erase(proc.begin());
            custom.erase(custom.begin());
        }
        EXPECT_EQ(proc, expect({ProcessCalls(), HandleCalls()}, process_start));
        // Mode 4 tells the two logs apart: the custom log started at 0, so its lines show the full
        // counter, while those of the process log show 1.234567 seconds.
        EXPECT_EQ(custom, expect({HandleCalls()}, 0));
    }
    EXPECT_EQ(Files("logs"), (std::vector<std::string>{"cust0.20240501.log", "cust1.20240501.log",
                                                       "cust2.20240501.log", "cust3.20240501.log",
                                                       "cust4.20240501.log", "cust5.20240501.log",
                                                       "cust6.20240501.log"}));
}

TEST_F(LogFiles, RotationByDepth) {
    // A depth of 3 counts the current file too: router.log and two older ones. The number goes
    // before the extension.
    const ZvIniHandle ini = Ini(Section("router", "logtime=0\nlogfiledepth=3", "router.log"));
    // Each run moves the older files up by one when it writes. After four runs the files hold runs
    // 4, 3 and 2, and run 1 is gone.
    for (int run = 1; run <= 4; ++run) {
        ZvLogHandle log = nullptr;
        ASSERT_EQ(ZvLogCustOpenEx(&log, "router", ini), 0u);
        ZvLogCustInfo(log, "run %d", run);
        ZvLogCustClose(log);
    }
    // A log that writes nothing rotates nothing.
    ZvLogHandle idle = nullptr;
    ASSERT_EQ(ZvLogCustOpenEx(&idle, "router", ini), 0u);
    ZvLogCustClose(idle);

    EXPECT_EQ(Files(),
              (std::vector<std::string>{"log.ini", "router.1.log", "router.2.log", "router.log"}));
    EXPECT_EQ(ReadFile(PathOf("router.log")), ";;;run 4\n");
    EXPECT_EQ(ReadFile(PathOf("router.1.log")), ";;;run 3\n");
    EXPECT_EQ(ReadFile(PathOf("router.2.log")), ";;;run 2\n");
}

TEST_F(LogFiles, RotationWithDepthOneAndNameTypeZero) {
    // With a depth of 1 no older file is kept and a new run replaces the last. With name type 0
    // the name has no separate extension, so the number goes at the very end, as in zero.log.1.
    const ZvIniHandle ini = Ini(Section("a", "logtime=0\nlogfiledepth=1", "one.log") +
                                Section("b", "logtime=0\nlogfilenametype=0", "zero.log"));
    for (int run = 1; run <= 3; ++run) {
        for (const char* section : {"a", "b"}) {
            ZvLogHandle log = nullptr;
            ASSERT_EQ(ZvLogCustOpenEx(&log, section, ini), 0u);
            ZvLogCustInfo(log, "run %d", run);
            ZvLogCustClose(log);
        }
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"log.ini", "one.log", "zero.log", "zero.log.1",
                                                 "zero.log.2"}));
    EXPECT_EQ(ReadFile(PathOf("one.log")), ";;;run 3\n");
    EXPECT_EQ(ReadFile(PathOf("zero.log.2")), ";;;run 1\n");
}

TEST_F(LogFiles, AFilePerDayWithItsCleanUp) {
    ZvLogHandle log = Open("logtime=2\nlogfileperday=1\nlogfiledepth=3", 0, "router.log");
    // The last millisecond of the day; the next line, one millisecond later, must already go to
    // the new day's file.
    TestClock::Set(T(2024, 4, 30, 23, 59, 59, 999));
    ZvLogCustInfo(log, "a");
    TestClock::Set(T(2024, 5, 1, 0, 0, 0, 0));
    ZvLogCustInfo(log, "b");
    TestClock::Set(T(2024, 5, 1, 18, 0, 0, 0));
    ZvLogCustInfo(log, "c");
    TestClock::Set(T(2024, 5, 2, 0, 0, 0, 0));
    ZvLogCustInfo(log, "d");
    // Three days make three files, which is just the depth, so nothing has been removed yet.
    EXPECT_EQ(Files(), (std::vector<std::string>{"cust0.ini", "router.20240430.log",
                                                 "router.20240501.log", "router.20240502.log"}));
    TestClock::Set(T(2024, 5, 3, 0, 0, 0, 0));
    ZvLogCustInfo(log, "e");
    Close(log);
    // The fourth day's file made the first day's go.
    EXPECT_EQ(Files(), (std::vector<std::string>{"cust0.ini", "router.20240501.log",
                                                 "router.20240502.log", "router.20240503.log"}));
    // Both lines of the first of May are in one file, from midnight on: the date decides and not
    // the time passed since the file was opened.
    EXPECT_EQ(ReadFile(PathOf("router.20240501.log")),
              "2024-05-01 00:00:00.000;;;b\n2024-05-01 18:00:00.000;;;c\n");
}

TEST_F(LogFiles, AFilePerHourAndNameTypeZero) {
    ZvLogHandle log =
        Open("logtime=3\nlogfileperday=2\nlogfilenametype=0\nlogfiledepth=2", 0, "router.log");
    // Four lines fall into three hours. The depth of 2 leaves the files of hours 10 and 11, and
    // that of hour 9 goes. With name type 0 the stamp, which ends in the hour, follows the full
    // name.
    for (int hour : {9, 9, 10, 11}) {
        TestClock::Set(T(2024, 5, 1, hour, 30, 0, 0));
        ZvLogCustInfo(log, "at %d", hour);
    }
    Close(log);
    EXPECT_EQ(Files(), (std::vector<std::string>{"cust0.ini", "router.log.2024050110",
                                                 "router.log.2024050111"}));
    EXPECT_EQ(ReadFile(PathOf("router.log.2024050111")), "11:30:00.000;;;at 11\n");
}

TEST_F(LogFiles, BufferingByLogFileCache) {
    // No buffer: every line at once.
    ZvLogHandle none = Open("logtime=0\nlogfilecache=0", 0, "none.log");
    ZvLogCustInfo(none, "at once");
    EXPECT_EQ(ReadFile(PathOf("none.log")), ";;;at once\n");
    // 1 is 2 bytes: all but the last byte.
    ZvLogHandle two = Open("logtime=0\nlogfilecache=1", 0, "two.log");
    ZvLogCustInfo(two, "nearly");
    // With its newline the line has 10 bytes; 9 are in the file and the newline still waits in the
    // buffer.
    EXPECT_EQ(ReadFile(PathOf("two.log")), ";;;nearly");
    // The default buffer keeps info lines until a flush; error lines flush.
    ZvLogHandle log = Open("logtime=0", 0, "default.log");
    ZvLogCustInfo(log, "kept");
    EXPECT_EQ(ReadFile(PathOf("default.log")), "");
    EXPECT_EQ(ZvLogCustFlush(log), 0u);
    EXPECT_EQ(ReadFile(PathOf("default.log")), ";;;kept\n");
    ZvLogCustInfo(log, "kept again");
    // The flush takes along the info line kept before it, so the file has both in the order they
    // were written.
    ZvLogCustError(log, "flushes");
    EXPECT_EQ(ReadFile(PathOf("default.log")), ";;;kept\n;;;kept again\n;;error;flushes\n");
}

TEST_F(LogFiles, ConsoleAndSystemLog) {
    ZvLogHandle log = Open("logtime=0\nlogtoconsole=1\nlogtosyslog=1\nlogfile=nul");
    // Captured after the open, so that just the two lines are compared.
    testing::internal::CaptureStdout();
    ZvLogCustWarning(log, "to the console");
    ZvLogCustFatal(log, "fatal %s", "100% sure");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              ";;warning;to the console\n;;fatal;fatal 100% sure\n");
    const std::vector<logtest::Report> reports = SystemLogCapture::Reports();
    // Both lines go to the console, but the fatal one alone is reported to the system log.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, 3u);
    EXPECT_EQ(reports[0].category, "");
    EXPECT_EQ(reports[0].message, ";;fatal;fatal 100% sure");   // not read as a format
    EXPECT_EQ(Files(), std::vector<std::string>{"cust0.ini"});  // no file
}

TEST_F(LogFiles, MissingFoldersAreCreated) {
    ZvLogHandle log = Open("logtime=0", 0, "a/b/c/run.log");
    // An error line is flushed at once, so the file can be read while the log is still open.
    ZvLogCustError(log, "deep");
    EXPECT_EQ(ReadFile(PathOf("a/b/c/run.log")), ";;error;deep\n");
    EXPECT_TRUE(SystemLogCapture::Reports().empty());
}

TEST_F(LogFiles, FailuresToCreateAFolderOrOpenAFile) {
    WriteFile(PathOf("plain"), "");  // a file where a folder should be
    const std::string nofolder = PathOf("plain/sub/run.log");
    const std::string nofile = PathOf("plain/run.log");

    // The folder's failure is always reported; the open's only with logtosyslog.
    ZvLogHandle quiet = Open("logtime=0", 0, "plain/sub/run.log");
    // Setting a writer returns the one in place before it. The test calls that one directly to see
    // its error codes, which the log functions do not hand back here.
    const ZvLogWriter writer = ZvLogCustSetWriter(quiet, logtest::LineCapture::Writer);
    const ZvTIME t = T(2024, 5, 1);
    EXPECT_EQ(writer(quiet, &t, 0, "line"), zverr::COMMON_INTERNAL_ERROR);
    EXPECT_EQ(writer(quiet, nullptr, 0, "line"), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(writer(quiet, &t, 0, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(writer(nullptr, &t, 0, "line"), zverr::LOG_INVALID_LOG_HANDLE);
    std::vector<logtest::Report> reports = SystemLogCapture::Reports();
    // One report for four failed calls: a null time, line or handle is refused by its return code
    // alone.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, 3u);
    EXPECT_EQ(reports[0].category, "zvsyslog");
    // 20 is the system's number for "Not a directory", as "plain" is a file and cannot hold the
    // folder "sub".
    EXPECT_EQ(reports[0].message,
              "Couldn't create directory for '" + nofolder + "'; sysError 20-'Not a directory'");

    SystemLogCapture::Clear();
    // This path has no folder to create, since "plain" itself exists; what fails is the opening of
    // the file.
    ZvLogHandle loud = Open("logtime=0\nlogtosyslog=1", 0, "plain/run.log");
    ZvLogCustInfo(loud, "lost for the file");
    ZvLogCustInfo(loud, "tried again");
    reports = SystemLogCapture::Reports();
    // Two lines leave two reports: a failed open is not remembered, and the next line tries again.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].message,
              "Couldn't open log file;err 'Not a directory';file '" + nofile + "'");
}

TEST_F(LogFiles, AFileHasOneWriter) {
    // logtosyslog=1 is set because a failed open is reported just with that key. Both logs name
    // the same file, and opening the second is not refused: the file is claimed at the first line.
    ZvLogHandle first = Open("logtime=0\nlogtosyslog=1", 0, "shared.log");
    ZvLogHandle second = Open("logtime=0\nlogtosyslog=1", 0, "shared.log");
    ZvLogCustError(first, "first");
    ZvLogCustError(second, "second");  // refused: the file has its writer
    // Nor does the second log rotate the file away from its writer.
    EXPECT_EQ(Files(), (std::vector<std::string>{"cust0.ini", "cust1.ini", "shared.log"}));
    EXPECT_EQ(ReadFile(PathOf("shared.log")), ";;error;first\n");
    const std::vector<logtest::Report> reports = SystemLogCapture::Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, "Couldn't open log file;err 'Device or resource busy';file '" +
                                      PathOf("shared.log") + "'");
    // Closing the first log frees the file. The second log's next line opens it, moving the old
    // one to shared.1.log first. The refused line "second" is lost and does not turn up later.
    Close(first);
    ZvLogCustError(second, "now");
    Close(second);
    EXPECT_EQ(ReadFile(PathOf("shared.log")), ";;error;now\n");
    EXPECT_EQ(ReadFile(PathOf("shared.1.log")), ";;error;first\n");
}

TEST_F(LogFiles, SystemLogMessagesAreCut) {
    const std::string big(20000, 'm');
    testing::internal::CaptureStdout();
    // The third argument decides whether the message is also printed to stdout; the result is 1
    // when a report was made.
    EXPECT_EQ(ZvSystemLogEx(2, "cat", 1, "%s", big.c_str()), 1);
    EXPECT_EQ(ZvSystemLogEx(2, "cat", 0, "%s", ""), 0);  // empty: nothing reported
    EXPECT_EQ(ZvSystemLogEx(0, nullptr, 0, "%d", 7), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::vector<logtest::Report> reports = SystemLogCapture::Reports();
    ASSERT_EQ(reports.size(), 2u);
    // 16381 characters and the three of the cut mark make 16384 in all.
    EXPECT_EQ(reports[0].message, std::string(16381, 'm') + "..>");
    // Just the first message was printed: the call with "7" was reported too, but passed 0 for the
    // console.
    EXPECT_EQ(printed, reports[0].message + "\n");
    EXPECT_EQ(reports[1].category, "");
    EXPECT_EQ(reports[1].message, "7");
}

}  // namespace
