/*
 * Brings a launcher up, keeps its choices between runs and takes it down again. Init goes through
 * its steps in a fixed order: the ini comes first because later steps read it, the log opens
 * before the steps that depend on it, and the instance gate comes before settings and programs are
 * loaded. The saved choices go through an optional settings object; without it saves do nothing
 * and loads give defaults. Data sources are numbered from 1, the configured ones first and the
 * user profiles after them. A mutex guards the merging of received command blocks.
 */
#include "vordane/launcher_controller.h"

#include <strings.h>

#include <cstring>
#include <stdexcept>

#include "base/app_lifetime.h"
#include "base/crash_report.h"
#include "base/language_modules.h"
#include "base/res_string.h"
#include "base/serial_archive.h"
#include "ext/environment.h"
#include "plat/runtime_dir.h"
#include "vordane/hand_over.h"
#include "zvsys/log.h"

namespace {

constexpr char kCategory[] = "mqpm";
constexpr char kProgMon[] = "ProgMon";
constexpr char kRouterSection[] = "ProgMon:router";
constexpr char kValueNum[] = "current_datasource_num";
constexpr char kValueName[] = "current_datasource_name";
constexpr char kValueLanguage[] = "interface_language";
constexpr char kValueUserName[] = "Username";
constexpr char kValueProfiles[] = "UsersProfiles";

LauncherInitResult Fatal(uint32_t box, uint32_t code = 0) {
    LauncherInitResult r;
    r.kind = LauncherInitResult::kFatal;
    r.boxString = box;
    r.code = code;
    r.exitCode = CLauncherController::kFatalExitCode;
    return r;
}

// The suffix becomes part of the socket, lock and settings file names, so a slash would lead into
// another folder. An empty suffix is accepted and means the plain window name.
bool ValidSuffix(const char* suffix) {
    return std::strchr(suffix, '/') == nullptr && std::strcmp(suffix, ".") != 0 &&
           std::strcmp(suffix, "..") != 0;
}

}  // namespace

CLauncherController::CLauncherController(const std::vector<std::string>& args) {
    // The log is not open yet, so refused arguments are kept and Init writes them once it is.
    ParseCommandLine(args, m_commandBlock, m_refusals);
}

CLauncherController::~CLauncherController() {
    // Users go before what they use: the programs are stopped and the threads joined, then the
    // connection is released, then the environment. The log and the ini are closed last, and only
    // if Init got as far as opening them, so a controller whose Init failed can be destroyed as
    // well.
    StopAll(true);
    if (m_tray != nullptr) m_tray->Remove();
    for (CLauncherThread* t : {&m_stopFutures, &m_stopOptions, &m_startFutures, &m_startOptions})
        t->Join(10000, "terminal thread");
    m_connection.reset();
    m_environment.reset();
    if (m_logOpened) ZvLogClose();
    if (m_iniOpened) ZvIniClose();
}

