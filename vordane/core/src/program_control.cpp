// The controller's program control: the monitor of the router, the start
// and stop threads of the terminals, StopAll.
#include <poll.h>
#include <strings.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "base/package_signature.h"
#include "base/res_string.h"
#include "plat/process.h"
#include "vordane/launcher_controller.h"
#include "vordane/package_install.h"
#include "zvsys/log.h"

namespace {

constexpr char kCat[] = "mqpm";
// Bounds the poll calls, so a changed program list or a stop request is noticed within about a
// second even when no descriptor fires.
constexpr int kPollSliceMs = 1000;

enum : uint32_t {
    kStrRouterStarted = 203,
    kStrRouterNotStarted = 204,
    kStrFatalRouter = 225,
    kStrCannotStart = 226,
    kStrRestarted = 227,
};

// Clamps before multiplying, so the product is at most 3600000 and fits an int: -5 gives 0 and
// 7200 gives 3600000.
int ExitTimeoutMs(int32_t seconds) {
    return (seconds < 0 ? 0 : seconds > 3600 ? 3600 : seconds) * 1000;
}

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// Holds member pointers to one terminal's flags, argument buffer, thread holders and journal
// string ids, so that the start and stop code is written once for both. The threads keep a
// reference to their row, so it must outlive them; the two rows are static members.
struct CLauncherController::Terminal {
    const char* program;
    int32_t LauncherCommandBlock::*start;
    int32_t LauncherCommandBlock::*restart;
    char (LauncherCommandBlock::*args)[LauncherCommandBlock::kArgsSize];
    // SetTerminalState writes this flag under m_mutex, and StartTerminal reads it to refuse a
    // second start.
    int32_t CLauncherController::*running;
    CLauncherThread CLauncherController::*startHolder;
    CLauncherThread CLauncherController::*stopHolder;
    const char* startThreadName;
    const char* stopThreadName;
    uint32_t strStartFailed;    // 223
    uint32_t strAlreadyRunning; // 228
    uint32_t strStarting;       // 229
    uint32_t strStarted;        // 230
    uint32_t strCannotStart;    // 231
    uint32_t strStopping;       // 232
    uint32_t strEnded;          // 233
    uint32_t strCannotStop;     // 234
};

const CLauncherController::Terminal CLauncherController::kFutures = {
    "DavorizOrudarad", &LauncherCommandBlock::f, &LauncherCommandBlock::fr,
    &LauncherCommandBlock::futArgs, &CLauncherController::m_futuresRunning,
    &CLauncherController::m_startFutures, &CLauncherController::m_stopFutures,
    "Start FUTURES", "Stop FUTURES", 223, 228, 229, 230, 231, 232, 233, 234};

// The string ids have no fixed offset from the futures row: the first is 224 against 223, the next
// 235 against 228.
const CLauncherController::Terminal CLauncherController::kOptions = {
    "OptionsTerminal", &LauncherCommandBlock::o, &LauncherCommandBlock::or_,
    &LauncherCommandBlock::optArgs, &CLauncherController::m_optionsRunning,
    &CLauncherController::m_startOptions, &CLauncherController::m_stopOptions,
    "Start OPTIONS", "Stop OPTIONS", 224, 235, 236, 237, 238, 239, 240, 241};

void CLauncherController::Journal(const std::string& line) {
    WriteJournal(line);
}

void CLauncherController::JournalString(uint32_t id, const std::string& suffix) {
    Journal(LoadResString(id) + suffix);
}

// `profiles` points into the controller and is not a copy, so callers build and use the result
// while holding m_mutex.
ProgramStartData CLauncherController::StartData() const {
    ProgramStartData data;
    data.ini = m_ini;
    data.currentDataSource = m_currentDataSource;
    data.dataSourceCount = m_dataSourceCount;
    data.profiles = &m_profiles;
    return data;
}

// The result points into m_programs, so callers hold m_mutex while they use it. Across a release
// they keep an index or search again. Case is ignored, and an unknown name gives null.
ProgMonProgram* CLauncherController::FindProgram(const char* name) {
    for (ProgMonProgram& p : m_programs)
        if (::strcasecmp(p.name.c_str(), name) == 0) return &p;
    return nullptr;
}

int32_t CLauncherController::FuturesRunning() const {
    std::lock_guard lock(m_mutex);
    return m_futuresRunning;
}

int32_t CLauncherController::OptionsRunning() const {
    std::lock_guard lock(m_mutex);
    return m_optionsRunning;
}

// Compares the name exactly, unlike FindProgram. 0 covers both an unknown name and a program that
// is not running.
int CLauncherController::ProgramProcessId(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    for (const ProgMonProgram& p : m_programs)
        if (p.name == name && p.HasProcess() && !p.Ended()) return p.ProcessId();
    return 0;
}

// Sets flags and stops nothing: a terminal's start thread reads its flag once the program has
// ended, and Start turns a flag still set into a start request.
void CLauncherController::RequestRestart(bool futures, bool options) {
    std::lock_guard lock(m_mutex);
    if (futures) m_commandBlock.fr = 1;
    if (options) m_commandBlock.or_ = 1;
}

// StartMonitor takes m_mutex itself, so the lock here comes after it. If the monitor fails, the
// restart flags stay as they were.
uint32_t CLauncherController::Start() {
    AddTrayIcon();
    if (const uint32_t rc = StartMonitor()) return rc;
    m_started = 1;
    std::lock_guard lock(m_mutex);
    if (m_commandBlock.fr) {
        m_commandBlock.fr = 0;
        m_commandBlock.f = 1;
    }
    if (m_commandBlock.or_) {
        m_commandBlock.or_ = 0;
        m_commandBlock.o = 1;
    }
    return 0;
}

// The result concerns the monitor thread alone: 0, or 4 when it could not be started. A router
// that fails to start is reported through the journal, m_closing and CloseLauncher, and the
// monitor is started all the same.
uint32_t CLauncherController::StartMonitor() {
    // An event left set by an earlier StopAll would end the new monitor loop on its first pass.
    m_stopEvent.Reset();
    bool haveRouter = false;
    uint32_t rc = 0;
    {
        std::lock_guard lock(m_mutex);
        if (ProgMonProgram* router = FindProgram("router")) {
            haveRouter = true;
            router->extraArguments.clear();
            rc = router->Start(true, StartData());
            m_watched[static_cast<size_t>(router - m_programs.data())] = true;
        }
    }
    if (haveRouter && rc == 0) {
        JournalString(kStrRouterStarted);
        // Called without m_mutex, because the connection attempts pause a second between tries and
        // would hold up other users of the program list.
        ConnectToRouter();
    } else if (haveRouter) {
        JournalString(kStrRouterNotStarted);
        m_closing = 1;
        if (m_notify != nullptr) m_notify->CloseLauncher(kStrRouterNotStarted);
    }
    if (m_monitor.Start([this](std::stop_token) { MonitorThreadProc(); }) != 0) {
        ZvLogFatalEx(kCat, "Couldn't start monitor thread;error %s", std::strerror(EAGAIN));
        return 4;
    }
    return 0;
}

void CLauncherController::MonitorThreadProc() {
    uint32_t exitCode = 0;
    WaitForPrograms(exitCode);
}

// Returns true when the stop event ended the loop. It returns false with exitCode 13 when polling
// failed, the router ended with the fatal code, or its restart failed.
bool CLauncherController::WaitForPrograms(uint32_t& exitCode) {
    for (;;) {
        // The stop event first, then every program the monitor owns; the
        // list is made anew on every pass.
        std::vector<pollfd> fds{{m_stopEvent.fd(), POLLIN, 0}};
        // Runs parallel to `fds`: owners[k] is the program index behind fds[k], and entry 0 merely
        // fills the stop event's place.
        std::vector<size_t> owners{0};
        {
            std::lock_guard lock(m_mutex);
            for (size_t i = 0; i < m_programs.size(); ++i) {
                // Unwatched programs are left out because each terminal is reaped by its own start
                // thread; polling it here too would let two threads compete for one child.
                const int fd = m_watched[i] ? m_programs[i].ProcessFd() : -1;
                if (fd < 0) continue;
                fds.push_back({fd, POLLIN, 0});
                owners.push_back(i);
            }
        }
        const int n = ::poll(fds.data(), fds.size(), kPollSliceMs);
        // A full slice without an event is used to check the router connection, so a loss is
        // noticed while the processes are quiet.
        if (n == 0) WatchRouterStatus();
        if (n < 0 && errno != EINTR) {
            exitCode = 13;
            ZvLogFatalEx(kCat, "Unexpected result of WaitForMultiple();res 0x%X",
                         static_cast<unsigned>(errno));
            return false;
        }
        if (n <= 0) continue;
        if (fds[0].revents != 0) return true;
        for (size_t k = 1; k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            if (!OnProgramExit(owners[k], exitCode)) return false;
            break;  // the list is made anew
        }
    }
}

// Returns true to keep the monitor polling and false to end its loop. The work is split into two
// locked parts, so the journal, the pause and StopAll run without m_mutex.
bool CLauncherController::OnProgramExit(size_t index, uint32_t& exitCode) {
    std::string name;
    uint32_t code = 0;
    bool restart = false;
    {
        std::lock_guard lock(m_mutex);
        ProgMonProgram& p = m_programs[index];
        if (!p.HasProcess()) {
            ZvLogErrorEx(kCat, "Couldn't find exited program");
            return true;
        }
        // The code is read before CloseHandles, after which it is out of reach. If the child
        // cannot be reaped yet, nothing changes and the next pass polls it again.
        code = p.GetExitCode();
        if (code == ProgMonProgram::kStillActive) return true;
        p.CloseHandles();
        m_watched[index] = false;
        name = p.name;
        restart = p.restart;
    }
    if (code == static_cast<uint32_t>(kFatalExitCode)) {
        exitCode = 13;
        JournalString(kStrFatalRouter);
        ZvLogFatalEx(kCat, "Fatal error in router process.Launcher is going to terminate;exitcode 0x%X",
                     code);
        m_closing = 1;
        // This runs on the monitor thread, so StopAll must not join it: the thread would wait for
        // itself.
        StopAll(false);
        Pause(1);
        if (m_notify != nullptr) m_notify->CloseLauncher(0);
        return false;
    }
    ZvLogInfoEx(kCat, "Process terminated;name '%s';exitcode 0x%X", name.c_str(), code);
    // `restart` is false after Close or Terminate, or when SUSPEND is not 0, and the router then
    // stays down.
    if (!restart || name != "router") return true;
    Pause(1);
    uint32_t rc = 0;
    {
        std::lock_guard lock(m_mutex);
        ProgMonProgram& p = m_programs[index];
        p.extraArguments.clear();
        rc = p.Start(true, StartData());
        // Watching resumes on success, so the next pass polls the new process.
        m_watched[index] = rc == 0;
    }
    if (rc != 0) {
        exitCode = 13;
        JournalString(kStrCannotStart, " " + name);
        return false;
    }
    Journal(name + " " + LoadResString(kStrRestarted));
    ZvLogInfoEx(kCat, "Process restarted; name '%s'", name.c_str());
    return true;
}

uint32_t CLauncherController::StartFutures() {
    return StartTerminal(kFutures);
}

uint32_t CLauncherController::StartOptions() {
    return StartTerminal(kOptions);
}

uint32_t CLauncherController::StopFutures() {
    return StopTerminal(kFutures);
}

uint32_t CLauncherController::StopOptions() {
    return StopTerminal(kOptions);
}

// 0 means that the thread was started or that the terminal was already running. Whether the
// program itself starts is known later, on that thread, and reaches the journal rather than this
// result.
uint32_t CLauncherController::StartTerminal(const Terminal& t) {
    {
        std::lock_guard lock(m_mutex);
        if (this->*t.running || (this->*t.startHolder).Running()) {
            // Already running, or its start thread still reports its end.
            JournalString(t.strAlreadyRunning);
            return 0;
        }
    }
    JournalString(t.strStarting);
    if (const uint32_t rc = (this->*t.startHolder).Start([this, &t](std::stop_token stop) {
            StartTerminalThread(t, stop);
        })) {
        ZvLogFatalEx(kCat, "Couldn't start  thread %s;error %s", t.startThreadName,
                     std::strerror(EAGAIN));
        JournalString(t.strCannotStart);
        return rc;
    }
    return 0;
}

// Carries a terminal from start to end and goes round again for each restart request. m_mutex is
// free during the poll, so the stop code can reach the program meanwhile.
void CLauncherController::StartTerminalThread(const Terminal& t, std::stop_token stop) {
    for (;;) {
        int pidfd = -1;
        uint32_t rc = 0;
        {
            std::lock_guard lock(m_mutex);
            ProgMonProgram* p = FindProgram(t.program);
            if (p == nullptr) {
                std::memset(m_commandBlock.*t.args, 0, LauncherCommandBlock::kArgsSize);
                return;
            }
            // strnlen bounds the copy, so a buffer filled to its last byte without a final zero is
            // not read past its end.
            p->extraArguments.assign(m_commandBlock.*t.args,
                                     ::strnlen(m_commandBlock.*t.args, LauncherCommandBlock::kArgsSize));
            // Started unwatched, which leaves the program's own `restart` false; the flag in the
            // command block decides at the end of the loop instead. The arguments are zeroed after
            // this call, so a restart does not repeat them.
            rc = p->Start(false, StartData());
            std::memset(m_commandBlock.*t.args, 0, LauncherCommandBlock::kArgsSize);
            p->extraArguments.clear();
            pidfd = rc == 0 ? p->ProcessFd() : -1;
        }
        uint32_t exitCode = 0;
        if (rc != 0) {
            // Never started: reported as not running, with no exit code.
            JournalString(t.strStartFailed);
            SetTerminalState(t, 0, 0, false);
        } else {
            SetTerminalState(t, 1, 0, true);
            // This thread owns the terminal: it alone reaps it. The pidfd
            // stays open until then.
            for (;;) {
                pollfd p{pidfd, POLLIN, 0};
                const int n = ::poll(&p, 1, kPollSliceMs);
                std::lock_guard lock(m_mutex);
                ProgMonProgram* program = FindProgram(t.program);
                if (n > 0 || program->Ended()) {
                    exitCode = program->GetExitCode();
                    if (exitCode == ProgMonProgram::kStillActive) continue;
                    program->CloseHandles();
                    break;
                }
                // The launcher is going: what runs on is killed.
                if (stop.stop_requested()) program->Terminate(kTerminatedExitCode);
            }
            SetTerminalState(t, 0, exitCode, true);
        }
        {
            std::lock_guard lock(m_mutex);
            // Clearing the flag makes one request give one restart. On a stop request the thread
            // leaves with the flag untouched.
            if (!(m_commandBlock.*t.restart) || stop.stop_requested()) return;
            m_commandBlock.*t.restart = 0;
        }
        JournalString(t.strStarting);
    }
}

// The lock is released before the journal, tray and window calls. `report` is false for a program
// that never started, whose failure is already in the journal. Exit codes are journaled as signed
// numbers: 0xFFFFFFFF shows as (-1).
void CLauncherController::SetTerminalState(const Terminal& t, int32_t running, uint32_t exitCode,
                                           bool report) {
    {
        std::lock_guard lock(m_mutex);
        this->*t.running = running;
    }
    if (report) {
        if (running)
            JournalString(t.strStarted);
        else
            JournalString(t.strEnded, " (" + std::to_string(static_cast<int32_t>(exitCode)) + ")");
    }
    UpdateTrayTip();
    if (m_notify != nullptr)
        m_notify->StateChanged();
    else
        ZvLogErrorEx(kCat, "Couldn't find main window");
}

uint32_t CLauncherController::StopTerminal(const Terminal& t) {
    JournalString(t.strStopping);
    // A repeated request is journaled again but starts no second stop thread.
    if ((this->*t.stopHolder).Running()) return 0;
    if (const uint32_t rc =
            (this->*t.stopHolder).Start([this, &t](std::stop_token) { StopTerminalThread(t); })) {
        ZvLogFatalEx(kCat, "Couldn't start  thread %s;error %s", t.stopThreadName,
                     std::strerror(EAGAIN));
        JournalString(t.strCannotStop);
        return rc;
    }
    return 0;
}

// Asks the program to end, waits for the exit timeout and then kills it. Reaping is left to the
// start thread, which also reports the end. An index is kept because the lock is released during
// the wait.
void CLauncherController::StopTerminalThread(const Terminal& t) {
    size_t index = 0;
    {
        std::lock_guard lock(m_mutex);
        ProgMonProgram* p = FindProgram(t.program);
        if (p == nullptr || !p->HasProcess()) return;
        p->Close();
        index = static_cast<size_t>(p - m_programs.data());
    }
    if (WaitEnded({index}, ExitTimeoutMs(m_exitTimeout))) return;
    std::lock_guard lock(m_mutex);
    m_programs[index].Terminate(kTerminatedExitCode);
}

// An empty list counts as ended, and a timeout of 0 still gets one check. True means that the
// programs have exited or have no process, not that they were reaped.
bool CLauncherController::WaitEnded(const std::vector<size_t>& indices, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(m_mutex);
            bool all = true;
            for (const size_t i : indices)
                if (m_programs[i].HasProcess() && !m_programs[i].Ended()) all = false;
            if (all) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        // A short pause: the owner may reap and close a descriptor meanwhile,
        // so none is polled outside the lock.
        Pause(static_cast<int>(left < 20 ? left : 20));
    }
}

