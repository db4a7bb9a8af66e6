// The router's log-in kept in a file ("USERNAME=<name>;PASSWORD=<password>",
// one line), as the launcher gives it to ZvMQLogin: never on a command line,
// which every user of the machine can read. The file must be a regular file
// of this user that nobody else may read or write (mode 0600), opened
// without following a link. A name or password holding ";" or "," is
// refused: the router's reader of log-in texts ends a value at either.
// Lines show the text only masked (zvlog::MaskLoginText).
#pragma once

#include <string>

namespace exchsim {

struct RouterLogin {
    std::string user;
    std::string text;  // "USERNAME=<user>;PASSWORD=<password>"
    bool empty() const { return text.empty(); }
};

// False with the reason, naming the file.
bool ReadRouterLogin(const std::string& path, RouterLogin* out, std::string* error);

}  // namespace exchsim
