/*
 * Checks what the machine reports about its network and how TCP sockets behave over loopback.
 * Listeners ask for port 0 and the tests use the port the system picked, so no fixed number can
 * clash. The owner checks look up which user holds the other end of a local connection, which
 * works only while that end is open. The connect checks tell success, refusal and a stop by an
 * event apart.
 */
#include "plat/net_info.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "plat/event.h"
#include "plat/sock_diag.h"
#include "plat/socket_options.h"
#include "plat/tcp_socket.h"
#include "zvtest/other_user.h"

namespace {

TEST(NetInfo, HostAndAdaptersWithoutLoopback) {
    std::error_code ec;
    std::string host, domain;
    ASSERT_TRUE(plat::HostName(host, ec)) << ec.message();
    EXPECT_FALSE(host.empty());
    ASSERT_TRUE(plat::DomainName(domain, ec)) << ec.message();
    // Linux reports "(none)" when no domain is set; that placeholder must not be passed on as a
    // name.
    EXPECT_NE(domain, "(none)");

    std::vector<in_addr> addresses;
    ASSERT_TRUE(plat::ResolveAllIPv4("localhost", addresses, ec));
    EXPECT_TRUE(std::any_of(addresses.begin(), addresses.end(),
                            [](in_addr a) { return a.s_addr == htonl(INADDR_LOOPBACK); }));
    // Names under .invalid are reserved and never resolve. The vector still holds the addresses of
    // localhost, so the failed call has to empty it.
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
    // A value the test user is unlikely to have, so a call that succeeds without filling it in is
    // noticed.
    uid_t owner = 12345;
    ASSERT_TRUE(plat::TcpPeerOwner(p.server.get(), owner, ec)) << ec.message();
    EXPECT_EQ(owner, ::geteuid());

    // No socket with those ends.
    plat::Ipv4Endpoint nowhere = to;
    // Nothing here is connected from port 1, so the lookup must fail with "no such file" instead
    // of returning some other socket's owner.
    nowhere.port = 1;
    EXPECT_FALSE(plat::TcpSocketOwner(nowhere, to, owner, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST(SockDiag, ClientOfAnotherUserIsSeenAsThatUser) {
    // Only root can start a child under another user's id.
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
        // Exit code 3 marks a failed connect, which the final check would show.
        if (!plat::ConnectIPv4(s.get(), to, 5'000'000'000, e)) return 3;
        // Keeps the client's end open while the parent looks up its owner; if the child left at
        // once, the socket could be gone by then.
        plat::WaitSocket(s.get(), plat::SocketReady::kRead, 20'000'000'000ll);
        return 0;
    });
    plat::UniqueFd server = listener.Accept(10000, ec);
    ASSERT_TRUE(server.valid());
    // Starts as root's id, which is the parent's own, so the check passes only if the child's user
    // was really found.
    uid_t owner = 0;
    ASSERT_TRUE(plat::TcpPeerOwner(server.get(), owner, ec)) << ec.message();
    EXPECT_EQ(owner, zvtest::Nobody().uid);
    // Closing this end wakes the child from its wait, so it must happen before the parent waits
    // for the child to exit.
    server.reset();
    EXPECT_EQ(child.Wait(20000), 0);
}

}  // namespace

namespace {

// The address is stored in network byte order, while the port is passed just as port() returned
// it.
plat::Ipv4Endpoint Loopback(uint16_t port) {
    plat::Ipv4Endpoint e;
    e.address.s_addr = htonl(INADDR_LOOPBACK);
    e.port = port;
    return e;
}

TEST(SocketOptions, BuffersNoDelayAndADuplicate) {
    std::error_code ec;
    plat::TcpListener listener = plat::TcpListener::Listen("127.0.0.1", 0, ec);
    plat::UniqueFd s = plat::CreateTcpSocket(ec);
    int in_force = -1;
    // Asking for 0 does not give 0: the system raises it to its minimum, and in_force receives the
    // size really set.
    ASSERT_TRUE(plat::SetSocketBufferSize(s.get(), plat::SocketBuffer::kSend, 0, &in_force, ec));
    EXPECT_GT(in_force, 0);  // the system's least
    ASSERT_TRUE(
        plat::SetSocketBufferSize(s.get(), plat::SocketBuffer::kReceive, 65536, &in_force, ec));
    // Linux sets aside more than was asked for, to cover its own bookkeeping, so the test accepts
    // anything from 65536 up.
    EXPECT_GE(in_force, 65536);
    EXPECT_TRUE(plat::SetTcpNoDelay(s.get(), true, ec));
    plat::UniqueFd copy = plat::DuplicateSocket(s.get(), ec);
    ASSERT_TRUE(copy.valid());
    plat::Event stop(plat::Event::Mode::ManualReset);
    // Connects through the copy only. Both descriptors name one socket, so s is connected too and
    // can send after the copy is closed.
    ASSERT_EQ(plat::ConnectOrStop(copy.get(), Loopback(listener.port()), stop.fd(), ec),
              plat::ConnectOutcome::kConnected);
    copy.reset();  // the socket stays connected through the first descriptor
    // The accepted end is a temporary and closes at the end of this statement. The send below
    // still returns 1, because the kernel takes the first byte before it learns that nobody will
    // read it.
    EXPECT_TRUE(listener.Accept(5000, ec).valid());
    EXPECT_EQ(::send(s.get(), "x", 1, MSG_NOSIGNAL), 1);
}

TEST(SocketOptions, ConnectRefusedOrStopped) {
    std::error_code ec;
    plat::Event stop(plat::Event::Mode::ManualReset);
    {
        plat::TcpListener gone = plat::TcpListener::Listen("127.0.0.1", 0, ec);
        const uint16_t port = gone.port();
        // Assigning an empty listener closes the old one, which leaves a port that was just valid
        // and now has nobody listening.
        gone = plat::TcpListener();
        plat::UniqueFd s = plat::CreateTcpSocket(ec);
        EXPECT_EQ(plat::ConnectOrStop(s.get(), Loopback(port), stop.fd(), ec),
                  plat::ConnectOutcome::kFailed);
        EXPECT_EQ(ec, std::errc::connection_refused);
    }
    // A listener whose backlog is full drops further handshakes: the
    // connect waits until it is stopped.
    plat::TcpListener full = plat::TcpListener::Listen("127.0.0.1", 0, 0, nullptr, ec);
    ASSERT_TRUE(full);
    // Holds the sockets until the end of the test, so their connections keep the queue full. The
    // results of these connects don't matter: some succeed and the rest run out of time.
    std::vector<plat::UniqueFd> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(plat::CreateTcpSocket(ec));
        plat::ConnectIPv4(waiting.back().get(), Loopback(full.port()), 200'000'000, ec);
    }
    plat::UniqueFd s = plat::CreateTcpSocket(ec);
    // Sets the event from another thread, because the main one is blocked in the connect by then.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.Set();
    });
    EXPECT_EQ(plat::ConnectOrStop(s.get(), Loopback(full.port()), stop.fd(), ec),
              plat::ConnectOutcome::kStopped);
    // The thread uses stop by reference, so it has to end before stop is destroyed; a std::thread
    // still joinable at its destruction would also terminate the program.
    stopper.join();
}

}  // namespace
