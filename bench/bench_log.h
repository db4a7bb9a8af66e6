// The process log of a benchmark, opened as a program opens its own at its
// start: lines go to a file in the benchmark's scratch folder, written by
// the calling thread (no writer thread lingers on the benchmark's pinned
// cores), none to the console or the system log, and the trace switches
// keep their defaults
// (lines written off by default stay off). Without an open log every call
// site writes its line, those switched off included, so a benchmark of a
// path that logs would measure the formatting of lines a program never
// writes. Open it before the first library call.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "zvsys/ini.h"
#include "zvsys/log.h"

namespace bench {

class ProcessLog {
  public:
    explicit ProcessLog(const std::filesystem::path& folder) {
        const std::string ini_path = (folder / "log.ini").string();
        std::ofstream(ini_path) << "[zvsyslog]\nlogfile=" << (folder / "bench.log").string()
                                << "\nlogasync=0\nlogtoconsole=0\nlogtosyslog=0\ntraceini=NUL\n";
        if (ZvIniCustOpen(&m_ini, ini_path.c_str()) != 0 || ZvLogOpenEx("zvsyslog", m_ini) != 0) {
            std::fprintf(stderr, "cannot open the benchmark's log\n");
            std::exit(1);
        }
    }
    ~ProcessLog() {
        ZvLogClose();
        ZvIniCustClose(m_ini);
    }
    ProcessLog(const ProcessLog&) = delete;
    ProcessLog& operator=(const ProcessLog&) = delete;

  private:
    ZvIniHandle m_ini = 0;
};

}  // namespace bench
