/*
 * Handles what the process needs around its start, restart and end. InitGlobalSettings works out
 * the settings path, from which a CAppIni can be filled. A restart is coordinated through two
 * objects in the user's runtime directory: a lock file that marks a running holder (CRestartGuard)
 * and a semaphore that carries the restart request (CRestartEvent). The launcher passes an exit
 * event in by descriptor number and can be started again by StartLauncher. CExitWatchdog counts
 * down on a timer callback and ends the process when the exit flag is not raised in time.
 */
#include "base/app_lifetime.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/terminal_names.h"
#include "ext/errors.h"
#include "ini/ini_file.h"
#include "ini/ini_text.h"
#include "plat/file.h"
#include "plat/inherited_fd.h"
#include "plat/process.h"
#include "plat/thread.h"
#include "plat/runtime_dir.h"
#include "plat/spawn.h"
#include "plat/text.h"
#include "zvsys/log.h"


// Both limits stay 0 until InitGlobalSettings has run.
double g_dMaxPriceValue = 0.0;
int32_t g_nMaxQuantityValue = 0;

namespace {

// An empty result means there is no runtime directory, with the reason in ec.
std::string InRuntimeDir(const char* name, std::error_code& ec) {
    std::string dir = plat::UserRuntimeDir(ec);
    if (dir.empty()) return {};
    return dir + "/" + name;
}

void WriteWaitResult(int result) {
    char line[80];
    std::snprintf(line, sizeof line, "WaitFor RestartGuardMutex return %d result", result);
    ProtocolMessageBox(line);
}

// The guard's file, made owner-only when missing; refused when it is not a
// regular file of this user.
}  // namespace

plat::UniqueFd OpenGuardFile(const std::string& path, std::error_code& ec) {
    // The mode applies only to a file this call creates; one that exists keeps its own, hence the
    // check of the mode below.
    plat::OpenFlags flags;
    flags.write = true;
    flags.create = true;
    flags.no_follow = true;
    flags.non_blocking = true;  // a FIFO put in its place must not block the open
    flags.mode = 0600;
    plat::UniqueFd fd = plat::OpenFile(path, flags, ec);
    if (!fd.valid()) return fd;
    // A file of another user, or one others may read, is no guard of ours.
    plat::FileInfo info;
    if (!plat::StatFd(fd.get(), info, ec)) return {};
    // Mode 0600 & 077 is 0 and passes; 0644 & 077 is 044 and is refused.
    if (info.kind != plat::FileKind::kRegular || info.uid != plat::EffectiveUserId() ||
        (info.mode & 077) != 0) {
        ec = std::make_error_code(std::errc::permission_denied);
        return {};
    }
    return fd;
}

// "/home/u" gives "/home/u/./ini/Zezize.ini" for the default terminal.
std::string IniPathUnder(const std::string& cwd) {
    std::string path = cwd;
    if (path.empty() || path.back() != '/') path += '/';
    return path + "./ini/" + Terminal().program + ".ini";
}

// Call after SelectTerminal, as the path takes in the program name of the terminal in force. The
// working folder is read here once, so a later change of folder does not move the settings file.
// When it cannot be read, the path stays relative to ".".
void InitGlobalSettings() {
    g_dMaxPriceValue = std::pow(10.0, 16) - 1;
    // Ten nines do not fit 32 bits, so the limit becomes 2147483647.
    g_nMaxQuantityValue = static_cast<int32_t>(std::min<int64_t>(9999999999LL, INT32_MAX));
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    g_strIniFile = IniPathUnder(ec ? std::string(".") : cwd.string());
}

void LoadGlobalCaptions() {
    for (int i = 0; i < kGlobalCaptionCount; ++i)
        g_strGlobalCaptions[i] = LoadResString(kGlobalCaptionIds[i]);
}

// The file is read once, so later changes to it are not seen through this object. A failed read is
// not reported: m_text stays empty, Int answers the defaults and Has answers false.
CAppIni::CAppIni(const std::string& file) {
    try {
        NS_ZvSysIni::IniFile ini(file);
        m_text = ini.Read();
    } catch (...) {
        m_text.reset();
    }
}

CAppIni::~CAppIni() = default;

