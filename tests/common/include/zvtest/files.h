// Whole-file reads and writes for tests of any family.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "zvtest/deadline.h"

namespace zvtest {

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Waits until the file (a log another process writes) holds `text`: true,
// or false once timeout_ms (scaled for the build) passed.
inline bool WaitForFileText(const std::string& path, const std::string& text,
                            int timeout_ms = 30000) {
    return WaitUntil([&] { return ReadFile(path).find(text) != std::string::npos; }, timeout_ms);
}

}  // namespace zvtest
