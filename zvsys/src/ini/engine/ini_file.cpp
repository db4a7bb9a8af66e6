#include "ini/ini_file.h"

#include <limits.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "plat/clock.h"
#include "plat/file.h"

namespace NS_ZvSysIni {

namespace {

namespace fs = std::filesystem;

constexpr int64_t kRacyNs = 2'000'000'000;

// Opens a regular file for reading; an invalid descriptor for anything else.
// The open does not block on a FIFO put in the file's place.
plat::UniqueFd OpenRegular(const std::string& path, plat::FileInfo& info) {
    plat::OpenFlags flags;
    flags.non_blocking = true;
    std::error_code ec;
    plat::UniqueFd fd = plat::OpenFile(path, flags, ec);
    if (!fd || !plat::StatFd(fd.get(), info, ec) || info.kind != plat::FileKind::kRegular)
        return {};
    return fd;
}

}  // namespace

std::shared_ptr<const IniText> IniFile::Read() {
    plat::FileInfo info;
    plat::UniqueFd fd = OpenRegular(m_path, info);
    if (!fd) {
        m_cached.reset();
        m_trusted = false;
        return std::make_shared<const IniText>();
    }
    const plat::FileStamp stamp = info.stamp;
    if (m_cached && m_trusted && stamp == m_stamp) return m_cached;

    const int64_t now = plat::RealtimeNs();
    std::string bytes;
    std::error_code ec;
    if (!plat::ReadAll(fd.get(), bytes, ec)) {
        m_cached.reset();
        m_trusted = false;
        return std::make_shared<const IniText>();
    }
    m_cached = std::make_shared<const IniText>(IniText::Parse(bytes));
    m_stamp = stamp;
    m_trusted = now - std::max(stamp.mtime_ns, stamp.ctime_ns) >= kRacyNs;
    return m_cached;
}

ZvErrCode IniFile::Modify(const std::function<bool(IniText&)>& edit) {
    // No other user may steer the write: their link at the path, or a
    // folder they can change on the way, is refused.
    std::error_code ec;
    if (!plat::CheckOwnPath(m_path, false, ec)) return zverr::INI_WRITE_ERROR;
    // The file a symbolic link (of ours) at the path names is the one replaced.
    const std::string target = plat::ResolveIfLink(m_path);
    if (target.empty()) return zverr::INI_WRITE_ERROR;

    // Serialises read-edit-rename against other writers of the folder, in
    // this process or another: the folder's lock, or in a folder that cannot
    // be read a lock file beside the ini. Without either the write is
    // refused: it could lose another writer's update.
    plat::FileLock lock = plat::FileLock::Exclusive(plat::FolderOf(target));
    if (!lock.valid()) {
        const size_t slash = target.rfind('/');
        const std::string lock_file = target.substr(0, slash + 1) + "." +
                                      target.substr(slash + 1) + ".lock";
        lock = plat::FileLock::ExclusiveLockFile(lock_file);
    }
    if (!lock.valid()) return zverr::INI_WRITE_ERROR;

    // A file that is there but cannot be read is not written: its lines
    // would be lost.
    IniText text;
    plat::FileInfo info;
    if (plat::StatPath(target, info, true, ec)) {
        plat::UniqueFd fd = OpenRegular(target, info);
        std::string bytes;
        if (!fd || !plat::ReadAll(fd.get(), bytes, ec)) return zverr::INI_WRITE_ERROR;
        text = IniText::Parse(bytes);
    } else if (ec != std::errc::no_such_file_or_directory) {
        return zverr::INI_WRITE_ERROR;
    }
    if (!edit(text)) return zverr::COMMON_OK;
    m_cached.reset();
    m_trusted = false;
    // A file keeps its mode; a new one is the owner's only.
    if (!plat::ReplaceFile(target, text.Serialize(), 0600, ec)) return zverr::INI_WRITE_ERROR;
    return zverr::COMMON_OK;
}

ZvErrCode FullPathOf(const char* path, std::string& full) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(path), ec);
    if (ec) return zverr::COMMON_SYSCALL_FAILED;
    full = absolute.lexically_normal().string();
    if (full.empty()) return zverr::COMMON_SYSCALL_FAILED;
    if (full.size() >= PATH_MAX) return zverr::COMMON_INTERNAL_ERROR;
    return zverr::COMMON_OK;
}

void CreateFoldersOf(const std::string& file_path) {
    // Missing folders are the owner's only; those already there stay as they are.
    std::error_code ec;
    plat::MakeFoldersOf(file_path, 0700, ec);
}

}  // namespace NS_ZvSysIni