LauncherInitResult CLauncherController::Init(const LauncherInitOptions& options) {
    LauncherInitResult result;
    // 1. The process ini.
    if (ZvIniOpen(options.iniPath.c_str()) != 0) return Fatal(kStringIniFailed);
    // Set right after the success, since each later return leaves the closing to the destructor.
    m_iniOpened = true;
    m_ini = ZV_INI_PROCESS;
    // 2. The messaging environment.
    if (options.startEnvironment) {
        // Only std::runtime_error and what derives from it becomes a fatal result; other
        // exceptions leave Init.
        try {
            m_environment = std::make_unique<CZvEnvironment>(options.iniPath.c_str());
        } catch (const std::runtime_error& e) {
            ZvLogErrorEx("zvterminal", "Runtime error : '%s'", e.what());
            return Fatal(kStringLibrariesFailed);
        }
    }
    // 3. The journal and the log; the launcher does not run without its log.
    m_journal.SetPath(options.journalPath);
    // The log cannot report its own failure, so this message goes to the standard error stream.
    if (const ZvErrCode rc = ZvLogOpen("zvsyslog"); rc != 0) {
        std::fprintf(stderr, "Vordane: the log cannot be opened (code 0x%X)\n", rc);
        return Fatal(kStringLibrariesFailed, rc);
    }
    m_logOpened = true;
    for (const std::string& line : m_refusals) ZvLogErrorEx(kCategory, "%s", line.c_str());
    // 4. The crash handler.
    if (options.installCrashHandler) {
        std::error_code ec;
        // A launcher without the crash handler still starts; only a warning is written.
        if (!InstallTerminalCrashHandler("log/Vordane.crash", {}, {}, ec))
            ZvLogWarningEx(kCategory, "The crash handler cannot be installed: %s",
                           ec.message().c_str());
    }
    // 5. The window name.
    ZvIniCustGetStr(m_ini, m_suffixName, sizeof m_suffixName, kProgMon, "suffix_name", "");
    if (!ValidSuffix(m_suffixName)) {
        ZvLogFatalEx(kCategory, "suffix_name '%s' of section ProgMon cannot name a file",
                     m_suffixName);
        return Fatal(kStringIniFailed);
    }
    // The suffix "A" gives "Vordane_A", and no suffix gives "Vordane". The name selects the
    // socket, the lock and the default settings file, so launchers with different suffixes run
    // side by side.
    m_windowName = m_suffixName[0] ? std::string("Vordane_") + m_suffixName : "Vordane";
    // 6. exitTimeout.
    m_exitTimeout = ZvIniCustGetInt(m_ini, kProgMon, "exitTimeout", 30);
    // 7. One launcher per window name.
    std::string runtime = options.runtimeDir;
    if (runtime.empty()) {
        std::error_code ec;
        runtime = plat::UserRuntimeDir(ec);
        if (runtime.empty()) {
            ZvLogFatalEx(kCategory, "No runtime folder for the launcher's socket: %s",
                         ec.message().c_str());
            return Fatal(0);
        }
    }
    // The command block was filled by the constructor and is what a second launcher sends. Nothing
    // of the settings or the program list has been read yet, so a launcher that hands over leaves
    // without that work.
    InstanceGateResult gate =
        EnterInstanceGate(runtime, m_windowName, m_commandBlock, options.handOverTimeoutMs);
    if (gate.kind == InstanceGateResult::kHandedOver) {
        ZvLogInfoEx(kCategory, "The command block is handed to the running %s",
                    m_windowName.c_str());
        result.kind = LauncherInitResult::kHandedOver;
        return result;
    }
    if (gate.kind == InstanceGateResult::kFailed) {
        ZvLogFatalEx(kCategory, "%s", gate.error.c_str());
        return Fatal(0);
    }
    // `gate` is local: without the move the socket would close on return and later launchers would
    // find nobody listening.
    m_handOverListener = std::move(gate.listener);
    // The settings file of this window name.
    if (!options.settingsPath.empty()) {
        m_settings.emplace(options.settingsPath);
    } else {
        std::error_code ec;
        const std::string path = CLauncherSettings::DefaultPath(m_windowName, ec);
        // An empty path leaves m_settings unset. The launcher goes on and merely remembers
        // nothing.
        if (path.empty())
            LogSettingsFailure("The settings file cannot be named", ec);
        else
            m_settings.emplace(path);
    }
    // 8. The program list.
    if (const ZvErrCode rc = ZvIniCustEnumKeys(m_ini, kProgMon, LoadProgramList, this); rc != 0) {
        ZvLogFatalEx(kCategory, "Section ProgMon cannot be read (code 0x%X)", rc);
        return Fatal(kStringIniFailed, rc);
    }
    // 9-11. The data sources and the profiles.
    m_dataSourceCount = ZvIniCustGetInt(m_ini, kRouterSection, "default_datasource_total_num", 0);
    // An archive that fails halfway may leave some profiles behind, so the list is emptied. The
    // count and the profiles must both be ready before LoadDataSource, which searches them.
    if (!LoadProfiles()) m_profiles.clear();
    LoadDataSource();
    // 12. The system's version.
    std::error_code ec;
    if (!plat::ReadOsInfo(m_osVersion, ec)) {
        ZvLogFatalEx(kCategory, "Couldn't get OS version info;error %s", ec.message().c_str());
        // Only the code is set: the kind stays as it was, so this failure does not end the start
        // as Fatal does.
        result.code = 4;
    }
    return result;
}

