/*
 * File operations over Linux calls that report failure through an error_code, with most retry
 * loops for interrupted calls kept here so that callers need none. OpenFile and OpenFileAt turn
 * OpenFlags into kernel flags, and the readers, writers and locks work on the descriptors they
 * return. ReplaceFile builds on these to write a temporary file beside the target and rename it
 * into place. CheckOwnPath walks a path from the root and refuses it when a folder or link on the
 * way belongs to another user.
 */
#include "plat/file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace plat {

namespace {

// Call this straight after the failed call, before anything else can change errno.
std::error_code Errno() {
    return std::error_code(errno, std::generic_category());
}

int64_t Ns(const timespec& t) {
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

void Fill(const struct stat& st, FileInfo& out) {
    if (S_ISREG(st.st_mode))
        out.kind = FileKind::kRegular;
    else if (S_ISDIR(st.st_mode))
        out.kind = FileKind::kDirectory;
    else if (S_ISLNK(st.st_mode))
        out.kind = FileKind::kSymlink;
    else
        out.kind = FileKind::kOther;
    out.mode = st.st_mode & 07777;
    out.uid = st.st_uid;
    out.gid = st.st_gid;
    // Device and inode identify the file, while size and the two times show whether it changed.
    out.stamp = FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                          static_cast<int64_t>(st.st_size), Ns(st.st_mtim), Ns(st.st_ctim)};
}

// Removes a temporary file unless released.
class TempFile {
  public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    ~TempFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    // An empty path is the mark that tells the destructor to leave the disk alone.
    void Release() { path_.clear(); }

  private:
    std::string path_;
};

// For "/etc/app.conf" in process 1234 the first name is "/etc/.app.conf.tmp-1234-0". It stays in
// the target's folder because rename cannot cross file systems; the process id and counter keep
// concurrent writers apart.
std::string TempNameFor(const std::string& target) {
    static std::atomic<uint32_t> counter{0};
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

}  // namespace

namespace {

int OpenFlagBits(const OpenFlags& f) {
    // read_write takes precedence over write, and with neither set the file is opened for reading.
    // O_NOCTTY keeps a terminal opened by path from becoming the controlling one.
    int flags = (f.read_write ? O_RDWR : f.write ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
    if (f.create) flags |= O_CREAT;
    if (f.exclusive) flags |= O_EXCL;
    if (f.append) flags |= O_APPEND;
    if (f.truncate) flags |= O_TRUNC;
    if (f.no_follow) flags |= O_NOFOLLOW;
    if (f.non_blocking) flags |= O_NONBLOCK;
    if (f.directory) flags |= O_DIRECTORY;
    return flags;
}

}  // namespace

UniqueFd OpenFile(const std::string& path, const OpenFlags& f, std::error_code& ec) {
    return OpenFileAt(AT_FDCWD, path, f, ec);
}

UniqueFd OpenFileAt(int dir_fd, const std::string& path, const OpenFlags& f,
                    std::error_code& ec) {
    const int flags = OpenFlagBits(f);
    int fd;
    do fd = ::openat(dir_fd, path.c_str(), flags, static_cast<mode_t>(f.mode));
    while (fd < 0 && errno == EINTR);
    ec = fd < 0 ? Errno() : std::error_code();
    return UniqueFd(fd);
}

bool StatPath(const std::string& path, FileInfo& out, bool follow_links, std::error_code& ec) {
    struct stat st {};
    const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    // Cleared before the result is checked, so a failed call leaves no old data behind.
    out = FileInfo{};
    if (rc != 0) {
        ec = Errno();
        return false;
    }
    Fill(st, out);
    ec.clear();
    return true;
}

bool StatFd(int fd, FileInfo& out, std::error_code& ec) {
    struct stat st {};
    out = FileInfo{};
    if (::fstat(fd, &st) != 0) {
        ec = Errno();
        return false;
    }
    Fill(st, out);
    ec.clear();
    return true;
}

// Follows links, so a dangling link counts as absent, as does a path that cannot be reached.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// access judges by the real user id, not the effective one, so the answer can differ from a real
// open in a set-user-id program.
bool IsWritable(const std::string& path) {
    return ::access(path.c_str(), W_OK) == 0;
}

// Appends to out without clearing it, and on failure keeps what was read so far.
bool ReadAll(int fd, std::string& out, std::error_code& ec) {
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = Errno();
            return false;
        }
        out.append(chunk, static_cast<size_t>(n));
    }
    ec.clear();
    return true;
}

