/*
 * Writes lines through a stdio buffer. The first failed write sets m_failed for good: later lines
 * are dropped and Flush keeps returning false.
 */
#include "sim/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace exchsim {

Journal::~Journal() {
    if (m_file) std::fclose(m_file);
}

bool Journal::Open(const std::string& path, std::string* error) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "--journal " + path + ": " + std::strerror(errno);
        return false;
    }
    m_file = ::fdopen(fd, "w");
    // On failure the descriptor is still ours to close; the error text is built first because
    // close may change errno.
    if (m_file == nullptr) {
        *error = "--journal " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    return true;
}

void Journal::Line(const std::string& line) {
    if (m_file == nullptr || m_failed) return;
    if (std::fwrite(line.data(), 1, line.size(), m_file) != line.size() ||
        std::fputc('\n', m_file) == EOF)
        m_failed = true;
}

// Without an open file this succeeds, so callers may flush unconditionally.
bool Journal::Flush() {
    if (m_file && !m_failed && std::fflush(m_file) != 0) m_failed = true;
    return !m_failed;
}

}  // namespace exchsim
