// winsock::stream_socket against peers on loopback: time-outs of sends and
// receives, a peer that closes, readiness without waiting, the listening
// side, name look-up, and what the destructor and a missing socket do.
#include "base/stream_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using winsock::socket_exception;
using winsock::stream_socket;

// A connected pair: `client` made by the wrapper, `peer` the accepted end.
struct Pair {
    plat::TcpListener listener;
    stream_socket client;
    plat::UniqueFd peer;
};

void Connect(Pair& pair) {
    std::error_code ec;
    pair.listener = plat::TcpListener::Listen("127.0.0.1", 0, ec);
    ASSERT_TRUE(pair.listener) << ec.message();
    pair.client.Create();
    pair.client.Connect(stream_socket::Resolve("127.0.0.1", pair.listener.port()), 10);
    pair.peer = pair.listener.Accept(10000, ec);
    ASSERT_TRUE(pair.peer.valid()) << ec.message();
}

// The code a call threw, or 0.
template <class F>
int CodeOf(F call) {
    try {
        call();
    } catch (const socket_exception& e) {
        EXPECT_STREQ(e.what(), "winsock::socket_exception");
        return e.code();
    }
    return 0;
}

TEST(StreamSocket, APeerThatReadsNothingMakesSendTimeOut) {
    Pair pair;
    ASSERT_NO_FATAL_FAILURE(Connect(pair));
    const std::vector<char> block(256 * 1024, 'x');
    size_t sent = 0;
    const int code = CodeOf([&] {
        // Fills the peer's receive buffer and then this side's send buffer.
        for (;;) sent += pair.client.Send(block.data(), block.size(), 1);
    });
    EXPECT_EQ(code, 1460);
    EXPECT_GT(sent, 0u);
    // SendAll of what no longer fits throws the same.
    EXPECT_EQ(CodeOf([&] { pair.client.SendAll(block.data(), block.size(), 1); }), 1460);
}

TEST(StreamSocket, ReceiveTimesOutOnASilentPeerAndReadsTheEndOfOneThatCloses) {
    Pair pair;
    ASSERT_NO_FATAL_FAILURE(Connect(pair));
    char buffer[64];
    EXPECT_EQ(CodeOf([&] { pair.client.Receive(buffer, sizeof buffer, 1); }), 1460);
    EXPECT_FALSE(pair.client.IsReadable());

    // Pending data: readable at once, and received whole.
    const std::string text = "220 ready\r\n";
    std::error_code ec;
    plat::TcpSocket peer = plat::TcpSocket::Adopt(std::move(pair.peer));
    ASSERT_EQ(peer.Send(text.data(), text.size(), ec), text.size());
    // Once the first byte is in, the rest is pending.
    ASSERT_EQ(pair.client.Receive(buffer, 1, 10), 1u);
    EXPECT_TRUE(pair.client.IsReadable());
    EXPECT_EQ(pair.client.Receive(buffer, sizeof buffer, 0), text.size() - 1);

    peer = plat::TcpSocket();  // the peer closes
    EXPECT_EQ(pair.client.Receive(buffer, sizeof buffer, 10), 0u);
}

TEST(StreamSocket, ListensAcceptsAndCarriesDataBothWays) {
    stream_socket server;
    server.Create();
    server.Bind(stream_socket::Resolve("127.0.0.1", 0));
    server.Listen();
    sockaddr_in local{};
    server.GetSockName(local);
    EXPECT_EQ(local.sin_family, 2);
    ASSERT_NE(ntohs(local.sin_port), 0);

    stream_socket client;
    client.Create();
    client.Connect(local, 10);
    stream_socket accepted;
    sockaddr_in peer{};
    ASSERT_TRUE(server.Accept(accepted, peer, 10));
    sockaddr_in client_end{};
    client.GetSockName(client_end);
    EXPECT_EQ(peer.sin_port, client_end.sin_port);

    // More than the buffers hold at once: SendAll goes on while the other
    // side reads.
    const std::string data(8 * 1024 * 1024, 'd');
    std::string received;
    std::thread reader([&] {
        std::vector<char> buffer(65536);
        while (received.size() < data.size()) {
            const size_t n = accepted.Receive(buffer.data(), buffer.size(), 10);
            if (n == 0) break;
            received.append(buffer.data(), n);
        }
    });
    EXPECT_EQ(client.SendAll(data.data(), data.size(), 10), data.size());
    reader.join();
    EXPECT_EQ(received.size(), data.size());

    // No one connecting: Accept's own time-out.
    stream_socket none;
    EXPECT_EQ(CodeOf([&] { server.Accept(none, peer, 1); }), 1460);
}

TEST(StreamSocket, ResolvesNamesAndRefusesUnknownHosts) {
    const sockaddr_in a = stream_socket::Resolve("127.0.0.1", 2121);
    EXPECT_EQ(a.sin_family, 2);
    EXPECT_EQ(a.sin_port, htons(2121));
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(CodeOf([] { stream_socket::Resolve("no-such-host.invalid", 21); }), 11001);
}

TEST(StreamSocket, ARefusedConnectThrowsTheSystemsError) {
    uint16_t port = 0;
    {
        std::error_code ec;
        plat::TcpListener gone = plat::TcpListener::Listen("127.0.0.1", 0, ec);
        port = gone.port();
    }
    stream_socket client;
    client.Create();
    EXPECT_EQ(CodeOf([&] { client.Connect(stream_socket::Resolve("127.0.0.1", port), 10); }),
              ECONNREFUSED);
}

TEST(StreamSocket, WithoutASocketNothingWaitsAndClosingIsHarmless) {
    {
        stream_socket never;  // destroyed without a socket
    }
    stream_socket closed;
    closed.Create();
    closed.Close();
    closed.Close();
    EXPECT_FALSE(closed.IsOpen());
    char byte = 0;
    EXPECT_EQ(CodeOf([&] { closed.Receive(&byte, 1, 30); }), EBADF);
    EXPECT_EQ(CodeOf([&] { closed.Send(&byte, 1, 30); }), EBADF);
    closed.Shutdown();
}

// Shutdown from another thread ends a Receive that waits for data.
TEST(StreamSocket, ShutdownFromAnotherThreadEndsAWaitingReceive) {
    Pair pair;
    ASSERT_NO_FATAL_FAILURE(Connect(pair));
    size_t got = 1;
    std::thread receiver([&] {
        char buffer[16];
        got = pair.client.Receive(buffer, sizeof buffer, 30);
    });
    // The receiver is somewhere in its wait or before it; either way the
    // shutdown makes it return.
    pair.client.Shutdown();
    receiver.join();
    EXPECT_EQ(got, 0u);
}

}  // namespace
