// Facts about the running process that log lines carry.
#pragma once

#include <string>
#include <vector>

namespace NS_ZvSysLog {

// The process's arguments, the program's name first; empty when they
// cannot be read.
std::vector<std::string> ProcessArguments();

}  // namespace NS_ZvSysLog
