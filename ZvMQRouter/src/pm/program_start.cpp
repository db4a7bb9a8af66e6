/*
 * Turns one ini section into a running child process. SpawnProgram resolves the program path and
 * arguments, fills the spawn options, builds the environment, starts the child and then applies
 * priority and process parameters to it. A failure before the spawn returns at once, while a
 * failure after it kills and reaps the child before returning. MakeExitEvent is called before
 * SpawnProgram, because its descriptor and the text naming it must both be in the request.
 * ProgramExitCode serves the other end of the child's life and turns its wait status into one
 * number.
 */
#include "pm/program_start.h"

#include <signal.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "plat/process.h"
#include "runtime/command_text.h"
#include "zvsys/dl.h"
#include "zvsys/trace.h"

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace NS_RouterPM {
namespace {

constexpr const char* kCat = "mqpm";

int IniInt(ZvIniHandle ini, const std::string& section, const char* key, int32_t def) {
    return ZvIniCustGetInt(ini, section.c_str(), key, def);
}

// The nice value of a PRIORITYCLASS word; the flag says whether one applies.
bool NiceOfPriorityClass(const std::string& word, int& nice) {
    // Letter case is ignored, so "High" gives -10. An empty or unknown word leaves nice untouched
    // and returns false, and the child then keeps the nice value it inherited.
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

// The child's PATH: the key as written, the parent's PATH in place of its
// first "%PATH%", or the parent's PATH when the key is empty.
std::string ChildPath(const std::string& key) {
    const char* own = std::getenv("PATH");
    if (own == nullptr) ZV_TRACE(ZvLogWarningEx, kCat, "Variable PATH not defined for router");
    if (key.empty()) return own ? own : "";
    const size_t at = key.find("%PATH%");
    if (at == std::string::npos || own == nullptr) return key;
    // The 6 is the length of "%PATH%". With the key "/opt/x:%PATH%" and a parent PATH of
    // "/usr/bin" the result is "/opt/x:/usr/bin"; a second "%PATH%" stays as text.
    return key.substr(0, at) + own + key.substr(at + 6);
}

bool NameIs(std::string_view name, const std::string& wanted, bool exact) {
    // Comparing the lengths first stops "PATH" from matching "PATHEXT". It also bounds the
    // comparison, because the name is a view into an environment string and has no zero at its
    // end.
    return name.size() == wanted.size() &&
           (exact ? name == wanted : strncasecmp(name.data(), wanted.c_str(), name.size()) == 0);
}

std::string BaseName(const std::string& path) {
    // "/opt/bin/worker" gives "worker", and a path without a slash is returned whole.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Console, window and desktop settings have no meaning for these children:
// read, and named once when any is given.
void NoteWindowKeys(ZvIniHandle ini, const std::string& section) {
    // X and Y default to -1 because 0 is a real position and must count as given; for the sizes 0
    // means not set.
    const bool windowed =
        IniInt(ini, section, "SAMECONSOLE", 0) != 0 ||
        IniInt(ini, section, "SEPARATEMEMORYSPACE", 0) != 0 ||
        !ProgramIniText(ini, section, "TITLE", 256).empty() ||
        !ProgramIniText(ini, section, "DESKTOP", 256).empty() ||
        IniInt(ini, section, "X", -1) >= 0 || IniInt(ini, section, "Y", -1) >= 0 ||
        IniInt(ini, section, "XPIXELSIZE", 0) != 0 || IniInt(ini, section, "YPIXELSIZE", 0) != 0 ||
        IniInt(ini, section, "XCHARSIZE", 0) != 0 || IniInt(ini, section, "YCHARSIZE", 0) != 0 ||
        !ProgramIniText(ini, section, "SHOWWINDOW", 64).empty() ||
        IniInt(ini, section, "FORCEFEEDBACK", 0) != 0;
    if (windowed)
        ZV_TRACE(ZvLogInfoEx, kCat, "Console and window settings are ignored;section '%s'",
                 section.c_str());
}

}  // namespace

std::string ProgramIniText(ZvIniHandle ini, const std::string& section, const char* key,
                           uint32_t size) {
    std::string value(size, '\0');
    const uint32_t n = ZvIniCustGetStr(ini, value.data(), size, section.c_str(), key, "");
    // The buffer is cut to the reported length. A length of size or more leaves size - 1
    // characters, so the last byte never becomes part of the text: with size 64 at most 63 remain.
    value.resize(n < size ? n : size - 1);
    return value;
}

bool MakeExitEvent(const std::string& name, bool short_form, plat::Event& event,
                   std::string& value) {
    std::error_code ec;
    plat::UniqueFd fd = plat::CreateEventFd(false, ec);
    if (!fd) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't create process exit event;name '%s';error %r",
                 name.c_str(), ec.value());
        return false;
    }
    event = plat::Event::Adopt(std::move(fd), plat::Event::Mode::ManualReset);
    char number[32];
    // The number is fixed at 3 because SpawnProgram passes the event as the only extra descriptor,
    // directly after 0, 1 and 2. The long form is "0000000000000003", the short one "3".
    std::snprintf(number, sizeof number, short_form ? "%x" : "%016X", 3u);
    value = number;
    return true;
}

std::vector<std::string> ProgramArguments(const std::string& image,
                                          const std::string& command_line) {
    std::vector<std::string> argv = router_shell::SplitCommandLine(command_line);
    // Only the last path parts are compared. With the image "bin/worker" the line "worker -v"
    // stays as it is, while "-v" becomes "bin/worker" followed by "-v".
    if (!image.empty() && (argv.empty() || BaseName(argv.front()) != BaseName(image)))
        argv.insert(argv.begin(), image);
    return argv;
}

SpawnResult SpawnProgram(const ProgramSpawn& spawn, plat::ChildProcess& child,
                         ZvErrCode* params_error) {
    const ZvIniHandle ini = spawn.ini;
    const std::string& section = spawn.section;
    const std::string image = ProgramIniText(ini, section, "IMAGENAME", 261);
    std::vector<std::string> argv = ProgramArguments(image, spawn.command_line);
    std::string program = argv.empty() ? "" : argv.front();
    // IMAGENAME decides which file runs, while the first argument may still be the command line's
    // own spelling of it.
    if (!image.empty()) program = image;
    if (program.empty()) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Not set program path;section '%s'", section.c_str());
        return SpawnResult::NoProgram;
    }
    // No PATH search takes place: "bin/worker" means that path below the folder of the running
    // executable.
    if (program.front() != '/') program = plat::ExecutableDir() + "/" + program;

    plat::SpawnOptions options;
    // The vector is moved away here, so the program path had to be copied out of it before.
    options.argv = std::move(argv);
    options.cwd = ProgramIniText(ini, section, "CURRENTDIR", 261);
    options.close_others = true;
    options.new_process_group = true;
    if (IniInt(ini, section, "DETACHED", 0) != 0) {
        options.new_session = true;  // no controlling terminal
        if (spawn.detached_keeps_stderr) options.stderr_fd = 2;
    } else {
        options.stdin_fd = 0;
        options.stdout_fd = 1;
        options.stderr_fd = 2;
    }
    const std::string priority_class = ProgramIniText(ini, section, "PRIORITYCLASS", 64);
    int nice = 0;
    const bool set_nice = NiceOfPriorityClass(priority_class, nice);
    NoteWindowKeys(ini, section);

    EnvEntries entries = spawn.entries;
    const std::string path = ChildPath(ProgramIniText(ini, section, "PATH", 256));
    bool has_path = false;
    // A PATH value supplied by the caller is overwritten by the one from the ini.
    for (auto& [key, value] : entries)
        if (key == "PATH") value = path, has_path = true;
    if (!has_path) entries.emplace_back("PATH", path);
    if (!BuildProgramEnvironment(entries, spawn.exact_names, options.env))
        return SpawnResult::SystemError;
    // This must stay the only passed descriptor, or the number written by MakeExitEvent would no
    // longer be certain to name the event.
    if (spawn.exit_event_fd >= 0) options.pass_fds.push_back(spawn.exit_event_fd);

    int err = child.Spawn(program, options);
    // A child without a process descriptor counts as failed. The monitor learns of a child's end
    // only by polling that descriptor, and poll ignores negative ones, so the end would go
    // unnoticed.
    if (err == 0 && child.PidFd() < 0) err = errno != 0 ? errno : ENOSYS;
    if (err != 0) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't start process;section '%s';error %r",
                 section.c_str(), err);
        child.Kill();  // killed and reaped when it was made
        return SpawnResult::SystemError;
    }
    // A priority that can't be set is only logged, and the child runs on with the nice value it
    // has.
    if (const int e = set_nice ? child.SetNice(nice) : 0)
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Couldn't set priority class;section '%s';class '%s';error %r", section.c_str(),
                 priority_class.c_str(), e);
    if (spawn.init_process_params) {
        // The parameters need the child's pid, so they are applied once it exists. On an error its
        // whole group is killed, including anything it has started by then.
        if (const ZvErrCode rc = InitializeProcessParamsFromIni(child.Pid(), section.c_str())) {
            ZV_TRACE(ZvLogErrorEx, kCat,
                     "Couldn't initialize process parameters from ini;section '%s';error %R",
                     section.c_str(), rc);
            child.Signal(SIGKILL, true);
            child.Kill();  // reaped: nothing is left behind
            if (params_error != nullptr) *params_error = rc;
            return SpawnResult::ParamsFailed;
        }
    }
    return SpawnResult::Started;
}

