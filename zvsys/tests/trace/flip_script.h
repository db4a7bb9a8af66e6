// Runs flip_switch.py, the outside tool that flips a switch in a running
// program's trace region, as another process would.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "zvtest/child_process.h"

namespace tracetest {

// The python3 interpreter, or empty when it is not installed.
inline std::string FindPython() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::string candidate = std::string(dir) + "/python3";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// PID TRACE_INI CATEGORY KEY SECTION STATE; the script's exit status.
inline int Flip(const std::string& python, const std::vector<std::string>& args) {
    std::vector<std::string> all{python, ZV_FLIP_SWITCH_SCRIPT};
    all.insert(all.end(), args.begin(), args.end());
    return zvtest::RunProgram(all);
}

}  // namespace tracetest
