/*
 * Runs one configured program as a child process: it builds the command line from the ini, spawns
 * the program, asks it to end or kills it, and reads its exit code. A start drops what the
 * previous run left before it spawns anew. For a router whose data source number lies past the
 * configured ones, a start also writes a router ini from a stored profile, with the same route
 * checks that back the public profile check. The process, the exit event and the reaped flag have
 * no lock of their own here, so callers must serialise access.
 */
#include "vordane/prog_mon_program.h"

#include <signal.h>
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "plat/file.h"
#include "pm/program_start.h"
#include "runtime/command_text.h"
#include "zvsys/log.h"

namespace {

constexpr char kCat[] = "mqpm";
constexpr char kExitEventVar[] = "VQNExitEvent";
constexpr char kSectionPrefix[] = "ProgMon:";

using NS_RouterPM::ProgramIniText;

// `label` counts the characters since the last dot, so 0 at a dot or at the end means an empty
// label. ".a", "a..b", "a." and "a-.b" are refused, and so is a label of 64 characters. IPv4 text
// passes as labels of digits; a colon does not, which rules out IPv6 text.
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
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !(c == '-' && label > 0)) return false;
        if (++label > 63) return false;
    }
    return label > 0 && host.back() != '-';
}

// The limit of 5 digits keeps the sum at 99999 or less, so it cannot overflow before the range
// test. Leading zeros pass: "00080" counts as 80, while "0" and "65536" are refused.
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
    // Splitting at the last colon leaves an earlier one in the host part, where ValidHost refuses
    // it: "a:1:2" gives the host "a:1".
    const size_t colon = text.rfind(':');
    return colon != std::string_view::npos && ValidHost(text.substr(0, colon)) &&
           ValidPort(text.substr(colon + 1));
}

// The profile's route lines, joined by CR LF; false for anything else.
bool RouteLines(const std::string& profile, std::string& lines, std::string& why,
                std::string* badLine = nullptr) {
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
            if (badLine) badLine->assign(line);
            return false;
        }
        if (!ValidAddress(address)) {
            why = "an address that is not <host>:<port>";
            if (badLine) badLine->assign(line);
            return false;
        }
        if (!lines.empty()) lines += "\r\n";
        lines.append(line);
    }
    // The count is known only after the last line, so this failure leaves badLine alone, and
    // `lines` already holds the routes read. The default= line may stand anywhere among the
    // direct= lines.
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
        // The first match wins, and the name must begin the item: "A=1;LRPCQ_PORT=4000" gives
        // "4000", but a space after the ';' hides the item. A missing item and an empty value both
        // give an empty string.
        if (item.rfind(name + "=", 0) == 0) return item.substr(name.size() + 1);
        at = end + 1;
    }
    return {};
}

}  // namespace

// On failure `why` holds the reason. badLine stays empty when the number of default= lines is
// wrong, as no single line is to blame.
bool CheckProfileText(const std::string& profile, std::string& badLine, std::string& why) {
    std::string lines;
    badLine.clear();
    return RouteLines(profile, lines, why, &badLine);
}

