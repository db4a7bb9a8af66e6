// Settings of a TCP socket given by its descriptor (buffer sizes, the Nagle
// switch), a second descriptor for the same socket, and a connect that waits
// for its outcome and for a stop descriptor together.
#pragma once

#include <system_error>

#include "plat/fd.h"
#include "plat/tcp_socket.h"

namespace plat {

enum class SocketBuffer { kSend, kReceive };

// Sets the buffer to `size` bytes (0 lets the system take its least); on
// success *in_force receives the size the system then reports.
bool SetSocketBufferSize(int fd, SocketBuffer which, int size, int* in_force, std::error_code& ec);

bool SetTcpNoDelay(int fd, bool on, std::error_code& ec);

// A new descriptor (closed on exec) for the same socket: closing either
// leaves the socket open through the other.
UniqueFd DuplicateSocket(int fd, std::error_code& ec);

enum class ConnectOutcome { kConnected, kStopped, kFailed };

// Connects the non-blocking socket `fd` to `peer` and waits without a limit
// of ours for the outcome, or until `stop_fd` becomes readable (kStopped;
// the connect is left under way). kFailed: ec holds the refusal or the
// failed wait. The socket stays non-blocking.
ConnectOutcome ConnectOrStop(int fd, const Ipv4Endpoint& peer, int stop_fd, std::error_code& ec);

}  // namespace plat
