// The running program's own file and folder. Libraries are loaded from this
// folder, never from one that the environment or the working directory names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Absolute path of the program (/proc/self/exe), empty when it cannot be read.
const std::string& ExecutablePath();
// Its folder, without a trailing slash ("/" for a program in the root).
const std::string& ExecutableDir();
// Absolute path of the shared object that contains `address`, or empty.
std::string ModulePathOf(const void* address);

// The program's arguments as the kernel keeps them (/proc/self/cmdline).
std::vector<std::string> ProcessArguments();
// True only when no process with this id exists (one of another user that
// exists is not gone).
bool ProcessGone(uint32_t pid);
uint32_t EffectiveUserId();
// This process's environment as "NAME=value" entries, in order.
std::vector<std::string> CurrentEnvironment();
// This machine's name; empty when it cannot be read.
std::string HostName();

// Ends the process at once with `code`: no static destructor and no exit
// handler runs (other threads may still be using what they would destroy).
[[noreturn]] void ExitNow(int code);

}  // namespace plat
