// Named shared memory: POSIX shared-memory objects (shm_open) that another
// process of the same user finds by name, in place of named file mappings.
//
// Create makes a new object of a fixed size, zero-filled and owner-only
// (mode 0600), maps it read/write and keeps its descriptor open with a
// shared lock on it for as long as the object is held: that lock is how a
// later Create tells a live object from one left behind by a process that
// died. A name that a live holder keeps is never taken over (file_exists);
// a stale one of this user is removed and made anew.
//
// Open maps an existing object for another process (a tool that reads or
// flips what the owner keeps there, or a peer that shares it). It refuses an
// object that is not a regular memory object of this user of exactly the
// expected size (size 0: the object's own), so every byte of the view is
// backed, and one that no live process holds. The view holds the object
// with the same shared lock as its creator.
//
// Names are "/" followed by up to 254 characters without a further "/".
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

#include "plat/fd.h"

namespace plat {

class NamedSharedMemory {
  public:
    NamedSharedMemory() = default;
    NamedSharedMemory(NamedSharedMemory&& other) noexcept;
    NamedSharedMemory& operator=(NamedSharedMemory&& other) noexcept;
    NamedSharedMemory(const NamedSharedMemory&) = delete;
    NamedSharedMemory& operator=(const NamedSharedMemory&) = delete;
    // Unmaps the view and closes the descriptor; the name stays (see Unlink).
    ~NamedSharedMemory();

    // invalid_argument for a bad name or a size of 0; file_exists for a name
    // held by a live process or by another user; the system's error otherwise.
    static NamedSharedMemory Create(const std::string& name, size_t size, std::error_code& ec);
    // invalid_argument for a bad name, an object of another size, kind or
    // owner; no_such_file_or_directory for a missing or stale object; the
    // system's error otherwise. Size 0: the object's own size.
    static NamedSharedMemory Open(const std::string& name, size_t size, std::error_code& ec);

    // Whether an object of that name exists and belongs to another user.
    static bool OwnedByOtherUser(const std::string& name);
    // Removes this user's objects whose names start with `prefix` and that
    // no live process holds (left behind by processes that died); the
    // number removed.
    static size_t RemoveStale(const std::string& prefix);

    // Removes the name: later Open calls fail, views stay valid.
    void Unlink() noexcept;
    // True when no other view, in this process or another, holds the object:
    // this one then holds it alone until it is closed, so the caller may
    // remove what belongs to it.
    bool SoleHolder() noexcept;
    // Closes the descriptor and forgets the view without unmapping it, for
    // memory that pointers kept elsewhere must be able to reach until the
    // process ends. Returns the view.
    void* Abandon() noexcept;

    void* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    const std::string& name() const noexcept { return name_; }
    explicit operator bool() const noexcept { return data_ != nullptr; }

  private:
    static bool ValidName(const std::string& name);
    static NamedSharedMemory MapFd(UniqueFd fd, const std::string& name, size_t size,
                                   std::error_code& ec);

    UniqueFd fd_;
    void* data_ = nullptr;
    size_t size_ = 0;
    std::string name_;
};

}  // namespace plat
