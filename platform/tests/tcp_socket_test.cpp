/*
 * Drives TCP sockets over the loopback interface, with one thread holding both ends. Listening
 * addresses use port 0, so the kernel picks a free port and the tests ask for it before
 * connecting. A call that has nothing to deliver returns at once with an error code, so readiness
 * is awaited through WaitSocket, or through Accept's timeout, before a result is judged.
 * Connections are followed from connect to the peer's close, through a refusal, and through the
 * functions that work on bare descriptors.
 */
#include "plat/tcp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

namespace {

in_addr Loopback() {
    in_addr a{};
    // s_addr is kept in network byte order while INADDR_LOOPBACK is a host-order number, hence the
    // htonl.
    a.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

TEST(TcpSocket, ConnectsSendsReceivesAndSeesThePeerGo) {
    std::error_code ec;
    plat::TcpListener listener = plat::TcpListener::Listen("127.0.0.1", 0, ec);
    ASSERT_TRUE(listener) << ec.message();
    plat::TcpSocket client = plat::TcpSocket::Create(ec);
    ASSERT_TRUE(client);
    bool pending = false;
    // The connect may finish at once or still be under way; pending tells which, and both are
    // accepted as success here.
    ASSERT_TRUE(client.Connect(Loopback(), listener.port(), &pending, ec)) << ec.message();
    plat::UniqueFd server = listener.Accept(2000, ec);
    ASSERT_TRUE(server.valid()) << ec.message();
    if (pending) {
        ASSERT_EQ(plat::WaitSocket(client.fd(), plat::SocketReady::kWrite, 2'000'000'000), 1);
        // Two results are nested: an empty optional means the state could not be read, while the
        // error code inside is the outcome of the connect itself, clear when it succeeded.
        const auto result = client.ConnectResult(ec);
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
    }
    EXPECT_TRUE(client.SetNoDelay(true, ec));

    // Nothing to read yet: the call does not block.
    char buffer[16];
    // An empty result with would_block means no data yet. It must stay distinct from the 0 that
    // marks the end of the stream further down.
    EXPECT_FALSE(client.Receive(buffer, sizeof buffer, ec));
    EXPECT_EQ(ec, std::errc::operation_would_block);

    const std::string text = "hello";
    EXPECT_EQ(client.Send(text.data(), text.size(), ec), text.size());
    ASSERT_EQ(plat::WaitSocket(server.get(), plat::SocketReady::kRead, 2'000'000'000), 1);
    // The zeroed buffer supplies the terminator that the string comparison needs after the 5
    // received bytes.
    char received[16] = {};
    EXPECT_EQ(::recv(server.get(), received, sizeof received, 0), 5);
    EXPECT_STREQ(received, "hello");

    // The peer goes: a receive reads the end, a send fails with EPIPE or a
    // reset instead of raising SIGPIPE (which would end this test program).
    server.reset();
    ASSERT_EQ(plat::WaitSocket(client.fd(), plat::SocketReady::kRead, 2'000'000'000), 1);
    EXPECT_EQ(client.Receive(buffer, sizeof buffer, ec), 0u);
    // Starts with a value so that the loop is entered. The first send after the close may still
    // succeed, since the kernel learns that the peer is gone only from its reply, so sending
    // repeats until one fails.
    std::optional<size_t> sent = 0;
    for (int i = 0; i < 100 && sent; ++i) sent = client.Send(text.data(), text.size(), ec);
    EXPECT_FALSE(sent);
    EXPECT_TRUE(ec == std::errc::broken_pipe || ec == std::errc::connection_reset) << ec.message();
    EXPECT_TRUE(client.Shutdown(ec));
}

TEST(TcpSocket, ARefusedConnectShowsInTheResult) {
    std::error_code ec;
    uint16_t port = 0;
    {
        // The listener lives only in this block. Its destructor closes the port, which leaves a
        // number that was valid a moment ago and now has no listener.
        plat::TcpListener listener = plat::TcpListener::Listen("127.0.0.1", 0, ec);
        ASSERT_TRUE(listener);
        port = listener.port();
    }
    plat::TcpSocket client = plat::TcpSocket::Create(ec);
    bool pending = false;
    // A refusal on loopback can be reported by the connect call itself or only later, so both
    // routes must lead to connection_refused.
    if (!client.Connect(Loopback(), port, &pending, ec)) {
        EXPECT_EQ(ec, std::errc::connection_refused);
        return;
    }
    ASSERT_TRUE(pending);
    // A failed connect also makes the socket writable, so readiness alone does not mean connected;
    // ConnectResult has to be asked.
    ASSERT_EQ(plat::WaitSocket(client.fd(), plat::SocketReady::kWrite, 2'000'000'000), 1);
    const auto result = client.ConnectResult(ec);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::errc::connection_refused);
}

// A socket bound by its caller listens and hands over its connections one
// at a time, with both ends known.
TEST(TcpSocket, ABoundSocketListensAndAcceptsOneAtATime) {
    std::error_code ec;
    plat::UniqueFd server = plat::CreateTcpSocket(ec);
    ASSERT_TRUE(server.valid());
    ASSERT_TRUE(plat::BindIPv4(server.get(), {Loopback(), 0}, ec)) << ec.message();
    ASSERT_TRUE(plat::ListenSocket(server.get(), 5, ec)) << ec.message();
    plat::Ipv4Endpoint local;
    ASSERT_TRUE(plat::LocalEndpoint(server.get(), local, ec)) << ec.message();
    EXPECT_NE(local.port, 0);
    // The sockaddr form holds the port in network order and Ipv4Endpoint in host order, so the
    // conversion is checked in both directions.
    const sockaddr_in sa = plat::ToSockaddr(local);
    EXPECT_EQ(sa.sin_family, AF_INET);
    EXPECT_EQ(ntohs(sa.sin_port), local.port);
    EXPECT_EQ(plat::FromSockaddr(sa).port, local.port);

    // Nothing waiting: no wait, no connection.
    EXPECT_FALSE(plat::AcceptIPv4(server.get(), nullptr, ec).valid());
    EXPECT_EQ(ec, std::errc::operation_would_block);

    plat::UniqueFd client = plat::CreateTcpSocket(ec);
    // This completes before anything is accepted, because the kernel finishes the handshake and
    // queues the connection on the listening socket.
    ASSERT_TRUE(plat::ConnectIPv4(client.get(), local, 2'000'000'000, ec)) << ec.message();
    ASSERT_EQ(plat::WaitSocket(server.get(), plat::SocketReady::kRead, 5'000'000'000), 1);
    plat::Ipv4Endpoint peer;
    plat::TcpSocket accepted = plat::TcpSocket::Adopt(plat::AcceptIPv4(server.get(), &peer, ec));
    ASSERT_TRUE(accepted) << ec.message();
    plat::Ipv4Endpoint client_end, seen_peer;
    ASSERT_TRUE(plat::LocalEndpoint(client.get(), client_end, ec));
    ASSERT_TRUE(plat::PeerEndpoint(accepted.fd(), seen_peer, ec));
    // The client's own port is the reference: the address given by the accept and the one asked
    // from the accepted socket must both name it.
    EXPECT_EQ(peer.port, client_end.port);
    EXPECT_EQ(seen_peer.port, client_end.port);
}

TEST(TcpSocket, AnUnknownNameIsNotFound) {
    in_addr out{};
    std::error_code ec;
    // The top-level domain "invalid" is reserved and never registered, so no real host can answer
    // to this name.
    EXPECT_FALSE(plat::ResolveIPv4("no-such-host.invalid", out, ec));
    // Unknown, or a resolver that cannot answer on this machine.
    EXPECT_TRUE(ec == std::errc::host_unreachable ||
                ec == std::errc::resource_unavailable_try_again)
        << ec.message();
}

}  // namespace
