// Files: opening with the flags every caller wants (never inherited by a
// child, never a controlling terminal), optionally refusing a symbolic link;
// whole-file reads of regular files only; the atomic replacement of a file
// (a temporary file beside it, fsync, rename) that keeps the old file's mode
// and owner; advisory locks; folders made top down; stamps that show a
// change; a file's times set; rename without replacing.
//
// Errors come back in a std::error_code (the errno value, generic
// category); nothing here throws except std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "plat/fd.h"

namespace plat {

struct OpenFlags {
    bool write = false;      // write only (read only otherwise)
    bool read_write = false; // reading and writing (write is then not looked at)
    bool create = false;     // made with `mode` (less the umask) when missing
    bool exclusive = false;  // with create: fails when it exists
    bool append = false;
    bool truncate = false;      // with write: an existing file is emptied
    bool no_follow = false;     // a symbolic link at the path is refused (ELOOP)
    bool non_blocking = false;  // a FIFO in the file's place does not block the open
    bool directory = false;     // only a folder opens
    uint32_t mode = 0666;
};

UniqueFd OpenFile(const std::string& path, const OpenFlags& flags, std::error_code& ec);
// The same for `path` taken inside the folder open at `dir_fd` (a name there
// is looked up from that folder, whatever happens to the folder's path).
UniqueFd OpenFileAt(int dir_fd, const std::string& path, const OpenFlags& flags,
                    std::error_code& ec);

// What a change of a file shows in: another file, another size or new times.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t mtime_ns = 0;  // wall-clock times
    int64_t ctime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

enum class FileKind { kMissing, kRegular, kDirectory, kSymlink, kOther };

struct FileInfo {
    FileKind kind = FileKind::kMissing;
    uint32_t mode = 0;  // permission bits
    uint32_t uid = 0;
    uint32_t gid = 0;
    FileStamp stamp;
};

// False with ec set when it cannot be looked at; a missing file is false with
// ec == errc::no_such_file_or_directory. follow_links false: a link is kSymlink.
bool StatPath(const std::string& path, FileInfo& out, bool follow_links, std::error_code& ec);
bool StatFd(int fd, FileInfo& out, std::error_code& ec);
bool Exists(const std::string& path);
// Whether the caller may write the file (its real ids, as access(2)).
bool IsWritable(const std::string& path);

// Sets the last-access and last-modification times of the file at `path`
// (wall-clock nanoseconds since 1970, UTC; utimensat). follow_links false:
// a symbolic link there gets the times itself, never the file it names.
// Linux keeps no creation time to set.
bool SetFileTimes(const std::string& path, int64_t access_ns, int64_t modify_ns, bool follow_links,
                  std::error_code& ec);

bool ReadAll(int fd, std::string& out, std::error_code& ec);
bool WriteAll(int fd, std::string_view bytes, std::error_code& ec);
// The same at `offset`, whatever the descriptor's position (pwrite).
bool WriteAllAt(int fd, std::string_view bytes, int64_t offset, std::error_code& ec);
// Reads up to `size` bytes at `offset`, whatever the descriptor's position
// (pread, again after a signal): the count read, short only at the end of
// the file; -1 with ec set on an error.
int64_t ReadAt(int fd, void* buffer, size_t size, int64_t offset, std::error_code& ec);

// A regular file whole, with its stamp when asked; anything else (a folder,
// a device, a FIFO) is refused with errc::invalid_argument. The stamp is
// taken from the open descriptor, so it belongs to the bytes read.
bool ReadWholeFile(const std::string& path, std::string& out, FileStamp* stamp,
                   std::error_code& ec);

// Replaces the file at `path` with `bytes` so that a reader or a crash sees
// the old file or the new one, never a part: written to a temporary file in
// the same folder, flushed to disk, renamed over. An existing file keeps its
// mode and owner (the owner where the caller may give it); a new one gets
// new_mode less the umask. A file that is not regular or that the caller may
// not write is refused (errc::permission_denied) and stays as it is.
bool ReplaceFile(const std::string& path, std::string_view bytes, uint32_t new_mode,
                 std::error_code& ec);

// Advisory locks (flock) on an open descriptor. wait false: a lock another
// holds gives errc::resource_unavailable_try_again at once.
enum class LockKind { kShared, kExclusive };
bool LockFd(int fd, LockKind kind, bool wait, std::error_code& ec);
bool UnlockFd(int fd, std::error_code& ec);

// An exclusive advisory lock on any file or folder the caller can read,
// taken while the object lives: it needs no write right and makes no file,
// so it can always be taken where the object can be opened. Without one
// (valid() false) the caller goes on unlocked.
class FileLock {
  public:
    static FileLock Exclusive(const std::string& path);
    // The same on a lock file of its own at `path`, made owner-only (0600)
    // when missing; a symbolic link there is refused. For a folder that
    // cannot be read, where Exclusive cannot be taken.
    static FileLock ExclusiveLockFile(const std::string& path);
    bool valid() const noexcept { return fd_.valid(); }

