/*
 * Reads and writes several buffers with one system call, passing IoBuffer arrays to the kernel as
 * iovec without copying. Both functions retry after a signal and may move fewer bytes than asked,
 * so the caller has to carry on with the rest. They set ec only on failure.
 */
#include "plat/stream_io.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstddef>

namespace plat {

// AsIovec casts whole arrays, so size and member offsets must agree exactly.
static_assert(sizeof(IoBuffer) == sizeof(iovec));
static_assert(offsetof(IoBuffer, data) == offsetof(iovec, iov_base));
static_assert(offsetof(IoBuffer, size) == offsetof(iovec, iov_len));

namespace {

const iovec* AsIovec(std::span<const IoBuffer> buffers) {
    return reinterpret_cast<const iovec*>(buffers.data());
}

}  // namespace

std::optional<size_t> ReadSome(int fd, std::span<const IoBuffer> buffers, std::error_code& ec) {
    for (;;) {
        const ssize_t n = ::readv(fd, AsIovec(buffers), static_cast<int>(buffers.size()));
        // For non-empty buffers, 0 means the end of the stream.
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        ec = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
}

std::optional<size_t> WriteSome(int fd, std::span<const IoBuffer> buffers, std::error_code& ec) {
    msghdr m{};
    m.msg_iov = const_cast<iovec*>(AsIovec(buffers));
    m.msg_iovlen = buffers.size();
    for (;;) {
        ssize_t n = ::sendmsg(fd, &m, MSG_NOSIGNAL);
        // sendmsg comes first because only it can suppress SIGPIPE for one call. A pipe or file
        // gives ENOTSOCK and goes through writev, where a closed pipe raises the signal unless the
        // process ignores it.
        if (n < 0 && errno == ENOTSOCK) n = ::writev(fd, m.msg_iov, static_cast<int>(m.msg_iovlen));
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        ec = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
}

}  // namespace plat