int CLauncherController::LoadProgramList(const char*, const char* key, const char* value,
                                         void* user) {
    auto* self = static_cast<CLauncherController*>(user);
    // Case does not matter in the key, and a key other than MASTER and SLAVE is passed over. A key
    // may occur several times; each occurrence adds a program in the order of the section.
    const bool master = ::strcasecmp(key, "MASTER") == 0;
    if (!master && ::strcasecmp(key, "SLAVE") != 0) return 0;
    self->m_programs.emplace_back(value, master);
    // Grows together with m_programs, so that one index serves both lists.
    self->m_watched.push_back(false);
    if (::strcasecmp(value, "DavorizOrudarad") == 0) self->m_futuresConfigured = 1;
    if (::strcasecmp(value, "OptionsTerminal") == 0) self->m_optionsConfigured = 1;
    return 0;
}

// Returns the language really in use, which differs from the wanted one when its pack is missing.
int32_t CLauncherController::SelectInterfaceLanguage(void** module) {
    LoadInterfaceLanguage();
    // A negative number means that no choice was saved.
    const int32_t wanted =
        m_interfaceLanguage >= 0 ? m_interfaceLanguage : DefaultInterfaceLanguage();
    CLanguageModules& languages = CLanguageModules::Instance();
    languages.SetIdentity(kVordaneLangIdentity);
    if (!languages.SelectLanguage(wanted, module)) {
        ZvLogWarningEx(kCategory,
                       "No launcher language pack for the interface language %d: the built-in "
                       "Russian is used",
                       wanted);
        // Language 0 is the built-in one. The switch is left out when it is current already.
        if (languages.GetCurrentLanguage() != 0) languages.MakeLanguageCurrent(0, module);
    }
    return languages.GetCurrentLanguage();
}

void CLauncherController::LogSettingsFailure(const char* what, const std::error_code& ec) const {
    ZvLogWarningEx(kCategory, "%s: %s", what, ec.message().c_str());
}

void CLauncherController::SaveDataSource(int32_t index, const std::string& name) {
    if (!m_settings) return;
    std::error_code ec;
    // The number is written first, and when that fails the name is not tried, so `ec` belongs to
    // the write that failed. A failure on the name leaves the new number beside the old name.
    if (!m_settings->WriteDword(kValueNum, static_cast<uint32_t>(index), ec) ||
        !m_settings->WriteText(kValueName, name, ec))
        LogSettingsFailure("The data source cannot be saved", ec);
}

void CLauncherController::SaveInterfaceLanguage(int32_t language) {
    if (!m_settings) return;
    std::error_code ec;
    if (!m_settings->WriteDword(kValueLanguage, static_cast<uint32_t>(language), ec))
        LogSettingsFailure("The interface language cannot be saved", ec);
}

void CLauncherController::LoadInterfaceLanguage() {
    // Reset first, so that missing settings or a missing value read as "no choice" and not as the
    // previous one.
    m_interfaceLanguage = -1;
    if (!m_settings) return;
    // The setting is unsigned: -1 is saved as 0xFFFFFFFF and this cast gives -1 back.
    if (const auto value = m_settings->ReadDword(kValueLanguage))
        m_interfaceLanguage = static_cast<int32_t>(*value);
}

void CLauncherController::SaveUserName(const std::string& name) {
    if (!m_settings) return;
    std::error_code ec;
    if (!m_settings->WriteText(kValueUserName, name, ec))
        LogSettingsFailure("The user name cannot be saved", ec);
}

std::string CLauncherController::LoadUserName() const {
    if (!m_settings) return {};
    return m_settings->ReadText(kValueUserName).value_or(std::string());
}

// Returns 1 only when an archive was found and read whole; no settings, no value and a bad archive
// all give 0.
int CLauncherController::LoadProfiles() {
    if (!m_settings) return 0;
    const auto bytes = m_settings->ReadBinary(kValueProfiles);
    if (!bytes) return 0;
    return LoadProfileArchive(*bytes, m_profiles) ? 1 : 0;
}

int CLauncherController::SaveProfiles() {
    if (!m_settings) return 0;
    std::error_code ec;
    try {
        if (m_settings->WriteBinary(kValueProfiles, StoreProfileArchive(m_profiles), ec)) return 1;
    } catch (const std::bad_alloc&) {
        // Running out of memory while the archive is built is turned into an error code, so it is
        // logged and answered with 0 like a failed write.
        ec = std::make_error_code(std::errc::not_enough_memory);
    }
    LogSettingsFailure("The user profiles cannot be saved", ec);
    return 0;
}