namespace {

// The router ini of the current profile, written to the "/ini:" path.
uint32_t WriteProfileRouterIni(const ProgramStartData& data, const std::string& section,
                               const std::string& commandLine) {
    // Profiles are numbered from 1 after the configured sources: with dataSourceCount 3 and
    // currentDataSource 5, the second profile in container order is taken. Start calls this with a
    // number above the count, so the position is at least 1; one past the last profile leaves
    // `found` false.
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
    const std::string port = ItemValue(
        ProgramIniText(data.ini, "options:mq", "data_connecton_string", 1024), "LRPCQ_PORT");
    std::string path;
    // If several words begin with "/ini:", the last one wins.
    for (const std::string& word : router_shell::SplitCommandLine(commandLine))
        if (word.rfind("/ini:", 0) == 0) path = word.substr(5);
    // The router reads a relative path from its own working folder.
    const std::string folder = ProgramIniText(data.ini, section, "CURRENTDIR", 261);
    if (!path.empty() && path.front() != '/' && !folder.empty()) path = folder + "/" + path;
    std::string why;
    std::string text;
    if (!found)
        why = "no such profile";
    else if (path.empty())
        why = "no /ini: argument in the command line";
    else
        text = RouterIniForProfile(port, profile, why);
    // An empty text stands for any refusal above, with the reason in `why`. Nothing has been
    // written yet, so an ini file from an earlier start stays as it was.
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

// Returns the whole ini text, or an empty string with the reason in `why`. A good result is never
// empty, because the fixed lines are part of it, so a caller can test for emptiness.
std::string RouterIniForProfile(const std::string& port, const std::string& profile,
                                std::string& why) {
    if (!ValidPort(port)) {
        why = "no LRPCQ_PORT port";
        return {};
    }
    std::string routes;
    if (!RouteLines(profile, routes, why)) return {};
    // The two null slots are filled by position in the loop below: index 1 takes the port, index
    // 10 the routes. A line added or removed above either slot needs those indexes changed too, or
    // a null pointer is appended.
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

// Returns 0 when started, 2 when the spawn reports no program, 3 when the router ini could not be
// made, and 4 when the exit event or the spawn failed otherwise.
uint32_t ProgMonProgram::Start(bool watched, const ProgramStartData& data) {
    const std::string section = kSectionPrefix + name;
    restart = watched && ZvIniCustGetInt(data.ini, section.c_str(), "SUSPEND", 0) == 0;
    usesExitEvent = ZvIniCustGetInt(data.ini, section.c_str(), "EXITEVENT", 0) != 0;
    // Kills and reaps a child of an earlier run before the members take the new event and process.
    CloseHandles();
    NS_RouterPM::ProgramSpawn spawn;
    spawn.ini = data.ini;
    spawn.section = section;
    spawn.exact_names = true;
    std::string eventValue;
    if (usesExitEvent) {
        if (!NS_RouterPM::MakeExitEvent(name, true, m_exitEvent, eventValue)) return 4;
        spawn.exit_event_fd = m_exitEvent.fd();
    }
    spawn.entries = {{kExitEventVar, eventValue}, {"PATH", ""}};

    std::string& commandLine = spawn.command_line;
    // With dataSourceCount 3, the router reads COMMANDLINE for source 0, COMMANDLINE2 for source
    // 2, and COMMANDLINE plus the ini of profile 1 for source 4. Other programs read COMMANDLINE
    // whatever the number.
    if (::strcasecmp(name.c_str(), "router") != 0 || data.currentDataSource < 1) {
        commandLine = ProgramIniText(data.ini, section, "COMMANDLINE", 1024);
    } else if (data.currentDataSource <= data.dataSourceCount) {
        const std::string key = "COMMANDLINE" + std::to_string(data.currentDataSource);
        commandLine = ProgramIniText(data.ini, section, key.c_str(), 1024);
    } else {
        commandLine = ProgramIniText(data.ini, section, "COMMANDLINE", 1024);
        // The ini must be on disk before the spawn, since the command line points the router to
        // it.
        if (const uint32_t rc = WriteProfileRouterIni(data, section, commandLine)) {
            extraArguments.clear();
            return rc;
        }
    }
    if (!extraArguments.empty()) commandLine += " " + extraArguments;
    extraArguments.clear();
    plat::ChildProcess process;
    const NS_RouterPM::SpawnResult result = NS_RouterPM::SpawnProgram(spawn, process);
    if (result != NS_RouterPM::SpawnResult::Started) {
        // Replaces the event made for this start with an empty one. m_hasProcess is still false
        // from CloseHandles, so the object reads as not started.
        m_exitEvent = plat::Event::Adopt(plat::UniqueFd(), plat::Event::Mode::ManualReset);
        return result == NS_RouterPM::SpawnResult::NoProgram ? 2 : 4;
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

// Asks without waiting: the caller waits, then calls Terminate if the program stays. `restart` is
// cleared before the early return, so a wanted stop holds even if the process has already ended
// but is not yet handled.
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

// m_terminatedWith is set once the kill signal went out, and GetExitCode passes it on with the
// wait status. A process that has already ended is left alone, so its own exit code is not
// replaced.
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

// Reaps the child on the first call after its end and keeps the code for later calls, since a
// child can be waited for just once. kStillActive means it is not reaped yet and the caller should
// ask again. Without a process the answer is 0, which looks the same as a real exit code 0.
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
    m_exitCode = NS_RouterPM::ProgramExitCode(status, m_terminatedWith);
    return m_exitCode;
}

// The group is signalled before Kill reaps the child, because a reaped id may pass to another
// process. Read the exit code first: once m_hasProcess is false, GetExitCode no longer returns the
// kept value.
void ProgMonProgram::CloseHandles() {
    if (m_hasProcess && !m_reaped) m_process.Signal(SIGKILL, true);
    m_process.Kill();  // reaps a child still there
    m_exitEvent = plat::Event::Adopt(plat::UniqueFd(), plat::Event::Mode::ManualReset);
    m_hasProcess = false;
    m_reaped = false;
}
