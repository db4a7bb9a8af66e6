// CLauncherController: the launcher's one controller per process. It parses
// the command line into its command block when made, and Init brings the
// launcher up: the process ini "ini/vordane.ini", the messaging environment,
// the log, the crash handler, the window name ("Vordane", or "Vordane_<suffix>"
// with the ini's ProgMon suffix_name), the single-instance hand-over
// (vordane/hand_over.h), the program list of section ProgMon, the data
// sources and user profiles, and the system's version.
//
// Per-user values (chosen data source, interface language, user name,
// profiles) live in the settings file of the window name
// (vordane/launcher_settings.h); a value that cannot be read counts as none
// stored, and a failed write leaves the old value and a log line.
//
// Threads: Init and the per-user values run on the main thread; the
// hand-over's taker must bring a block to this thread before
// TakeCommandBlock.
//
// Program control: a monitor thread keeps the router running (an ordinary
// end restarts it, exit code 13 closes the launcher); each terminal has a
// start thread, which starts it, waits for its end and reports it, and a
// stop thread, which asks it to close and kills it after exitTimeout. Every
// child has one owner, who alone reaps it: the monitor the programs started
// watched (the router), a start thread its terminal, StopAll what is left
// once the monitor is gone. One lock guards the program records, the
// running flags and the command block; signals go only to unreaped
// children. Journal lines and state changes go to the ILauncherNotify,
// which queues them.
//
// Router connection: made by ConnectToRouter on the main thread after the
// router starts (three attempts a second apart), replaced by the next
// ConnectToRouter and destroyed by StopAll. The controller listens to its
// router status on the connection's message thread; the monitor thread
// reports a connection that lost its router (no status message can tell
// of that). Users take a reference to the connection under its mutex, so
// the last one destroys it wherever StopAll ran.
//
// Journal: WriteJournal from any thread, only once the main window is
// there (the ILauncherNotify): the line goes to its list (queued) and to
// "log/Vordane.log" (vordane/launcher_journal.h).
//
// Tray: the ILauncherTray gets the icon from Start, its tip at each
// terminal state change, the balloons, and its removal in the destructor.
// Without a notification area balloons go to the journal and TrayAvailable
// is false (the window then is not hidden when minimised).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ext/mq_connection.h"
#include "plat/event.h"
#include "plat/system_info.h"
#include "plat/unix_socket.h"
#include "vordane/command_block.h"
#include "vordane/launcher_journal.h"
#include "vordane/launcher_settings.h"
#include "vordane/launcher_thread.h"
#include "vordane/launcher_tray.h"
#include "vordane/prog_mon_program.h"
#include "vordane/profiles.h"
#include "vordane/sys_messages.h"
#include "zvsys/ini.h"

class CArchive;
class CZvEnvironment;


// The data-source list of the main window, as the controller fills it.
class IDataSourceList {
  public:
    virtual void Clear() = 0;
    virtual void Add(const std::string& text) = 0;
    // Selects the entry at `position` (0-based).
    virtual void Select(int position) = 0;

  protected:
    ~IDataSourceList() = default;
};

// What Init ended with.
struct LauncherInitResult {
    enum Kind {
        kReady,       // go on to the main window (code may still tell of a failed step)
        kHandedOver,  // a running launcher has the command block: end with exitCode 0
        kFatal,       // show boxString (when not 0), then end with exitCode
    } kind = kReady;
    uint32_t code = 0;
    uint32_t boxString = 0;
    int exitCode = 0;
};

// Where Init finds what a test replaces.
struct LauncherInitOptions {
    std::string iniPath = "ini/vordane.ini";
    bool startEnvironment = true;
    bool installCrashHandler = true;
    std::string runtimeDir;    // empty: plat::UserRuntimeDir
    std::string settingsPath;  // empty: CLauncherSettings::DefaultPath of the window name
    std::string journalPath = CLauncherJournal::kDefaultPath;
    int handOverTimeoutMs = 30000;
};

class CLauncherController : public IRouterStatusListener {
  public:
    static constexpr int kFatalExitCode = 13;
    static constexpr uint32_t kStringIniFailed = 201;
    static constexpr uint32_t kStringLibrariesFailed = 202;
    static constexpr uint32_t kStringUserProfiles = 261;

    // Parses `args` (argv as UTF-8, the program path first).
    explicit CLauncherController(const std::vector<std::string>& args);
    ~CLauncherController() override;
    CLauncherController(const CLauncherController&) = delete;
    CLauncherController& operator=(const CLauncherController&) = delete;

    LauncherInitResult Init(const LauncherInitOptions& options = {});

    // The key callback of the enumeration of section ProgMon (user: the
    // controller): MASTER and SLAVE add a program; always 0.
    static int LoadProgramList(const char* section, const char* key, const char* value, void* user);

