/*
 * Tells whether a descriptor is a terminal; negative ones skip the isatty call.
 */
#include "plat/terminal.h"

#include <unistd.h>

namespace plat {

bool IsTerminal(int fd) noexcept {
    return fd >= 0 && isatty(fd) == 1;
}

}  // namespace plat
