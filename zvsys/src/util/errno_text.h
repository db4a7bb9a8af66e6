// Texts of system errors for log lines: the system's own text for an errno
// value, and the "code-'text'" form the log lines carry.
#pragma once

#include <string>
#include <system_error>

namespace NS_ZvSys {

// "No such file or directory" for ENOENT.
std::string ErrnoText(int error);
// "2-'No such file or directory'".
std::string SystemErrorText(int error);
std::string SystemErrorText(const std::error_code& ec);

}  // namespace NS_ZvSys
