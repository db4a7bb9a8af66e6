// Trace switches: registration through the trcheckEx_ exports and the
// macros, the trace sections of the ini, refused formats, disabled traces,
// sites before the open, the trace ini's read and write, preloading, and a
// switch flipped by a second process.
#include "trace/trace_switch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "log/log_registry.h"
#include "log/log_test_util.h"
#include "trace/trace_storage.h"
#include "util/internal_log.h"
#include "zvsys/trace.h"
#include "flip_script.h"
#include "zvtest/child_process.h"

namespace {

using logtest::LineCapture;
using logtest::LogTest;
using NS_ZvSysLog::AlwaysOn;
using NS_ZvSysLog::TraceStorage;
namespace fs = std::filesystem;

class TraceSwitches : public LogTest {
  protected:
    // Opens the process log from `keys` (synchronous, no time prefix) in an
    // ini file of its own; its lines go to LineCapture.
    void OpenProcessLog(const std::string& keys, const std::string& ini_name = "log") {
        m_ini = Ini(Section("zvsyslog", "logtime=0\n" + keys) + m_more, ini_name);
        m_ini_path = PathOf(ini_name + ".ini");
        ASSERT_EQ(ZvLogOpenEx("zvsyslog", m_ini), 0u);
        ZvLogCustSetWriter(ZV_LOG_PROCESS, LineCapture::Writer);
    }
    static int Trace(const char* section, const char* key) {
        return trread_int_ZvLogCust(ZV_LOG_PROCESS, section, key);
    }
    static TraceStorage* Storage() { return NS_ZvSysLog::ResolveLog(ZV_LOG_PROCESS)->Storage(); }

    std::string m_more;  // further sections of the ini
    ZvIniHandle m_ini = 0;
    std::string m_ini_path;
};

TEST_F(TraceSwitches, FirstRegistrationWritesTheDefaultIntoItsTraceSection) {
    OpenProcessLog("");
    ZvTraceSwitch* off = trcheckEx_ZvLogInfoEx_0("cat", "off site %d", 1);
    ZvTraceSwitch* on = trcheckEx_ZvLogWarningEx_("cat", "on site %d", 2);
    ZvTraceSwitch* plain = trcheckEx_ZvLog_("no category");
    EXPECT_EQ(*off, 0);
    EXPECT_EQ(*on, 1);
    EXPECT_EQ(*plain, 1);
    EXPECT_EQ(LineCapture::Lines(),
              (std::vector<std::string>{";cat;warning;on site 2", ";;;no category"}));

    EXPECT_EQ(Trace("zvsyslog:trace:cat", "off site %d"), 0);
    EXPECT_EQ(Trace("zvsyslog:trace:cat", "on site %d"), 1);
    EXPECT_EQ(Trace("zvsyslog:trace:cat", "warning"), 1);
    EXPECT_EQ(Trace("zvsyslog:trace:cat", "info"), -1);  // an off site needs no severity key
    EXPECT_EQ(Trace("zvsyslog:trace", "no category"), 1);
    EXPECT_EQ(Trace("zvsyslog:trace", "info"), 1);

    // Registered again (the same texts, another site): the same switch.
    EXPECT_EQ(trcheckEx_ZvLogInfoEx_("cat", "off site %d", 3), off);
    // Each site's switch lives in the region: an entry (category, format, section).
    const NS_ZvSysLog::TraceRegion::Walk walk = Storage()->Find("cat", "on site %d", "zvsyslog");
    EXPECT_EQ(walk.state, on);
}

TEST_F(TraceSwitches, TheIniDecidesAtTheNextRun) {
    struct Case {
        const char* section;  // the trace section's lines
        uint32_t severity;
        bool def;
        int expected;
    } const cases[] = {
        {"f=1\ninfo=0", 0, true, 0},      // the severity key turns info sites off
        {"f=1\ninfo=0", 1, true, 1},      // ... but not warning sites
        {"f=1\nwarning=0", 1, false, 0},  // the default does not matter once the ini knows
        {"f=2\ninfo=0", 0, false, 1},     // 2 is on whatever the severity key says
        {"f=0", 2, true, 0},
        {"f=1", 2, false, 1},  // no severity key: written as 1
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // A new ini file per run: a new region, as a new process would get.
        m_more = std::string("[zvsyslog:trace:cat]\n") + c.section + "\n";
        OpenProcessLog("preload_traces=0", "run" + std::to_string(run++));
        ZvTraceSwitch* sw = NS_ZvSysLog::CheckSite(ZV_LOG_PROCESS, c.severity, "cat", "f", c.def);
        EXPECT_EQ(*sw != 0 ? 1 : 0, c.expected);
        ZvLogClose();
    }
}

TEST_F(TraceSwitches, BadValuesAndSeveritiesAreReportedAndTheSiteLogs) {
    m_more = "[zvsyslog:trace:cat]\nfive=5\n";
    OpenProcessLog("preload_traces=0");  // preloaded, 5 would count as 1
    EXPECT_EQ(trcheckEx_ZvLogInfoEx_0("cat", "five"), AlwaysOn());
    EXPECT_EQ(trcheckEx_ZvLogEx_(7, "cat", "seven"), AlwaysOn());
    EXPECT_EQ(trcheckEx_ZvLogEx_0(3, "cat", "fatal"), AlwaysOn());  // fatal lines have no switch
    EXPECT_EQ(LineCapture::Lines(),
              (std::vector<std::string>{
                  ";ZvTrace;error;Bad trace value 5 for fmt 'five'", ";cat;;five",
                  ";ZvTrace;error;Unexpected severity used;severity 7;category 'cat';fmt 'seven'",
                  ";cat;;seven", ";cat;fatal;fatal"}));
}

TEST_F(TraceSwitches, FormatsThatCannotBeKeysAreRefused) {
    OpenProcessLog("");
    const char* const refused[] = {"a=%d",    "two\nlines", "cr\r", "tab\there", "Info",
                                   "WARNING", "error",      "",     "   ",       " \t [x"};
    for (const char* format : refused) {
        SCOPED_TRACE(format);
        LineCapture::Clear();
        EXPECT_EQ(trcheckEx_ZvLogInfoEx_0("cat", format, 5), AlwaysOn());
        const std::vector<std::string> lines = LineCapture::Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], std::string(";ZvTRACE;error;Bad format string '") + format + "'");
    }
    EXPECT_FALSE(NS_ZvSysLog::IsRefusedFormat("inform"));
    EXPECT_FALSE(NS_ZvSysLog::IsRefusedFormat(" x [y]"));
    // Nothing was written into the ini.
    EXPECT_EQ(ReadFile(m_ini_path).find(":trace"), std::string::npos);
}

