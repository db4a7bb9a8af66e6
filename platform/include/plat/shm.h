// Shared memory between processes: anonymous memory files (memfd) that travel
// to the peer as descriptors and are never found by name.
//
// CreateSharedMemory makes a zero-filled file of a fixed size, owner-only
// (0600) and closed on exec, and seals its size: no process that holds the
// descriptor can shrink it (which would make the other side's accesses fault)
// or grow it. SharedMapping::Map maps such a file read/write and refuses a
// descriptor that is not a size-sealed memory file of exactly the expected
// size, so memory handed over by another process is mapped only when every
// byte of the view is backed for as long as the view lives.
#pragma once

#include <cstddef>
#include <system_error>

#include "plat/fd.h"

namespace plat {

// `name` shows in /proc/<pid>/fd and in the peer's maps; it carries no rights.
UniqueFd CreateSharedMemory(size_t size, const char* name, std::error_code& ec);

class SharedMapping {
  public:
    SharedMapping() = default;
    SharedMapping(SharedMapping&& other) noexcept;
    SharedMapping& operator=(SharedMapping&& other) noexcept;
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;
    ~SharedMapping();  // unmaps

    // Maps all `size` bytes of the sealed memory file `fd` (which the caller
    // may close afterwards). On failure the result is empty and ec is set:
    // invalid_argument for a descriptor that is not a sealed memory file of
    // that size, the system's error otherwise.
    static SharedMapping Map(int fd, size_t size, std::error_code& ec);

    void* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    explicit operator bool() const noexcept { return data_ != nullptr; }

  private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace plat