namespace {

// Writes every byte, at `offset` (pwrite) or, when it is negative, at the
// descriptor's position.
bool WriteEvery(int fd, std::string_view bytes, int64_t offset, std::error_code& ec) {
    // A write may accept only part of the data. With pwrite the offset must advance by done as
    // well; with write the kernel moves the position itself.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            offset < 0 ? ::write(fd, bytes.data() + done, bytes.size() - done)
                       : ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = Errno();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ec.clear();
    return true;
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes, std::error_code& ec) {
    return WriteEvery(fd, bytes, -1, ec);
}

bool WriteAllAt(int fd, std::string_view bytes, int64_t offset, std::error_code& ec) {
    // A negative offset is clamped to 0, because WriteEvery would take it as a request to write at
    // the current position.
    return WriteEvery(fd, bytes, offset < 0 ? 0 : offset, ec);
}

// Leaves the descriptor's position alone. A result smaller than size means the file ended there;
// asking for 100 bytes at offset 40 of a 100-byte file gives 60.
int64_t ReadAt(int fd, void* buffer, size_t size, int64_t offset, std::error_code& ec) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes + done, size - done, offset + static_cast<int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = Errno();
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    ec.clear();
    return static_cast<int64_t>(done);
}

bool ReadWholeFile(const std::string& path, std::string& out, FileStamp* stamp,
                   std::error_code& ec) {
    OpenFlags flags;
    // Without this, opening a pipe that has no writer would hang before the check for a regular
    // file is reached.
    flags.non_blocking = true;
    UniqueFd fd = OpenFile(path, flags, ec);
    if (!fd) return false;
    FileInfo info;
    if (!StatFd(fd.get(), info, ec)) return false;
    if (info.kind != FileKind::kRegular) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // Taken before the contents are read, so the stamp is never newer than the data returned with
    // it.
    if (stamp) *stamp = info.stamp;
    return ReadAll(fd.get(), out, ec);
}

// Readers see either the old contents or the new, never a mixture, because the data reaches the
// target name only through the final rename. On any earlier failure the target is untouched and
// TempFile removes the partial copy.
bool ReplaceFile(const std::string& path, std::string_view bytes, uint32_t new_mode,
                 std::error_code& ec) {
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    // A file the caller may not write stays as it is, though the folder
    // would let a rename replace it.
    if (exists && (!S_ISREG(old.st_mode) || ::access(path.c_str(), W_OK) != 0)) {
        ec = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    TempFile temp(TempNameFor(path));
    OpenFlags flags;
    flags.write = flags.create = flags.exclusive = true;
    // When replacing, the copy stays private until the old owner and mode are applied; for a new
    // file the umask still applies to new_mode.
    flags.mode = exists ? 0600 : new_mode;
    UniqueFd fd = OpenFile(temp.path(), flags, ec);
    if (!fd) return false;
    if (exists) {
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            // Not the owner: the file becomes the caller's, with its old mode.
        }
        // Must follow fchown, since a change of owner can clear the set-user-id and set-group-id
        // bits.
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) {
            ec = Errno();
            return false;
        }
    }
    if (!WriteAll(fd.get(), bytes, ec)) return false;
    // The data has to be on disk before the rename, or a crash could leave the target name on an
    // empty or partial file.
    if (::fsync(fd.get()) != 0) {
        ec = Errno();
        return false;
    }
    fd.reset();
    if (::rename(temp.path().c_str(), path.c_str()) != 0) {
        ec = Errno();
        return false;
    }
    // The temporary name no longer exists after the rename, so the destructor must not unlink it.
    temp.Release();
    ec.clear();
    return true;
}

