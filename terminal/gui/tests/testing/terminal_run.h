// The terminal program run as its user runs it, shared by the run tests: a
// copy in a scratch folder with its ini files and log folder, on a real
// router with the stand-in exchange, started offscreen (or on the test's own
// X server). The test is the launcher: it hands over an eventfd as
// VQNExitEvent and sets it. The futures terminal Zezize by default; a test
// class that calls UseProgram in its constructor runs the options terminal
// Vireza (ini/OptZvRepl.ini, ini/Vireza.ini, log/Vireza.log) instead.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_lifetime.h"
#include "exchange_fixture.h"
#include "plat/fd.h"
#include "plat/spawn.h"
#include "zvtest/deadline.h"
#include "zvtest/exchange_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace zezize_test {

namespace fs = std::filesystem;

class TerminalRun : public ::testing::Test {
  protected:
    // The program's file and name ("Vireza"), and its messaging settings
    // file ("ini/OptZvRepl.ini"); before SetUp.
    void UseProgram(const std::string& file, const std::string& name, const std::string& repl_ini) {
        m_program_file = file;
        m_program = name;
        m_repl_ini = repl_ini;
    }
    const std::string& ProgramName() const { return m_program; }

    void SetUp() override {
        for (const char* sub : {"ini", "log", "bin"}) fs::create_directory(dir.Path(sub));
        // The program and its libraries: $ORIGIN finds them beside the copy.
        fs::copy_file(m_program_file, Program());
        for (const auto& entry : fs::directory_iterator(fs::path(m_program_file).parent_path()))
            if (entry.path().extension() == ".so")
                fs::create_symlink(entry.path(), dir.Path("bin/" + entry.path().filename().string()));
    }
    void TearDown() override {
        if (terminal.Running()) {
            terminal.Kill();
            ADD_FAILURE() << "the terminal still ran";
        }
        if (exchange) {
            exchange->Stop();
            exchange->PrintOnFailure();
        }
        if (HasFailure()) {
            std::printf("--- protocol\n%s\n--- output\n%s\n", Protocol().c_str(), Output().c_str());
        }
    }

    std::string Program() const { return dir.Path("bin/" + m_program); }
    void PutLauncher() { fs::copy_file(ZEZIZE_STUB_LAUNCHER, dir.Path("bin/Vordane")); }
    std::string LauncherLines() const {
        return fs::exists(dir.Path("Vordane.out")) ? zvtest::ReadFile(dir.Path("Vordane.out"))
                                                    : std::string();
    }

    void StartExchange(const std::string& data_dir = {},
                       const std::vector<std::string>& args = {}) {
        zvtest::ExchangeOptions options;
        options.data_dir = data_dir;
        options.args = {"--seed", "7", "--rate", "0"};
        options.args.insert(options.args.end(), args.begin(), args.end());
        exchange = std::make_unique<zvtest::ExchangeProcess>(options);
        exchange->Start();
        if (::testing::Test::HasFatalFailure()) return;
        WriteIni(m_repl_ini, "[options:mq]\ndata_connecton_string=" +
                                 exchange->ConnString(m_program) +
                                 "\nreconnect_timeout=200\n[options:repl]\n"
                                 "reconnect_timeout=200\n");
    }
    // The router alone: the reference data never comes, so the terminal
    // stays in its first wait.
    void StartRouterOnly() {
        exchange = std::make_unique<zvtest::ExchangeProcess>();
        exchange->Router().Start();
        if (::testing::Test::HasFatalFailure()) return;
        WriteIni(m_repl_ini, "[options:mq]\ndata_connecton_string=" +
                                 exchange->ConnString(m_program) + "\n");
    }
    // Sets the program's restart event (`fifo`: another program's, by its
    // name in the runtime folder).
    void SetRestartEvent(const std::string& fifo = {}) {
        std::error_code ec;
        std::string path = CRestartEvent::DefaultPath(ec);
        if (!fifo.empty()) path = (fs::path(path).parent_path() / fifo).string();
        ASSERT_TRUE(CRestartEvent::Set(path, ec)) << ec.message();
    }
    int Count(const std::string& text) const { return Count(Protocol(), text); }
    static int Count(const std::string& p, const std::string& text) {
        int n = 0;
        for (size_t at = p.find(text); at != std::string::npos; at = p.find(text, at + 1)) ++n;
        return n;
    }
    void WriteIni(const std::string& name, const std::string& text) {
        std::ofstream(dir.Path(name), std::ios::trunc) << text;
        fs::permissions(dir.Path(name), fs::perms::owner_read | fs::perms::owner_write);
    }