    // The interface language: the stored one, else Russian for a Russian
    // locale or the CP1251 setting, else English; made current with the
    // launcher's own language-pack tag. Without a launcher pack for it the
    // built-in Russian is current, with one log line. The language current.
    int32_t SelectInterfaceLanguage(void** module);

    // The router connection.
    static constexpr uint32_t kRouterDisconnected = 0x10000;
    static constexpr uint32_t kStringRouterConnected = 216;
    static constexpr uint32_t kStringRouterNotConnected = 217;
    // Makes the connection (up to three attempts a second apart), the
    // controller its status listener, and applies its status once.
    void ConnectToRouter();
    // Keeps the status (1, a connection that is not connected, counts as
    // disconnected), journals its class and refreshes the main window.
    void OnRouterStatus(int32_t status);
    void RouterStatusChanged(uint32_t status) override {
        OnRouterStatus(static_cast<int32_t>(status));
    }
    int32_t RouterStatus() const { return m_routerStatus.load(); }
    bool HasRouterConnection() const;
    // The connection's log-in and log-out codes; 6 without a connection.
    // The password is wiped when the call returns.
    uint32_t Login(const std::string& user, std::string password);
    uint32_t Logout();
    // A new messages store registered with the router connection; empty
    // (with a log line) without a connection or when it cannot be made.
    ext::ref_ptr<CZvSysMessagesDataStream> CreateSysMessagesStream();

    // The event journal.
    void WriteJournal(const std::string& text);
    void SetJournalClock(CLauncherJournal::Clock clock) { m_journal.SetClock(std::move(clock)); }
    void SetJournalPath(std::string path) { m_journal.SetPath(std::move(path)); }

    // The tray icon.
    void SetTray(ILauncherTray* tray) { m_tray = tray; }
    void AddTrayIcon();
    void ShowBalloon(const std::string& title, const std::string& text);
    std::string GetTrayTip() const;
    bool TrayAvailable() const { return m_trayAvailable.load(); }

    // The per-user values.
    void SaveDataSource(int32_t index, const std::string& name);
    void SaveInterfaceLanguage(int32_t language);
    void LoadInterfaceLanguage();
    void SaveUserName(const std::string& name);
    std::string LoadUserName() const;
    int LoadProfiles();
    int SaveProfiles();
    void SerializeProfiles(CArchive& ar);
    void LoadDataSource();
    void FillDataSourceCombo(IDataSourceList& list);

    // A block handed over by a second launcher, on the main thread.
    void TakeCommandBlock(const LauncherCommandBlock& received);

    // After Init: the hand-over socket this launcher listens on (the
    // server takes it).
    plat::UnixListener TakeHandOverListener() { return std::move(m_handOverListener); }

    const LauncherCommandBlock& CommandBlock() const { return m_commandBlock; }
    const std::vector<std::string>& CommandLineRefusals() const { return m_refusals; }
    const std::string& WindowName() const { return m_windowName; }
    const std::vector<ProgMonProgram>& Programs() const { return m_programs; }

    // Program control.
    static constexpr uint32_t kTerminatedExitCode = 20;
    void SetNotify(ILauncherNotify* notify) { m_notify = notify; }
    uint32_t Start();
    uint32_t StartMonitor();
    uint32_t StartFutures();
    uint32_t StartOptions();
    uint32_t StopFutures();
    uint32_t StopOptions();
    void StopAll(bool joinMonitor);
    bool Closing() const { return m_closing.load() != 0; }
    // Set once Start has started the monitor.
    bool Started() const { return m_started.load() != 0; }
    // Changes the command block under the program lock.
    template <class F>
    void UpdateCommandBlock(F change) {
        std::lock_guard lock(m_mutex);
        change(m_commandBlock);
    }
    LauncherCommandBlock CommandBlockCopy() const {
        std::lock_guard lock(m_mutex);
        return m_commandBlock;
    }
    int32_t FuturesRunning() const;
    int32_t OptionsRunning() const;
    bool MonitorRunning() const { return m_monitor.Running(); }
    // The pid of a running program (0: none), for tools and tests.
    int ProgramProcessId(const std::string& name) const;
    // The command block names a package: InstallPackage installs it (a
    // signed zip archive, vordane/package_install.h), journals 244, 242 or
    // 243, and gives the program's exit code (0).
    bool InstallRequested() const;
    int InstallPackage();
    // Sets the restart requests of the command block (fr, or).
    void RequestRestart(bool futures, bool options);
    bool FuturesConfigured() const { return m_futuresConfigured != 0; }
    bool OptionsConfigured() const { return m_optionsConfigured != 0; }
    int32_t ExitTimeout() const { return m_exitTimeout; }
    int32_t DataSourceCount() const { return m_dataSourceCount; }
    int32_t DefaultDataSource() const { return m_defaultDataSource; }
    int32_t CurrentDataSource() const { return m_currentDataSource; }
    const std::string& CurrentDataSourceName() const { return m_currentDataSourceName; }
    // The data source the next StartMonitor starts the router for.
    void SetCurrentDataSource(int32_t number, const std::string& name) {
        std::lock_guard lock(m_mutex);
        m_currentDataSource = number;
        m_currentDataSourceName = name;
    }
    void SetInterfaceLanguage(int32_t language) { m_interfaceLanguage = language; }
    int32_t InterfaceLanguage() const { return m_interfaceLanguage; }
    LauncherProfiles& Profiles() { return m_profiles; }
    // Replaces the profiles under the program lock (a router start reads them).
    void SetProfiles(const LauncherProfiles& profiles) {
        std::lock_guard lock(m_mutex);
        m_profiles = profiles;
    }
    const plat::OsInfo& OsVersion() const { return m_osVersion; }

