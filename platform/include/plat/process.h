// The running program's own file and folder. Libraries are loaded from this
// folder, never from one that the environment or the working directory names.
#pragma once

#include <string>

namespace plat {

// Absolute path of the program (/proc/self/exe), empty when it cannot be read.
const std::string& ExecutablePath();
// Its folder, without a trailing slash ("/" for a program in the root).
const std::string& ExecutableDir();
// Absolute path of the shared object that contains `address`, or empty.
std::string ModulePathOf(const void* address);

}  // namespace plat
