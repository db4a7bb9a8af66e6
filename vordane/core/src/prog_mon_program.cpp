#include "vordane/prog_mon_program.h"

#include <signal.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "plat/file.h"
#include "plat/process.h"
#include "runtime/command_text.h"
#include "zvsys/log.h"

extern char** environ;

namespace {

constexpr char kCat[] = "mqpm";
constexpr char kExitEventVar[] = "VQNExitEvent";
constexpr char kSectionPrefix[] = "ProgMon:";

std::string IniText(ZvIniHandle ini, const std::string& section, const char* key, uint32_t size) {
    std::string value(size, '\0');
    const uint32_t n = ZvIniCustGetStr(ini, value.data(), size, section.c_str(), key, "");
    value.resize(n < size ? n : size - 1);
    return value;
}

int IniInt(ZvIniHandle ini, const std::string& section, const char* key, int32_t def) {
    return ZvIniCustGetInt(ini, section.c_str(), key, def);
}

// The nice value of a PRIORITYCLASS word; false for no class.
bool NiceOfPriorityClass(const std::string& word, int& nice) {
    static const struct {
        const char* word;
        int nice;
    } kClasses[] = {{"IDLE", 19}, {"NORMAL", 0}, {"HIGH", -10}, {"REALTIME", -20}};
    for (const auto& c : kClasses) {
        if (::strcasecmp(word.c_str(), c.word) == 0) {
            nice = c.nice;
            return true;
        }
    }
    return false;
}

// The child's PATH: the launcher's when the key is empty, else the key with
// its first "%PATH%" replaced by the launcher's (kept when it has none).
std::string ChildPath(const std::string& key) {
    const char* own = std::getenv("PATH");
    if (own == nullptr) ZvLogInfoEx(kCat, "Variable PATH not defined for router");
    if (key.empty()) return own ? own : "";
    const size_t at = key.find("%PATH%");
    if (at == std::string::npos || own == nullptr) return key;
    return key.substr(0, at) + own + key.substr(at + 6);
}

bool ValidHost(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    size_t label = 0;
    for (size_t i = 0; i < host.size(); ++i) {
        const char c = host[i];
        if (c == '.') {
            if (label == 0 || host[i - 1] == '-') return false;
            label = 0;
            continue;
        }
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !(c == '-' && label > 0)) return false;
        if (++label > 63) return false;
    }
    return label > 0 && host.back() != '-';
}

bool ValidPort(std::string_view port) {
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (const char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// "<host>:<port>"
bool ValidAddress(std::string_view text) {
    const size_t colon = text.rfind(':');
    return colon != std::string_view::npos && ValidHost(text.substr(0, colon)) &&
           ValidPort(text.substr(colon + 1));
}

// The profile's route lines, joined by CR LF; false for anything else.
bool RouteLines(const std::string& profile, std::string& lines, std::string& why) {
    int defaults = 0;
    size_t at = 0;
    while (at <= profile.size()) {
        size_t end = profile.find('\n', at);
        if (end == std::string::npos) end = profile.size();
        std::string_view line(profile.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = end + 1;
        if (line.empty()) continue;
        std::string_view address;
        if (line.rfind("default=", 0) == 0) {
            ++defaults;
            address = line.substr(8);
        } else if (line.rfind("direct=", 0) == 0) {
            address = line.substr(7);
        } else {
            why = "a line other than default= or direct=";
            return false;
        }
        if (!ValidAddress(address)) {
            why = "an address that is not <host>:<port>";
            return false;
        }
        if (!lines.empty()) lines += "\r\n";
        lines.append(line);
    }
    if (defaults != 1) {
        why = "not exactly one default= line";
        return false;
    }
    return true;
}

// The value of the item `name` of a ';'-separated "NAME=value" text.
std::string ItemValue(const std::string& text, const std::string& name) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, end - at);
        if (item.rfind(name + "=", 0) == 0) return item.substr(name.size() + 1);
        at = end + 1;
    }
    return {};
}