int32_t CAppIni::Int(const char* key, int32_t def) const {
    if (!m_text) return def;
    const auto value = m_text->GetString(Terminal().program, key);
    // The default stands in only for an absent key; a value that is present goes through
    // ParseInt32 whatever its text.
    return value ? NS_ZvSysIni::ParseInt32(*value) : def;
}

bool CAppIni::Has(const char* key) const {
    return m_text && m_text->GetString(Terminal().program, key).has_value();
}

// Answers 0 for the 1251 code page or a locale starting with "ru", otherwise 1. The first variable
// that is set and not empty decides alone: LC_ALL=C with LANG=ru_RU.UTF-8 gives 1, while an empty
// LC_ALL lets LANG give 0.
int32_t DefaultInterfaceLanguage() {
    if (plat::GetAnsiCodePage() == plat::AnsiCodePage::Cp1251) return 0;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::string_view(value).starts_with("ru") ? 0 : 1;
    }
    return 1;
}

// --- restart guard -----------------------------------------------------------

std::string CRestartGuard::DefaultPath(std::error_code& ec) {
    return InRuntimeDir(Terminal().restart_guard, ec);
}

// Answers a wait result, or -1 with the reason in ec. The lock is only tested: it is released
// again on return, so a caller that wants to hold the guard must still call Take.
int CRestartGuard::WaitUntilFree(const std::string& path, std::chrono::milliseconds limit,
                                 std::error_code& ec) {
    plat::UniqueFd fd = OpenGuardFile(path, ec);
    if (!fd.valid()) return -1;
    // The steady clock keeps the limit right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The lock is tried before the deadline is looked at, so a limit of 0 still makes one
        // attempt.
        if (plat::LockFd(fd.get(), plat::LockKind::kExclusive, false, ec)) break;
        // Only "held by someone else" is worth another try; other errors end the wait.
        if (ec != std::errc::resource_unavailable_try_again) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ec.clear();
            WriteWaitResult(kWaitTimeout);
            return kWaitTimeout;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ec.clear();
    // A holder writes its process id and never clears it: what is left in
    // the file is a holder that ended while it held the guard.
    plat::FileInfo info;
    // A file that cannot be examined counts as not abandoned.
    const bool abandoned = plat::StatFd(fd.get(), info, ec) && info.stamp.size > 0;
    ec.clear();
    int result = kWaitObject0;
    if (abandoned) {
        result = kWaitAbandoned;
        // Emptied so that the next waiter does not report the same ended holder again.
        plat::TruncateFd(fd.get(), 0, ec);
        WriteWaitResult(result);
    }
    // Closing the descriptor releases the lock.
    return result;
}

bool CRestartGuard::Take(const std::string& path, std::error_code& ec) {
    // A guard already held is kept, and the path is not looked at.
    if (m_fd.valid()) return true;
    plat::UniqueFd fd = OpenGuardFile(path, ec);
    if (!fd.valid()) return false;
    if (!plat::LockFd(fd.get(), plat::LockKind::kExclusive, false, ec)) return false;
    const std::string pid = std::to_string(plat::CurrentProcessId()) + "\n";
    // Emptied before writing, or a shorter id would leave old digits behind: "987" written over
    // "12345" would read "987", then "5".
    if (!plat::TruncateFd(fd.get(), 0, ec) || !plat::WriteAll(fd.get(), pid, ec)) return false;
    // Stored only after the id is written; on an earlier failure the local descriptor closes and
    // lets the lock go.
    m_fd = std::move(fd);
    ec.clear();
    return true;
}

// --- restart event -----------------------------------------------------------

std::string CRestartEvent::DefaultPath(std::error_code& ec) {
    return InRuntimeDir(Terminal().restart_event, ec);
}

bool CRestartEvent::Open(const std::string& path, std::error_code& ec) {
    // Created with count 0, so nothing is pending at first. If another process made it before,
    // that one is opened and keeps its count.
    m_sem = plat::FifoSemaphore::Create(path, 0, false, ec);
    if (!m_sem && ec == std::errc::file_exists) m_sem = plat::FifoSemaphore::Open(path, ec);
    return static_cast<bool>(m_sem);
}

bool CRestartEvent::Set(const std::string& path, std::error_code& ec) {
    // Opens the semaphore by path and leaves m_sem alone, so the signalling side need not have
    // called Open.
    plat::FifoSemaphore sem = plat::FifoSemaphore::Open(path, ec);
    return sem && sem.Release(1, nullptr, ec);
}

