/*
 * Sends datagrams between two loopback sockets and receives each into two buffers, a head and a
 * body. The receiver binds port 0 and its chosen port becomes the destination. The result of a
 * receive is the full length of the datagram, even when the buffers hold less, so a caller finds
 * truncation by comparing it with their combined size.
 */
#include "plat/udp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <cstring>
#include <vector>

namespace {

in_addr Loopback() {
    in_addr a{};
    a.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

TEST(UdpSocket, DatagramsSplitIntoHeadAndBodyAndCutOnesShowTheirLength) {
    std::error_code ec;
    plat::UdpSocket rx = plat::UdpSocket::Open(ec);
    ASSERT_TRUE(rx) << ec.message();
    ASSERT_TRUE(rx.SetReuseAddress(ec)) << ec.message();
    ASSERT_TRUE(rx.Bind(Loopback(), 0, ec)) << ec.message();
    ASSERT_NE(rx.LocalPort(), 0);
    EXPECT_GT(rx.ReceiveBuffer(), 0);

    unsigned char head[4];
    unsigned char body[8];
    sockaddr_in from{};
    // Nothing waits: no datagram and no error.
    EXPECT_FALSE(rx.ReceiveFrom(head, sizeof head, body, sizeof body, &from, ec));
    // The missing datagram is told by the empty result alone; an error in ec would mean a real
    // failure.
    EXPECT_FALSE(ec);

    plat::UdpSocket tx = plat::UdpSocket::Open(ec);
    // Binding the sender fixes its port before the first send, so it can be compared with the
    // source address of the received datagrams.
    ASSERT_TRUE(tx.Bind(Loopback(), 0, ec));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = Loopback();
    to.sin_port = htons(rx.LocalPort());
    // The buffers hold 4 + 8 = 12 bytes. A datagram of 10 fits, with 4 bytes in head and 6 in
    // body, while one of 20 does not.
    for (size_t size : {10u, 20u}) {
        std::vector<unsigned char> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i);
        size_t sent = 0;
        ASSERT_TRUE(tx.SendTo(bytes.data(), size, to, &sent, ec)) << ec.message();
        EXPECT_EQ(sent, size);
        pollfd p{rx.fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        const auto got = rx.ReceiveFrom(head, sizeof head, body, sizeof body, &from, ec);
        ASSERT_TRUE(got) << ec.message();
        EXPECT_EQ(*got, size);  // 20 bytes arrive cut to 12, and say so
        EXPECT_EQ(std::memcmp(head, bytes.data(), 4), 0);
        // Six body bytes are present for both sizes, so the same comparison serves the whole and
        // the cut datagram.
        EXPECT_EQ(std::memcmp(body, bytes.data() + 4, 6), 0);
        EXPECT_EQ(ntohs(from.sin_port), tx.LocalPort());
        EXPECT_EQ(plat::FormatIPv4(from.sin_addr), "127.0.0.1");
    }
}

TEST(UdpSocket, JoiningAnAddressThatIsNoGroupFails) {
    std::error_code ec;
    plat::UdpSocket s = plat::UdpSocket::Open(ec);
    ASSERT_TRUE(s);
    in_addr group{};
    ::inet_pton(AF_INET, "10.1.1.1", &group);
    in_addr any{};
    EXPECT_FALSE(s.JoinGroup(group, any, ec));
    EXPECT_TRUE(ec);
}

}  // namespace
