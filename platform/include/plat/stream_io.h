// plat::ReadSome / plat::WriteSome: one scatter read or one gather write on
// a non-blocking stream descriptor (a socket or a pipe), for callers that
// learn readiness from plat::Poller.
//
// Each moves what the descriptor takes at once and answers the byte count
// (a read of 0: the peer closed), or nullopt with `ec` set; a descriptor
// that would block answers nullopt with std::errc::resource_unavailable_try_again.
// An interrupted call is repeated. Writes to a closed peer give EPIPE, never
// SIGPIPE. IoBuffer has the layout of the system's iovec.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <system_error>

namespace plat {

struct IoBuffer {
    void* data;
    size_t size;
};

std::optional<size_t> ReadSome(int fd, std::span<const IoBuffer> buffers, std::error_code& ec);
std::optional<size_t> WriteSome(int fd, std::span<const IoBuffer> buffers, std::error_code& ec);

}  // namespace plat
