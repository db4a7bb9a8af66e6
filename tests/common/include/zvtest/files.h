// Whole-file reads and writes for tests of any family.
#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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
// or false once timeout_ms passed.
inline bool WaitForFileText(const std::string& path, const std::string& text,
                            int timeout_ms = 30000) {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        if (ReadFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace zvtest
