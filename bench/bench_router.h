// The router program for benchmarks: ZvMQRouter64 from the benchmark's own
// folder, started with its ini in a scratch folder that is also its working
// folder (/dir:), so whatever it makes by a relative name (the guaranteed-
// delivery database) lands there and goes with the folder.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "plat/process.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"

namespace zvbench {

// Polls `log` until it holds `text`; false after `ms`.
inline bool WaitForLog(const std::string& log, const std::string& text, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (zvtest::ReadFile(log).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Writes `<folder>/<name>.ini` (owner-only) with `ini` and starts the router
// on it in `folder`; waits until its log `<folder>/<name>.log`, which the ini
// must name, says it started.
inline zvtest::ChildProcess StartRouter(const std::filesystem::path& folder,
                                        const std::string& name, const std::string& ini) {
    const std::string path = (folder / (name + ".ini")).string();
    zvtest::WriteFile(path, ini);
    ::chmod(path.c_str(), 0600);
    zvtest::ChildProcess router = zvtest::ChildProcess::Spawn(
        {plat::ExecutableDir() + "/ZvMQRouter64", "/ini:" + path, "/dir:" + folder.string()});
    WaitForLog((folder / (name + ".log")).string(), "' started");
    return router;
}

// The [zvsyslog] section that sends the router's log to `<folder>/<name>.log`.
inline std::string RouterLogSection(const std::filesystem::path& folder, const std::string& name) {
    return "[zvsyslog]\nlogfile=" + (folder / (name + ".log")).string() +
           "\nlogtoconsole=0\nlogtosyslog=0\n";
}

}  // namespace zvbench
