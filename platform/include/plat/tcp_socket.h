// TCP over IPv4: non-blocking stream sockets, waiting for one to be ready
// with a nanosecond time-out, host-name resolution, whether an address is
// this machine's own, and a listener for servers and test peers.
//
// Every descriptor made here is closed on exec and owned by a UniqueFd.
// Sockets from CreateTcpSocket and Accept are non-blocking; SetBlocking
// changes that for callers that want plain blocking reads. Errors come back
// in a std::error_code (timed_out for a wait or accept that ran out).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <system_error>

#include "plat/fd.h"

namespace plat {

UniqueFd CreateTcpSocket(std::error_code& ec);
bool SetBlocking(int fd, bool blocking, std::error_code& ec);

enum class SocketReady { kRead, kWrite };
// Waits at most timeout_ns (negative: forever) for the socket to be
// readable or writable; an error or hang-up on it also counts as ready, so
// the next call on it reports what happened. 1 ready, 0 timed out, -1 the
// wait failed (errno set). Interrupted waits resume with the time left.
int WaitSocket(int fd, SocketReady what, int64_t timeout_ns);

// A dotted IPv4 address is used as it stands; any other text is looked up
// and the first IPv4 address is taken. False (ec set) when nothing is found.
bool ResolveIPv4(const std::string& host, in_addr& out, std::error_code& ec);

// True for a loopback address (127.0.0.0/8) and for an address of one of
// this machine's interfaces.
bool IsLocalIPv4(in_addr address);

class TcpListener {
  public:
    // Binds `address` (dotted IPv4) and `port` (0: the system picks one) and
    // listens. SO_REUSEADDR is set so a test can rebind a port at once.
    static TcpListener Listen(const std::string& address, uint16_t port, std::error_code& ec);

    // Waits up to timeout_ms (negative: forever) for one connection.
    UniqueFd Accept(int timeout_ms, std::error_code& ec);

    // Wakes a thread blocked in Accept: it returns with ec set. For a server
    // thread that is being stopped.
    void Shutdown() noexcept;

    uint16_t port() const noexcept { return port_; }
    int fd() const noexcept { return fd_.get(); }
    explicit operator bool() const noexcept { return fd_.valid(); }

  private:
    UniqueFd fd_;
    uint16_t port_ = 0;
};

}  // namespace plat
