// Socket handles: host texts with ports, binding, connecting, closing with
// a shutdown kind; the socket event.
#include "net/base_sock.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "runtime/wsa_event.h"
#include "zvsys/errors.h"
#include "zvtest/log_capture.h"

namespace {

// The result tells whether a colon was found, not whether the port is good: "host:70000" splits,
// with port 0 and host length 4. The last colon decides, so "a:b:65535" gives a host of 3
// characters.
TEST(BaseSock, SplitHostPort) {
    struct Case {
        const char* text;
        bool split;
        uint16_t port;
        size_t host_length;
    } cases[] = {
        {"", false, 0, 0},
        {"router1", false, 0, 0},
        {"router1:4000", true, 4000, 7},
        {"a:b:65535", true, 65535, 3},  // the last colon
        {"host:70000", true, 0, 4},     // outside 1..65535: no port
        {"host:65536", true, 0, 4},
        {"host:0", true, 0, 4},
        {"host:x", true, 0, 4},
        {"host:12x", true, 0, 4},
        {"host:", true, 0, 4},
        {":80", true, 80, 0},
    };
    for (const Case& c : cases) {
        // Values that no row expects, so a port of 0 is known to have been written.
        uint16_t port = 1234;
        size_t length = 99;
        EXPECT_EQ(CBaseSock::SplitHostPort(c.text, &port, &length), c.split) << c.text;
        if (!c.split) continue;
        EXPECT_EQ(port, c.port) << c.text;
        EXPECT_EQ(length, c.host_length) << c.text;
    }
    EXPECT_FALSE(CBaseSock::SplitHostPort(nullptr, nullptr, nullptr));
}

// A port in the text is used in place of the argument, which is 0 in those rows. A bad port in the
// text fails the address step before a connection is tried.
TEST(BaseSock, ConnectToHostTexts) {
    std::error_code ec;
    plat::TcpListener l = plat::TcpListener::Listen("127.0.0.1", 0, ec);
    ASSERT_TRUE(l);
    const std::string port = std::to_string(l.port());
    struct Case {
        std::string host;
        uint16_t port;
        ZvErrCode result;
    } cases[] = {
        {"127.0.0.1:" + port, 0, 0},
        {"localhost:" + port, 0, 0},
        {"127.0.0.1", l.port(), 0},
        {"127.0.0.1:70000", 0, zverr::CONN_SOCK_MAKEADDR},
        {"127.0.0.1:x", 0, zverr::CONN_SOCK_MAKEADDR},
        {"", 5, zverr::CONN_SOCK_MAKEADDR},
        {"no-such-host.invalid", 5, zverr::CONN_SOCK_MAKEADDR},
    };
    zvtest::CaptureLog();
    for (const Case& c : cases) {
        plat::UniqueFd s = plat::CreateTcpSocket(ec);
        // Cleared so that EINVAL below must come from this call.
        errno = 0;
        EXPECT_EQ(CBaseSock::ConnectTo(s.get(), c.host.c_str(), c.port), c.result) << c.host;
        if (c.result == zverr::CONN_SOCK_MAKEADDR) {
            EXPECT_EQ(errno, EINVAL) << c.host;
        } else {
            // Taking the connection proves that it reached this listener.
            EXPECT_TRUE(l.Accept(5000, ec)) << c.host;
        }
    }
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("Invalid port in host address;host '127.0.0.1:70000'"), std::string::npos)
        << log;

    // Nobody listening: a connect failure.
    const uint16_t closed_port = l.port();
    // Replacing the listener closes it; its port number was read beforehand and now has nobody
    // behind it.
    l = plat::TcpListener();
    plat::UniqueFd s = plat::CreateTcpSocket(ec);
    EXPECT_EQ(CBaseSock::ConnectTo(s.get(), "127.0.0.1", closed_port), zverr::CONN_SOCK_CONNECT);
    EXPECT_EQ(errno, ECONNREFUSED);
}

// Port 0 lets the system choose a free one, so the test cannot collide with other programs.
TEST(BaseSock, BindTo) {
    std::error_code ec;
    plat::UniqueFd a = plat::CreateTcpSocket(ec);
    EXPECT_EQ(CBaseSock::BindTo(a.get(), 0, "127.0.0.1"), 0u);
    plat::UniqueFd b = plat::CreateTcpSocket(ec);
    errno = 0;
    EXPECT_EQ(CBaseSock::BindTo(b.get(), 0, "not an address"), zverr::CONN_SOCK_BIND);
    EXPECT_EQ(errno, EINVAL);
    // The same socket can be used again, because the bad text failed before it was bound.
    EXPECT_EQ(CBaseSock::BindTo(b.get(), 0, nullptr), 0u);  // any address
    plat::UniqueFd c = plat::CreateTcpSocket(ec);
    // Binding needs an address of this machine, and the test counts on this one not being
    // configured.
    EXPECT_EQ(CBaseSock::BindTo(c.get(), 0, "10.255.255.1"), zverr::CONN_SOCK_BIND);
}

TEST(BaseSock, CloseWithShutdownKinds) {
    std::error_code ec;
    plat::TcpListener l = plat::TcpListener::Listen("127.0.0.1", 0, ec);
    ASSERT_TRUE(l);
    plat::UniqueFd s = plat::CreateTcpSocket(ec);
    ASSERT_EQ(CBaseSock::ConnectTo(s.get(), "127.0.0.1", l.port()), 0u);
    plat::UniqueFd peer = l.Accept(5000, ec);
    ASSERT_TRUE(peer);
    // In blocking mode recv waits for the end of the stream instead of returning early with an
    // error.
    plat::SetBlocking(peer.get(), true, ec);
    // The handle moves into the object, which from here on is the one to close it.
    CBaseSock sock(std::move(s));
    ASSERT_TRUE(sock.IsValid());
    sock.Close(1);  // the peer reads the end
    EXPECT_FALSE(sock.IsValid());
    char c;
    EXPECT_EQ(::recv(peer.get(), &c, 1, 0), 0);
    sock.Close(1);  // no socket: nothing
}

// WaitFor(0) only polls the state, while Wait blocks until the other thread has set the event. A
// wait that succeeds does not clear it; that takes Reset.
TEST(WSAEvent, SetResetWait) {
    CWSAEvent e;
    EXPECT_FALSE(e.WaitFor(0));
    std::thread t([&] { e.Set(); });
    e.Wait();
    t.join();
    EXPECT_TRUE(e.WaitFor(0));  // manual reset: stays set
    e.Reset();
    EXPECT_FALSE(e.WaitFor(10));
}

}  // namespace