bool CRestartEvent::Consume() {
    // Also false when Open failed or was not called.
    return m_sem && plat::DrainFd(m_sem.fd());
}

// --- launcher hand-over --------------------------------------------------------

int TakeExitEvent(const std::string& value) {
    const std::optional<int> fd = plat::ParseHexFd(value);
    if (fd && plat::TakeInheritedEvent(*fd)) {
        ProtocolMessageBox("Watch on VQNExitEvent = " + value);
        return *fd;
    }
    ProtocolMessageBox("VQNExitEvent = " + value + " is not an event. Not watched.");
    return -1;
}

bool ExitEventSignalled(int fd) {
    return plat::FdReadable(fd);
}

int StartLauncher(const std::string& path, const std::vector<std::string>& args) {
    plat::SpawnOptions options;
    // By convention the first argument is the program itself; the caller's arguments follow it.
    options.argv.push_back(path);
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    for (std::string& entry : plat::CurrentEnvironment())
        if (!entry.starts_with("VQNExitEvent=")) options.env.push_back(std::move(entry));
    options.close_others = true;
    plat::ChildProcess child;
    const int rc = child.Spawn(path, options);
    // Detached so that the launcher can outlive this object and this process.
    if (rc == 0) child.Detach();
    return rc;
}

std::string LauncherPath() {
    // Taken from the executable's folder, so the working folder does not matter.
    return plat::ExecutableDir() + "/Vordane";
}

// --- exit watchdog -----------------------------------------------------------

void ExitProcessAfterLog(int code) {
    // Flushed first, since nothing can be written once the process has ended.
    if (ZvLogIsOpened()) ZvLogCustFlush(ZV_LOG_PROCESS);
    plat::ExitNow(code);
}

void ExitWatchdogFire() {
    ProtocolMessageBox("Could not close application in time ExitProcess(1)");
    ExitProcessAfterLog(1);
}

// `exiting` is held by reference and must outlive the watchdog. Empty functions select the real
// exit and the real sleep, and a null queue selects the default one at Start.
CExitWatchdog::CExitWatchdog(const std::atomic<bool>& exiting, std::function<void()> fire,
                             SleepFn sleep, plat::TimerQueue* queue)
    : m_exiting(exiting),
      m_fire(fire ? std::move(fire) : std::function<void()>([] { ExitWatchdogFire(); })),
      m_sleep(sleep ? std::move(sleep)
                    : SleepFn([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); })),
      m_queue(queue) {}

CExitWatchdog::~CExitWatchdog() {
    // The timer carries a pointer to this object, so it has to go first.
    if (m_timer != 0 && m_queue) m_queue->DeleteTimer(m_timer);
}

// Starts the countdown, or renews it when one is running. Throws ext::win32_exception when there
// is no queue or no timer.
void CExitWatchdog::Start() {
    // Stored before m_running is tested, so that a running Proc and a new one both find the full
    // count.
    m_left.store(kChecks);
    // Checks that still run go on with the full count again.
    if (m_running.exchange(true)) return;
    std::error_code ec;
    if (!m_queue) m_queue = plat::TimerQueue::Default(ec);
    if (!m_queue) {
        // Cleared on failure, or each later Start would take the checks for running and return.
        m_running.store(false);
        throw ext::win32_exception(ec);
    }
    // The older one-shot timer has finished its checks: replace it.
    if (m_timer != 0) m_queue->DeleteTimer(m_timer);
    // Zeroed so that a failing CreateTimer does not leave a deleted id for the destructor to
    // delete again.
    m_timer = 0;
    ec = m_queue->CreateTimer(0, 0, &CExitWatchdog::Proc, this, m_timer);
    if (ec) {
        m_running.store(false);
        throw ext::win32_exception(ec);
    }
}

// The whole countdown runs inside this one callback and keeps its thread until the end.
void CExitWatchdog::Proc(void* param) {
    auto* self = static_cast<CExitWatchdog*>(param);
    for (;;) {
        if (self->m_exiting.load()) break;
        // fetch_sub answers the count before the subtraction. From 3 it gives 3, 2, 1 and fires at
        // the third check, after two pauses.
        if (self->m_left.fetch_sub(1) <= 1) {
            self->m_fire();
            break;
        }
        self->m_sleep(kPause);
    }
    // The last use of self here; from now on Start may make a new timer.
    self->m_running.store(false);
}