// The stop event comes first, so that the monitor can leave its loop before the router is ended.
// Pass false for joinMonitor when calling from the monitor thread.
void CLauncherController::StopAll(bool joinMonitor) {
    m_stopEvent.Set();
    if (joinMonitor) m_monitor.Join(1000, "monitor thread");
    // The router connection goes (with its thread) before the programs.
    std::shared_ptr<CZvMQConnection> connection;
    {
        // Swapped out under the lock but released after it, so a teardown started by the last
        // reference does not run with m_connectionMutex held.
        std::lock_guard lock(m_connectionMutex);
        connection.swap(m_connection);
    }
    connection.reset();
    // Last to first: each is asked and given exitTimeout to end.
    std::vector<size_t> running;
    // Counts an unsigned index down without wrapping into the body: size 3 visits 2, 1, 0, and
    // size 0 visits nothing.
    for (size_t i = m_programs.size(); i-- > 0;) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_programs[i].HasProcess() || m_programs[i].Ended()) continue;
            m_programs[i].Close();
        }
        running.push_back(i);
        // The result is ignored: a program that overstays is killed after one more common wait.
        // With a timeout of 10 s and three programs that do not react, the kill comes after about
        // 40 s.
        WaitEnded({i}, ExitTimeoutMs(m_exitTimeout));
    }
    if (!running.empty() && !WaitEnded(running, ExitTimeoutMs(m_exitTimeout))) {
        std::lock_guard lock(m_mutex);
        for (const size_t i : running) m_programs[i].Terminate(kTerminatedExitCode);
    }
    // The programs the monitor owned are reaped here once it is gone; the
    // terminals by their start threads.
    if (m_monitor.Running() && !m_monitor.IsCurrent()) return;
    // Gives killed processes up to 5 s to go, so that the reaping below finds them ended. A
    // monitor still running on another thread has already caused a return, since it may reap the
    // same children.
    WaitEnded(running, 5000);
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < m_programs.size(); ++i) {
        if (!m_watched[i] || !m_programs[i].HasProcess()) continue;
        const uint32_t code = m_programs[i].GetExitCode();
        // A program still active keeps its handles and stays marked as watched.
        if (code != ProgMonProgram::kStillActive) {
            ZvLogInfoEx(kCat, "Process terminated;name '%s';exitcode 0x%X",
                        m_programs[i].name.c_str(), code);
            m_programs[i].CloseHandles();
            m_watched[i] = false;
        }
    }
}