TEST_F(TraceSwitches, DisabledTracesUseTheDefaultAndWriteNothing) {
    OpenProcessLog("traceini=NuL");
    const std::string before = ReadFile(m_ini_path);
    EXPECT_EQ(*trcheckEx_ZvLogInfoEx_0("cat", "off %d", 1), 0);
    EXPECT_EQ(*trcheckEx_ZvLogInfoEx_("cat", "on %d", 2), 1);
    EXPECT_EQ(LineCapture::Lines(), std::vector<std::string>{";cat;;on 2"});
    EXPECT_EQ(ReadFile(m_ini_path), before);
    EXPECT_EQ(Trace("zvsyslog:trace:cat", "on %d"), -1);
    EXPECT_EQ(trwrite_int_ZvLogCust(ZV_LOG_PROCESS, "zvsyslog:trace:cat", "on %d", 0), 0u);
    EXPECT_EQ(ReadFile(m_ini_path), before);
}

TEST_F(TraceSwitches, ASiteReachedBeforeTheOpenLogsForEver) {
    m_more = "[zvsyslog:trace:cat]\nearly=0\n";
    testing::internal::CaptureStdout();
    ZvTraceSwitch* early = trcheckEx_ZvLogInfoEx_0("cat", "early");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(early, AlwaysOn());
    OpenProcessLog("");
    EXPECT_EQ(*trcheckEx_ZvLogInfoEx_0("cat", "early"), 0);  // a site that registers now
}

TEST_F(TraceSwitches, WritingTheIniLeavesRegisteredSitesAsTheyAre) {
    OpenProcessLog("");
    ZvTraceSwitch* sw = trcheckEx_ZvLogInfoEx_("cat", "kept");
    EXPECT_EQ(trwrite_int_ZvLogCust(ZV_LOG_PROCESS, "zvsyslog:trace:cat", "kept", 0), 0u);
    EXPECT_EQ(Trace("zvsyslog:trace:cat", "kept"), 0);
    EXPECT_EQ(*sw, 1);
    EXPECT_EQ(*trcheckEx_ZvLogInfoEx_("cat", "kept"), 1);

    const auto unknown = reinterpret_cast<ZvLogHandle>(0x1234);
    EXPECT_EQ(trread_int_ZvLogCust(unknown, "zvsyslog:trace:cat", "kept"), -1);
    EXPECT_EQ(trwrite_int_ZvLogCust(unknown, "s", "k", 1), zverr::COMMON_OBJECT_NOT_INITED);
    EXPECT_EQ(trcheckEx_ZvLogCustInfo_0(unknown, "any"), AlwaysOn());
}

