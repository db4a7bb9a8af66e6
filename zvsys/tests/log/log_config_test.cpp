// Opening logs: the keys of the section and their checks, the options
// table, the process log's counted opens, custom logs and the trace ini.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log_registry.h"
#include "log_test_util.h"
#include "plat/process.h"

namespace {

using logtest::LineCapture;
using logtest::LogTest;
using logtest::SystemLogCapture;
using logtest::T;
using logtest::TestClock;
namespace fs = std::filesystem;

// Opens logs from small ini sections and checks what comes of each open: the error code and
// printed text of a refused value, or the settings kept in the log object, which Impl reaches
// through the handle. Custom logs opened directly are put in m_logs, the fixture's list of logs.
// The process log is a single counted one, so a test that opens it closes it as often as it opened
// it; an open left over would turn the next one into a mere count and its settings would not be
// read.
class LogConfig : public LogTest {
  protected:
    // The log object behind a handle, for a look at its settings.
    static CZvRcPtr<NS_ZvSysLog::ZvLogImpl> Impl(ZvLogHandle handle) {
        return NS_ZvSysLog::ResolveLog(handle);
    }
};

// The two logtime=3/6 cases are refused because their keys set no logfileperday. The printed text
// is compared whole, and it names a variable rather than the key: addthreadid=-1 complains of
// threadId. logfiledepth=0 is refused too, but prints nothing.
TEST_F(LogConfig, BadValuesAreRefusedWithTheirMessage) {
    struct Case {
        const char* keys;
        const char* printed;
    } const cases[] = {
        {"logfilenametype=2",
         "Bad value for m_fileNameType variable. Check the section [zvsyslog] of ini file\n"},
        {"logfileperday=3",
         "Bad value for m_perDay variable. Check the section [zvsyslog] of ini file\n"},
        {"addthreadid=-1",
         "Bad value for threadId variable. Check the section [zvsyslog] of ini file\n"},
        {"logtoconsole=2",
         "Bad value for m_useConsole variable. Check the section [zvsyslog] of ini file\n"},
        {"logfiledepth=0", ""},
        {"logtosyslog=5",
         "Bad value for m_useSystemLog variable. Check the section [zvsyslog] of ini file\n"},
        {"preload_traces=2",
         "Bad value for preloadTraces variable. Check the section [zvsyslog] of ini file\n"},
        {"logtime=7",
         "Bad value for m_timeType variable. Check the section [zvsyslog] of ini file\n"},
        {"logtime=3",
         "Incorrect log settings combination: logtime=3/6 cannot be set without "
         "logfileperday=1 or logfileperday=2 option\n"},
        {"logtime=6",
         "Incorrect log settings combination: logtime=3/6 cannot be set without "
         "logfileperday=1 or logfileperday=2 option\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Stdout is captured anew for each case, so a message printed by one case cannot satisfy
        // another. gtest allows one capture at a time, hence the matching read below.
        testing::internal::CaptureStdout();
        EXPECT_EQ(Open(c.keys, zverr::LOG_INVALID_INI_VALUE), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
    // Traces disabled: preload_traces is not looked at.
    EXPECT_NE(Open("traceini=nul\npreload_traces=2"), nullptr);
}

TEST_F(LogConfig, CounterModesNeedACounter) {
    // With 0 given to the test clock, the modes that show a counter cannot open. The mode 6 case
    // also sets logfileperday=1, so its refusal comes from the counter and not from the check of
    // combined settings.
    TestClock::Install(0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Open("logtime=4", zverr::LOG_INVALID_INI_VALUE), nullptr);
    EXPECT_EQ(Open("logtime=6\nlogfileperday=1", zverr::LOG_INVALID_INI_VALUE), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Bad log type. Can't use hires timer on this computer\n"
              "Bad log type. Can't use hires timer on this computer\n");
    // Mode 3 shows no counter, so the same clock does not stop it.
    EXPECT_NE(Open("logtime=3\nlogfileperday=1"), nullptr);
}

// 40000 and -2 both become -1, which is also what a missing key gives, while 0 and 32767 are kept
// as they are. The open succeeds in each case.
TEST_F(LogConfig, ValuesCorrectedSilently) {
    struct Case {
        const char* keys;
        int32_t cache;
    } const cases[] = {{"logfilecache=40000", -1},
                       {"logfilecache=-2", -1},
                       {"logfilecache=0", 0},
                       {"logfilecache=32767", 32767},
                       {"", -1}};
    for (const Case& c : cases) {
        ZvLogHandle log = Open(c.keys);
        ASSERT_NE(log, nullptr) << c.keys;
        EXPECT_EQ(Impl(log)->File().Settings().cache, c.cache) << c.keys;
    }
}

TEST_F(LogConfig, DefaultsOfAnEmptySection) {
    // The ini lacks the log's section and the open passes no section name, so the values below
    // come from the defaults alone.
    const ZvIniHandle ini = Ini("[other]\n");
    ZvLogHandle log = nullptr;
    ASSERT_EQ(ZvLogCustOpenEx(&log, nullptr, ini), 0u);
    m_logs.push_back(log);
    // The pointer is kept in a variable because s refers into the object behind it.
    auto impl = Impl(log);
    const NS_ZvSysLog::FileSettings& s = impl->File().Settings();
    EXPECT_EQ(impl->Section(), "zvsyslog");
    EXPECT_EQ(impl->TimeMode(), 2);
    EXPECT_EQ(s.name_type, 1);
    EXPECT_EQ(s.per_day, 0);
    EXPECT_EQ(s.depth, 3);
    EXPECT_EQ(s.cache, -1);
    EXPECT_TRUE(s.console);
    EXPECT_TRUE(s.syslog);
    EXPECT_FALSE(s.no_file);
    // The program's name without extension, in the current folder.
    std::string program = plat::ExecutablePath();
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept.
    program = program.substr(program.rfind('/') + 1);
    // The name is cut at its first dot; without a dot find gives npos and substr takes it all.
    EXPECT_EQ(s.base, (fs::current_path() / program.substr(0, program.find('.'))).string());
    EXPECT_EQ(s.extension, ".log");
}

// Type 1 splits the last part of the path at its last dot, so x.y.z gives the base x.y and the
// extension .z. Type 0 leaves the extension empty and the name whole, save for a dot at its end.
// The path is also tidied: sub/../x.y.z loses its sub/.. part.
TEST_F(LogConfig, FileNameIsSplitByNameType) {
    struct Case {
        const char* logfile;
        const char* type;
        std::string base, extension;
    } const cases[] = {
        {"router.log", "1", "router", ".log"},
        {"router.log", "0", "router.log", ""},
        {"a.b/router", "1", "a.b/router", ""},  // the dot of a folder stays
        {"router.", "1", "router", "."},
        {"router.", "0", "router", ""},  // a dot at the end goes
        {"sub/../x.y.z", "1", "x.y", ".z"},
    };
    for (const Case& c : cases) {
        const std::string keys = std::string("logfilenametype=") + c.type;
        // m_next goes up with each case, so every case has an ini name of its own.
        const ZvIniHandle ini = Ini("[s]\nlogfile=" + PathOf(c.logfile) + "\n" + keys + "\n",
                                    "split" + std::to_string(m_next++));
        ZvLogHandle log = nullptr;
        ASSERT_EQ(ZvLogCustOpenEx(&log, "s", ini), 0u);
        m_logs.push_back(log);
        // s refers into the log's object, and the pointer returned by Impl is gone after this
        // line, so the log has to stay open while s is read.
        const NS_ZvSysLog::FileSettings& s = Impl(log)->File().Settings();
        EXPECT_EQ(s.base, PathOf(c.base)) << c.logfile << " " << c.type;
        EXPECT_EQ(s.extension, c.extension) << c.logfile << " " << c.type;
    }
    ZvLogHandle nul = nullptr;
    ASSERT_EQ(ZvLogCustOpenEx(&nul, "s", Ini("[s]\nlogfile=nul\n", "nul")), 0u);
    m_logs.push_back(nul);
    EXPECT_TRUE(Impl(nul)->File().Settings().no_file);
}

TEST_F(LogConfig, OptionsTableForcesOrDefaultsIntegerKeys) {
    // logfileperday=1 is needed for the later opens: mode 3 from the options table would be
    // refused without it.
    const ZvIniHandle ini = Ini(Section("zvsyslog", "logtime=2\nlogfileperday=1"));
    const ZvLogOption as_default[] = {{"logtime", "3", ZV_LOG_OPTION_DEFAULT},
                                      {nullptr, nullptr, 0}};
    ASSERT_EQ(ZvLogOpenWithOption("zvsyslog", ini, as_default), 0u);
    EXPECT_EQ(Impl(ZV_LOG_PROCESS)->TimeMode(), 2);  // the ini wins
    // The process log has to be closed before the next open, which would otherwise just be counted
    // and leave the old time mode in place.
    ZvLogClose();

    // The ini says 2, yet the forced 3 wins. LOGTIME is passed over as a different key, and the
    // entry with 0 comes too late. A null name ends the table.
    const ZvLogOption forced[] = {
        {"LOGTIME", "5", ZV_LOG_OPTION_FORCED},  // case matters
        {"logtime", "3", ZV_LOG_OPTION_FORCED},
        {"logtime", "0", ZV_LOG_OPTION_FORCED},  // the first match decides
        {nullptr, nullptr, 0}};
    ASSERT_EQ(ZvLogOpenWithOption("zvsyslog", ini, forced), 0u);
    EXPECT_EQ(Impl(ZV_LOG_PROCESS)->TimeMode(), 3);
    ZvLogClose();

    const ZvIniHandle bare = Ini("[zvsyslog]\nlogfileperday=1\n", "bare");
    ASSERT_EQ(ZvLogOpenWithOption("zvsyslog", bare, as_default), 0u);
    EXPECT_EQ(Impl(ZV_LOG_PROCESS)->TimeMode(), 3);  // no key: the table's default
    ZvLogClose();
}

TEST_F(LogConfig, ProcessLogOpensAreCounted) {
    // The section "second" is invalid on its own, as logtime=3 lacks logfileperday. That its open
    // succeeds while "first" is open shows that the section is not even checked then.
    const ZvIniHandle ini = Ini(Section("first", "logtime=0") + Section("second", "logtime=3"));
    ZvLogClose();  // nothing open: nothing happens
    EXPECT_EQ(ZvLogIsOpened(), 0);
    ASSERT_EQ(ZvLogOpenEx("first", ini), 0u);
    EXPECT_EQ(ZvLogOpenEx("second", ini), 0u);  // only counts
    EXPECT_EQ(Impl(ZV_LOG_PROCESS)->Section(), "first");
    // The count goes from 2 to 1 here, so the log is still open; the close after it brings it to
    // 0.
    ZvLogClose();
    EXPECT_EQ(ZvLogIsOpened(), 1);
    ZvLogCustClose(ZV_LOG_PROCESS);  // the same as ZvLogClose
    EXPECT_EQ(ZvLogIsOpened(), 0);

    // A failed first open is taken back: the next one tries again.
    EXPECT_EQ(ZvLogOpenEx("second", ini), zverr::LOG_INVALID_INI_VALUE);
    EXPECT_EQ(ZvLogIsOpened(), 0);
    ASSERT_EQ(ZvLogOpenEx("first", ini), 0u);
    ZvLogClose();
    EXPECT_EQ(ZvLogIsOpened(), 0);
}

TEST_F(LogConfig, ProcessLogWithoutAnOpenProcessIni) {
    // The trace ini is the process ini, which has no file name yet.
    ASSERT_EQ(ZvIniIsOpened(), 0);
    EXPECT_EQ(ZvLogOpen(nullptr), zverr::COMMON_NOT_IMPLEMENTED);
    EXPECT_EQ(ZvLogIsOpened(), 0);

    const std::string path = PathOf("process.ini");
    WriteFile(path, Section("zvsyslog", "logtime=0"));
    // From here the process ini has a file name, which is what the refused open above lacked. It
    // is closed after the log that uses it.
    ASSERT_EQ(ZvIniOpen(path.c_str()), 0u);
    EXPECT_EQ(ZvLogOpen(""), 0u);
    ZvLogError("e");
    ZvLogClose();
    ZvIniClose();
    // The fields are time, category, severity and text. With logtime=0 and no category the first
    // two are empty, which leaves two semicolons before "error".
    EXPECT_EQ(ReadLines(PathOf("run.log")), std::vector<std::string>{";;error;e"});
}

TEST_F(LogConfig, CustomLogs) {
    const ZvIniHandle ini = Ini(Section("zvsyslog", "logtime=0") + Section("bad", "logtime=9"));
    EXPECT_EQ(ZvLogCustOpenEx(nullptr, "zvsyslog", ini), zverr::COMMON_WRONG_ARGUMENTS);
    // Starts as a value that is not null, so that the check below proves the failed open itself
    // set the handle to null.
    ZvLogHandle bad = reinterpret_cast<ZvLogHandle>(0x1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZvLogCustOpenEx(&bad, "bad", ini), zverr::LOG_INVALID_INI_VALUE);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bad, nullptr);

    // Each open makes a log of its own.
    ZvLogHandle a = nullptr, b = nullptr;
    ASSERT_EQ(ZvLogCustOpenEx(&a, "zvsyslog", ini), 0u);
    ASSERT_EQ(ZvLogCustOpenEx(&b, "zvsyslog", ini), 0u);
    EXPECT_NE(a, b);
    ZvLogCustClose(a);
    ZvLogCustClose(a);  // unknown now: ignored
    // An unknown handle must be ignored without being read through: 0x1234 points at no log, and a
    // close that followed it could crash.
    ZvLogCustClose(reinterpret_cast<ZvLogHandle>(0x1234));
    ZvLogCustClose(nullptr);
    ZvLogCustClose(b);
}

TEST_F(LogConfig, TraceIniOfItsOwnIsCreatedAndTheOptionRestored) {
    const std::string trace = PathOf("traces/trace.ini");
    ZvLogHandle log = Open("traceini=" + trace);
    ASSERT_NE(log, nullptr);
    // 99 is a value the test does not expect back, so a call that left the variable alone would be
    // noticed.
    uint32_t options = 99;
    ASSERT_EQ(ZvIniGetOpt(&options), 0u);
    EXPECT_EQ(options, 0u);
    Close(log);
    // A trace ini that cannot be opened fails the open.
    WriteFile(PathOf("plain"), "");
    // "plain" is an ordinary file, so no folder can exist below it and the trace ini's path cannot
    // be opened.
    const ZvIniHandle ini =
        Ini(Section("zvsyslog", "traceini=" + PathOf("plain/x/t.ini")), "unopenable");
    ZvLogHandle failed = nullptr;
    EXPECT_NE(ZvLogCustOpenEx(&failed, "zvsyslog", ini), 0u);
    EXPECT_EQ(failed, nullptr);
    // The failing open has to put the option back as well, not just the one that succeeds.
    ASSERT_EQ(ZvIniGetOpt(&options), 0u);
    EXPECT_EQ(options, 0u);
}

TEST_F(LogConfig, RemoteLogSettingThatIsNotKnownLeavesTheLogWorking) {
    ZvLogHandle log = Open("remote_log=maybe");
    ASSERT_NE(log, nullptr);
    const std::vector<logtest::Report> reports = SystemLogCapture::Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].message, "Invalid ini value: maybe ");
    EXPECT_EQ(reports[1].message, "Init Remote Log failed with err LOG:INVALID_INI_VALUE");
    EXPECT_EQ(reports[1].severity, 1u);
    EXPECT_EQ(reports[1].category, "ZvSysLog");
    // Emptied so that the next checks count just the reports of the opens that follow.
    SystemLogCapture::Clear();
    EXPECT_NE(Open("remote_log=no"), nullptr);
    EXPECT_TRUE(SystemLogCapture::Reports().empty());
    // Counts as both; without remote_ip the remote part fails quietly.
    EXPECT_NE(Open("remote_log=  Both and more"), nullptr);
    // One report instead of two: there is no "Invalid ini value" line, so the value was accepted
    // despite its leading spaces, its capital and the words after it.
    ASSERT_EQ(SystemLogCapture::Reports().size(), 1u);
    EXPECT_EQ(SystemLogCapture::Reports()[0].message,
              "Init Remote Log failed with err LOG:INVALID_INI_VALUE");
}

TEST_F(LogConfig, CounterModeLogsTheFrequencyAtTheOpen) {
    ZvLogHandle log = Open("logtime=4\naddthreadid=0");
    ASSERT_NE(log, nullptr);
    // Closed before the file is read, since an info line may still be in the buffer. The counter
    // is shown relative to the log's start and the test clock has not moved, hence the zeros in
    // front.
    Close(log);
    EXPECT_EQ(ReadLines(PathOf("run.log")),
              std::vector<std::string>{"00000000000000;zvsyslog;;High resolution timer frequency "
                                       "1000000000; current time 2024/05/01 12:34:56.789"});
}

}  // namespace
