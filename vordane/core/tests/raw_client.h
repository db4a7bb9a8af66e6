// A client of the launcher's hand-over socket that sends any message, for
// tests of what the first launcher accepts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plat/unix_socket.h"

namespace vordanetest {

// Sends `size` zero bytes as one message to the socket at `path`; true
// when the one-byte acknowledgement comes back within timeout_ms.
inline bool SendRaw(const std::string& path, size_t size, int timeout_ms) {
    std::error_code ec;
    plat::UniqueFd fd = plat::ConnectUnix(path, timeout_ms, ec);
    if (!fd) return false;
    std::vector<std::byte> bytes(size);
    if (!plat::SendMessage(fd.get(), bytes, {}, ec)) return false;
    if (!plat::WaitReadable(fd.get(), timeout_ms, ec)) return false;
    std::byte ack[4];
    const plat::ReceivedMessage got = plat::ReceiveMessage(fd.get(), ack, nullptr, 0, ec);
    return !ec && !got.end && got.size == 1;
}

}  // namespace vordanetest
