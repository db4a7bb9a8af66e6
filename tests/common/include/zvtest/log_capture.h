// For tests of any family: keeps the lines that reach the process log
// between CaptureLog() and GetCapturedLog() (PeekCapturedLog() reads them
// while the capture goes on), as gtest's CaptureStderr and
// GetCapturedStderr do for a stream. The process log is opened quietly (no
// file, console, system log or traces; no time prefix, no thread id) with a
// writer that keeps every line, so a line reads ";category;severity;text\n".
// Uses only the library's exports; one capture at a time.
#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "plat/thread.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"

namespace zvtest {

namespace log_capture_detail {

struct State {
    std::mutex mutex;
    std::string text;
    std::string ini_path;
    ZvIniHandle ini = 0;
    bool opened = false;
};

inline State& Get() {
    static State state;
    return state;
}

inline ZvErrCode Keep(ZvLogHandle, const ZvTIME*, uint32_t, const char* line) {
    State& s = Get();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.text.append(line).push_back('\n');
    return 0;
}

}  // namespace log_capture_detail

inline void CaptureLog() {
    log_capture_detail::State& s = log_capture_detail::Get();
    s.ini_path = (std::filesystem::temp_directory_path() /
                  ("zvlog-capture-" + std::to_string(plat::CurrentProcessId()) + ".ini"))
                     .string();
    std::ofstream(s.ini_path) << "[zvsyslog]\nlogfile=nul\ntraceini=nul\nlogtoconsole=0\n"
                                 "logtosyslog=0\nlogasync=0\nlogtime=0\naddthreadid=0\n";
    ZvIniCustOpen(&s.ini, s.ini_path.c_str());
    s.opened = ZvLogOpenEx("zvsyslog", s.ini) == 0;
    ZvLogCustSetWriter(ZV_LOG_PROCESS, log_capture_detail::Keep);
}

// What was captured so far, the capture going on.
inline std::string PeekCapturedLog() {
    log_capture_detail::State& s = log_capture_detail::Get();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.text;
}

inline std::string GetCapturedLog() {
    log_capture_detail::State& s = log_capture_detail::Get();
    if (s.opened) ZvLogClose();
    s.opened = false;
    ZvIniCustClose(s.ini);
    s.ini = 0;
    std::error_code ec;
    std::filesystem::remove(s.ini_path, ec);
    std::lock_guard<std::mutex> guard(s.mutex);
    std::string text;
    text.swap(s.text);
    return text;
}

}  // namespace zvtest
