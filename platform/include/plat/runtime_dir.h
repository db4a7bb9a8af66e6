// The private folder of the user's sockets. The first that works of
// $XDG_RUNTIME_DIR/zvsys, /run/user/<uid>/zvsys, /run/zvsys and
// /tmp/zvsys-<uid>, where "works" means a private folder: a real folder (not
// a symbolic link) owned by the effective user with no access for group or
// others, made mode 0700 when it is missing. $XDG_RUNTIME_DIR and
// /run/user/<uid> are used only when they are such folders. When none
// works (another user made /tmp/zvsys-<uid> first), <home>/.zvsys/run-<host>
// under the home folder of the user database, provided nobody else can
// write into that home; every process of the user finds the same folder.
// A socket in it can therefore be reached by processes of this user only.
#pragma once

#include <string>
#include <system_error>

namespace plat {

// The folder, without a trailing slash; empty with ec set when none works.
std::string UserRuntimeDir(std::error_code& ec);
// The same; when the home folder is used, `note` says why and where.
std::string UserRuntimeDir(std::error_code& ec, std::string* note);

// Makes `path` a private folder or checks that it is one; permission_denied
// for a folder that exists but is not private (it is left as it is).
bool EnsurePrivateDir(const std::string& path, std::error_code& ec);

}  // namespace plat