// The router ini of the current profile, written to the "/ini:" path.
uint32_t WriteProfileRouterIni(const ProgramStartData& data, const std::string& section,
                               const std::string& commandLine) {
    const int32_t position = data.currentDataSource - data.dataSourceCount;
    std::string profile;
    bool found = false;
    if (data.profiles != nullptr) {
        int32_t i = 0;
        for (const auto& [name, text] : *data.profiles) {
            if (++i == position) {
                profile = text;
                found = true;
                break;
            }
        }
    }
    const std::string port =
        ItemValue(IniText(data.ini, "options:mq", "data_connecton_string", 1024), "LRPCQ_PORT");
    std::string path;
    for (const std::string& word : router_shell::SplitCommandLine(commandLine))
        if (word.rfind("/ini:", 0) == 0) path = word.substr(5);
    // The router reads a relative path from its own working folder.
    const std::string folder = IniText(data.ini, section, "CURRENTDIR", 261);
    if (!path.empty() && path.front() != '/' && !folder.empty()) path = folder + "/" + path;
    std::string why;
    std::string text;
    if (!found)
        why = "no such profile";
    else if (path.empty())
        why = "no /ini: argument in the command line";
    else
        text = RouterIniForProfile(port, profile, why);
    if (text.empty()) {
        ZvLogErrorEx(kCat, "Router ini of a profile refused;section '%s';%s", section.c_str(),
                     why.c_str());
        return 3;
    }
    std::error_code ec;
    if (!plat::ReplaceFile(path, text, 0600, ec)) {
        ZvLogErrorEx(kCat, "Couldn't write router ini;path '%s';error %s", path.c_str(),
                     ec.message().c_str());
        return 3;
    }
    return 0;
}

}  // namespace

std::string RouterIniForProfile(const std::string& port, const std::string& profile,
                                std::string& why) {
    if (!ValidPort(port)) {
        why = "no LRPCQ_PORT port";
        return {};
    }
    std::string routes;
    if (!RouteLines(profile, routes, why)) return {};
    const char* lines[] = {"[ZvMQRouter]",
                           nullptr,
                           "AS=NS",
                           "retrydelay=0",
                           "retrydelayinc=30",
                           "retrydelaymax=9000",
                           "",
                           "restrict_local_login=0",
                           "",
                           "[ROUTEINFO]",
                           nullptr,
                           "type=client",
                           "",
                           "[zvsyslog]",
                           "logfile=./log/ZvMQRouter.log",
                           "logfileperday=0",
                           "logfilenametype=1",
                           "logtime=2",
                           "logfilecache=0",
                           "logtoconsole=1",
                           "traceini=./ini/ZvMQRouterTrace.ini"};
    std::string text;
    for (size_t i = 0; i < std::size(lines); ++i) {
        if (i > 0) text += "\r\n";
        if (i == 1)
            text += "port=" + port;
        else if (i == 10)
            text += routes;
        else
            text += lines[i];
    }
    return text;
}

uint32_t ProgMonProgram::Start(bool watched, const ProgramStartData& data) {
    const std::string section = kSectionPrefix + name;
    restart = watched && IniInt(data.ini, section, "SUSPEND", 0) == 0;
    usesExitEvent = IniInt(data.ini, section, "EXITEVENT", 0) != 0;
    CloseHandles();
    std::string eventValue;
    if (usesExitEvent) {
        std::error_code ec;
        plat::UniqueFd fd = plat::CreateEventFd(false, ec);
        if (!fd) {
            ZvLogFatalEx(kCat, "Couldn't create process exit event;name '%s';error %s",
                         name.c_str(), ec.message().c_str());
            return 4;
        }
        m_exitEvent = plat::Event::Adopt(std::move(fd), plat::Event::Mode::ManualReset);
        // The child receives the event as its descriptor 3.
        char number[16];
        std::snprintf(number, sizeof number, "%x", 3u);
        eventValue = number;
    }
    EnvEntries entries{{kExitEventVar, eventValue}, {"PATH", ""}};

    std::string commandLine;
    if (::strcasecmp(name.c_str(), "router") != 0 || data.currentDataSource < 1) {
        commandLine = IniText(data.ini, section, "COMMANDLINE", 1024);
    } else if (data.currentDataSource <= data.dataSourceCount) {
        const std::string key = "COMMANDLINE" + std::to_string(data.currentDataSource);
        commandLine = IniText(data.ini, section, key.c_str(), 1024);
    } else {
        commandLine = IniText(data.ini, section, "COMMANDLINE", 1024);
        if (const uint32_t rc = WriteProfileRouterIni(data, section, commandLine)) {
            extraArguments.clear();
            return rc;
        }
    }
    plat::ChildProcess process;
    const uint32_t rc = LoadSettings(data.ini, section, process, entries, extraArguments,
                                     commandLine, m_exitEvent.fd());
    extraArguments.clear();
    if (rc != 0) {
        m_exitEvent = plat::Event::Adopt(plat::UniqueFd(), plat::Event::Mode::ManualReset);
        return rc;
    }
    m_pid = process.Pid();
    m_process = std::move(process);
    m_hasProcess = true;
    m_reaped = false;
    m_terminatedWith = 0;
    m_exitCode = 0;
    ZvLogInfoEx(kCat, "Process started; name '%s'; pid %d", name.c_str(), m_pid);
    return 0;
}

