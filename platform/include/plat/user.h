// Users of this machine as its user database names them, and a process that
// becomes another user for good (a forked child of root that drops its
// rights before it runs work meant for an ordinary user).
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace plat {

struct UserEntry {
    uint32_t uid = 0;
    uint32_t gid = 0;  // the user's primary group
    std::string name;
    std::string home;  // as the database gives it; it need not exist
};

// The entry of a user name or id; false when the database has none.
bool FindUser(const std::string& name, UserEntry& out);
bool FindUser(uint32_t uid, UserEntry& out);

// Drops the supplementary groups, then sets the real, effective and saved
// group and user ids to the user's, and checks that root's rights cannot be
// taken back. False with the failing call's error (operation_not_permitted
// unless the process is root); the process is then only fit to end.
bool BecomeUser(const UserEntry& user, std::error_code& ec);

}  // namespace plat
