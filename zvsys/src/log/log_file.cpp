#include "log/log_file.h"

#include <stdio_ext.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "log/log_format.h"
#include "log/log_system.h"
#include "plat/file.h"
#include "plat/process.h"

namespace NS_ZvSysLog {

namespace {

// Longest name that is used; a longer one may have been cut.
constexpr int kLongestName = 258;

// Creates the missing folders above the file, top down. A folder that
// exists ends the climb; one that cannot be looked at fails it.
bool MakeFolders(const std::string& path, int& error) {
    std::error_code ec;
    if (plat::MakeFoldersOf(path, 0700, ec)) return true;
    error = ec.value();
    return false;
}

// True when another log (of this or another process) writes the file: log
// files are held with an exclusive lock by their writer.
bool HeldByWriter(const std::string& path) {
    plat::OpenFlags flags;
    flags.non_blocking = true;
    std::error_code ec;
    const plat::UniqueFd fd = plat::OpenFile(path, flags, ec);
    if (!fd) return false;
    return !plat::LockFd(fd.get(), plat::LockKind::kShared, false, ec) &&
           ec == std::errc::resource_unavailable_try_again;
}

// Rotation and clean-up ignore their failures: a file that another writer
// holds stays where it is, and nothing is renamed over an existing file.
void RemoveUnlessHeld(const std::string& path) {
    if (path.empty() || HeldByWriter(path)) return;
    std::error_code ec;
    plat::RemoveFile(path, ec);
}

void RenameUnlessHeld(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty() || HeldByWriter(from)) return;
    std::error_code ec;
    plat::RenameNoReplace(from, to, ec);
}

}  // namespace

void CLogFile::SetSettings(FileSettings settings) {
    CZvLockGuard guard(m_lock);
    m_settings = std::move(settings);
    m_year = 0;
    m_month = m_day = m_hour = 0;
}

void CLogFile::Close() {
    CZvLockGuard guard(m_lock);
    CloseStream();
}

void CLogFile::CloseStream() {
    m_stream.reset();
    m_buffer.reset();
    m_line_cut = false;
}

void CLogFile::NoteStreamError(FILE* stream) {
    if (!ferror_unlocked(stream)) return;
    m_line_cut = true;
    clearerr_unlocked(stream);
}

std::string CLogFile::CurrentName() const {
    char name[kPathSize];
    const int n =
        Format(name, sizeof name, "%s%s", m_settings.base.c_str(), m_settings.extension.c_str());
    return n > 0 && n <= kLongestName ? std::string(name, static_cast<size_t>(n)) : std::string();
}

std::string CLogFile::OlderName(int older) const {
    if (older == 0) return CurrentName();
    char name[kPathSize];
    const int n = Format(name, sizeof name, "%s.%d%s", m_settings.base.c_str(), older,
                         m_settings.extension.c_str());
    return n > 0 && n <= kLongestName ? std::string(name, static_cast<size_t>(n)) : std::string();
}

std::string CLogFile::DayName(const ZvTIME& t) const {
    char name[kPathSize];
    const int n =
        Format(name, sizeof name, "%s.%04u%02u%02u%s", m_settings.base.c_str(), unsigned{t.year},
               unsigned{t.month}, unsigned{t.day}, m_settings.extension.c_str());
    return n > 0 && n <= kLongestName ? std::string(name, static_cast<size_t>(n)) : std::string();
}

std::string CLogFile::HourName(const ZvTIME& t) const {
    char name[kPathSize];
    const int n = Format(name, sizeof name, "%s.%04u%02u%02u%02u%s", m_settings.base.c_str(),
                         unsigned{t.year}, unsigned{t.month}, unsigned{t.day}, unsigned{t.hour},
                         m_settings.extension.c_str());
    return n > 0 && n <= kLongestName ? std::string(name, static_cast<size_t>(n)) : std::string();
}

ZvErrCode CLogFile::Write(const ZvTIME& time, uint32_t severity, const char* line, bool lock) {
    std::unique_lock<CZvLock> guard(m_lock, std::defer_lock);
    if (lock) guard.lock();
    if (severity == 3 && m_settings.syslog) SystemLog(3, "", false, "%s", line);
    const size_t length = std::strlen(line);
    if (m_settings.console) {
        std::fwrite(line, 1, length, stdout);
        std::fputc('\n', stdout);
    }
    if (m_settings.no_file) return zverr::COMMON_OK;
    SelectFile(time);
    FILE* stream = m_stream.get();
    if (stream == nullptr) return zverr::COMMON_INTERNAL_ERROR;
    // What a failed write left in the file may end inside a line.
    if (m_line_cut) {
        m_line_cut = false;
        putc_unlocked('\n', stream);
    }
    fwrite_unlocked(line, 1, length, stream);
    putc_unlocked('\n', stream);
    if (severity == 2 || severity == 3) fflush_unlocked(stream);
    NoteStreamError(stream);
    return zverr::COMMON_OK;
}

ZvErrCode CLogFile::Flush(bool lock) {
    std::unique_lock<CZvLock> guard(m_lock, std::defer_lock);
    if (lock) guard.lock();
    if (m_stream) {
        fflush_unlocked(m_stream.get());
        NoteStreamError(m_stream.get());
    }
    return zverr::COMMON_OK;
}

