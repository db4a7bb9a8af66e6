#include "base/update_helper.h"

#include <string_view>

#include "ext/errors.h"
#include "plat/file.h"

namespace SelfUpdate {

namespace {

// Deletes the local file of a download unless told to keep it.
class FileGuard {
  public:
    explicit FileGuard(std::string path) : m_path(std::move(path)) {}
    ~FileGuard() {
        std::error_code ignored;
        if (!m_keep) plat::RemoveFile(m_path, ignored);
    }
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
    void Keep() noexcept { m_keep = true; }
    // Removes the file now, before anyone is told the download ended.
    void RemoveNow() {
        std::error_code ignored;
        plat::RemoveFile(m_path, ignored);
        m_keep = true;
    }

  private:
    std::string m_path;
    bool m_keep = false;
};

}  // namespace

bool ParseVersion(std::string_view text, Version& out) {
    Version parts{};
    size_t part = 0, digits = 0;
    for (const char c : text) {
        if (c == '.') {
            if (digits == 0 || ++part == parts.size()) return false;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 9) {
            parts[part] = parts[part] * 10 + static_cast<uint32_t>(c - '0');
            ++digits;
        } else {
            return false;
        }
    }
    if (digits == 0 || part != parts.size() - 1) return false;
    out = parts;
    return true;
}

bool IsNewerVersion(std::string_view candidate, std::string_view own) {
    Version a, b;
    return ParseVersion(candidate, a) && ParseVersion(own, b) && a > b;
}

CUpdateHelper::CUpdateHelper(std::string download_folder, std::string own_version)
    : m_download_folder(std::move(download_folder)), m_own_version(std::move(own_version)) {
    if (!m_download_folder.empty() && m_download_folder.back() != '/') m_download_folder += '/';
}

CUpdateHelper::~CUpdateHelper() = default;

CUpdateHelper::ScopedOpenFileSource::ScopedOpenFileSource(CUpdateHelper& helper)
    : m_helper(helper) {
    m_helper.OpenFileSource();
}

CUpdateHelper::ScopedOpenFileSource::~ScopedOpenFileSource() {
    try {
        m_helper.CloseFileSource();
    } catch (...) {
        // Closing is best effort; an exception on its way out goes on.
    }
}

std::string CUpdateHelper::PackageVersion(const std::string& name) {
    const size_t separator = name.find_last_of("/\\");
    const std::string_view file = separator == std::string::npos
                                      ? std::string_view(name)
                                      : std::string_view(name).substr(separator + 1);
    if (file.size() != kPackageNameLength || !file.starts_with(kPackagePrefix) ||
        !file.ends_with(kPackageSuffix))
        return {};
    return std::string(file.substr(sizeof kPackagePrefix - 1, kVersionLength));
}

void CUpdateHelper::Close() {
    m_closed = true;
    Abort();
}

void CUpdateHelper::StartStep() {
    ClearAbort();
    // A close that came while the flags were cleared holds: it is checked
    // after them, and its own abort follows its flag.
    if (m_closed) {
        Abort();
        throw ext::win32_exception(ext::win32_error(ext::kErrorOperationAborted));
    }
}

bool CUpdateHelper::CheckForUpdate() {
    StartStep();
    m_files.clear();
    ScopedOpenFileSource source(*this);
    std::vector<std::string> names;
    if (!ListFiles(names)) throw ext::win32_exception(ext::win32_error(ext::kErrorPathNotFound));
    // Versions compare as numbers; only one above the own version and
    // above every other listed one is taken.
    std::string best = m_own_version;
    for (const std::string& name : names) {
        const std::string version = PackageVersion(name);
        if (IsNewerVersion(version, best)) best = version;
    }
    if (best == m_own_version) return false;
    const std::string package = kPackagePrefix + best + kPackageSuffix;
    m_files.push_back(package);
    // The package's detached signature comes with it when the source has
    // one; the installer refuses a package without it.
    const std::string signature = package + kSignatureSuffix;
    for (const std::string& name : names) {
        const size_t separator = name.find_last_of("/\\");
        if ((separator == std::string::npos ? name : name.substr(separator + 1)) == signature) {
            m_files.push_back(signature);
            break;
        }
    }
    return true;
}

void CUpdateHelper::Download(CUpdateNotification* notification) {
    StartStep();
    ScopedOpenFileSource source(*this);
    if (notification) notification->OnDownloadStarted();
    bool reported = false;
    for (const std::string& name : m_files) {
        if (m_abort) break;
        if (!DownloadOne(name, notification)) {
            reported = true;
            break;
        }
    }
    if (!m_abort) {
        if (notification) notification->OnDownloadCompleted();
    } else if (!reported && notification) {
        // Stopped between two files: the caller still learns that it ended.
        notification->OnDownloadAborted();
    }
}

bool CUpdateHelper::DownloadOne(const std::string& name, CUpdateNotification* notification) {
    const std::string local = m_download_folder + name;
    FileGuard guard(local);
    DownloadFile(name, notification);
    if (m_abort) {
        guard.RemoveNow();
        if (notification) notification->OnDownloadAborted();
        return false;
    }
    // Linux keeps no creation time: the access and modification times take
    // the source's time.
    const FileTime time = GetFileTime(name);
    std::error_code ec;
    if (!plat::SetFileTimes(local, time, time, false, ec)) throw ext::win32_exception(ec);
    guard.Keep();
    return true;
}

}  // namespace SelfUpdate
