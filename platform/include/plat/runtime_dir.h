// The private folder of the user's sockets. The first that works of
// $XDG_RUNTIME_DIR/zvsys, /run/zvsys and /tmp/zvsys-<uid>, where "works"
// means a private folder: a real folder (not a symbolic link) owned by the
// effective user with no access for group or others, made mode 0700 when it
// is missing. $XDG_RUNTIME_DIR itself is used only when it is such a folder.
// A socket in it can therefore be reached by processes of this user only.
#pragma once

#include <string>
#include <system_error>

namespace plat {

// The folder, without a trailing slash; empty with ec set when none works.
std::string UserRuntimeDir(std::error_code& ec);

// Makes `path` a private folder or checks that it is one; permission_denied
// for a folder that exists but is not private (it is left as it is).
bool EnsurePrivateDir(const std::string& path, std::error_code& ec);

}  // namespace plat
