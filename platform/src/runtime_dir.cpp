#include "plat/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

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

namespace {

bool IsOwnPrivateFolder(const char* path) {
    struct stat st {};
    return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// The last resort, made once per process: a fresh folder nobody else can
// have made first.
std::mutex g_fresh_lock;
std::string g_fresh;

std::string FreshPrivateFolder(std::error_code& ec) {
    std::lock_guard<std::mutex> guard(g_fresh_lock);
    if (!g_fresh.empty() && IsOwnPrivateFolder(g_fresh.c_str())) return g_fresh;
    std::string templ = "/tmp/zvsys-" + std::to_string(::geteuid()) + ".XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
        ec = std::error_code(errno, std::system_category());
        return {};
    }
    ec.clear();
    g_fresh = templ;
    return g_fresh;
}

}  // namespace

std::string UserRuntimeDir(std::error_code& ec, std::string* note) {
    std::string candidates[4];
    size_t count = 0;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR");
        xdg != nullptr && xdg[0] == '/' && IsOwnPrivateFolder(xdg))
        candidates[count++] = std::string(xdg) + "/zvsys";
    const std::string run_user = "/run/user/" + std::to_string(::geteuid());
    if (IsOwnPrivateFolder(run_user.c_str())) candidates[count++] = run_user + "/zvsys";
    candidates[count++] = "/run/zvsys";
    const size_t shared_tmp = count;
    candidates[count++] = "/tmp/zvsys-" + std::to_string(::geteuid());
    for (size_t i = 0; i < count; ++i)
        if (EnsurePrivateDir(candidates[i], ec)) return candidates[i];
    // Another user may have made the folder in /tmp first to keep us out:
    // a fresh folder of our own is used instead, and the caller says where.
    const std::error_code refused = ec;
    std::string fresh = FreshPrivateFolder(ec);
    if (!fresh.empty() && note != nullptr)
        *note = candidates[shared_tmp] + " is not a private folder of ours (" +
                refused.message() + "); using " + fresh;
    return fresh;
}

std::string UserRuntimeDir(std::error_code& ec) {
    return UserRuntimeDir(ec, nullptr);
}

}  // namespace plat
