// For the expression machine's fuzz targets: a process log that keeps
// nothing, so error lines cost no output.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "zvsys/ini.h"
#include "zvsys/log.h"

namespace vmfuzz {

inline ZvErrCode Drop(ZvLogHandle, const ZvTIME*, uint32_t, const char*) {
    return 0;
}

inline void QuietLog() {
    static const bool opened = [] {
        const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                           ("zvvm-fuzz-" + std::to_string(getpid()) + ".ini");
        std::ofstream(path) << "[fuzz]\nlogfile=nul\ntraceini=nul\nlogtoconsole=0\n"
                               "logtosyslog=0\nlogasync=0\nlogtime=0\naddthreadid=0\n";
        ZvIniHandle ini = 0;
        const bool ok = ZvIniCustOpen(&ini, path.c_str()) == 0 && ZvLogOpenEx("fuzz", ini) == 0;
        std::error_code ec;
        std::filesystem::remove(path, ec);
        ZvLogCustSetWriter(ZV_LOG_PROCESS, Drop);
        return ok;
    }();
    (void)opened;
}

}  // namespace vmfuzz