void CLogFile::SelectFile(const ZvTIME& t) {
    const int32_t mode = m_settings.per_day;
    if (mode == 1 || mode == 2) {
        if (m_stream && t.year == m_year && t.month == m_month && t.day == m_day &&
            (mode == 1 || t.hour == m_hour))
            return;
        CloseStream();
        m_year = t.year;
        m_month = t.month;
        m_day = t.day;
        m_hour = t.hour;
        const std::string name = mode == 1 ? DayName(t) : HourName(t);
        if (name.empty()) return;
        OpenFile(name);
        if (m_stream) CleanUp();
        return;
    }
    if (m_stream) return;
    Rotate();
    const std::string name = CurrentName();
    if (!name.empty()) OpenFile(name);
}

// The oldest file goes; every other moves one place up. A file whose move
// failed keeps its place (and so do the newer ones below it, whose moves
// would replace it): it is never deleted to make room, so a failing rename
// costs a rotation, not a file. The current file is then appended to.
void CLogFile::Rotate() {
    RemoveUnlessHeld(OlderName(m_settings.depth - 1));
    for (int n = m_settings.depth - 2; n >= 0; --n) RenameUnlessHeld(OlderName(n), OlderName(n + 1));
}

void CLogFile::CleanUp() {
    const std::string& base = m_settings.base;
    const size_t slash = base.rfind('/');
    const std::string folder = plat::FolderOf(base);
    const std::string prefix = base.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
    const std::string& suffix = m_settings.extension;
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_directory(ec)) continue;
        const std::string name = it->path().filename().string();
        if (name.size() < prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix))
            continue;
        names.insert(name);
        if (names.size() == static_cast<size_t>(m_settings.depth) + 1) {
            RemoveUnlessHeld(folder + "/" + *names.begin());
            names.erase(names.begin());
        }
    }
}

// Opens the log file for appending, made owner-only when it is new. No
// other user may steer the write: a link or folder of another user on the
// way, or a folder others may change, is refused (always reported: someone
// may be trying to make us write where they choose).
plat::UniqueFd CLogFile::OpenOwnFile(const std::string& path, std::error_code& ec) {
    const bool console = m_settings.console;
    if (!plat::CheckOwnPath(path, true, ec)) {
        if (ec == std::errc::operation_not_permitted)
            SystemLog(3, "zvsyslog", console,
                      "Couldn't open log file: another user's link or folder, or a folder "
                      "others may change, lies on the way; file '%s'",
                      path.c_str());
        return {};
    }
    int error = 0;
    if (!MakeFolders(path, error))
        SystemLog(3, "zvsyslog", console, "Couldn't create directory for '%s'; sysError %s",
                  path.c_str(), SystemErrorText(error).c_str());

    // Not inherited by children; a link is followed only when the check
    // above (made again: it may have appeared since) found it ours.
    plat::OpenFlags flags;
    flags.write = flags.create = flags.append = true;
    flags.no_follow = true;
    flags.mode = 0600;
    plat::UniqueFd fd = plat::OpenFile(path, flags, ec);
    if (!fd && ec == std::errc::too_many_symbolic_link_levels) {
        if (!plat::CheckOwnPath(path, true, ec)) return {};
        flags.no_follow = false;
        fd = plat::OpenFile(path, flags, ec);
    }
    if (!fd) return fd;
    plat::FileInfo info;
    if (!plat::StatFd(fd.get(), info, ec)) return {};
    if (info.uid != plat::EffectiveUserId() && info.uid != 0) {
        ec = std::make_error_code(std::errc::operation_not_permitted);
        SystemLog(3, "zvsyslog", console,
                  "Couldn't open log file: not a file of ours; file '%s'", path.c_str());
        return {};
    }
    return fd;
}

void CLogFile::OpenFile(const std::string& path) {
    const bool console = m_settings.console;
    // One writer at a time (the exclusive lock); others may read.
    std::error_code ec;
    plat::UniqueFd fd = OpenOwnFile(path, ec);
    FILE* stream = nullptr;
    int error = 0;
    if (!fd)
        error = ec ? ec.value() : EPERM;
    else if (!plat::LockFd(fd.get(), plat::LockKind::kExclusive, false, ec))
        error = ec == std::errc::resource_unavailable_try_again ? EBUSY : ec.value();
    if (error == 0) {
        plat::AdviseSequential(fd.get());
        stream = ::fdopen(fd.get(), "a");
        if (stream == nullptr)
            error = errno;
        else
            fd.release();  // the stream owns it now
    }
    if (error != 0) {
        if (m_settings.syslog)
            SystemLog(3, "zvsyslog", console, "Couldn't open log file;err '%s';file '%s'",
                      ErrnoText(error).c_str(), path.c_str());
        return;
    }
    CloseStream();
    m_stream.reset(stream);
    // Every use of the stream is serialised by the file lock or runs on
    // the one writer thread.
    __fsetlocking(stream, FSETLOCKING_BYCALLER);
    const int32_t cache = m_settings.cache == 1 ? 2 : m_settings.cache;
    if (cache == 0)
        std::setvbuf(stream, nullptr, _IONBF, 0);
    else if (cache > 0 || m_settings.batched) {
        // The C library sizes a buffer of its own as it likes: give it ours.
        const size_t size = cache > 0 ? static_cast<size_t>(cache) : kBatchedBuffer;
        m_buffer.reset(new (std::nothrow) char[size]);
        if (m_buffer) std::setvbuf(stream, m_buffer.get(), _IOFBF, size);
    }
    std::fseek(stream, 0, SEEK_END);
}

}  // namespace NS_ZvSysLog
