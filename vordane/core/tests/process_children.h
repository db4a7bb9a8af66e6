// The processes a test's program started, found in /proc.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zvtest/files.h"

namespace vordanetest {

// The processes whose parent is `parent` and whose name is `name`.
inline std::vector<int> ChildrenNamed(int parent, const std::string& name) {
    std::vector<int> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = zvtest::ReadFile(e.path().string() + "/stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (stat.substr(open + 1, close - open - 1) != name.substr(0, 15)) continue;
        // ") S <ppid>"
        if (std::atoi(stat.c_str() + close + 4) == parent) out.push_back(std::atoi(pid.c_str()));
    }
    return out;
}

}  // namespace vordanetest