// flock ties the lock to the open file description: duplicates of fd share it, while a separate
// open of the same file competes with it. With wait false, a held lock comes back as
// resource_unavailable_try_again.
bool LockFd(int fd, LockKind kind, bool wait, std::error_code& ec) {
    const int op = (kind == LockKind::kShared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
    for (;;) {
        if (::flock(fd, op) == 0) {
            ec.clear();
            return true;
        }
        if (errno == EINTR) continue;
        ec = errno == EWOULDBLOCK ? std::make_error_code(std::errc::resource_unavailable_try_again)
                                  : Errno();
        return false;
    }
}

bool UnlockFd(int fd, std::error_code& ec) {
    for (;;) {
        if (::flock(fd, LOCK_UN) == 0) {
            ec.clear();
            return true;
        }
        if (errno == EINTR) continue;
        ec = Errno();
        return false;
    }
}

// Waits as long as it takes to get the lock. On failure the error is dropped and the returned
// object holds no descriptor.
FileLock FileLock::Exclusive(const std::string& path) {
    FileLock lock;
    std::error_code ec;
    OpenFlags flags;
    // Affects only the open, which could otherwise hang on a pipe; flock still blocks.
    flags.non_blocking = true;
    lock.fd_ = OpenFile(path, flags, ec);
    if (lock.fd_ && !LockFd(lock.fd_.get(), LockKind::kExclusive, true, ec)) lock.fd_.reset();
    return lock;
}

FileLock FileLock::ExclusiveLockFile(const std::string& path) {
    FileLock lock;
    std::error_code ec;
    OpenFlags flags;
    // Creates the lock file if it is missing, without truncating an existing one, and fails if the
    // last path component is a link.
    flags.write = flags.create = flags.no_follow = flags.non_blocking = true;
    flags.mode = 0600;
    lock.fd_ = OpenFile(path, flags, ec);
    if (lock.fd_ && !LockFd(lock.fd_.get(), LockKind::kExclusive, true, ec)) lock.fd_.reset();
    return lock;
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives "."; MakeFoldersOf relies on the last two to end
// its climb.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Climbs until a folder exists, then creates the missing ones from the top down. For "/x/a/b/f"
// with only "/x" present, the list is "/x/a/b", "/x/a" and is walked in reverse.
bool MakeFoldersOf(const std::string& file_path, uint32_t mode, std::error_code& ec) {
    std::vector<std::string> missing;
    std::string folder = FolderOf(file_path);
    while (folder != "/" && folder != ".") {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0) break;
        if (errno != ENOENT) {
            ec = Errno();
            return false;
        }
        missing.push_back(folder);
        folder = FolderOf(folder);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may have created the folder since the stat
        // above.
        if (::mkdir(it->c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            ec = Errno();
            return false;
        }
    }
    ec.clear();
    return true;
}

bool SetFileTimes(const std::string& path, int64_t access_ns, int64_t modify_ns, bool follow_links,
                  std::error_code& ec) {
    const auto to_timespec = [](int64_t ns) {
        timespec t{};
        t.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        t.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        // Division rounds toward zero, so -1 ns gives 0 s and -1 ns; the kernel wants nanoseconds
        // from 0 to 999'999'999, and the result becomes -1 s plus 999'999'999 ns.
        if (t.tv_nsec < 0) {  // before 1970: a whole second earlier, plus
            t.tv_nsec += 1'000'000'000;
            --t.tv_sec;
        }
        return t;
    };
    const timespec times[2] = {to_timespec(access_ns), to_timespec(modify_ns)};
    if (::utimensat(AT_FDCWD, path.c_str(), times, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        ec = Errno();
        return false;
    }
    ec.clear();
    return true;
}

bool RemoveFile(const std::string& path, std::error_code& ec) {
    if (::unlink(path.c_str()) != 0) {
        ec = Errno();
        return false;
    }
    ec.clear();
    return true;
}

bool RenameReplacing(const std::string& from, const std::string& to, std::error_code& ec) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        ec = Errno();
        return false;
    }
    ec.clear();
    return true;
}

bool TruncateFd(int fd, int64_t size, std::error_code& ec) {
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ec = Errno();
        return false;
    }
    ec.clear();
    return true;
}

// Returns the file size as a side effect of moving the position, which duplicates of the
// descriptor share.
int64_t SeekToEnd(int fd, std::error_code& ec) {
    const off_t at = ::lseek(fd, 0, SEEK_END);
    if (at < 0) {
        ec = Errno();
        return -1;
    }
    ec.clear();
    return static_cast<int64_t>(at);
}

// path_template must end in "XXXXXX"; mkostemp overwrites those characters in place, which is how
// the caller learns the name. Removing the file is left to the caller.
UniqueFd CreateTempFile(std::string& path_template, std::error_code& ec) {
    UniqueFd fd(::mkostemp(path_template.data(), O_CLOEXEC));
    if (!fd) {
        ec = Errno();
        return fd;
    }
    ec.clear();
    return fd;
}

// The copy shares file position and flock lock with the original. Close-on-exec is set in the same
// call, so a concurrent fork and exec cannot inherit the copy.
UniqueFd DuplicateFd(int fd, std::error_code& ec) {
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy) {
        ec = Errno();
        return copy;
    }
    ec.clear();
    return copy;
}

// Makes one successful read, so a short count is normal here and does not mean the end; 0 does, if
// size is not zero.
int64_t ReadUpTo(int fd, void* buffer, size_t size, std::error_code& ec) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) {
            ec.clear();
            return got;
        }
        if (errno != EINTR) {
            ec = Errno();
            return -1;
        }
    }
}

