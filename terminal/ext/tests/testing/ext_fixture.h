// What the messaging-layer tests share: a settings file in a scratch
// folder, the process log captured, and waits with a deadline.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "zvtest/deadline.h"
#include "zvtest/log_capture.h"
#include "zvtest/scratch_dir.h"

namespace exttest {

// Polls `done` until it holds or `timeout_ms` passed (ten seconds, scaled
// for a sanitizer build, by default); its last answer.
template <class Pred>
bool WaitUntil(Pred done, int timeout_ms = 10000 * zvtest::kTimeScale) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ExtTest : public ::testing::Test {
  protected:
    void SetUp() override { zvtest::CaptureLog(); }
    void TearDown() override {
        const std::string log = zvtest::GetCapturedLog();
        if (HasFailure()) std::cerr << "--- log ---\n" << log;
    }

    // A settings file with the given lines of [options:mq] and
    // [options:repl] (and any further text).
    std::string WriteSettings(const std::string& mq, const std::string& repl = "",
                              const std::string& more = "") {
        const std::string path = m_dir.Path("settings.ini");
        std::ofstream out(path, std::ios::trunc);
        if (!mq.empty()) out << "[options:mq]\n" << mq << "\n";
        if (!repl.empty()) out << "[options:repl]\n" << repl << "\n";
        out << more;
        return path;
    }

    static std::string Log() { return zvtest::PeekCapturedLog(); }
    // Waits until `text` is in the log more than `seen` times.
    static bool WaitLog(const std::string& text, int seen = 0, int timeout_ms = 10000) {
        return WaitUntil([&] { return CountOf(Log(), text) > seen; }, timeout_ms);
    }

    zvtest::ScratchDir m_dir;
};

}  // namespace exttest
