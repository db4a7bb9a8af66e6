/*
 * Creates, opens and cleans up POSIX shared memory objects whose users are tracked by file locks:
 * a view keeps a shared flock on its descriptor, and the kernel drops that lock when the
 * descriptor closes, even after a crash. Whoever gets the exclusive lock without waiting therefore
 * knows that no holder is left, and Create, Open, RemoveStale and SoleHolder rest on this test.
 * Create and Open both end in MapFd, which ties descriptor, mapping, size and name into one
 * movable object. Failures come back through ec together with an empty object.
 */
#include "plat/named_shm.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace plat {

namespace {

// Call it straight after the failed call, before anything else can overwrite errno.
std::error_code LastError() {
    return std::error_code(errno, std::system_category());
}

// True when an existing object of this user is held by no live process: no
// one keeps the shared lock that Create takes. Sets ec for an object that
// must be left alone.
bool IsStale(const std::string& name, std::error_code& ec) {
    UniqueFd fd(::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0));
    if (!fd) {
        if (errno == ENOENT) return true;  // gone meanwhile: try again
        ec = std::make_error_code(std::errc::file_exists);
        return false;
    }
    struct stat st {};
    // All three checks go through the descriptor, so they concern one and the same object even if
    // the name is bound anew meanwhile. The owner is compared before the lock is tried, so another
    // user's object is never locked. With LOCK_NB a live holder's shared lock makes this fail at
    // once instead of waiting.
    if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() ||
        ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        ec = std::make_error_code(std::errc::file_exists);
        return false;
    }
    return true;
}

}  // namespace

// The raw pointer must be nulled in the source, or both destructors would unmap the same range.
NamedSharedMemory::NamedSharedMemory(NamedSharedMemory&& other) noexcept
    : fd_(std::move(other.fd_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      name_(std::move(other.name_)) {}

NamedSharedMemory& NamedSharedMemory::operator=(NamedSharedMemory&& other) noexcept {
    if (this != &other) {
        // Takes over the present mapping and releases it at the end of this block, once the new
        // values are in place.
        NamedSharedMemory old(std::move(*this));
        fd_ = std::move(other.fd_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        name_ = std::move(other.name_);
    }
    return *this;
}

NamedSharedMemory::~NamedSharedMemory() {
    // Members are destroyed after this body, so the descriptor and its lock outlast the mapping.
    // The name stays in the system until someone unlinks it.
    if (data_ != nullptr) ::munmap(data_, size_);
}

bool NamedSharedMemory::ValidName(const std::string& name) {
    // One leading slash, then 1 to 254 characters without another: "/a" passes, "/" and "/a/b" do
    // not.
    return name.size() >= 2 && name.size() <= 255 && name[0] == '/' &&
           name.find('/', 1) == std::string::npos;
}

// Takes over fd: when mmap fails, the descriptor goes with the parameter and the lock with it. On
// success it is kept although the mapping no longer needs it, because the lock lives on it.
NamedSharedMemory NamedSharedMemory::MapFd(UniqueFd fd, const std::string& name, size_t size,
                                           std::error_code& ec) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (p == MAP_FAILED) {
        ec = LastError();
        return {};
    }
    NamedSharedMemory m;
    m.fd_ = std::move(fd);
    m.data_ = p;
    m.size_ = size;
    m.name_ = name;
    return m;
}

NamedSharedMemory NamedSharedMemory::Create(const std::string& name, size_t size,
                                            std::error_code& ec) {
    ec.clear();
    if (!ValidName(name) || size == 0) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_EXCL lets just one of several racing creators succeed. The new object has length 0
        // until ftruncate gives it its size, filled with zeros.
        UniqueFd fd(::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd) {
            // The umask may have taken bits away; owner-only is what is meant.
            if (::fchmod(fd.get(), 0600) != 0 || ::ftruncate(fd.get(), static_cast<off_t>(size)) ||
                ::flock(fd.get(), LOCK_SH) != 0) {
                ec = LastError();
                ::shm_unlink(name.c_str());
                return {};
            }
            NamedSharedMemory m = MapFd(std::move(fd), name, size, ec);
            if (!m) ::shm_unlink(name.c_str());
            return m;
        }
        if (errno != EEXIST) {
            ec = LastError();
            return {};
        }
        // A second EEXIST means that the name was taken again after the stale object was removed,
        // so Create gives up instead of removing that one too.
        if (attempt == 1 || !IsStale(name, ec)) break;
        ::shm_unlink(name.c_str());
    }
    // Still clear only after that second EEXIST; otherwise IsStale has set the reason.
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    return {};
}

bool NamedSharedMemory::OwnedByOtherUser(const std::string& name) {
    if (!ValidName(name)) return false;
    struct stat st {};
    // Linux shows these objects as files in /dev/shm, so "/x" is looked up as "/dev/shm/x". An
    // absent object gives false.
    return ::stat(("/dev/shm" + name).c_str(), &st) == 0 && st.st_uid != ::geteuid();
}

size_t NamedSharedMemory::RemoveStale(const std::string& prefix) {
    if (!ValidName(prefix)) return 0;
    DIR* dir = ::opendir("/dev/shm");
    if (dir == nullptr) return 0;
    // Names are gathered first so that unlinking does not change the directory while it is being
    // read.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = std::string("/") + entry->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    ::closedir(dir);
    size_t removed = 0;
    for (const std::string& name : names) {
        UniqueFd fd(::shm_open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() ||
            ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Held exclusively by us now: no live view is lost.
        if (::shm_unlink(name.c_str()) == 0) ++removed;
    }
    return removed;
}

NamedSharedMemory NamedSharedMemory::Open(const std::string& name, size_t size,
                                          std::error_code& ec) {
    ec.clear();
    if (!ValidName(name)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    UniqueFd fd(::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0));
    if (!fd) {
        ec = LastError();
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        ec = LastError();
        return {};
    }
    // Size 0 asks for the whole object, whatever its length.
    if (size == 0) size = static_cast<size_t>(st.st_size);
    // An exact match keeps the mapping within the object, as touching pages past its end raises
    // SIGBUS. An object that its creator has not sized yet has length 0 and is refused here as
    // well.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || size == 0 ||
        static_cast<size_t>(st.st_size) != size) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    // No live holder (no shared lock on it): left by a process that died,
    // as good as gone. Otherwise this view holds it too.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return {};
    }
    if (::flock(fd.get(), LOCK_SH) != 0) {
        ec = LastError();
        return {};
    }
    return MapFd(std::move(fd), name, size, ec);
}

void NamedSharedMemory::Unlink() noexcept {
    // Removes the name only; existing mappings stay usable until they are unmapped.
    if (!name_.empty()) ::shm_unlink(name_.c_str());
}

bool NamedSharedMemory::SoleHolder() noexcept {
    return fd_ && ::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0;
}

// Hands the mapping to the caller: the destructor finds a null pointer and unmaps nothing. The
// lock is given up here, so the object may count as stale from now on, and the caller must know
// the size for itself.
void* NamedSharedMemory::Abandon() noexcept {
    fd_.reset();
    size_ = 0;
    return std::exchange(data_, nullptr);
}

}  // namespace plat
