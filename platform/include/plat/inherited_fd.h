// Descriptors a process found open at its start (handed over by its parent
// under a number written in the environment): what kind of object a number
// names, and keeping it from the process's own children.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace plat {

enum class FdKind { Closed, EventFd, Pipe, MemFd, Other };

// What `fd` names in this process; Closed for a number that is not open.
FdKind KindOfFd(int fd);

// Sets the close-on-exec flag: false when `fd` is not open.
bool SetCloseOnExec(int fd);

// Whether the number `fd` a parent handed over can be an exit event: an
// eventfd or a pipe (its other end kept by the parent), never 0 to 2. One
// that can is made close-on-exec at once, so that it reaches no child.
bool TakeInheritedEvent(int fd);

// A descriptor number written in hexadecimal, with or without "0x" (at most
// 16 digits, both cases); nothing for an empty, malformed or too large text.
std::optional<int> ParseHexFd(std::string_view text);

}  // namespace plat