  private:
    UniqueFd fd_;
};

// Makes the missing folders above `file_path`, top down, with `mode` less
// the umask. A folder that exists ends the climb.
bool MakeFoldersOf(const std::string& file_path, uint32_t mode, std::error_code& ec);
// The folder part of a path ("." without a slash, "/" for the root).
std::string FolderOf(const std::string& path);

bool RemoveFile(const std::string& path, std::error_code& ec);
// Renames over whatever is at `to` (one step: a reader sees the old file or
// the new one).
bool RenameReplacing(const std::string& from, const std::string& to, std::error_code& ec);
// A new file owner-only (0600) beside its final place: `path_template` ends
// with "XXXXXX", which is replaced by the name made. Never inherited.
UniqueFd CreateTempFile(std::string& path_template, std::error_code& ec);
// Another descriptor of the same open file, never inherited.
UniqueFd DuplicateFd(int fd, std::error_code& ec);
// Reads at most `size` bytes at the descriptor's position: the count (0 at
// the end), or -1 with ec set. An interrupted read is repeated.
int64_t ReadUpTo(int fd, void* buffer, size_t size, std::error_code& ec);
// Flushes the descriptor's file to disk (fsync).
bool SyncFd(int fd, std::error_code& ec);
// Cuts or extends the open file to `size` bytes.
bool TruncateFd(int fd, int64_t size, std::error_code& ec);
// Moves the descriptor's position to the file's end; its offset there, or -1
// with ec set.
int64_t SeekToEnd(int fd, std::error_code& ec);
// Flushes the folder of `path`, so that a rename in it survives a crash.
bool SyncFolderOf(const std::string& path, std::error_code& ec);
// Sets the permission bits of the open file (fchmod).
bool SetFdMode(int fd, uint32_t mode, std::error_code& ec);
// Renames unless `to` exists (also on file systems without RENAME_NOREPLACE).
bool RenameNoReplace(const std::string& from, const std::string& to, std::error_code& ec);
// The file a symbolic link at `path` names, the path itself when it is no
// link, or empty when the link cannot be resolved.
std::string ResolveIfLink(const std::string& path);

// Whether writing at `path` stays within what this user (or root) controls,
// so that no other user can steer the write elsewhere: every folder on the
// way is this user's or root's and, unless it has the sticky bit, not
// writable by others; every symbolic link on the way and at the end is this
// user's or root's (and so is where it leads). refuse_foreign_file: a file
// at the end that belongs to another user is refused too. A missing part
// ends the walk: the caller makes the rest. Refusals give
// errc::operation_not_permitted; a relative path is taken from the working
// folder.
bool CheckOwnPath(const std::string& path, bool refuse_foreign_file, std::error_code& ec);

// Hints that the descriptor is read or written from start to end.
void AdviseSequential(int fd);

}  // namespace plat