    // For tests and tools: the ini the data sources are read from, and the
    // settings file, without Init.
    void UseIni(ZvIniHandle ini) { m_ini = ini; }
    void UseSettings(const std::string& path) { m_settings.emplace(path); }
    void SetDataSourceCount(int32_t count) { m_dataSourceCount = count; }

  private:
    // One terminal: its program name, its command-block fields and strings.
    struct Terminal;
    static const Terminal kFutures;
    static const Terminal kOptions;

    uint32_t StartTerminal(const Terminal& t);
    uint32_t StopTerminal(const Terminal& t);
    void StartTerminalThread(const Terminal& t, std::stop_token stop);
    void StopTerminalThread(const Terminal& t);
    void SetTerminalState(const Terminal& t, int32_t running, uint32_t exitCode, bool report);
    void MonitorThreadProc();
    bool WaitForPrograms(uint32_t& exitCode);
    bool OnProgramExit(size_t index, uint32_t& exitCode);
    // On the monitor thread: a connection that lost its router reports the
    // disconnected status.
    void WatchRouterStatus();
    std::shared_ptr<CZvMQConnection> Connection() const;
    void ApplyRouterStatus(uint32_t status);
    void UpdateTrayTip();
    ProgramStartData StartData() const;
    ProgMonProgram* FindProgram(const char* name);
    // Waits until none of the programs runs, at most timeout_ms; true then.
    bool WaitEnded(const std::vector<size_t>& indices, int timeout_ms);
    void Journal(const std::string& line);
    void JournalString(uint32_t id, const std::string& suffix = {});

    std::string IniText(const char* section, const char* key, uint32_t size) const;
    std::string DataSourceName(int32_t number) const;
    void LogSettingsFailure(const char* what, const std::error_code& ec) const;

    // In the order of the launcher's design.
    std::atomic<int32_t> m_closing{0};
    std::atomic<int32_t> m_started{0};
    CLauncherJournal m_journal;
    int32_t m_futuresRunning = 0;
    int32_t m_optionsRunning = 0;
    plat::OsInfo m_osVersion;
    int32_t m_exitTimeout = 30;
    std::vector<ProgMonProgram> m_programs;
    int32_t m_futuresConfigured = 0;
    int32_t m_optionsConfigured = 0;
    std::unique_ptr<CZvEnvironment> m_environment;
    std::shared_ptr<CZvMQConnection> m_connection;
    std::atomic<int32_t> m_routerStatus{0};
    LauncherCommandBlock m_commandBlock;
    int32_t m_dataSourceCount = 0;
    char m_suffixName[64] = {};
    int32_t m_defaultDataSource = -1;
    int32_t m_currentDataSource = 0;
    std::string m_currentDataSourceName;
    int32_t m_interfaceLanguage = -1;
    LauncherProfiles m_profiles;

    // The Linux forms: the window name, the hand-over socket, the settings
    // file, the ini handle and what Init opened.
    std::string m_windowName = "Vordane";
    plat::UnixListener m_handOverListener;
    std::optional<CLauncherSettings> m_settings;
    ZvIniHandle m_ini = ZV_INI_PROCESS;
    bool m_iniOpened = false;
    bool m_logOpened = false;
    std::vector<std::string> m_refusals;

    // Program control.
    mutable std::mutex m_mutex;  // programs, running flags, command block
    std::vector<bool> m_watched;  // started watched: the monitor reaps it
    plat::Event m_stopEvent{plat::Event::Mode::ManualReset};
    ILauncherNotify* m_notify = nullptr;
    CLauncherThread m_monitor;
    CLauncherThread m_startFutures;
    CLauncherThread m_stopFutures;
    CLauncherThread m_startOptions;
    CLauncherThread m_stopOptions;

    // Router connection, status and tray.
    mutable std::mutex m_connectionMutex;  // m_connection (written on the main thread)
    std::recursive_mutex m_statusMutex;    // one status applied at a time
    ILauncherTray* m_tray = nullptr;
    std::atomic<bool> m_trayAvailable{false};
};
