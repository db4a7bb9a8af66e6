#include "vordane/launcher_journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "plat/file.h"

std::tm CLauncherJournal::LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::string CLauncherJournal::Format(const std::string& text) const {
    const std::tm time = m_clock();
    char stamp[128];
    const size_t n = std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S  ", &time);
    return std::string(stamp, n) + text;
}

bool CLauncherJournal::Append(const std::string& line) {
    if (m_path.empty()) return false;
    std::string record = line;
    record.push_back('\n');
    std::lock_guard lock(m_mutex);
    std::error_code ec;
    plat::OpenFlags flags;
    flags.write = true;
    flags.create = true;
    flags.append = true;
    flags.no_follow = true;
    flags.non_blocking = true;  // a FIFO put in its place does not hold the caller
    flags.mode = 0600;
    plat::UniqueFd fd = plat::OpenFile(m_path, flags, ec);
    if (fd) {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0)
            ec.assign(errno, std::generic_category());
        else if (!S_ISREG(st.st_mode))
            ec = std::make_error_code(std::errc::invalid_argument);
        else if (::write(fd.get(), record.data(), record.size()) !=
                 static_cast<ssize_t>(record.size()))
            ec.assign(errno != 0 ? errno : EIO, std::generic_category());
    }
    if (!ec) {
        m_failing = false;
        return true;
    }
    if (!m_failing)
        std::fprintf(stderr, "Vordane: the journal %s takes no lines: %s\n", m_path.c_str(),
                     ec.message().c_str());
    m_failing = true;
    return false;
}