void CLauncherController::SerializeProfiles(CArchive& ar) {
    ::SerializeProfiles(ar, m_profiles);
}

std::string CLauncherController::IniText(const char* section, const char* key,
                                         uint32_t size) const {
    // `size` counts the zero byte and must be at least 1.
    std::string buffer(size, '\0');
    const uint32_t length = ZvIniCustGetStr(m_ini, buffer.data(), size, section, key, "");
    // Drops the unused rest of the buffer. With a size of 1024, a length of 10 keeps 10
    // characters, and a length of 1024 or more keeps 1023, leaving out the zero byte.
    buffer.resize(length < size ? length : size - 1);
    return buffer;
}

std::string CLauncherController::DataSourceName(int32_t number) const {
    // Number 2 reads the key "name2"; a missing key gives an empty name.
    const std::string key = "name" + std::to_string(number);
    return IniText(kRouterSection, key.c_str(), 1024);
}

// The saved name is looked up before the saved number is considered, since a source keeps its name
// when the ini's list is reordered. m_defaultDataSource stays -1 when the name is found, and
// otherwise holds the number fallen back to.
void CLauncherController::LoadDataSource() {
    m_defaultDataSource = -1;
    std::string name;
    std::optional<uint32_t> number;
    if (m_settings) {
        name = m_settings->ReadText(kValueName).value_or(std::string());
        number = m_settings->ReadDword(kValueNum);
    }
    const int32_t configured_default =
        ZvIniCustGetInt(m_ini, kRouterSection, "default_datasource_num", 1);
    if (!name.empty()) {
        for (int32_t i = 1; i <= m_dataSourceCount; ++i) {
            if (DataSourceName(i) == name) {
                m_currentDataSource = i;
                m_currentDataSourceName = name;
                return;
            }
        }
        // Profiles continue the numbering of the configured sources: with three of those, the
        // first profile is 4 and the second 5.
        int32_t index = m_dataSourceCount;
        for (const auto& [profile, text] : m_profiles) {
            ++index;
            if (profile == name) {
                m_currentDataSource = index;
                m_currentDataSourceName = name;
                return;
            }
        }
        // The saved name is no longer known, so the configured default is taken. The name is left
        // empty, and the saved number is not used, as it belonged to the lost source.
        m_defaultDataSource = configured_default;
        m_currentDataSource = m_defaultDataSource;
        m_currentDataSourceName.clear();
        return;
    }
    // Compared in 64 bits, so that a saved number above the int32_t range is not taken for a
    // negative one. With three sources a saved 3 is used, while 0 and 4 give the configured
    // default.
    const bool usable = number && *number >= 1 &&
                        static_cast<int64_t>(*number) <= static_cast<int64_t>(m_dataSourceCount);
    m_defaultDataSource = usable ? static_cast<int32_t>(*number) : configured_default;
    m_currentDataSource = m_defaultDataSource;
    m_currentDataSourceName = DataSourceName(m_defaultDataSource);
}

void CLauncherController::FillDataSourceCombo(IDataSourceList& list) {
    list.Clear();
    int position = 0;
    auto add = [&](const std::string& text) {
        list.Add(text);
        ++position;
        // List positions start at 0 and source numbers at 1: the third line is selected as 2 and
        // becomes source 3. The order of the two loops below must match the numbering in
        // LoadDataSource.
        if (text == m_currentDataSourceName) {
            list.Select(position - 1);
            m_currentDataSource = position;
        }
    };
    for (int32_t i = 1; i <= m_dataSourceCount; ++i) add(DataSourceName(i));
    for (const auto& [profile, text] : m_profiles) add(profile);
    // Added without `add`, so this last line is not counted as a source and cannot be selected by
    // a matching name.
    list.Add(LoadResString(kStringUserProfiles));
}

void CLauncherController::TakeCommandBlock(const LauncherCommandBlock& received) {
    // Held through the log line too, so that it shows the merged values of this block and not
    // those of another one taken meanwhile.
    std::lock_guard lock(m_mutex);
    MergeCommandBlock(m_commandBlock, received);
    ZvLogInfoEx(kCategory, "A command block is taken: f=%d o=%d fr=%d or=%d", m_commandBlock.f,
                m_commandBlock.o, m_commandBlock.fr, m_commandBlock.or_);
}
