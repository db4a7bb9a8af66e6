/*
 * Tells the running process about itself: its executable, modules, arguments, environment, user
 * and host, plus a probe for other processes and an immediate exit. Lookups that fail give an
 * empty result instead of an error.
 */
#include "plat/process.h"

#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "plat/file.h"

namespace plat {

namespace {

std::string ReadSelfExe() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no terminator, so the length comes from n.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string DirOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // "/opt/x/app" gives "/opt/x", "/app" gives "/", and a bare "app" gives nothing.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

const std::string& ExecutablePath() {
    // Read once, on the first call; the reference stays valid until static objects are destroyed.
    static const std::string path = ReadSelfExe();
    return path;
}

const std::string& ExecutableDir() {
    static const std::string dir = DirOf(ExecutablePath());
    return dir;
}

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    char resolved[PATH_MAX];
    // If the path cannot be resolved, the loader's own name for the module is returned.
    if (::realpath(info.dli_fname, resolved) == nullptr) return info.dli_fname;
    return resolved;
}

std::vector<std::string> ProcessArguments() {
    std::string text;
    std::error_code ec;
    const UniqueFd fd = OpenFile("/proc/self/cmdline", OpenFlags{}, ec);
    if (!fd) return {};
    ReadAll(fd.get(), text, ec);
    std::vector<std::string> arguments;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find('\0', pos);
        // Each argument ends in a zero byte, and empty ones are kept: "a\0\0b\0" gives "a", "" and
        // "b". A last piece without a terminator runs to the end of the text.
        arguments.push_back(text.substr(pos, end == std::string::npos ? end : end - pos));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return arguments;
}

bool ProcessGone(uint32_t pid) {
    // Signal 0 only checks. EPERM means that the process exists under another user, so only ESRCH
    // counts as gone.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

uint32_t EffectiveUserId() {
    return static_cast<uint32_t>(::geteuid());
}

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
    return out;
}

std::string HostName() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

void ExitNow(int code) {
    ::_exit(code);
}

}  // namespace plat
