// The process log opened with a trace ini of its own, every line it writes
// kept in memory for the test to take. Header only: the test links ZvSys64
// itself. One at a time per process (the process log is one).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>

#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvtest/scratch_dir.h"

namespace zvtest {

class TracedLog {
  public:
    // `trace_ini` is the trace ini's text (empty: no such file, every
    // switch at its default).
    explicit TracedLog(const std::string& trace_ini = {}) {
        const auto& dir = m_scratch.dir();
        const std::string ini = (dir / "log.ini").string();
        if (!trace_ini.empty()) std::ofstream(dir / "trace.ini") << trace_ini;
        std::ofstream(ini) << "[zvsyslog]\nlogfile=nul\nlogasync=0\nlogtoconsole=0\n"
                              "logtosyslog=0\nlogtime=0\naddthreadid=0\ntraceini="
                           << (dir / "trace.ini").string() << "\n";
        EXPECT_EQ(ZvIniCustOpen(&m_ini, ini.c_str()), 0u);
        EXPECT_EQ(ZvLogOpenEx("zvsyslog", m_ini), 0u);
        ZvLogCustSetWriter(ZV_LOG_PROCESS, &Keep);
    }
    ~TracedLog() {
        ZvLogClose();
        ZvIniCustClose(m_ini);
    }
    TracedLog(const TracedLog&) = delete;
    TracedLog& operator=(const TracedLog&) = delete;

    // The lines written since the last call, each ended by '\n'.
    static std::string Take() {
        std::lock_guard<std::mutex> guard(Mutex());
        std::string text;
        text.swap(Text());
        return text;
    }

  private:
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::string& Text() {
        static std::string text;
        return text;
    }
    static ZvErrCode Keep(ZvLogHandle, const ZvTIME*, uint32_t, const char* line) {
        std::lock_guard<std::mutex> guard(Mutex());
        Text().append(line).push_back('\n');
        return 0;
    }

    ScratchDir m_scratch{"zvtest-log"};
    ZvIniHandle m_ini = 0;
};

}  // namespace zvtest
