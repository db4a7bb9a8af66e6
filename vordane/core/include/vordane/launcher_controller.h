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
// Threads: everything here runs on the main thread before the main window
// exists; the hand-over's taker must bring a block to this thread before
// TakeCommandBlock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ext/mq_connection.h"
#include "plat/system_info.h"
#include "plat/unix_socket.h"
#include "vordane/command_block.h"
#include "vordane/launcher_settings.h"
#include "vordane/profiles.h"
#include "zvsys/ini.h"

class CArchive;
class CZvEnvironment;

// One program of the launcher's program list.
struct ProgMonProgram {
    std::string name;
    bool master = false;
};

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

    void OnRouterStatus(int32_t status) { m_routerStatus = status; }
    void RouterStatusChanged(uint32_t status) override {
        OnRouterStatus(static_cast<int32_t>(status));
    }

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
    bool FuturesConfigured() const { return m_futuresConfigured != 0; }
    bool OptionsConfigured() const { return m_optionsConfigured != 0; }
    int32_t ExitTimeout() const { return m_exitTimeout; }
    int32_t DataSourceCount() const { return m_dataSourceCount; }
    int32_t DefaultDataSource() const { return m_defaultDataSource; }
    int32_t CurrentDataSource() const { return m_currentDataSource; }
    const std::string& CurrentDataSourceName() const { return m_currentDataSourceName; }
    int32_t InterfaceLanguage() const { return m_interfaceLanguage; }
    LauncherProfiles& Profiles() { return m_profiles; }
    const plat::OsInfo& OsVersion() const { return m_osVersion; }

    // For tests and tools: the ini the data sources are read from, and the
    // settings file, without Init.
    void UseIni(ZvIniHandle ini) { m_ini = ini; }
    void UseSettings(const std::string& path) { m_settings.emplace(path); }
    void SetDataSourceCount(int32_t count) { m_dataSourceCount = count; }

  private:
    std::string IniText(const char* section, const char* key, uint32_t size) const;
    std::string DataSourceName(int32_t number) const;
    void LogSettingsFailure(const char* what, const std::error_code& ec) const;

    // In the order of the launcher's design.
    int32_t m_closing = 0;
    int32_t m_started = 0;
    std::string m_journal;
    int32_t m_futuresRunning = 0;
    int32_t m_optionsRunning = 0;
    plat::OsInfo m_osVersion;
    int32_t m_exitTimeout = 30;
    std::vector<ProgMonProgram> m_programs;
    int32_t m_futuresConfigured = 0;
    int32_t m_optionsConfigured = 0;
    std::unique_ptr<CZvEnvironment> m_environment;
    std::unique_ptr<CZvMQConnection> m_connection;
    int32_t m_routerStatus = 0;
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
};
