#include "plat/net_info.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "plat/sock_diag.h"
#include "plat/tcp_socket.h"
#include "zvtest/other_user.h"

namespace {

TEST(NetInfo, HostAndAdaptersWithoutLoopback) {
    std::error_code ec;
    std::string host, domain;
    ASSERT_TRUE(plat::HostName(host, ec)) << ec.message();
    EXPECT_FALSE(host.empty());
    ASSERT_TRUE(plat::DomainName(domain, ec)) << ec.message();
    EXPECT_NE(domain, "(none)");

    std::vector<in_addr> addresses;
    ASSERT_TRUE(plat::ResolveAllIPv4("localhost", addresses, ec));
    EXPECT_TRUE(std::any_of(addresses.begin(), addresses.end(),
                            [](in_addr a) { return a.s_addr == htonl(INADDR_LOOPBACK); }));
    EXPECT_FALSE(plat::ResolveAllIPv4("no-such-host.invalid", addresses, ec));
    EXPECT_TRUE(addresses.empty());

    std::vector<plat::AdapterAddresses> adapters;
    ASSERT_TRUE(plat::ListAdapterAddresses(adapters, ec)) << ec.message();
    for (const auto& a : adapters) {
        EXPECT_NE(a.name, "lo");
        EXPECT_FALSE(a.addresses.empty()) << a.name;
        for (in_addr address : a.addresses) EXPECT_NE(ntohl(address.s_addr) >> 24, 127u);
    }
}

// A loopback connection: the listener, the client's end and the accepted end.
struct Pair {
    plat::TcpListener listener;
    plat::UniqueFd client;
    plat::UniqueFd server;
};

TEST(SockDiag, OwnerOfTheClientEndOfALoopbackConnection) {
    std::error_code ec;
    Pair p;
    p.listener = plat::TcpListener::Listen("127.0.0.1", 0, ec);
    ASSERT_TRUE(p.listener);
    p.client = plat::CreateTcpSocket(ec);
    plat::Ipv4Endpoint to;
    to.address.s_addr = htonl(INADDR_LOOPBACK);
    to.port = p.listener.port();
    ASSERT_TRUE(plat::ConnectIPv4(p.client.get(), to, 5'000'000'000, ec)) << ec.message();
    p.server = p.listener.Accept(5000, ec);
    ASSERT_TRUE(p.server.valid());
    uid_t owner = 12345;
    ASSERT_TRUE(plat::TcpPeerOwner(p.server.get(), owner, ec)) << ec.message();
    EXPECT_EQ(owner, ::geteuid());

    // No socket with those ends.
    plat::Ipv4Endpoint nowhere = to;
    nowhere.port = 1;
    EXPECT_FALSE(plat::TcpSocketOwner(nowhere, to, owner, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST(SockDiag, ClientOfAnotherUserIsSeenAsThatUser) {
    ZVTEST_NEED_ROOT();
    std::error_code ec;
    plat::TcpListener listener = plat::TcpListener::Listen("127.0.0.1", 0, ec);
    ASSERT_TRUE(listener);
    const uint16_t port = listener.port();
    zvtest::ChildProcess child = zvtest::ForkAs(zvtest::Nobody(), [port] {
        std::error_code e;
        plat::UniqueFd s = plat::CreateTcpSocket(e);
        plat::Ipv4Endpoint to;
        to.address.s_addr = htonl(INADDR_LOOPBACK);
        to.port = port;
        if (!plat::ConnectIPv4(s.get(), to, 5'000'000'000, e)) return 3;
        plat::WaitSocket(s.get(), plat::SocketReady::kRead, 20'000'000'000ll);
        return 0;
    });
    plat::UniqueFd server = listener.Accept(10000, ec);
    ASSERT_TRUE(server.valid());
    uid_t owner = 0;
    ASSERT_TRUE(plat::TcpPeerOwner(server.get(), owner, ec)) << ec.message();
    EXPECT_EQ(owner, zvtest::Nobody().uid);
    server.reset();
    EXPECT_EQ(child.Wait(20000), 0);
}

}  // namespace
