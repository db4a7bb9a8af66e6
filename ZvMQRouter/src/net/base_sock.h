// CBaseSock: a socket handle with close and the bind and connect routines
// the router's links use. The handle is a plat::UniqueFd (a non-blocking
// IPv4 TCP socket from plat::CreateTcpSocket, closed on exec); -1 stands for
// no socket. Not thread-safe by itself: its owner's lock guards it.
//
// Host texts: a dotted IPv4 address is used as it stands, any other text is
// looked up and its first IPv4 address taken. A text "host:port" carries its
// port after the last colon; a port that is not a decimal number in 1..65535
// is refused (CONN:SOCK_MAKEADDR), never wrapped or read as 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/fd.h"
#include "plat/tcp_socket.h"
#include "zvsys/errors.h"

class CBaseSock {
  public:
    CBaseSock() = default;
    explicit CBaseSock(plat::UniqueFd sock) : m_sock(std::move(sock)) {}
    CBaseSock(const CBaseSock&) = delete;
    CBaseSock& operator=(const CBaseSock&) = delete;
    // Closes the socket without a shutdown.
    virtual ~CBaseSock();

    // how: 1 shuts down sending, 2 receiving, any other non-zero value
    // both, 0 none; then closes. Nothing happens without a socket.
    virtual void Close(int how);

    int Socket() const { return m_sock.get(); }
    bool IsValid() const { return m_sock.valid(); }
    // Takes a new socket (a closed one is replaced).
    void Attach(plat::UniqueFd sock) { m_sock = std::move(sock); }

    // Binds to `port` on the dotted IPv4 address `ip`, or on any address
    // when ip is null. 0 or CONN:SOCK_BIND (errno EINVAL for a text that is
    // no address).
    static ZvErrCode BindTo(int sock, uint16_t port, const char* ip);
    static ZvErrCode BindAddr(int sock, const plat::Ipv4Endpoint& address);
    // Connects to host and port; with port 0 a port suffix of the text is
    // used. CONN:SOCK_MAKEADDR when no address can be made (errno EINVAL),
    // CONN:SOCK_CONNECT when the connection fails. Waits for the outcome at
    // most timeout_ns (negative: as long as the system tries).
    static ZvErrCode ConnectTo(int sock, const char* host, uint16_t port, int64_t timeout_ns = -1);
    static ZvErrCode ConnectAddr(int sock, const plat::Ipv4Endpoint& address,
                                 int64_t timeout_ns = -1);
    // False for a null or empty text or one without a colon. Otherwise the
    // host is the text before the last colon; *port receives the decimal
    // suffix, or 0 when it is no port (not a number, or outside 1..65535).
    static bool SplitHostPort(const char* text, uint16_t* port, size_t* host_length);

  protected:
    plat::UniqueFd m_sock;
};