TEST_F(TraceSwitches, PreloadFillsTheRegionFromEveryTraceSection) {
    m_more =
        "[zvsyslog:trace:cat]\npre %d=0\ninfo=1\n"
        "[other:trace]\nseven=7\n"
        "[other:traceX]\nx=2\n"
        "[plain]\nnot=1\n";
    OpenProcessLog("");
    TraceStorage* storage = Storage();
    struct Want {
        const char *category, *key, *section;
        int32_t state;
    } const wants[] = {{"cat", "pre %d", "zvsyslog", 0},
                       {"cat", "info", "zvsyslog", 1},
                       {"", "seven", "other", 1},  // not 0, 1 or 2: on
                       {"X", "x", "other", 2}};
    for (const Want& w : wants) {
        const auto walk = storage->Find(w.category, w.key, w.section);
        ASSERT_NE(walk.state, nullptr) << w.key;
        EXPECT_EQ(*walk.state, w.state) << w.key;
        EXPECT_EQ(NS_ZvSysLog::TraceRegion::Severity(walk.state), NS_ZvSysLog::kTraceUnclaimed);
    }
    EXPECT_EQ(storage->Find("", "not", "plain").state, nullptr);

    // A site claims its preloaded entry; the region, not the ini, decides.
    ASSERT_EQ(ZvIniCustWriteInt(m_ini, "zvsyslog:trace:cat", "pre %d", 2), 0u);
    ZvTraceSwitch* sw = trcheckEx_ZvLogWarningEx_("cat", "pre %d", 1);
    EXPECT_EQ(sw, storage->Find("cat", "pre %d", "zvsyslog").state);
    EXPECT_EQ(*sw, 0);
    EXPECT_EQ(NS_ZvSysLog::TraceRegion::Severity(sw), 1);
}

TEST_F(TraceSwitches, LogsWithOneTraceIniShareItsRegion) {
    const std::string trace = PathOf("shared/trace.ini");
    OpenProcessLog("traceini=" + trace);
    ZvLogHandle custom = nullptr;
    const ZvIniHandle ini = Ini(Section("custom", "traceini=" + trace), "custom");
    ASSERT_EQ(ZvLogCustOpenEx(&custom, "custom", ini), 0u);
    m_logs.push_back(custom);
    EXPECT_EQ(NS_ZvSysLog::ResolveLog(custom)->Storage(), Storage());
    uint64_t hash = 0;
    ASSERT_EQ(NS_ZvSysLog::TracePathHash(trace, hash), 0u);
    EXPECT_EQ(Storage()->Name(),
              NS_ZvSysLog::TraceRegionName(hash, static_cast<uint32_t>(::getpid())));
    // Sites of the two logs are told apart by the section.
    ZvTraceSwitch* a = trcheckEx_ZvLogInfoEx_("cat", "same");
    ZvTraceSwitch* b = trcheckEx_ZvLogCustInfoEx_(custom, "cat", "same");
    EXPECT_NE(a, b);
    EXPECT_EQ(trread_int_ZvLogCust(custom, "custom:trace:cat", "same"), 1);
}

TEST_F(TraceSwitches, RegionNamesIgnoreCaseAndRelativePaths) {
    uint64_t absolute = 0, relative = 0, upper = 0;
    ASSERT_EQ(NS_ZvSysLog::TracePathHash(PathOf("Trace.ini"), absolute), 0u);
    const std::string cwd = fs::current_path().string();
    fs::current_path(m_dir);
    EXPECT_EQ(NS_ZvSysLog::TracePathHash("sub/../trace.INI", relative), 0u);
    fs::current_path(cwd);
    std::string shouted = PathOf("TRACE.INI");
    EXPECT_EQ(NS_ZvSysLog::TracePathHash(shouted, upper), 0u);
    EXPECT_EQ(absolute, relative);
    EXPECT_EQ(absolute, upper);
    const std::string name = NS_ZvSysLog::TraceRegionName(0x0abc, 42);
    EXPECT_EQ(name, "/ZvTrace_Shmem_3_abc_42");

    testing::internal::CaptureStdout();
    uint64_t hash = 0;
    EXPECT_EQ(NS_ZvSysLog::TracePathHash("/" + std::string(1100, 'x'), hash),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "ERROR: Cannot generate shared memory name for trace storage"),
              std::string::npos);
}

