#include "plat/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace plat {

bool EnsurePrivateDir(const std::string& path, std::error_code& ec) {
    ec.clear();
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        ec = std::error_code(errno, std::system_category());
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        ec = std::error_code(errno, std::system_category());
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ec = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    return true;
}

std::string UserRuntimeDir(std::error_code& ec) {
    std::string candidates[3];
    size_t count = 0;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
        struct stat st {};
        if (::lstat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) == 0)
            candidates[count++] = std::string(xdg) + "/zvsys";
    }
    candidates[count++] = "/run/zvsys";
    candidates[count++] = "/tmp/zvsys-" + std::to_string(::geteuid());
    for (size_t i = 0; i < count; ++i)
        if (EnsurePrivateDir(candidates[i], ec)) return candidates[i];
    return {};
}

}  // namespace plat