    // Starts the terminal; with an exit event, it is handed over at 3.
    void Launch(bool with_exit_event) { Launch(terminal, exit_event, with_exit_event); }
    // `program`: another program in bin/ than the test's ("Zezize").
    void Launch(plat::ChildProcess& child, plat::UniqueFd& event, bool with_exit_event,
                const std::vector<std::string>& env = {}, const std::string& program = {}) {
        zvtest::SpawnExtras extras;
        extras.cwd = dir.dir().string();
        // Under the thread-race detector, Qt's own hand-overs are not races.
        extras.env = {"QT_QPA_PLATFORM=" + platform,
                      std::string("TSAN_OPTIONS=suppressions=") + ZEZIZE_TSAN_SUPPRESSIONS};
        extras.env.insert(extras.env.end(), env.begin(), env.end());
        if (with_exit_event) {
            event.reset(::eventfd(0, EFD_CLOEXEC));
            extras.pass_fds = {event.get()};
            extras.env.push_back("VQNExitEvent=0000000000000003");
        } else if (!unset_exit_event) {
            extras.env.push_back("VQNExitEvent=");
        }
        std::vector<std::string> argv = wrapper;
        argv.push_back(program.empty() ? Program() : dir.Path("bin/" + program));
        ASSERT_EQ(zvtest::SpawnWithOutput(child, argv,
                                          dir.Path("terminal" + std::to_string(++m_starts) + ".out"),
                                          extras),
                  0);
    }
    void SetExitEvent() { SetExitEvent(exit_event); }
    void SetExitEvent(plat::UniqueFd& event) {
        const uint64_t one = 1;
        ASSERT_EQ(::write(event.get(), &one, sizeof one), 8);
    }
    // The exit code, or -1 when it did not end in time (it is killed then).
    int WaitExit(int ms = zvtest::kWaitMs) { return WaitExit(terminal, ms); }
    int WaitExit(plat::ChildProcess& child, int ms = zvtest::kWaitMs) {
        int status = 0;
        if (!child.Wait(zvtest::Scaled(ms), &status)) {
            child.Kill();
            return -1;
        }
        const plat::ChildEnd end = plat::DecodeWaitStatus(status);
        return end.exited ? end.code : 128 + end.signal;
    }
    // The protocol's entries with their zero bytes as line ends.
    std::string Protocol() const {
        const std::string path = dir.Path("log/" + m_program + ".log");
        if (!fs::exists(path)) return {};
        std::string text = zvtest::ReadFile(path);
        for (char& c : text)
            if (c == '\0') c = '\n';
        return text;
    }
    std::string Output() const {
        std::string text;
        for (int i = 1; i <= m_starts; ++i)
            if (fs::exists(dir.Path("terminal" + std::to_string(i) + ".out")))
                text += zvtest::ReadFile(dir.Path("terminal" + std::to_string(i) + ".out"));
        return text;
    }
    bool WaitProtocol(const std::string& text, int ms = zvtest::kWaitMs) {
        return zvtest::WaitUntil([&] { return Protocol().find(text) != std::string::npos; }, ms);
    }
    // The lines a test hook of the latest start wrote after `mark`, without
    // it. Each is written whole, but may land inside a line of the program's
    // buffered standard output.
    std::string MarkedLines(std::string_view mark) const {
        const std::string path = dir.Path("terminal" + std::to_string(m_starts) + ".out");
        if (!fs::exists(path)) return {};
        std::string lines;
        std::istringstream in(zvtest::ReadFile(path));
        for (std::string line; std::getline(in, line);)
            if (const size_t at = line.find(mark); at != std::string::npos)
                lines += line.substr(at + mark.size()) + "\n";
        return lines;
    }
    // The main frame's report lines (ZEZIZE_TEST_FRAME_REPORT).
    std::string FrameLines() const { return MarkedLines("main frame: "); }
    // The latest report line once it holds every one of `parts`.
    bool WaitFrame(const std::vector<std::string>& parts, int ms = zvtest::kWaitMs) {
        return zvtest::WaitUntil(
            [&] {
                const std::string lines = FrameLines();
                const size_t end = lines.rfind('\n');
                if (end == std::string::npos) return false;
                const size_t begin = lines.rfind('\n', end - 1);
                const size_t from = begin == std::string::npos ? 0 : begin + 1;
                const std::string last = lines.substr(from, end - from);
                for (const std::string& part : parts)
                    if (last.find(part) == std::string::npos) return false;
                return true;
            },
            ms);
    }
    // The exchange's open channels (exchange_fixture.h).
    std::string Channels() const { return apptest::Channels(*exchange); }
    std::pair<int, int> OnlineChannels(const std::string& text, const std::string& stream) const {
        return apptest::OnlineChannels(text, stream);
    }
    // Waits until the start's stores are online at the exchange, those of
    // the trading day with their filters; `channels` gets the last listing.
    bool WaitStoresOnline(std::string& channels) const {
        return zvtest::WaitUntil([&] {
            channels = Channels();
            return OnlineChannels(channels, "VALMO_FUTINFO_REPL").second >= 1 &&
                   OnlineChannels(channels, "VALMO_OPTINFO_REPL").second >= 1 &&
                   OnlineChannels(channels, "VALMO_VM_REPL").second >= 1 &&
                   OnlineChannels(channels, "VALMO_INFO_REPL").first >= 1;
        });
    }
    // Whether the lines come in this order.
    ::testing::AssertionResult InOrder(const std::string& text,
                                       const std::vector<std::string>& lines) {
        size_t at = 0;
        for (const std::string& line : lines) {
            const size_t found = text.find(line, at);
            if (found == std::string::npos)
                return ::testing::AssertionFailure() << "missing or out of order: " << line;
            at = found + line.size();
        }
        return ::testing::AssertionSuccess();
    }

    // The router's accepted local connections whose line names `name`.
    int RouterLinesOf(const std::string& name) {
        const std::string log = exchange->Router().Log();
        int n = 0;
        for (size_t at = log.find("Incoming local connection accepted"); at != std::string::npos;
             at = log.find("Incoming local connection accepted", at + 1)) {
            const std::string line = log.substr(at, log.find('\n', at) - at);
            n += line.find(name) != std::string::npos;
        }
        return n;
    }

    zvtest::ScratchDir dir;
    std::unique_ptr<zvtest::ExchangeProcess> exchange;
    plat::ChildProcess terminal;
    plat::UniqueFd exit_event;
    // A program the terminal is started through (it ends by starting it).
    std::vector<std::string> wrapper;
    // The terminal's Qt platform.
    std::string platform = "offscreen";
    // Without an exit event, VQNExitEvent is left out rather than empty.
    bool unset_exit_event = false;
    int m_starts = 0;

  private:
    std::string m_program_file = ZEZIZE_PROGRAM;
    std::string m_program = "Zezize";
    std::string m_repl_ini = "ini/FutZvRepl.ini";
};

}  // namespace zezize_test
