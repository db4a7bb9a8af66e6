/*
 * Runs one router as a child process, with its ini and log as the means of steering and observing
 * it. Start writes the ini, spawns the program and waits for its started line; Stop signals it,
 * reaps it and then checks the log. All of them share m_router, which Wait empties once the child
 * has ended, so a later Signal, Stop or Kill does nothing.
 */
#include "zvtest/router_process.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "plat/process.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/free_port.h"

namespace zvtest {

namespace fs = std::filesystem;

RouterProcess::RouterProcess(RouterOptions options) : m_options(std::move(options)) {}

// A router still running (a test that failed before its Stop) is killed and
// reaped by ChildProcess.
RouterProcess::~RouterProcess() = default;

std::string RouterProcess::Program() const {
    return m_options.program.empty() ? plat::ExecutableDir() + "/ZvMQRouter64" : m_options.program;
}

// A given port_text goes into the ini as it stands. Otherwise a free port is picked once and kept
// in m_port, so a restart comes back on the same port unless m_port is set to 0 first.
void RouterProcess::WriteIni(const std::string& router_keys, const std::string& sections,
                             fs::perms mode) {
    if (m_port == 0 && m_options.port_text.empty()) m_port = FreeTcpPort();
    const std::string port =
        m_options.port_text.empty() ? std::to_string(m_port) : m_options.port_text;
    // router_keys land inside [ZvMQROUTER], so they must be whole lines ending in a newline.
    // sections comes last and should open with its own header, or its first keys fall under
    // [zvsyslog].
    WriteFile(IniPath(), "[ZvMQROUTER]\nport=" + port + "\n" + router_keys +
                             "[zvsyslog]\nlogfile=" + LogPath() +
                             "\nlogtoconsole=0\nlogtosyslog=0\n" + sections);
    fs::permissions(IniPath(), mode);
}

void RouterProcess::Spawn() {
    Spawn(Argv());
}

void RouterProcess::Spawn(const std::vector<std::string>& argv) {
    if (m_options.fresh_log) {
        // The error is ignored because a first run has no log to remove.
        std::error_code ec;
        fs::remove(LogPath(), ec);
    }
    const std::string folder = m_dir.dir().string();
    m_router = m_options.output_name.empty()
                   ? ChildProcess::Spawn(argv, false, {}, folder)
                   : ChildProcess::SpawnToFile(argv, OutputPath(), folder);
}

void RouterProcess::Start(const std::string& router_keys, const std::string& sections) {
    // A port found free may be bound by another test's server before the
    // router binds it: a router of ours that ends on that bind starts again
    // on another port.
    for (int attempt = 0;; ++attempt) {
        WriteIni(router_keys, sections);
        // A router started again appends to the log of its earlier run: wait
        // for a line of this run.
        const std::string started = "Server '" + Server() + "' started";
        const std::string taken =
            "Couldn't bind listener socket with port " + std::to_string(m_port) + ";";
        // With fresh_log, Spawn removes the old log, so counting starts at 0. Otherwise a log with
        // two started lines gives 2, and only a third counts as this run's.
        const int before = m_options.fresh_log ? 0 : Count(started);
        const int taken_before = m_options.fresh_log ? 0 : Count(taken);
        Spawn();
        ASSERT_TRUE(m_router) << Program();
        bool ended = false;
        const bool up = WaitUntil(
                            [&] {
                                if (Count(started) > before) return true;
                                // Wait(0) polls without blocking and ends the waiting early when
                                // the router dies, instead of using up the 30 seconds.
                                ended = Wait(0) != ChildProcess::kStillRunning;
                                return ended;
                            },
                            30000) &&
                        !ended;
        if (up) return;
        // Only a port chosen here may be swapped, and only when this run logged the failed bind.
        // Attempts 0 to 3 make four tries at most.
        const bool port_taken = ended && m_options.port_text.empty() && Count(taken) > taken_before;
        if (!port_taken || attempt == 3) FAIL() << Program() << " did not start\n" << Tail();
        m_port = 0;
    }
}

int RouterProcess::Run(int timeout_ms) {
    if (m_options.fresh_log) {
        std::error_code ec;
        fs::remove(LogPath(), ec);
    }
    return RunProgram(Argv(), nullptr, timeout_ms, m_dir.dir().string());
}

void RouterProcess::Signal(int signal) {
    if (m_router) m_router.Kill(signal);
}

// Without a child the result is 0, so an exit code can be collected only once. On a timeout the
// child stays in m_router and can be waited for again.
int RouterProcess::Wait(int timeout_ms) {
    if (!m_router) return 0;
    const int code = m_router.Wait(timeout_ms);
    if (code != ChildProcess::kStillRunning) m_router = ChildProcess();
    return code;
}

void RouterProcess::Stop(int timeout_ms, int signal) {
    if (!m_router) return;
    m_router.Kill(signal);
    EXPECT_EQ(Wait(timeout_ms), 0);
    // Read only after the wait, so that the lines written during shutdown are in it.
    const std::string log = Log();
    EXPECT_NE(log.find("ZvMQRouter stopped."), std::string::npos);
    // The object counters' leak line: ";IRC;error;class <name>, cnt <n>".
    EXPECT_EQ(log.find(";IRC;"), std::string::npos);
    EXPECT_EQ(log.find("class "), std::string::npos);
}

void RouterProcess::Kill() {
    if (!m_router) return;
    m_router.Kill(SIGKILL);
    // A child ended by a signal is expected to report 128 plus its number, here 128 + 9 = 137.
    EXPECT_EQ(Wait(kWaitScaled), 128 + SIGKILL);
}

std::string RouterProcess::Log() const {
    return ReadFile(LogPath());
}

std::string RouterProcess::Tail() const {
    const std::string log = Log();
    return log.size() > m_options.tail ? log.substr(log.size() - m_options.tail) : log;
}

int RouterProcess::Count(const std::string& text) const {
    const std::string log = Log();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

// Take seen from Count before the action under test: with seen 2, only a third occurrence ends the
// wait.
bool RouterProcess::WaitForLog(const std::string& text, int seen, int timeout_ms) const {
    return WaitUntil([&] { return Count(text) > seen; }, timeout_ms);
}

void RouterProcess::PrintLogOnFailure() const {
    if (!::testing::Test::HasFailure()) return;
    std::fprintf(stderr, "router log (tail):\n%s\n", Tail().c_str());
    if (const char* keep = std::getenv("ZV_KEEP_ROUTER_LOG")) WriteFile(keep, Log());
}

}  // namespace zvtest
