#include "base/scoped_mutex.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "ext/errors.h"
#include "plat/file.h"
#include "plat/runtime_dir.h"

ScopedMutex::ScopedMutex(const std::string& path) : m_path(path) {
    std::error_code ec;
    plat::OpenFlags flags;
    flags.write = true;
    flags.create = true;
    flags.no_follow = true;
    flags.mode = 0600;
    m_fd = plat::OpenFile(path, flags, ec);
    if (!m_fd.valid()) throw ext::win32_exception(ec);
    // A file of another user (or one others may read) is no guard of ours.
    plat::FileInfo info;
    if (!plat::StatFd(m_fd.get(), info, ec)) throw ext::win32_exception(ec);
    if (info.kind != plat::FileKind::kRegular || info.uid != ::geteuid() || (info.mode & 077) != 0)
        throw ext::win32_exception(std::make_error_code(std::errc::permission_denied));
}

ScopedMutex::~ScopedMutex() {
    Release();
}

std::string ScopedMutex::DefaultPath(std::error_code& ec) {
    const std::string folder = plat::UserRuntimeDir(ec);
    if (folder.empty()) return {};
    return folder + "/" + kFileName;
}

int ScopedMutex::TryTake() {
    if (m_held) return kTaken;
    if (!m_fd.valid()) return kFailed;
    std::error_code ec;
    if (!plat::LockFd(m_fd.get(), plat::LockKind::kExclusive, false, ec))
        return ec == std::errc::resource_unavailable_try_again ? kTimeout : kFailed;
    m_held = true;
    // The descriptor is write-only: the record is read through the path,
    // which lies in a private folder.
    std::string recorded;
    if (!plat::ReadWholeFile(m_path, recorded, nullptr, ec)) recorded.clear();
    const std::string own = std::to_string(::getpid());
    if (::ftruncate(m_fd.get(), 0) != 0 ||
        ::pwrite(m_fd.get(), own.data(), own.size(), 0) != static_cast<ssize_t>(own.size())) {
        // The record is only for the next taker's diagnosis; the lock holds.
    }
    return recorded.empty() ? kTaken : kAbandoned;
}

void ScopedMutex::Release() {
    if (!m_held) return;
    m_held = false;
    if (::ftruncate(m_fd.get(), 0) != 0) {
        // A record left behind reads as an abandoned guard: harmless.
    }
    ::flock(m_fd.get(), LOCK_UN);
}
