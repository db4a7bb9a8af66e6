// How many sendmsg calls a window takes on the real port: this program
// counts the calls (its own sendmsg runs before the C library's), so it is
// kept apart from the other tests and out of the thread-sanitizer build.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <mutex>

#include "sock_test_util.h"

namespace {

std::mutex g_calls_lock;
std::vector<std::vector<size_t>> g_calls;  // iov lengths per call
bool g_counting = false;

}  // namespace

extern "C" ssize_t sendmsg(int fd, const msghdr* msg, int flags) {
    using Real = ssize_t (*)(int, const msghdr*, int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sendmsg"));
    {
        std::lock_guard<std::mutex> g(g_calls_lock);
        if (g_counting) {
            std::vector<size_t> lengths;
            for (size_t i = 0; i < msg->msg_iovlen; ++i) lengths.push_back(msg->msg_iov[i].iov_len);
            g_calls.push_back(lengths);
        }
    }
    return real(fd, msg, flags);
}

namespace {

using socktest::RecordingSock;
using socktest::TestBuffer;

TEST(SendMsgCount, ThreeWaitingBuffersLeaveInOneCall) {
    constexpr size_t KiB = 1024;
    std::error_code ec;
    plat::TcpListener l = plat::TcpListener::Listen("127.0.0.1", 0, ec);
    ASSERT_TRUE(l);
    plat::UniqueFd ours = plat::CreateTcpSocket(ec);
    // Room for the whole window where the system allows it (as root), so
    // that it takes the window in one call; elsewhere the port continues a
    // partial write with what is left.
    const int room = 8 * 1024 * 1024;
    if (::setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUFFORCE, &room, sizeof room) != 0)
        ::setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ASSERT_EQ(CBaseSock::ConnectAddr(ours.get(), {{htonl(0x7F000001)}, l.port()}), 0u);
    plat::UniqueFd peer = l.Accept(5000, ec);
    ASSERT_TRUE(peer);
    ::setsockopt(peer.get(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);

    socktest::Router router;
    iocp::CIocp port;
    ASSERT_EQ(port.Create(&router, 2, 2), 0u);
    iocp::CPortSocketIo io(port);
    {
        RecordingSock sock(std::move(ours), 4096, &router, 1, 0, 0);
        router.socks[1] = &sock;
        ASSERT_EQ(sock.Associate(&io, 1), 0u);
        sock.SetSendEnabled(true);

        // The first send is under way (held back by the socket lock) while
        // three 400 KiB buffers are queued behind it.
        {
            std::lock_guard<std::mutex> g(g_calls_lock);
            g_counting = true;
        }
        sock.Lock();
        sock.Lock();
        TestBuffer* first = new TestBuffer(10);
        ASSERT_EQ(sock.Send(first), 0u);
        for (int i = 0; i < 3; ++i) {
            TestBuffer* b = new TestBuffer(400 * KiB);
            sock.Lock();
            ASSERT_EQ(sock.Send(b), 0u);
            b->Release();
        }
        first->Release();
        sock.Unlock();

        std::vector<char> sink(1300 * KiB);
        size_t got = 0;
        while (got < 10 + 1200 * KiB) {
            const ssize_t r = ::recv(peer.get(), sink.data(), sink.size(), 0);
            if (r < 0 && errno == EAGAIN) {
                plat::WaitSocket(peer.get(), plat::SocketReady::kRead, 5'000'000'000);
                continue;
            }
            ASSERT_GT(r, 0);
            got += static_cast<size_t>(r);
        }
        ASSERT_TRUE(sock.WaitFor([&] { return sock.all_sent == 1; }));
        std::lock_guard<std::mutex> g(g_calls_lock);
        g_counting = false;
        ASSERT_GE(g_calls.size(), 2u);
        EXPECT_EQ(g_calls[0], std::vector<size_t>{10});
        EXPECT_EQ(g_calls[1], (std::vector<size_t>{400 * KiB, 400 * KiB, 400 * KiB}));
        // Any later call only continues that one.
        for (size_t i = 2; i < g_calls.size(); ++i) EXPECT_LE(g_calls[i].size(), 3u);
        sock.Lock();
        sock.Close(3);
        sock.Unlock();
    }
    port.Stop();
}

}  // namespace
