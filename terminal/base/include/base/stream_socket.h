// winsock::stream_socket: the terminal's one IPv4 TCP socket class, through
// which the FTP client of the self-update does all its network work. Every
// failing call throws winsock::socket_exception; nothing is logged here.
//
// The object owns its socket (closed by Close and by the destructor, both
// harmless on an object that has none). Send and Receive wait until the
// socket is ready, at most the given whole seconds (negative: without a
// limit), then send or receive once; a wait that runs out throws 1460. A
// wait that fails is no time-out: the call is attempted and its own error
// thrown. Sends never raise SIGPIPE; sockets need no start-up call here.
//
// One thread uses a socket at a time. Shutdown alone may be called from
// another thread while the owner waits in Receive or Send (it wakes the
// wait), provided the owner does not close the socket meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "ext/errors.h"
#include "plat/tcp_socket.h"

namespace winsock {

// A failed socket call: code() is 1460 for a time-out, 11001 for a host that
// is not known, otherwise the system's errno value. what() is always
// "winsock::socket_exception".
class socket_exception : public ext::win32_exception {
  public:
    explicit socket_exception(std::error_code error);
    const char* what() const noexcept override;
};

class stream_socket {
  public:
    stream_socket() = default;
    virtual ~stream_socket();
    stream_socket(const stream_socket&) = delete;
    stream_socket& operator=(const stream_socket&) = delete;

    // A new TCP socket (the one held before is closed first).
    void Create();
    void Close() noexcept;
    // timeout_seconds negative: the system's own limit.
    void Connect(const sockaddr_in& address, int timeout_seconds = -1);
    void Bind(const sockaddr_in& address);
    // Listens with a backlog of 5.
    void Listen();
    // Waits for a connection (timeout_seconds negative: without a limit) and
    // stores it in `accepted` with its peer's address; false when a signal
    // interrupted the call.
    bool Accept(stream_socket& accepted, sockaddr_in& address, int timeout_seconds = -1);
    size_t Send(const void* buffer, size_t length, int timeout_seconds);
    // 0 when the peer has closed its side.
    size_t Receive(void* buffer, size_t size, int timeout_seconds);
    // Sends every byte, each part waiting up to the whole time-out; the
    // length.
    size_t SendAll(const void* buffer, size_t length, int timeout_seconds);
    void GetSockName(sockaddr_in& address) const;
    // Whether data (or the peer's end) is waiting, without waiting.
    bool IsReadable() const;
    // Ends both directions; a Receive waiting on another thread returns 0.
    void Shutdown() noexcept;
    // Waits at most timeout_ms for the socket to be ready (or failed, for
    // the next call to report): false when the time ran out. A caller that
    // keeps its own deadline waits in slices with this, then sends or
    // receives with a time-out of 0.
    bool WaitReadyFor(plat::SocketReady what, int64_t timeout_ms) const;

    // The first IPv4 address of `host` with `port`.
    static sockaddr_in Resolve(const std::string& host, uint16_t port);

    bool IsOpen() const noexcept { return static_cast<bool>(m_socket); }

  private:
    // Waits up to timeout_seconds for `what`: false when the time ran out.
    bool WaitReady(plat::SocketReady what, int timeout_seconds) const;

    plat::TcpSocket m_socket;
};

}  // namespace winsock
