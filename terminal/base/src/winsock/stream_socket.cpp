/*
 * Wraps a TCP socket in calls with time limits and reports failures and time-outs as
 * socket_exception. Accept, Send and Receive work alike: they wait until the socket is ready, try
 * the operation, and wait again if the readiness has gone by then. Each wait gets the full
 * timeout, so the limit holds for one wait and not for the whole call. The object owns its socket,
 * and operations that need one check for it first.
 */
#include "base/stream_socket.h"

#include <cerrno>
#include <cstdint>

namespace winsock {

namespace {

constexpr int kBacklog = 5;

[[noreturn]] void Throw(std::error_code error) {
    throw socket_exception(error);
}

[[noreturn]] void ThrowTimeout() {
    Throw(ext::win32_error(ext::kErrorTimeout));
}

// A failure whose code the platform left unset still reports something.
[[noreturn]] void ThrowFailure(const std::error_code& ec) {
    Throw(ec ? ec : std::error_code(EIO, std::generic_category()));
}

// A call on an object that holds no socket fails at once, as it would on
// an invalid handle, rather than waiting on nothing.
void Require(const plat::TcpSocket& socket) {
    if (!socket) Throw(std::make_error_code(std::errc::bad_file_descriptor));
}

int64_t Nanoseconds(int timeout_seconds) {
    // Widening comes before the multiplication because 5 seconds are already 5,000,000,000 ns, too
    // many for 32 bits. Every negative timeout becomes -1.
    return timeout_seconds < 0 ? -1 : int64_t{timeout_seconds} * 1'000'000'000;
}

}  // namespace

socket_exception::socket_exception(std::error_code error) : ext::win32_exception(error) {}

const char* socket_exception::what() const noexcept {
    return "winsock::socket_exception";
}

stream_socket::~stream_socket() {
    Close();
}

void stream_socket::Create() {
    std::error_code ec;
    plat::TcpSocket made = plat::TcpSocket::Create(ec);
    if (!made) ThrowFailure(ec);
    // Moved in only after creation succeeded, so a failure leaves the previous socket in place.
    m_socket = std::move(made);
}

void stream_socket::Close() noexcept {
    m_socket = plat::TcpSocket();
}

void stream_socket::Connect(const sockaddr_in& address, int timeout_seconds) {
    Require(m_socket);
    std::error_code ec;
    if (plat::ConnectIPv4(m_socket.fd(), plat::FromSockaddr(address), Nanoseconds(timeout_seconds),
                          ec))
        return;
    // Gives a connect time-out the same error code as one in Accept, Send or Receive.
    if (ec == std::errc::timed_out) ThrowTimeout();
    ThrowFailure(ec);
}

void stream_socket::Bind(const sockaddr_in& address) {
    Require(m_socket);
    std::error_code ec;
    if (!plat::BindIPv4(m_socket.fd(), plat::FromSockaddr(address), ec)) ThrowFailure(ec);
}

void stream_socket::Listen() {
    Require(m_socket);
    std::error_code ec;
    if (!plat::ListenSocket(m_socket.fd(), kBacklog, ec)) ThrowFailure(ec);
}

bool stream_socket::Accept(stream_socket& accepted, sockaddr_in& address, int timeout_seconds) {
    Require(m_socket);
    for (;;) {
        if (!WaitReady(plat::SocketReady::kRead, timeout_seconds)) ThrowTimeout();
        std::error_code ec;
        plat::Ipv4Endpoint peer;
        plat::UniqueFd fd = plat::AcceptIPv4(m_socket.fd(), &peer, ec);
        if (fd) {
            accepted.m_socket = plat::TcpSocket::Adopt(std::move(fd));
            address = plat::ToSockaddr(peer);
            return true;
        }
        // An interrupted accept is the only outcome that returns false; the output arguments are
        // untouched then. A time-out throws.
        if (ec == std::errc::interrupted) return false;
        // Taken by someone else, or dead before it was taken: wait again.
        if (ec == std::errc::operation_would_block || ec == std::errc::connection_aborted) continue;
        ThrowFailure(ec);
    }
}

size_t stream_socket::Send(const void* buffer, size_t length, int timeout_seconds) {
    Require(m_socket);
    for (;;) {
        if (!WaitReady(plat::SocketReady::kWrite, timeout_seconds)) ThrowTimeout();
        std::error_code ec;
        if (const auto sent = m_socket.Send(buffer, length, ec)) return *sent;
        // Ready, yet no room after all (the room went to another writer):
        // wait again.
        if (ec != std::errc::operation_would_block) ThrowFailure(ec);
    }
}

size_t stream_socket::Receive(void* buffer, size_t size, int timeout_seconds) {
    Require(m_socket);
    for (;;) {
        if (!WaitReady(plat::SocketReady::kRead, timeout_seconds)) ThrowTimeout();
        std::error_code ec;
        // The test is whether there is a result, not its value, so a count of 0 is returned and
        // not taken for a failure.
        if (const auto received = m_socket.Receive(buffer, size, ec)) return *received;
        if (ec != std::errc::operation_would_block) ThrowFailure(ec);
    }
}

// Send may take only part of the data, so the loop resumes where it stopped: if 600 of 1000 bytes
// went out, the next call offers 400 from offset 600. Each Send has the full timeout again. When
// one throws, the caller does not learn how much was sent before. A length of 0 returns without
// touching the socket.
size_t stream_socket::SendAll(const void* buffer, size_t length, int timeout_seconds) {
    const auto* bytes = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < length) done += Send(bytes + done, length - done, timeout_seconds);
    return length;
}

void stream_socket::GetSockName(sockaddr_in& address) const {
    Require(m_socket);
    std::error_code ec;
    plat::Ipv4Endpoint local;
    if (!plat::LocalEndpoint(m_socket.fd(), local, ec)) ThrowFailure(ec);
    address = plat::ToSockaddr(local);
}

bool stream_socket::IsReadable() const {
    Require(m_socket);
    const int ready = plat::WaitSocket(m_socket.fd(), plat::SocketReady::kRead, 0);
    // errno must be read before another call can overwrite it.
    if (ready < 0) ThrowFailure(std::error_code(errno, std::generic_category()));
    return ready == 1;
}

void stream_socket::Shutdown() noexcept {
    std::error_code ignored;
    if (m_socket) m_socket.Shutdown(ignored);
}

sockaddr_in stream_socket::Resolve(const std::string& host, uint16_t port) {
    plat::Ipv4Endpoint endpoint;
    endpoint.port = port;
    std::error_code ec;
    if (!plat::ResolveIPv4(host, endpoint.address, ec)) {
        // Only this error is translated to the Win32 code; other lookup failures keep their own.
        if (ec == std::errc::host_unreachable) Throw(ext::win32_error(ext::kErrorHostNotFound));
        ThrowFailure(ec);
    }
    return plat::ToSockaddr(endpoint);
}

bool stream_socket::WaitReadyFor(plat::SocketReady what, int64_t timeout_ms) const {
    Require(m_socket);
    // A negative timeout means no waiting here, unlike in WaitReady, and 250 ms become 250,000,000
    // ns. Only a result of 0 counts as not ready, so a failed wait returns true and the next
    // socket call has to report the error.
    return plat::WaitSocket(m_socket.fd(), what, timeout_ms < 0 ? 0 : timeout_ms * 1'000'000) != 0;
}

bool stream_socket::WaitReady(plat::SocketReady what, int timeout_seconds) const {
    // A failed wait is no time-out: the call that follows reports the error.
    return plat::WaitSocket(m_socket.fd(), what, Nanoseconds(timeout_seconds)) != 0;
}

}  // namespace winsock
