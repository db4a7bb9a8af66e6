#include "base/scoped_mutex.h"

#include <cerrno>
#include <string>

#include "base/app_lifetime.h"
#include "ext/errors.h"
#include "plat/file.h"
#include "plat/thread.h"
#include "plat/runtime_dir.h"

ScopedMutex::ScopedMutex(const std::string& path) : m_path(path) {
    std::error_code ec;
    m_fd = OpenGuardFile(path, ec);
    if (!m_fd.valid()) throw ext::win32_exception(ec);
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
    // The record is only for the next taker's diagnosis: the lock holds
    // without it.
    const std::string own = std::to_string(plat::CurrentProcessId());
    if (plat::TruncateFd(m_fd.get(), 0, ec)) plat::WriteAllAt(m_fd.get(), own, 0, ec);
    return recorded.empty() ? kTaken : kAbandoned;
}

void ScopedMutex::Release() {
    if (!m_held) return;
    m_held = false;
    // A record left behind reads as an abandoned guard: harmless.
    std::error_code ec;
    plat::TruncateFd(m_fd.get(), 0, ec);
    plat::UnlockFd(m_fd.get(), ec);
}
