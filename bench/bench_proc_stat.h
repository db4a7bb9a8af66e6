// What a benchmark reads of another process from /proc: CPU time used so
// far, resident memory and thread count.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zvbench {

// User and system CPU time in microseconds from a /proc stat file (0 when
// gone).
inline double StatCpuUs(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i) fields >> skip;
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    return (utime + stime) * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// User and system CPU time of process `pid` in microseconds (0 when gone).
inline double ProcessCpuUs(int pid) {
    return StatCpuUs("/proc/" + std::to_string(pid) + "/stat");
}

// The same for the threads of process `pid` named `name` (their comm).
inline double ThreadsCpuUs(int pid, const std::string& name) {
    double total = 0;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name) total += StatCpuUs((task.path() / "stat").string());
    }
    return total;
}

// A "Key:   value" line of /proc/<pid>/status as a number (VmRSS in KiB,
// Threads); 0 when missing.
inline double ProcessStatus(int pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::stod(line.substr(key.size() + 1));
    return 0;
}

}  // namespace zvbench