uint32_t ProgMonProgram::LoadSettings(ZvIniHandle ini, const std::string& section,
                                      plat::ChildProcess& process, EnvEntries& entries,
                                      const std::string& extraArguments,
                                      const std::string& commandLine, int exitEventFd) {
    const std::string image = IniText(ini, section, "IMAGENAME", 261);
    if (image.empty() && commandLine.empty()) {
        ZvLogFatalEx(kCat, "Not set program path;section '%s'", section.c_str());
        return 2;
    }
    std::string line = commandLine;
    if (!extraArguments.empty()) line += " " + extraArguments;
    std::vector<std::string> argv = router_shell::SplitCommandLine(line);
    std::string program = !image.empty() ? image : (argv.empty() ? "" : argv.front());
    if (program.empty()) {
        ZvLogFatalEx(kCat, "Not set program path;section '%s'", section.c_str());
        return 2;
    }
    // With IMAGENAME the command line may hold the arguments alone: the
    // program's own name goes first unless the line starts with it.
    if (!image.empty()) {
        const auto base = [](const std::string& path) {
            const size_t slash = path.rfind('/');
            return slash == std::string::npos ? path : path.substr(slash + 1);
        };
        if (argv.empty() || base(argv.front()) != base(image)) argv.insert(argv.begin(), image);
    }
    if (program.front() != '/') program = plat::ExecutableDir() + "/" + program;

    plat::SpawnOptions options;
    options.argv = std::move(argv);
    options.cwd = IniText(ini, section, "CURRENTDIR", 261);
    options.close_others = true;
    if (IniInt(ini, section, "DETACHED", 0) != 0) {
        options.new_session = true;  // no terminal; the streams stay on /dev/null
    } else {
        options.new_process_group = true;
        options.stdin_fd = 0;
        options.stdout_fd = 1;
        options.stderr_fd = 2;
    }
    const std::string priorityClass = IniText(ini, section, "PRIORITYCLASS", 64);
    int nice = 0;
    const bool setNice = NiceOfPriorityClass(priorityClass, nice);

    const bool windowed =
        IniInt(ini, section, "SAMECONSOLE", 0) != 0 ||
        IniInt(ini, section, "SEPARATEMEMORYSPACE", 0) != 0 ||
        !IniText(ini, section, "TITLE", 256).empty() ||
        !IniText(ini, section, "DESKTOP", 256).empty() || IniInt(ini, section, "X", -1) >= 0 ||
        IniInt(ini, section, "Y", -1) >= 0 || IniInt(ini, section, "XPIXELSIZE", 0) != 0 ||
        IniInt(ini, section, "YPIXELSIZE", 0) != 0 || IniInt(ini, section, "XCHARSIZE", 0) != 0 ||
        IniInt(ini, section, "YCHARSIZE", 0) != 0 ||
        !IniText(ini, section, "SHOWWINDOW", 64).empty() ||
        IniInt(ini, section, "FORCEFEEDBACK", 0) != 0;
    if (windowed)
        ZvLogInfoEx(kCat, "Console and window settings are ignored;section '%s'", section.c_str());

    for (auto& [key, value] : entries)
        if (key == "PATH") value = ChildPath(IniText(ini, section, "PATH", 256));
    if (const uint32_t rc = BuildEnvironment(entries, options.env)) return rc;
    if (exitEventFd >= 0) options.pass_fds.push_back(exitEventFd);

    if (const int err = process.Spawn(program, options); err != 0 || process.PidFd() < 0) {
        ZvLogFatalEx(kCat, "Couldn't start process;section '%s';error %s", section.c_str(),
                     std::strerror(err != 0 ? err : ENOSYS));
        process.Kill();
        return 4;
    }
    if (setNice) {
        if (const int err = process.SetNice(nice))
            ZvLogWarningEx(kCat, "Couldn't set priority class;section '%s';class '%s';error %s",
                           section.c_str(), priorityClass.c_str(), std::strerror(err));
    }
    return 0;
}

