#include "ini/ini_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "plat/fd.h"

namespace NS_ZvSysIni {

namespace {

namespace fs = std::filesystem;

constexpr int64_t kRacyNs = 2'000'000'000;

int64_t Ns(const timespec& t) {
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

int64_t NowRealtimeNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Ns(now);
}

plat::UniqueFd OpenRetry(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return plat::UniqueFd(fd);
}

// Opens a regular file for reading; an invalid descriptor for anything else.
// O_NONBLOCK keeps a FIFO put in the file's place from blocking the open.
plat::UniqueFd OpenRegular(const std::string& path, struct stat& st) {
    plat::UniqueFd fd = OpenRetry(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return fd;
}

// False on a read error.
bool ReadAll(int fd, std::string& out) {
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(chunk, static_cast<size_t>(n));
    }
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The file that a write replaces: the path itself, or the file that a
// symbolic link at the path names. Empty when a link cannot be resolved.
std::string WriteTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return {};
    return resolved;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Removes a temporary file unless released.
class TempFile {
  public:
    explicit TempFile(std::string path) : m_path(std::move(path)) {}
    ~TempFile() {
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return m_path; }
    void Release() { m_path.clear(); }

  private:
    std::string m_path;
};

std::string TempNameFor(const std::string& target) {
    static std::atomic<uint32_t> counter{0};
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

ZvErrCode WriteReplacing(const std::string& target, const std::string& bytes) {
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // A file the caller may not write stays as it is, though the folder
    // would let a rename replace it.
    if (exists && (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0))
        return zverr::INI_WRITE_ERROR;

    TempFile temp(TempNameFor(target));
    // A new file gets the usual mode less the umask, as any created file.
    plat::UniqueFd fd = OpenRetry(temp.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY,
                                  exists ? 0600 : 0666);
    if (!fd) return zverr::INI_WRITE_ERROR;
    if (exists) {
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            // Not the owner: the file becomes ours, with its old mode.
        }
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return zverr::INI_WRITE_ERROR;
    }
    if (!WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) return zverr::INI_WRITE_ERROR;
    fd.reset();
    if (::rename(temp.path().c_str(), target.c_str()) != 0) return zverr::INI_WRITE_ERROR;
    temp.Release();
    return zverr::COMMON_OK;
}

}  // namespace

std::shared_ptr<const IniText> IniFile::Read() {
    struct stat st {};
    plat::UniqueFd fd = OpenRegular(m_path, st);
    if (!fd) {
        m_cached.reset();
        m_trusted = false;
        return std::make_shared<const IniText>();
    }
    const Stamp stamp{st.st_dev, st.st_ino, st.st_size, Ns(st.st_mtim), Ns(st.st_ctim)};
    if (m_cached && m_trusted && stamp == m_stamp) return m_cached;

    const int64_t now = NowRealtimeNs();
    std::string bytes;
    if (!ReadAll(fd.get(), bytes)) {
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
    const std::string target = WriteTarget(m_path);
    if (target.empty()) return zverr::INI_WRITE_ERROR;

    // Serialises read-edit-rename against other writers of the folder, in
    // this process or another. Best effort: without the lock the write
    // still replaces the file whole.
    plat::UniqueFd folder = OpenRetry(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY);
    if (folder) {
        while (::flock(folder.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

    // A file that is there but cannot be read is not written: its lines
    // would be lost.
    IniText text;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        plat::UniqueFd fd = OpenRegular(target, st);
        std::string bytes;
        if (!fd || !ReadAll(fd.get(), bytes)) return zverr::INI_WRITE_ERROR;
        text = IniText::Parse(bytes);
    } else if (errno != ENOENT) {
        return zverr::INI_WRITE_ERROR;
    }
    if (!edit(text)) return zverr::COMMON_OK;
    m_cached.reset();
    m_trusted = false;
    return WriteReplacing(target, text.Serialize());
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
    const std::string folder = FolderOf(file_path);
    std::error_code ec;
    fs::create_directories(fs::path(folder), ec);
}

}  // namespace NS_ZvSysIni
