// Who owns a TCP socket on this machine, as the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG, what `ss -e` shows) report it.
//
// A server that accepted a connection from this machine asks for the
// client's end: the socket whose local end is the accepted socket's peer
// and whose remote end is the accepted socket's own address. Only sockets
// of the caller's network namespace are found.
#pragma once

#include <sys/types.h>

#include <system_error>

#include "plat/tcp_socket.h"

namespace plat {

// The owner (the user that created it) of the IPv4 TCP socket with these
// two ends. False with ec set when there is no such socket (ENOENT) or the
// kernel could not be asked; waits at most one second for the answer.
bool TcpSocketOwner(const Ipv4Endpoint& local, const Ipv4Endpoint& remote, uid_t& owner,
                    std::error_code& ec);

// The owner of the other end of an accepted or connected socket `fd` when
// that end is on this machine.
bool TcpPeerOwner(int fd, uid_t& owner, std::error_code& ec);

}  // namespace plat