TEST_F(TraceSwitches, AnOddSeverityValueDoesNotBreakTheRegion) {
    // -2 is the region's end marker: it must never be stored as a state.
    m_more = "[zvsyslog:trace:cat]\nfirst=1\ninfo=-2\n";
    OpenProcessLog("preload_traces=0");
    EXPECT_EQ(*trcheckEx_ZvLogInfoEx_("cat", "first"), 1);
    ZvTraceSwitch* second = trcheckEx_ZvLogInfoEx_0("cat", "second");
    EXPECT_EQ(second, Storage()->Find("cat", "second", "zvsyslog").state);
    EXPECT_TRUE(Storage()->Find("cat", "none", "zvsyslog").sound);
}

// The library's own lines are switched as well.
TEST_F(TraceSwitches, TheLibrarysOwnLinesAreSwitched) {
    m_more = "[zvsyslog:trace:seam]\nseam line %d=0\n";
    OpenProcessLog("");
    NS_ZvSys::LogLine(NS_ZvSys::kLogInfo, "seam", "seam line %d", 1);
    NS_ZvSys::LogLine(NS_ZvSys::kLogWarning, "seam", "seam other %d", 2);
    NS_ZvSys::LogLine(NS_ZvSys::kLogFatal, "seam", "seam line %d", 3);  // fatal: no switch
    EXPECT_EQ(LineCapture::Lines(),
              (std::vector<std::string>{";seam;warning;seam other 2", ";seam;fatal;seam line 3"}));
}

// A site written with the macros, as the library's code and programs write them.
int g_evaluated = 0;
int Counted(int value) {
    ++g_evaluated;
    return value;
}
void OffSite() {
    ZV_TRACE_OFF(ZvLogInfoEx, "macro", "off site %d", Counted(1));
}
void OnSite(int i) {
    ZV_TRACE(ZvLogWarningEx, "macro", "on site %d", Counted(i));
}
void SiteV(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ZV_TRACE_V_OFF(ZV_LOG_PROCESS, 0, "macro", format, args);
    va_end(args);
}

TEST_F(TraceSwitches, MacroSitesEvaluateTheirArgumentsOnlyWhenOn) {
    OpenProcessLog("");
    g_evaluated = 0;
    for (int i = 0; i < 3; ++i) OffSite();
    EXPECT_EQ(g_evaluated, 1);  // the registration takes the arguments once
    for (int i = 0; i < 3; ++i) OnSite(i);
    EXPECT_EQ(g_evaluated, 4);
    SiteV("v site %d", 1);
    EXPECT_EQ(LineCapture::Lines(),
              (std::vector<std::string>{";macro;warning;on site 0", ";macro;warning;on site 1",
                                        ";macro;warning;on site 2"}));
}

// A second process flips a site's switch in the region; the site obeys at
// its next call.
using tracetest::FindPython;
using tracetest::Flip;

void FlippedSite(int i) {
    ZV_TRACE(ZvLogInfoEx, "flip", "flipped site %d", i);
}

TEST_F(TraceSwitches, ASecondProcessFlipsASwitchAndTheSiteObeysAtOnce) {
    const std::string python = FindPython();
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    OpenProcessLog("");
    FlippedSite(1);
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(Flip(python, {pid, m_ini_path, "flip", "flipped site %d", "zvsyslog", "0"}), 0);
    FlippedSite(2);
    EXPECT_EQ(Flip(python, {pid, m_ini_path, "flip", "flipped site %d", "zvsyslog", "1"}), 0);
    FlippedSite(3);
    EXPECT_EQ(Flip(python, {pid, m_ini_path, "flip", "no such site", "zvsyslog", "1"}), 2);
    EXPECT_EQ(Flip(python, {"1", m_ini_path, "flip", "flipped site %d", "zvsyslog", "1"}), 3);
    EXPECT_EQ(LineCapture::Lines(),
              (std::vector<std::string>{";flip;;flipped site 1", ";flip;;flipped site 3"}));
}

}  // namespace
