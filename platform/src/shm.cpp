/*
 * Creates anonymous memory whose size is sealed, and maps such memory from a descriptor for
 * reading and writing. The creator passes the descriptor on, and Map checks size and seals before
 * it maps, so that no holder can shrink the memory under a live mapping. A SharedMapping owns its
 * mapping and unmaps it when destroyed.
 */
#include "plat/shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace plat {

namespace {

constexpr int kSizeSeals = F_SEAL_SHRINK | F_SEAL_GROW;

std::error_code LastError() {
    return std::error_code(errno, std::system_category());
}

}  // namespace

UniqueFd CreateSharedMemory(size_t size, const char* name, std::error_code& ec) {
    ec.clear();
    UniqueFd fd(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // The order matters: F_SEAL_GROW would make ftruncate fail, so the size is set first.
    // F_SEAL_SEAL comes along so that no further seal can be added later.
    if (!fd || ::fchmod(fd.get(), 0600) != 0 ||
        ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0 ||
        ::fcntl(fd.get(), F_ADD_SEALS, kSizeSeals | F_SEAL_SEAL) != 0) {
        ec = LastError();
        return UniqueFd();
    }
    return fd;
}

SharedMapping::SharedMapping(SharedMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMapping& SharedMapping::operator=(SharedMapping&& other) noexcept {
    if (this != &other) {
        // The old mapping moves to a local, which unmaps it at the end of this block.
        SharedMapping old(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SharedMapping::~SharedMapping() {
    if (data_ != nullptr) ::munmap(data_, size_);
}

SharedMapping SharedMapping::Map(int fd, size_t size, std::error_code& ec) {
    ec.clear();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ec = LastError();
        return {};
    }
    const int seals = ::fcntl(fd, F_GET_SEALS);
    // Without the shrink seal another process could truncate the file, and touching the lost pages
    // would raise SIGBUS.
    if (!S_ISREG(st.st_mode) || size == 0 || static_cast<size_t>(st.st_size) != size || seals < 0 ||
        (seals & kSizeSeals) != kSizeSeals) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        ec = LastError();
        return {};
    }
    SharedMapping m;
    m.data_ = p;
    m.size_ = size;
    return m;
}

}  // namespace plat
