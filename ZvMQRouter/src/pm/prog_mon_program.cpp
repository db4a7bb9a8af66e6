#include "pm/prog_mon_program.h"

#include <signal.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/process.h"
#include "runtime/command_text.h"
#include "zvsys/dl.h"
#include "zvsys/ini.h"
#include "zvsys/trace.h"

extern char** environ;

namespace NS_RouterPM {
namespace {

constexpr const char* kCat = "mqpm";
constexpr const char* kExitEventVar = "VQNExitEvent";

std::string IniText(const std::string& section, const char* key, uint32_t size) {
    std::string value(size, '\0');
    const uint32_t n =
        ZvIniCustGetStr(ZV_INI_PROCESS, value.data(), size, section.c_str(), key, "");
    value.resize(n < size ? n : size - 1);
    return value;
}

int IniInt(const std::string& section, const char* key, int32_t def) {
    return ZvIniCustGetInt(ZV_INI_PROCESS, section.c_str(), key, def);
}

// The nice value of a PRIORITYCLASS word; the flag says whether one applies.
bool NiceOfPriorityClass(const std::string& word, int& nice) {
    static const struct {
        const char* word;
        int nice;
    } kClasses[] = {{"IDLE", 19}, {"NORMAL", 0}, {"HIGH", -10}, {"REALTIME", -20}};
    for (const auto& c : kClasses) {
        if (strcasecmp(word.c_str(), c.word) == 0) {
            nice = c.nice;
            return true;
        }
    }
    return false;
}

// The child's PATH: the key as written, the router's PATH in place of its
// first "%PATH%", or the router's PATH when the key is empty.
std::string ChildPath(const std::string& key) {
    const char* own = std::getenv("PATH");
    if (own == nullptr) ZV_TRACE(ZvLogWarningEx, kCat, "Variable PATH not defined for router");
    if (key.empty()) return own ? own : "";
    const size_t at = key.find("%PATH%");
    if (at == std::string::npos || own == nullptr) return key;
    return key.substr(0, at) + own + key.substr(at + 6);
}

bool NameIs(const char* entry, size_t name_length, const std::string& name) {
    return name_length == name.size() && strncasecmp(entry, name.c_str(), name_length) == 0;
}

}  // namespace

std::string ProgramSection(const std::string& name) {
    return "ProgMon:" + name;
}

ZvErrCode ProgMonProgram::Start() {
    CloseHandles();
    EnvEntries entries;
    if (IniInt(ProgramSection(m_name), "EXITEVENT", 0) != 0) {
        std::error_code ec;
        plat::UniqueFd fd = plat::CreateEventFd(false, ec);
        if (!fd) {
            ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't create process exit event;name '%s';error %r",
                     m_name.c_str(), ec.value());
            return zverr::COMMON_SYSCALL_FAILED;
        }
        m_exit_event = plat::Event::Adopt(std::move(fd), plat::Event::Mode::ManualReset);
        // The child receives the event as its descriptor 3.
        char number[32];
        std::snprintf(number, sizeof number, "%016X", 3u);
        entries.emplace_back(kExitEventVar, number);
    } else {
        // Present and empty, so that a child never inherits the router's own.
        entries.emplace_back(kExitEventVar, "");
    }
    m_keep_running = true;
    const ZvErrCode rc = LoadSettings(ProgramSection(m_name), entries);
    if (rc == 0)
        ZV_TRACE(ZvLogInfoEx, kCat, "Process started; name '%s'; pid %d", m_name.c_str(),
                 static_cast<int>(m_pid));
    return rc;
}

