/*
 * Sends a state text as one datagram to the Unix socket that NOTIFY_SOCKET names. True means the
 * whole text was handed over; false with a clear ec means the variable is unset or empty, so
 * nobody waits for news and nothing has failed.
 */
#include "plat/service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/fd.h"

namespace plat {

bool NotifyServiceManager(std::string_view state, std::error_code& ec) {
    ec.clear();
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (name == nullptr || *name == '\0') return false;
    const size_t length = std::strlen(name);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if ((name[0] != '/' && name[0] != '@') || length >= sizeof address.sun_path) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    std::memcpy(address.sun_path, name, length);
    if (name[0] == '@') address.sun_path[0] = '\0';  // an abstract address
    // The size tells the kernel where the name ends. A path counts its closing zero, but an
    // abstract name must not, since all its bytes are significant: "/run/n" gives 2 + 6 + 1 = 9,
    // "@ab" gives 2 + 3 = 5.
    const socklen_t address_size =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (name[0] == '@' ? 0 : 1));

    UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    const ssize_t sent = sendto(fd.get(), state.data(), state.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), address_size);
    if (sent != static_cast<ssize_t>(state.size())) {
        ec = sent < 0 ? std::error_code(errno, std::generic_category())
                      : std::make_error_code(std::errc::message_size);
        return false;
    }
    return true;
}

}  // namespace plat
