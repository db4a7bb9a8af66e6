/*
 * Examines descriptors handed over by a parent process. ParseHexFd turns their textual number into
 * an int, KindOfFd finds out what the number refers to, and TakeInheritedEvent accepts only an
 * eventfd or pipe and keeps it from passing to later programs.
 */
#include "plat/inherited_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace plat {

FdKind KindOfFd(int fd) {
    if (fd < 0) return FdKind::Closed;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return FdKind::Closed;
    if (S_ISFIFO(st.st_mode)) return FdKind::Pipe;
    // fstat cannot tell an eventfd from a memfd, but the link text under /proc can.
    char target[64] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    const std::string_view name(target, n > 0 ? static_cast<size_t>(n) : 0);
    if (name == "anon_inode:[eventfd]") return FdKind::EventFd;
    if (name.starts_with("/memfd:")) return FdKind::MemFd;
    return FdKind::Other;
}

bool SetCloseOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

bool TakeInheritedEvent(int fd) {
    // Standard input, output and error are refused whatever they refer to.
    if (fd <= 2) return false;
    const FdKind kind = KindOfFd(fd);
    return (kind == FdKind::EventFd || kind == FdKind::Pipe) && SetCloseOnExec(fd);
}

std::optional<int> ParseHexFd(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    // Sixteen hex digits just fill 64 bits, so the loop cannot overflow before the INT_MAX check.
    if (text.empty() || text.size() > 16) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // "0x1F" gives 1, then 1 * 16 + 15 = 31.
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    if (value > static_cast<uint64_t>(INT_MAX)) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace plat
