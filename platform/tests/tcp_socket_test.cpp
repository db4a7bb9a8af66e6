#include "plat/tcp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

namespace {

in_addr Loopback() {
    in_addr a{};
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
    ASSERT_TRUE(client.Connect(Loopback(), listener.port(), &pending, ec)) << ec.message();
    plat::UniqueFd server = listener.Accept(2000, ec);
    ASSERT_TRUE(server.valid()) << ec.message();
    if (pending) {
        ASSERT_EQ(plat::WaitSocket(client.fd(), plat::SocketReady::kWrite, 2'000'000'000), 1);
        const auto result = client.ConnectResult(ec);
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
    }
    EXPECT_TRUE(client.SetNoDelay(true, ec));

    // Nothing to read yet: the call does not block.
    char buffer[16];
    EXPECT_FALSE(client.Receive(buffer, sizeof buffer, ec));
    EXPECT_EQ(ec, std::errc::operation_would_block);

    const std::string text = "hello";
    EXPECT_EQ(client.Send(text.data(), text.size(), ec), text.size());
    ASSERT_EQ(plat::WaitSocket(server.get(), plat::SocketReady::kRead, 2'000'000'000), 1);
    char received[16] = {};
    EXPECT_EQ(::recv(server.get(), received, sizeof received, 0), 5);
    EXPECT_STREQ(received, "hello");

    // The peer goes: a receive reads the end, a send fails with EPIPE or a
    // reset instead of raising SIGPIPE (which would end this test program).
    server.reset();
    ASSERT_EQ(plat::WaitSocket(client.fd(), plat::SocketReady::kRead, 2'000'000'000), 1);
    EXPECT_EQ(client.Receive(buffer, sizeof buffer, ec), 0u);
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
        plat::TcpListener listener = plat::TcpListener::Listen("127.0.0.1", 0, ec);
        ASSERT_TRUE(listener);
        port = listener.port();
    }
    plat::TcpSocket client = plat::TcpSocket::Create(ec);
    bool pending = false;
    if (!client.Connect(Loopback(), port, &pending, ec)) {
        EXPECT_EQ(ec, std::errc::connection_refused);
        return;
    }
    ASSERT_TRUE(pending);
    ASSERT_EQ(plat::WaitSocket(client.fd(), plat::SocketReady::kWrite, 2'000'000'000), 1);
    const auto result = client.ConnectResult(ec);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::errc::connection_refused);
}

}  // namespace
