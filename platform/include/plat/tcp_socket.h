// TCP over IPv4: non-blocking stream sockets (TcpSocket: connect, send and
// receive, a send to a peer that has gone failing with EPIPE instead of
// raising SIGPIPE), waiting for one to be ready with a nanosecond time-out,
// host-name resolution, whether an address is this machine's own, binding
// and connecting a socket given by its descriptor, and a listener for
// servers and test peers.
//
// A socket bound by its caller can be made to listen, and its connections
// taken one at a time (ListenSocket, AcceptIPv4), for callers that keep the
// steps apart; the ends of a socket and the socket address of an endpoint
// are at hand too.
//
// Every descriptor made here is closed on exec and owned by a UniqueFd.
// Sockets from CreateTcpSocket and Accept are non-blocking; SetBlocking
// changes that for callers that want plain blocking reads. Errors come back
// in a std::error_code (timed_out for a wait or accept that ran out).
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "plat/fd.h"

namespace plat {

UniqueFd CreateTcpSocket(std::error_code& ec);

enum class SocketReady { kRead, kWrite };
// Waits at most timeout_ns (negative: forever) for the socket to be
// readable or writable; an error or hang-up on it also counts as ready, so
// the next call on it reports what happened. 1 ready, 0 timed out, -1 the
// wait failed (errno set). Interrupted waits resume with the time left.
int WaitSocket(int fd, SocketReady what, int64_t timeout_ns);

// A dotted IPv4 address is used as it stands; any other text is looked up
// and the first IPv4 address is taken. False (ec set) when nothing is found:
// host_unreachable for a name that has no IPv4 address,
// resource_unavailable_try_again when the resolver could not answer now, the
// system's error when the look-up itself failed.
bool ResolveIPv4(const std::string& host, in_addr& out, std::error_code& ec);

// True for a loopback address (127.0.0.0/8) and for an address of one of
// this machine's interfaces.
bool IsLocalIPv4(in_addr address);

// An IPv4 address and port (host order), as a peer or a local end.
struct Ipv4Endpoint {
    in_addr address{};
    uint16_t port = 0;
};

// The socket address of an endpoint (port in network byte order) and back.
sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint);
Ipv4Endpoint FromSockaddr(const sockaddr_in& address);

// The local end (getsockname) and the remote end (getpeername) of a socket.
bool LocalEndpoint(int fd, Ipv4Endpoint& out, std::error_code& ec);
bool PeerEndpoint(int fd, Ipv4Endpoint& out, std::error_code& ec);

// Binds a socket to `address` and `port` (0: the system picks one).
bool BindIPv4(int fd, const Ipv4Endpoint& local, std::error_code& ec);
// Connects a non-blocking socket and waits at most timeout_ns (negative:
// without a limit of ours; the system gives up in its own time) for the
// outcome: true when connected; ec holds the refusal, or timed_out.
bool ConnectIPv4(int fd, const Ipv4Endpoint& peer, int64_t timeout_ns, std::error_code& ec);
// The system's largest listen backlog: a crowd of connections is accepted,
// not left half open in the kernel.
extern const int kMaxListenBacklog;
// Makes a bound socket listen with the given backlog.
bool ListenSocket(int fd, int backlog, std::error_code& ec);
// Takes one waiting connection of a listening socket without waiting or
// retrying: the connection (non-blocking, closed on exec) and its peer (may
// be null). None waiting: operation_would_block; a signal came in: errc::
// interrupted; the transient errors of a dead connection as TryAccept
// reports them (connection_aborted).
UniqueFd AcceptIPv4(int fd, Ipv4Endpoint* peer, std::error_code& ec);
// Ends one direction (kSend, kReceive) or both of a connected socket; a
// socket that is not connected counts as done.
enum class ShutdownHow { kSend, kReceive, kBoth };
bool ShutdownSocketHow(int fd, ShutdownHow how, std::error_code& ec);

// A TCP stream socket. Send and Receive retry an interrupted call and never
// block: when the socket has no room or no data they give nothing, with ec
// errc::operation_would_block, and the caller waits with WaitSocket. A
// failure leaves errno as the system set it, for callers that report it.
class TcpSocket {
  public:
    static TcpSocket Create(std::error_code& ec);
    // Owns a connected socket given by its descriptor (from AcceptIPv4).
    static TcpSocket Adopt(UniqueFd fd) noexcept;

    // Connects, or starts to: true when connected or under way (then
    // *pending is set, and ConnectResult tells the outcome once the socket
    // is writable).
    bool Connect(in_addr address, uint16_t port, bool* pending, std::error_code& ec);
    // The outcome of a connect that was under way (clear: connected);
    // nothing, with ec set, when it cannot be read.
    std::optional<std::error_code> ConnectResult(std::error_code& ec);
    bool SetNoDelay(bool on, std::error_code& ec);
    // Bytes a send can take now without waiting, counted low (half the send
    // buffer, which the kernel also spends on its own bookkeeping, less
    // what is queued); SIZE_MAX when the system does not say.
    size_t SendRoom() const;

    // The number of bytes sent (> 0 for a non-empty send).
    std::optional<size_t> Send(const void* bytes, size_t size, std::error_code& ec);
    // The number of bytes received; 0 when the peer has closed its side.
    std::optional<size_t> Receive(void* into, size_t room, std::error_code& ec);
    // Ends both directions; the peer sees the end. See ShutdownSocket.
    bool Shutdown(std::error_code& ec);

    int fd() const noexcept { return fd_.get(); }
    explicit operator bool() const noexcept { return fd_.valid(); }

  private:
    UniqueFd fd_;
};

class TcpListener {
  public:
    // Binds `address` (dotted IPv4) and `port` (0: the system picks one) and
    // listens. SO_REUSEADDR is set so a test can rebind a port at once.
    static TcpListener Listen(const std::string& address, uint16_t port, std::error_code& ec);
    // The same with the listen backlog of the caller's choice; `failed`
    // (may be null) tells which step went wrong, as servers report them
    // apart.
    enum class Step { kNone, kCreate, kBind, kListen };
    static TcpListener Listen(const std::string& address, uint16_t port, int backlog, Step* failed,
                              std::error_code& ec);

    // Waits up to timeout_ms (negative: forever) for one connection.
    UniqueFd Accept(int timeout_ms, std::error_code& ec);
    // Takes one waiting connection without waiting, with the peer's address
    // (may be null). None waiting: ec is operation_would_block. A connection
    // its peer reset before it was taken is closed here and reported as
    // connection_aborted, as are the transient errors the system passes on
    // from a dead connection; the caller simply tries again later.
    UniqueFd TryAccept(Ipv4Endpoint* peer, std::error_code& ec);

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