bool CLauncherController::InstallRequested() const {
    std::lock_guard lock(m_mutex);
    return m_commandBlock.installFile[0] != '\0';
}

// Returns 0 whatever the outcome, which shows in the journal line alone. The file name is copied
// under the lock, and the installation runs without it.
int CLauncherController::InstallPackage() {
    std::string file;
    {
        std::lock_guard lock(m_mutex);
        file.assign(m_commandBlock.installFile,
                    ::strnlen(m_commandBlock.installFile, LauncherCommandBlock::kInstallSize));
    }
    const std::string folder = plat::ExecutableDir();
    std::string why;
    const PackageInstallResult r = InstallSignedPackage(
        file, folder + "/" + SelfUpdate::kUpdateKeyFile, folder, why);
    const uint32_t id = r == PackageInstallResult::kInstalled  ? 244u
                        : r == PackageInstallResult::kNotFound ? 242u
                                                               : 243u;
    if (r != PackageInstallResult::kInstalled)
        ZvLogErrorEx(kCat, "The package is not installed;file '%s';%s", file.c_str(), why.c_str());
    std::string line = LoadResString(id);
    // Puts the file name in place of the first "%s"; a string without one is journaled unchanged.
    if (const size_t at = line.find("%s"); at != std::string::npos) line.replace(at, 2, file);
    Journal(line);
    return 0;
}
