/*
 * Looks up accounts in the system's user database and switches the process to one of them for
 * good. Both lookups share one routine that handles the buffer and copies the result out, and the
 * entry they fill supplies the ids for the switch.
 */
#include "plat/user.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace plat {

namespace {

template <class Lookup>
bool Find(Lookup lookup, UserEntry& out) {
    // The value is only a hint and may be -1 when the system sets no limit.
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = lookup(&entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit, so the size doubles: 4096, 8192 and so on. Once it
        // has reached 1 MiB the lookup gives up.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A missing user gives rc 0 with a null result, so both must be checked. Callers see the
        // same false for that and for an error.
        if (rc != 0 || found == nullptr) return false;
        out.uid = entry.pw_uid;
        out.gid = entry.pw_gid;
        // The passwd strings point into buffer, which dies on return, so they are copied.
        out.name = entry.pw_name ? entry.pw_name : "";
        out.home = entry.pw_dir ? entry.pw_dir : "";
        return true;
    }
}

}  // namespace

bool FindUser(const std::string& name, UserEntry& out) {
    return Find([&](passwd* e, char* b, size_t n,
                    passwd** r) { return ::getpwnam_r(name.c_str(), e, b, n, r); },
                out);
}

bool FindUser(uint32_t uid, UserEntry& out) {
    return Find(
        [&](passwd* e, char* b, size_t n, passwd** r) { return ::getpwuid_r(uid, e, b, n, r); },
        out);
}

// The order matters: groups go first, then the group id, then the user id, since giving up root
// also gives up the right to change groups. A failure midway leaves the earlier steps in force, so
// the caller must not carry on as if nothing had changed.
bool BecomeUser(const UserEntry& user, std::error_code& ec) {
    ec.clear();
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
        ::setresuid(user.uid, user.uid, user.uid) != 0) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    // Proves that root can't be regained: for an ordinary user this call has to fail.
    if (user.uid != 0 && ::setuid(0) == 0) {
        ec = std::make_error_code(std::errc::operation_not_permitted);
        return false;
    }
    return true;
}

}  // namespace plat
