/*
 * Registers the router as a systemd service, or removes it again. DefaultServiceManager chooses
 * between the machine's units and the user's own; the other functions work on the ServiceManager
 * they are given, so its folder and systemctl path can be replaced. Installing builds the unit's
 * text from a UnitSpec, writes the file and has systemctl reload and enable it. Uninstalling asks
 * for a stop, disables the unit, deletes the file and reloads. Both log their failures and return
 * COMMON_SYSCALL_FAILED, whatever the cause.
 */
#include "shell/service_unit.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "plat/file.h"
#include "plat/process.h"
#include "plat/spawn.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace router_shell {

namespace {

// An absolute path, so the caller's PATH doesn't decide which program runs.
constexpr const char* kSystemctl = "/usr/bin/systemctl";
constexpr int kSystemctlTimeoutMs = 60000;

// The name must have passed ValidServiceName, which refuses "/"; otherwise the path could leave
// the unit folder.
std::string UnitPath(const ServiceManager& manager, const std::string& name) {
    return manager.unit_dir + "/" + name + ".service";
}

// Runs systemctl with the arguments; its exit status, or -1 with errno-like
// `err` when it could not be run or did not end in time.
int Systemctl(const ServiceManager& manager, std::vector<std::string> args, int& err) {
    plat::SpawnOptions options;
    options.argv.push_back(manager.systemctl);
    if (manager.user) options.argv.push_back("--user");
    for (auto& a : args) options.argv.push_back(std::move(a));
    // What systemctl needs to reach the user's manager, nothing else.
    for (const char* name : {"PATH", "HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
        if (const char* value = std::getenv(name))
            options.env.push_back(std::string(name) + "=" + value);
    plat::ChildProcess child;
    err = child.Spawn(manager.systemctl, options);
    if (err != 0) return -1;
    int status = 0;
    // One call can hold the caller for up to 60 seconds; after that it counts as a failure with
    // ETIMEDOUT.
    if (!child.Wait(kSystemctlTimeoutMs, &status)) {
        err = ETIMEDOUT;
        return -1;
    }
    err = 0;
    // Decodes a wait status: the low 7 bits hold the ending signal, the next byte the exit code.
    // An exit with 1 is 0x0100 and gives 1; a death by signal 9 gives 128 + 9 = 137, so a killed
    // systemctl never looks like success.
    return (status & 0x7f) == 0 ? (status >> 8) & 0xff : 128 + (status & 0x7f);
}

// A failed run of systemctl as an errno value for the log lines.
int SystemctlError(int status, int err) {
    // A systemctl that ran but failed leaves no errno, so ECHILD stands in for it; only -1 comes
    // with a real `err`.
    return status < 0 ? err : ECHILD;
}

}  // namespace

// Problems are recorded in `error` instead of being returned, and the install and uninstall
// functions refuse to work when it is set. Root gets the system folder; any other user gets a
// per-user folder and "--user" on each systemctl call.
ServiceManager DefaultServiceManager() {
    ServiceManager m;
    m.systemctl = kSystemctl;
    m.user = plat::EffectiveUserId() != 0;
    // systemd creates this folder at boot when it is the init system, so its absence means that
    // there is no manager to talk to.
    if (!plat::Exists("/run/systemd/system")) m.error = "systemd does not manage this machine";
    if (!m.user) {
        m.unit_dir = "/etc/systemd/system";
        return m;
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative or empty XDG_CONFIG_HOME is ignored in favour of HOME: "/home/u" gives
    // "/home/u/.config/systemd/user". With neither usable, unit_dir stays empty, and an earlier
    // error text is kept.
    if (config != nullptr && config[0] == '/')
        m.unit_dir = std::string(config) + "/systemd/user";
    else if (home != nullptr && home[0] == '/')
        m.unit_dir = std::string(home) + "/.config/systemd/user";
    else if (m.error.empty())
        m.error = "no home folder for the user's units";
    return m;
}

// The name becomes both a file name and a systemctl argument. With 200 characters plus ".service"
// it has 208, under the usual limit of 255 for a file name. Spaces, "/" and bytes outside ASCII
// are refused.
bool ValidServiceName(const std::string& name) {
    if (name.empty() || name.size() > 200) return false;
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '_' || c == '.' ||
                        c == '\\' || c == '@';
        if (!ok) return false;
    }
    return true;
}

// Quotes one argument for an ExecStart line, where systemd treats backslash, quote, "%" and "$" as
// special. For example, a%b$c becomes "a%%b$$c" with the quotes included. After false, `out` holds
// an unfinished text.
bool QuoteExecArg(const std::string& arg, std::string& out) {
    out = "\"";
    for (unsigned char c : arg) {
        // A line break would end the ExecStart line and let the rest of the argument be read as
        // another setting, so control characters are refused, not escaped.
        if (c < 0x20 || c == 0x7f) return false;
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '%':
                out += "%%";
                break;
            case '$':
                out += "$$";
                break;
            default:
                out.push_back(static_cast<char>(c));
        }
    }
    out += "\"";
    return true;
}

// Each switch is quoted whole, so a path with spaces stays one argument: "/opt/r" "/ini:/etc/my
// r.ini" "/service". The /service switch makes the started program send the READY=1 that
// Type=notify waits for. False means that a path can't be quoted, and `out` is then untouched.
bool UnitText(const UnitSpec& spec, std::string& out) {
    std::vector<std::string> args = {spec.program, "/ini:" + spec.ini, "/service"};
    if (!spec.dir.empty()) args.push_back("/dir:" + spec.dir);
    std::string exec;
    for (const std::string& a : args) {
        std::string quoted;
        if (!QuoteExecArg(a, quoted)) return false;
        if (!exec.empty()) exec += ' ';
        exec += quoted;
    }
    // NotifyAccess=main accepts notifications from the main process alone. The target in WantedBy
    // differs because a user's manager has no multi-user.target.
    out =
        "[Unit]\n"
        "Description=ZvMQRouter message router (" +
        spec.name +
        ")\n"
        "After=network.target\n"
        "\n"
        "[Service]\n"
        "Type=notify\n"
        "NotifyAccess=main\n"
        "ExecStart=" +
        exec +
        "\n"
        "KillSignal=SIGTERM\n"
        "TimeoutStopSec=60\n"
        "\n"
        "[Install]\n"
        "WantedBy=" +
        std::string(spec.user ? "default.target" : "multi-user.target") + "\n";
    return true;
}

// The checks come first and cost nothing to abandon: manager, name, existing unit, paths and text.
// The disk and systemd are touched only after they have passed.
ZvErrCode InstallService(const ServiceManager& manager, const std::string& name,
                         const std::string& ini, const std::string& dir) {
    if (!manager.error.empty() || manager.unit_dir.empty()) {
        ZV_TRACE(ZvLogErrorEx, "module",
                 "Couldn't open SCM for install service;sys_err %r;service '%s'", ENOSYS,
                 name.c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }
    if (!ValidServiceName(name)) {
        ZV_TRACE(ZvLogErrorEx, "module",
                 "Couldn't install service;sys_err %r;service '%s';path '%s'", EINVAL, name.c_str(),
                 "");
        return zverr::COMMON_SYSCALL_FAILED;
    }
    const std::string unit = UnitPath(manager, name);
    plat::FileInfo info;
    std::error_code ec;
    // An existing unit counts as success and is left as it is, so new /ini or /dir values don't
    // reach it; uninstall first to change them.
    if (plat::StatPath(unit, info, false, ec)) {
        ZV_TRACE(ZvLogWarningEx, "module", "Service for install already exists;service '%s'",
                 name.c_str());
        return 0;
    }
    UnitSpec spec;
    spec.name = name;
    spec.program = plat::ExecutablePath();
    spec.user = manager.user;
    if (spec.program.empty()) {
        ZV_TRACE(ZvLogErrorEx, "module", "Error in %s (%d)", __FILE__, __LINE__);
        return zverr::COMMON_SYSCALL_FAILED;
    }
    // systemd starts the program in a different working folder, so the unit needs absolute paths:
    // "./r.ini" in /opt becomes /opt/r.ini. On success absolute() also clears the error that the
    // lookup of the missing unit may have left in `ec`, which the tests below rely on.
    spec.ini = std::filesystem::absolute(ini, ec).lexically_normal().string();
    if (!dir.empty() && !ec)
        spec.dir = std::filesystem::absolute(dir, ec).lexically_normal().string();
    std::string text;
    if (ec || !UnitText(spec, text)) {
        ZV_TRACE(ZvLogErrorEx, "module",
                 "Couldn't install service;sys_err %r;service '%s';path '%s'",
                 ec ? ec.value() : EINVAL, name.c_str(), spec.program.c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }

    plat::MakeFoldersOf(unit, 0700, ec);
    plat::OpenFlags flags;
    // Exclusive creation makes the open fail if a file has appeared since the check above, so
    // another unit is never overwritten.
    flags.write = flags.create = flags.exclusive = flags.no_follow = true;
    flags.mode = 0600;
    plat::UniqueFd fd = plat::OpenFile(unit, flags, ec);
    if (!ec) plat::WriteAll(fd.get(), text, ec);
    // Closed before systemctl is run, as systemd is about to read the file.
    fd.reset();
    int err = 0;
    if (!ec) {
        // systemd has to read the new file before it can enable the unit, so enable is tried only
        // after a successful reload.
        int status = Systemctl(manager, {"daemon-reload"}, err);
        if (status == 0) status = Systemctl(manager, {"enable", name + ".service"}, err);
        if (status != 0) ec = std::error_code(SystemctlError(status, err), std::generic_category());
        // A failed reload or enable takes the file away again, and the second reload lets systemd
        // forget it. The results of these steps are ignored so that `ec` still holds the first
        // error for the log.
        if (ec) {
            std::error_code ignored;
            plat::RemoveFile(unit, ignored);
            Systemctl(manager, {"daemon-reload"}, err);
        }
    }
    if (ec) {
        ZV_TRACE(ZvLogErrorEx, "module",
                 "Couldn't install service;sys_err %r;service '%s';path '%s'", ec.value(),
                 name.c_str(), spec.program.c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }
    ZV_TRACE(ZvLogInfoEx, "module", "Service installed;service '%s';path '%s'", name.c_str(),
             spec.program.c_str());
    return 0;
}

// Works on units in the manager's folder only; a missing unit is an error here, while an existing
// one is a success for InstallService.
ZvErrCode UninstallService(const ServiceManager& manager, const std::string& name) {
    if (!manager.error.empty() || manager.unit_dir.empty()) {
        ZV_TRACE(ZvLogErrorEx, "module",
                 "Couldn't open SCM for uninstall service;sys_err %r;service '%s'", ENOSYS,
                 name.c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }
    plat::FileInfo info;
    std::error_code ec;
    // A refused name gives an empty path, which skips the lookup below and is logged as ENOENT.
    const std::string unit = ValidServiceName(name) ? UnitPath(manager, name) : std::string();
    if (unit.empty() || !plat::StatPath(unit, info, false, ec) ||
        info.kind != plat::FileKind::kRegular) {
        ZV_TRACE(ZvLogErrorEx, "module",
                 "Couldn't open service for uninstall;sys_err %r;service '%s'",
                 ec ? ec.value() : ENOENT, name.c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }
    int err = 0;
    // The result is dropped, as a service that can't be stopped or isn't running should not
    // prevent its removal.
    Systemctl(manager, {"stop", "--no-block", name + ".service"}, err);  // not waited for
    // Disabling comes before the deletion because systemctl reads the unit's [Install] section to
    // find the links to remove. If it fails, the file stays and the uninstall can be tried again.
    int status = Systemctl(manager, {"disable", name + ".service"}, err);
    if (status != 0) ec = std::error_code(SystemctlError(status, err), std::generic_category());
    if (!ec) plat::RemoveFile(unit, ec);
    // With the file gone the uninstall counts as done, so a failed reload doesn't change the
    // result.
    if (!ec) Systemctl(manager, {"daemon-reload"}, err);
    if (ec) {
        ZV_TRACE(ZvLogErrorEx, "module", "Couldn't delete service;sys_err %r;service '%s'",
                 ec.value(), name.c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }
    ZV_TRACE(ZvLogInfoEx, "module", "Service uninstalled;service '%s'", name.c_str());
    return 0;
}

}  // namespace router_shell