bool SyncFd(int fd, std::error_code& ec) {
    if (::fsync(fd) != 0) {
        ec = Errno();
        return false;
    }
    ec.clear();
    return true;
}

// A new or renamed entry is stored in its folder, so syncing the file alone does not make the name
// survive a crash.
bool SyncFolderOf(const std::string& path, std::error_code& ec) {
    OpenFlags flags;
    flags.directory = true;
    UniqueFd dir = OpenFile(FolderOf(path), flags, ec);
    return dir && SyncFd(dir.get(), ec);
}

bool SetFdMode(int fd, uint32_t mode, std::error_code& ec) {
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        ec = Errno();
        return false;
    }
    ec.clear();
    return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to, std::error_code& ec) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        ec.clear();
        return true;
    }
    // These two codes can mean that the flag is unsupported and lead to the fallback. Others are
    // final, including EEXIST for a name already taken.
    if (errno != EINVAL && errno != ENOSYS) {
        ec = Errno();
        return false;
    }
    // A file system without RENAME_NOREPLACE.
    if (::access(to.c_str(), F_OK) == 0) {
        ec = std::make_error_code(std::errc::file_exists);
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        ec = Errno();
        return false;
    }
    ec.clear();
    return true;
}

// Returns the path unchanged if it is not a link or cannot be examined, and an empty string if it
// is a link that does not resolve. For a link, realpath also resolves the folders leading to it.
std::string ResolveIfLink(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return {};
    return resolved;
}

// A length of 0 covers the file to its end. The result is ignored because this is only a hint for
// read-ahead.
void AdviseSequential(int fd) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

}  // namespace plat

namespace plat {

namespace {

// Root is accepted beside the effective user because it owns the upper folders of ordinary paths.
bool TrustedOwner(uid_t owner) {
    return owner == ::geteuid() || owner == 0;
}

// Checks growing prefixes: "/home/u/f" is examined as "/home", "/home/u" and "/home/u/f". A link
// has its own owner checked first, then its resolved target goes through the same walk one level
// deeper; the depth limit ends runaway recursion.
bool CheckOwnPathAt(const std::string& path, bool refuse_foreign_file, int depth,
                    std::error_code& ec) {
    if (depth > 8) {
        ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return false;
    }
    const auto refused = [&] {
        ec = std::make_error_code(std::errc::operation_not_permitted);
        return false;
    };
    std::string prefix;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // Trailing slashes do not count, so "b" is the last component in "/a/b//".
        const bool last = end >= path.size() || path.find_first_not_of('/', end) == std::string::npos;
        if (end > start) {
            prefix.append("/").append(path, start, end - start);
            struct stat st {};
            // Missing (the rest is made by the caller) or out of reach (the
            // caller's own open fails and says why).
            if (::lstat(prefix.c_str(), &st) != 0) return true;
            if (S_ISLNK(st.st_mode)) {
                if (!TrustedOwner(st.st_uid)) return refused();
                char real[PATH_MAX];
                if (::realpath(prefix.c_str(), real) == nullptr) {
                    if (errno == ENOENT && last) return true;  // our own link, made on open
                    ec = Errno();
                    return false;
                }
                // The owner rule for files is passed on only if the link ends the path.
                if (!CheckOwnPathAt(real, refuse_foreign_file && last, depth + 1, ec))
                    return false;
                // What follows the link is looked up under its real location from here on.
                prefix = real;
            } else if (S_ISDIR(st.st_mode)) {
                // Below, a folder on the way with mode 0777 is refused while 1777, as on /tmp,
                // passes: the sticky bit stops users from renaming or deleting entries of others.
                if (!TrustedOwner(st.st_uid)) return refused();
                // Anyone could put a link in place of what follows.
                if (!last && (st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX)) return refused();
            } else if (last && refuse_foreign_file && !TrustedOwner(st.st_uid)) {
                return refused();
            }
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

bool CheckOwnPath(const std::string& path, bool refuse_foreign_file, std::error_code& ec) {
    ec.clear();
    std::string absolute = path;
    // A relative path is joined to the working directory; an empty one checks the working
    // directory itself.
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) {
            ec = Errno();
            return false;
        }
        absolute = std::string(cwd) + "/" + path;
    }
    // The folders of the working directory count as well.
    return CheckOwnPathAt(absolute, refuse_foreign_file, 0, ec);
}

}  // namespace plat