bool BuildProgramEnvironment(const EnvEntries& entries, bool exact_names,
                             std::vector<std::string>& out) {
    out.clear();
    if (environ == nullptr) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't get current environment variables;error %r", EINVAL);
        return false;
    }
    // Marks the entries that replaced a variable of the parent; the ones left unmarked are
    // appended at the end.
    std::vector<bool> used(entries.size(), false);
    for (char** e = environ; *e != nullptr; ++e) {
        // A string without an equals sign is taken as a name in full.
        const char* equals = std::strchr(*e, '=');
        const std::string_view name(*e,
                                    equals ? static_cast<size_t>(equals - *e) : std::strlen(*e));
        // Another process's table is not handed further.
        if (NameIs(name, "ZvPROCESS_TABLE_ADDRESS", exact_names) ||
            NameIs(name, "ZvPROCESS_TABLE_DESCRIPTOR", exact_names))
            continue;
        bool replaced = false;
        for (size_t i = 0; i < entries.size() && !replaced; ++i) {
            // Exact names: only the first variable of a name is replaced.
            if ((exact_names && used[i]) || !NameIs(name, entries[i].first, exact_names)) continue;
            // The name is written as the parent spells it: the entry PATH with value "/a" turns
            // "Path=/b" into "Path=/a". Without exact names a further "PATH=/c" is replaced as
            // well, so no old value survives under another spelling.
            out.push_back(std::string(name) + "=" + entries[i].second);
            used[i] = replaced = true;
        }
        if (!replaced) out.emplace_back(*e);
    }
    for (size_t i = 0; i < entries.size(); ++i)
        if (!used[i]) out.push_back(entries[i].first + "=" + entries[i].second);
    return true;
}

uint32_t ProgramExitCode(int wait_status, uint32_t terminated_with) {
    const plat::ChildEnd end = plat::DecodeWaitStatus(wait_status);
    // An exit with 3 gives 3, and an end by SIGTERM (15) gives 143. SIGKILL (9) gives 137, unless
    // terminated_with is non-zero, in which case that value is returned.
    if (end.exited) return static_cast<uint32_t>(end.code);
    if (end.signal == SIGKILL && terminated_with != 0) return terminated_with;
    return 128u + static_cast<uint32_t>(end.signal);
}

}  // namespace NS_RouterPM
