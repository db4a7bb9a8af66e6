// What decides whether the futures terminal runs and how it ends, without
// any window:
//
//   InitGlobalSettings  the ini path and the order dialogs' numeric limits
//   LoadGlobalCaptions  the shared captions of the chosen language
//   CRestartGuard       the lock a restarting terminal holds until its
//                       process ends; a new instance waits for it first
//   CRestartEvent       the event another process of this user sets to ask
//                       the running terminal to restart
//   TakeExitEvent       the launcher's exit event handed over in
//                       VQNExitEvent
//   StartLauncher       the launcher (or the program itself) started and
//                       left to run
//   CExitWatchdog       ends the process when the orderly exit takes too long
//
// The guard and the event live in the user's private runtime folder
// (plat/runtime_dir.h), owner-only, so no other user's process can reach
// them. The protocol lines are written through ProtocolMessageBox
// (base/protocol.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "plat/fd.h"
#include "plat/fifo_semaphore.h"
#include "plat/timer_queue.h"

// The order dialogs' largest price or amount (10^16 - 1 as a double) and
// largest quantity (min(10^10 - 1, INT32_MAX)); InitGlobalSettings sets them.
extern double g_dMaxPriceValue;
extern int32_t g_nMaxQuantityValue;

// The ini path under `cwd` (a separator added when it has none):
// "<cwd>/./ini/Zezize.ini" ("Vireza.ini" for the options terminal).
std::string IniPathUnder(const std::string& cwd);
// Sets g_strIniFile from the working folder and the numeric limits.
void InitGlobalSettings();
// Loads the shared captions (g_strGlobalCaptions) from the resource module
// of the chosen language; a string the module lacks stays empty.
void LoadGlobalCaptions();

namespace NS_ZvSysIni {
class IniText;
}

// The application's own keys of section "Zezize" ("Vireza"), read once from the ini
// file (a missing or unreadable file gives every default).
class CAppIni {
  public:
    explicit CAppIni(const std::string& file);
    ~CAppIni();
    int32_t Int(const char* key, int32_t def) const;
    // Whether the section holds the key (with any value).
    bool Has(const char* key) const;

  private:
    std::shared_ptr<const NS_ZvSysIni::IniText> m_text;
};

// OptionInterfaceLanguage's default: 0 (the built-in Russian) when the
// locale is Russian or the ANSI code page is CP1251, else 1.
int32_t DefaultInterfaceLanguage();

// Wait results, as the protocol line gives them.
inline constexpr int kWaitObject0 = 0;
inline constexpr int kWaitAbandoned = 128;
inline constexpr int kWaitTimeout = 258;

// Opens (making it 0600 when missing) a lock file of this user: no link
// is followed, and anything but a regular file of this user that no one
// else may read is refused (errc::permission_denied).
plat::UniqueFd OpenGuardFile(const std::string& path, std::error_code& ec);

class CRestartGuard {
  public:
    // The guard in the user's runtime folder ("zezize-restart.lock",
    // "vireza-restart.lock": Terminal()); empty with ec set without one.
    static std::string DefaultPath(std::error_code& ec);

    // Waits until no process holds the guard at `path` (made when missing):
    // kWaitObject0 when it was free or released, kWaitAbandoned when its
    // holder ended while holding it, kWaitTimeout after `limit`; -1 with ec
    // set when the file cannot be made, opened or locked. A result other
    // than 0 is written as "WaitFor RestartGuardMutex return %d result".
    static int WaitUntilFree(const std::string& path, std::chrono::milliseconds limit,
                             std::error_code& ec);

    // Takes the guard without waiting and keeps it until the process ends
    // (the lock goes with the process): false with ec set when it cannot be
    // opened or another process holds it.
    bool Take(const std::string& path, std::error_code& ec);
    bool Held() const { return m_fd.valid(); }

  private:
    plat::UniqueFd m_fd;
};

class CRestartEvent {
  public:
    // "zezize-restart" or "vireza-restart" (Terminal()) in the runtime folder.
    static std::string DefaultPath(std::error_code& ec);

    // Makes the event at `path` or opens the one there (this user's, 0600).
    bool Open(const std::string& path, std::error_code& ec);
    // Sets the event at `path` (what another process does).
    static bool Set(const std::string& path, std::error_code& ec);

    // Readable while the event is set.
    int fd() const { return m_sem.fd(); }
    bool IsOpen() const { return static_cast<bool>(m_sem); }
    // Whether it was set; resets it, so any number of sets count once.
    bool Consume();

  private:
    plat::FifoSemaphore m_sem;
};

// The launcher's exit event from the value of VQNExitEvent: the descriptor,
// or -1. Writes "Watch on VQNExitEvent = %s" for a usable one; a value that
// is no hexadecimal number, names 0 to 2, or a descriptor that is neither
// an eventfd nor a pipe is written as not watched and gives -1. A usable
// descriptor is made close-on-exec at once.
int TakeExitEvent(const std::string& value);
// Whether the exit event is set now (readable or its writer gone).
bool ExitEventSignalled(int fd);

// Starts `path` with `args` (after argv[0]) from the working folder, with
// this process's environment less VQNExitEvent and no descriptor but the
// standard ones, and leaves it running: 0 or an errno value.
int StartLauncher(const std::string& path, const std::vector<std::string>& args);
// "<program folder>/Vordane".
std::string LauncherPath();

class CExitWatchdog {
  public:
    static constexpr int kChecks = 300;
    static constexpr std::chrono::milliseconds kPause{100};
    using SleepFn = std::function<void(std::chrono::milliseconds)>;

    // `exiting` is read on the timer queue's thread; `fire` runs there after
    // the last negative check (by default it writes "Could not close
    // application in time ExitProcess(1)" and ends the process with 1).
    explicit CExitWatchdog(const std::atomic<bool>& exiting, std::function<void()> fire = {},
                           SleepFn sleep = {}, plat::TimerQueue* queue = nullptr);
    // Waits for a check in progress to return.
    ~CExitWatchdog();
    CExitWatchdog(const CExitWatchdog&) = delete;
    CExitWatchdog& operator=(const CExitWatchdog&) = delete;

    // Starts the checks on the timer queue at once; while they run, starts
    // their count again. Throws ext::win32_exception when no timer can be
    // made.
    void Start();
    bool Running() const { return m_running.load(); }

  private:
    static void Proc(void* param);

    const std::atomic<bool>& m_exiting;
    std::function<void()> m_fire;
    SleepFn m_sleep;
    plat::TimerQueue* m_queue;
    plat::TimerId m_timer = 0;
    std::atomic<int> m_left{0};
    std::atomic<bool> m_running{false};
};

// Ends the process with `code` at once, after the process log is flushed
// (the protocol is on disk entry by entry).
[[noreturn]] void ExitProcessAfterLog(int code);
// The watchdog's default end.
[[noreturn]] void ExitWatchdogFire();
