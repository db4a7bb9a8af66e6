// The terminal a program may be writing to.
#pragma once

namespace plat {

// Whether the descriptor is a terminal (a console a user sees).
bool IsTerminal(int fd) noexcept;

}  // namespace plat