ZvErrCode ProgMonProgram::LoadSettings(const std::string& section, const EnvEntries& given) {
    const std::string image = IniText(section, "IMAGENAME", 261);
    const std::string command_line = IniText(section, "COMMANDLINE", 1024);
    std::vector<std::string> argv = router_shell::SplitCommandLine(command_line);
    std::string program = !image.empty() ? image : (argv.empty() ? "" : argv.front());
    if (program.empty()) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Not set program path;section '%s'", section.c_str());
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    if (argv.empty()) argv.push_back(image);
    if (program.front() != '/') program = plat::ExecutableDir() + "/" + program;

    plat::SpawnOptions options;
    options.argv = std::move(argv);
    options.cwd = IniText(section, "CURRENTDIR", 261);
    options.close_others = true;
    options.new_process_group = true;
    if (IniInt(section, "DETACHED", 0) != 0) {
        options.new_session = true;  // no controlling terminal
        options.stderr_fd = 2;
    } else {
        options.stdin_fd = 0;
        options.stdout_fd = 1;
        options.stderr_fd = 2;
    }
    const std::string priority_class = IniText(section, "PRIORITYCLASS", 64);
    int nice = 0;
    const bool set_nice = NiceOfPriorityClass(priority_class, nice);

    // Console, window and desktop settings have no meaning for these
    // children: read, and named once when any is given.
    const bool windowed =
        IniInt(section, "SAMECONSOLE", 0) != 0 || IniInt(section, "SEPARATEMEMORYSPACE", 0) != 0 ||
        !IniText(section, "TITLE", 256).empty() || !IniText(section, "DESKTOP", 256).empty() ||
        IniInt(section, "X", -1) >= 0 || IniInt(section, "Y", -1) >= 0 ||
        IniInt(section, "XPIXELSIZE", 0) != 0 || IniInt(section, "YPIXELSIZE", 0) != 0 ||
        IniInt(section, "XCHARSIZE", 0) != 0 || IniInt(section, "YCHARSIZE", 0) != 0 ||
        !IniText(section, "SHOWWINDOW", 64).empty() || IniInt(section, "FORCEFEEDBACK", 0) != 0;
    if (windowed)
        ZV_TRACE(ZvLogInfoEx, kCat, "Console and window settings are ignored;section '%s'",
                 section.c_str());

    EnvEntries entries = given;
    entries.emplace_back("PATH", ChildPath(IniText(section, "PATH", 256)));
    if (const ZvErrCode rc = BuildEnvironment(entries, options.env)) return rc;
    if (m_exit_event.valid()) options.pass_fds.push_back(m_exit_event.fd());

    plat::ChildProcess child;
    if (const int err = child.Spawn(program, options)) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't start process;section '%s';error %r",
                 section.c_str(), err);
        return zverr::COMMON_SYSCALL_FAILED;
    }
    if (child.PidFd() < 0) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't start process;section '%s';error %r",
                 section.c_str(), errno);
        return zverr::COMMON_SYSCALL_FAILED;  // the child is killed and reaped
    }
    const pid_t pid = child.Pid();
    if (const int err = set_nice ? child.SetNice(nice) : 0)
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Couldn't set priority class;section '%s';class '%s';error %r", section.c_str(),
                 priority_class.c_str(), err);
    if (const ZvErrCode rc = InitializeProcessParamsFromIni(pid, section.c_str())) {
        ZV_TRACE(ZvLogErrorEx, kCat,
                 "Couldn't initialize process parameters from ini;section '%s';error %R",
                 section.c_str(), rc);
        child.Signal(SIGKILL, true);
        child.Kill();  // reaped: nothing is left behind, nothing recorded
        return rc;
    }
    m_child = std::move(child);
    m_pid = static_cast<uint32_t>(pid);
    m_has_process = true;
    m_reaped = false;
    m_terminated_with = 0;
    m_exit_code = 0;
    return 0;
}

