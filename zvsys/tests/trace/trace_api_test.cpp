// The trace macros in a program linked with the shared library, as the
// other deliverables use them: the unregistered switch lives in the library
// and every site's first call goes through the exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Guards g_lines, since with logasync=1 the writer may run on another thread. The test reads the
// lines without it, but only after the flush and the close.
std::mutex g_mutex;
std::vector<std::string> g_lines;

ZvErrCode Keep(ZvLogHandle, const ZvTIME*, uint32_t, const char* line) {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_lines.push_back(line);
    return 0;
}

// Each macro line is one site, so calling this in a loop reaches the same two sites again instead
// of making new ones.
void Sites(ZvLogHandle log, int i) {
    ZV_TRACE(ZvLogCustWarningEx, log, "api", "on %d", i);
    ZV_TRACE_OFF(ZvLogCustInfoEx, log, "api", "off %d", i);
}

TEST(TraceApi, MacroSitesThroughTheSharedLibrary) {
    const zvtest::ScratchDir scratch;
    const fs::path& dir = scratch.dir();
    const std::string ini_path = (dir / "log.ini").string();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ZvIniCustOpen reads it.
    std::ofstream(ini_path) << "[api]\nlogfile=nul\nlogasync=1\nlogtoconsole=0\nlogtosyslog=0\n"
                               "logtime=0\naddthreadid=0\ntraceini="
                            << (dir / "trace.ini").string() << "\n";
    ZvIniHandle ini = 0;
    ASSERT_EQ(ZvIniCustOpen(&ini, ini_path.c_str()), 0u);
    ZvLogHandle log = nullptr;
    ASSERT_EQ(ZvLogCustOpenEx(&log, "api", ini), 0u);
    // Flushed before the writer changes, so that lines still queued from the open do not end up in
    // g_lines and upset the exact comparison.
    ZvLogCustFlush(log);
    ZvLogCustSetWriter(log, Keep);
    for (int i = 0; i < 3; ++i) Sites(log, i);
    ASSERT_EQ(ZvLogCustFlush(log), 0u);
    EXPECT_EQ(ZvTraceUnregistered, 1);
    // Registering wrote each site's default under its raw format string, in the section made of
    // the log's section, "trace" and the category.
    EXPECT_EQ(trread_int_ZvLogCust(log, "api:trace:api", "off %d"), 0);
    EXPECT_EQ(trread_int_ZvLogCust(log, "api:trace:api", "on %d"), 1);
    ZvLogCustClose(log);
    ZvIniCustClose(ini);
    EXPECT_EQ(g_lines, (std::vector<std::string>{";api;warning;on 0", ";api;warning;on 1",
                                                 ";api;warning;on 2"}));
}

}  // namespace
