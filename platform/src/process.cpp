#include "plat/process.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace plat {

namespace {

std::string ReadSelfExe() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string DirOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

const std::string& ExecutablePath() {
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
    if (::realpath(info.dli_fname, resolved) == nullptr) return info.dli_fname;
    return resolved;
}

}  // namespace plat
