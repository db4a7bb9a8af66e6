/*
 * Puts lines into a text journal: a text can be stamped with the time that m_clock gives and then
 * appended to the file. The file is opened anew for each line, and a mutex covers the write as
 * well as the flag that remembers a failure.
 */
#include "vordane/launcher_journal.h"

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
    // The line end joins the record first, so both go out in one WriteAll call.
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
        plat::FileInfo info;
        if (plat::StatFd(fd.get(), info, ec)) {
            if (info.kind != plat::FileKind::kRegular)
                ec = std::make_error_code(std::errc::invalid_argument);
            else
                plat::WriteAll(fd.get(), record, ec);
        }
    }
    if (!ec) {
        m_failing = false;
        return true;
    }
    // Only the first failure in a row is reported; a line that gets through resets the flag.
    if (!m_failing)
        std::fprintf(stderr, "Vordane: the journal %s takes no lines: %s\n", m_path.c_str(),
                     ec.message().c_str());
    m_failing = true;
    return false;
}
