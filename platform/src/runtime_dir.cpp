#include "plat/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "plat/process.h"
#include "plat/user.h"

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

// The effective user's home folder as the user database names it (the same
// for every process of the user, whatever its environment), when nobody
// else can write into it: owned by the user or root, no write for group or
// others. Empty otherwise.
std::string SafeHome(std::error_code& ec) {
    UserEntry user;
    if (!FindUser(static_cast<uint32_t>(::geteuid()), user) || user.home.empty() ||
        user.home[0] != '/') {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return {};
    }
    struct stat st {};
    if (::stat(user.home.c_str(), &st) != 0) {
        ec = std::error_code(errno, std::system_category());
        return {};
    }
    if (!S_ISDIR(st.st_mode) || (st.st_uid != ::geteuid() && st.st_uid != 0) ||
        (st.st_mode & 022) != 0) {
        ec = std::make_error_code(std::errc::permission_denied);
        return {};
    }
    return user.home;
}

// This machine's name as a file name: a home may be shared between
// machines, a socket file may not.
std::string HostPart() {
    std::string host = HostName();
    if (host.empty()) return "localhost";
    for (char& c : host)
        if (c == '/') c = '_';
    return host;
}

// <home>/.zvsys/run-<host>: both levels private folders of the user.
std::string HomeFolder(std::error_code& ec) {
    std::string home = SafeHome(ec);
    if (home.empty()) return {};
    if (home.size() > 1 && home.back() == '/') home.pop_back();
    const std::string top = (home == "/" ? "" : home) + "/.zvsys";
    const std::string run = top + "/run-" + HostPart();
    if (!EnsurePrivateDir(top, ec) || !EnsurePrivateDir(run, ec)) return {};
    return run;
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
    // Another user may have made the folder in /tmp first to keep us out.
    // Every process of the user then meets in the same folder of the user's
    // home instead.
    const std::error_code refused = ec;
    std::string home = HomeFolder(ec);
    if (!home.empty() && note != nullptr)
        *note = candidates[shared_tmp] + " is not a private folder of ours (" + refused.message() +
                "); using " + home;
    return home;
}

std::string UserRuntimeDir(std::error_code& ec) {
    return UserRuntimeDir(ec, nullptr);
}

}  // namespace plat