uint32_t ProgMonProgram::BuildEnvironment(const EnvEntries& entries, std::vector<std::string>& out) {
    out.clear();
    if (environ == nullptr) {
        ZvLogFatalEx(kCat, "Couldn't get current environment variables;error %s",
                     std::strerror(EINVAL));
        return 4;
    }
    std::vector<bool> used(entries.size(), false);
    for (char** e = environ; *e != nullptr; ++e) {
        const char* equals = std::strchr(*e, '=');
        const size_t length = equals ? static_cast<size_t>(equals - *e) : std::strlen(*e);
        const std::string_view varName(*e, length);
        // Another process's table is not handed further.
        if (varName == "ZvPROCESS_TABLE_ADDRESS" || varName == "ZvPROCESS_TABLE_DESCRIPTOR")
            continue;
        bool replaced = false;
        for (size_t i = 0; i < entries.size() && !replaced; ++i) {
            if (used[i] || varName != entries[i].first) continue;
            out.push_back(entries[i].first + "=" + entries[i].second);
            used[i] = replaced = true;
        }
        if (!replaced) out.emplace_back(*e);
    }
    for (size_t i = 0; i < entries.size(); ++i)
        if (!used[i]) out.push_back(entries[i].first + "=" + entries[i].second);
    return 0;
}

void ProgMonProgram::Close() {
    restart = false;
    if (!m_hasProcess || m_reaped) return;
    if (m_exitEvent.valid()) {
        ZvLogInfoEx(kCat, "Closing program with exit event;name '%s'", name.c_str());
        if (!m_exitEvent.Set())
            ZvLogFatalEx(kCat, "Couldn't set program exit event;name '%s';error %s", name.c_str(),
                         std::strerror(errno));
        return;
    }
    ZvLogInfoEx(kCat, "Closing program without exit event;name '%s'", name.c_str());
    // An unreaped child keeps its id and its group's: the signal cannot reach
    // another process.
    m_process.Signal(SIGTERM, true);
}

void ProgMonProgram::Terminate(uint32_t exitCode) {
    restart = false;
    if (!m_hasProcess || m_reaped || m_process.Ended()) return;
    ZvLogErrorEx(kCat, "Terminating program;name '%s'", name.c_str());
    if (m_process.Signal(SIGKILL, true))
        m_terminatedWith = exitCode;
    else
        ZvLogErrorEx(kCat, "Couldn't terminate process;name '%s';error %s", name.c_str(),
                     std::strerror(errno));
}

uint32_t ProgMonProgram::GetExitCode() {
    if (!m_hasProcess) {
        ZvLogFatalEx(kCat, "Couldn't get process exit code;name '%s';error %s", name.c_str(),
                     std::strerror(ECHILD));
        return 0;
    }
    if (m_reaped) return m_exitCode;
    // What the program left in its own group goes with it, while its
    // unreaped id still holds the group's number.
    if (!m_process.Ended()) return kStillActive;
    m_process.Signal(SIGKILL, true);
    int status = 0;
    if (!m_process.Wait(0, &status)) return kStillActive;
    m_reaped = true;
    const plat::ChildEnd end = plat::DecodeWaitStatus(status);
    if (end.exited)
        m_exitCode = static_cast<uint32_t>(end.code);
    else if (end.signal == SIGKILL && m_terminatedWith != 0)
        m_exitCode = m_terminatedWith;
    else
        m_exitCode = 128u + static_cast<uint32_t>(end.signal);
    return m_exitCode;
}

void ProgMonProgram::CloseHandles() {
    if (m_hasProcess && !m_reaped) m_process.Signal(SIGKILL, true);
    m_process.Kill();  // reaps a child still there
    m_exitEvent = plat::Event::Adopt(plat::UniqueFd(), plat::Event::Mode::ManualReset);
    m_hasProcess = false;
    m_reaped = false;
}
