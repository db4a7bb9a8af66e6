// Notices to the service manager (systemd's notify protocol): a state text
// such as "READY=1" or "STOPPING=1" sent as one datagram to the Unix socket
// named by $NOTIFY_SOCKET (a path, or "@name" for an abstract address).
// Without that variable there is no service manager to tell: nothing is sent.
#pragma once

#include <string_view>
#include <system_error>

namespace plat {

// True when the notice was sent; false with ec clear when $NOTIFY_SOCKET is
// unset or empty; false with ec set when it could not be sent.
bool NotifyServiceManager(std::string_view state, std::error_code& ec);

}  // namespace plat