ZvErrCode ProgMonProgram::BuildEnvironment(const EnvEntries& entries,
                                           std::vector<std::string>& out) {
    out.clear();
    if (environ == nullptr) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't get current environment variables;error %r", EINVAL);
        return zverr::COMMON_SYSCALL_FAILED;
    }
    std::vector<bool> used(entries.size(), false);
    for (char** e = environ; *e != nullptr; ++e) {
        const char* equals = std::strchr(*e, '=');
        const size_t name_length = equals ? static_cast<size_t>(equals - *e) : std::strlen(*e);
        // Another process's table is not handed further.
        if (NameIs(*e, name_length, "ZvPROCESS_TABLE_ADDRESS") ||
            NameIs(*e, name_length, "ZvPROCESS_TABLE_DESCRIPTOR"))
            continue;
        bool replaced = false;
        for (size_t i = 0; i < entries.size() && !replaced; ++i) {
            if (!NameIs(*e, name_length, entries[i].first)) continue;
            out.push_back(std::string(*e, name_length) + "=" + entries[i].second);
            used[i] = replaced = true;
        }
        if (!replaced) out.emplace_back(*e);
    }
    for (size_t i = 0; i < entries.size(); ++i)
        if (!used[i]) out.push_back(entries[i].first + "=" + entries[i].second);
    return 0;
}

void ProgMonProgram::Close() {
    m_keep_running = false;
    if (!m_has_process) return;
    if (m_exit_event.valid()) {
        ZV_TRACE(ZvLogInfoEx, kCat, "Closing program with exit event;name '%s'", m_name.c_str());
        if (!m_exit_event.Set())
            ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't set program exit event;name '%s';error %r",
                     m_name.c_str(), errno);
        return;
    }
    ZV_TRACE(ZvLogInfoEx, kCat, "Closing program without exit event;name '%s'", m_name.c_str());
    m_child.Signal(SIGTERM, true);
}

void ProgMonProgram::Terminate(uint32_t exit_code) {
    m_keep_running = false;
    if (!m_has_process || m_reaped || m_child.Ended()) return;
    if (m_child.Signal(SIGKILL, true)) {
        m_terminated_with = exit_code;
        ZV_TRACE(ZvLogInfoEx, kCat, "Process terminated;name '%s'", m_name.c_str());
    } else {
        ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't terminate process;name '%s';error %r",
                 m_name.c_str(), errno);
    }
}

void ProgMonProgram::CloseHandles() {
    if (m_has_process && !m_reaped) m_child.Signal(SIGKILL, true);
    m_child.Kill();  // reaps a child still there
    m_exit_event = plat::Event::Adopt(plat::UniqueFd(), plat::Event::Mode::ManualReset);
    m_has_process = false;
}

std::string ProgMonProgram::FormatStatus() const {
    return "[" + m_name + "]:\t" + (m_master ? "MASTER\t" : "SLAVE\t") +
           (m_has_process ? "RUNNING\t" : "SUSPENDED\t") +
           (m_exit_event.valid() ? "EXITEVENT" : "WM_CLOSE");
}

uint32_t ProgMonProgram::ExitCode() {
    if (!m_reaped) {
        // The program's own group goes with it: what it left running there
        // is ended while its unreaped id still holds the group's number.
        if (m_has_process && m_child.Ended()) m_child.Signal(SIGKILL, true);
        int status = 0;
        if (!m_has_process || !m_child.Wait(0, &status)) {
            ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't get process exit code;name '%s';error %r",
                     m_name.c_str(), m_has_process ? EBUSY : ECHILD);
            return 0;
        }
        m_reaped = true;
        const plat::ChildEnd end = plat::DecodeWaitStatus(status);
        if (end.exited)
            m_exit_code = static_cast<uint32_t>(end.code);
        else if (end.signal == SIGKILL && m_terminated_with != 0)
            m_exit_code = m_terminated_with;
        else
            m_exit_code = 128u + static_cast<uint32_t>(end.signal);
    }
    return m_exit_code;
}

uint32_t ProgMonProgram::ProcessId() const {
    if (!m_has_process) {
        ZV_TRACE(ZvLogWarningEx, kCat, "Culdn't get process id for %s", m_name.c_str());
        return 0;
    }
    return m_pid;
}

}  // namespace NS_RouterPM
