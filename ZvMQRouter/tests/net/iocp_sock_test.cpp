// The links' transport: the send window and the queue bank driven by hand
// (ManualIo), then the same socket on the real completion port against a
// loopback peer.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "frame/frame_slice.h"
#include "sock_test_util.h"
#include "zvsys/errors.h"
#include "zvtest/log_capture.h"

using socktest::ManualIo;
using socktest::RecordingSock;
using socktest::TestBuffer;

namespace {

constexpr size_t KiB = 1024;

struct Owned {
    TestBuffer* b;
    explicit Owned(size_t size, char fill = 'x') : b(new TestBuffer(size, fill)) {}
    ~Owned() { b->Release(); }
};

class SendWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        socktest::g_live_buffers = 0;
        MakeSock(0);
    }
    void TearDown() override {
        sock.reset();
        EXPECT_EQ(socktest::g_live_buffers.load(), 0);
    }
    void MakeSock(uint64_t max_queue_bytes) {
        sock = std::make_unique<RecordingSock>(plat::UniqueFd(), 4096, this, 7, max_queue_bytes, 0);
        ASSERT_EQ(sock->Associate(&io, 5), 0u);
        sock->SetSendEnabled(true);
    }
    ZvErrCode Send(size_t size) {
        TestBuffer* b = new TestBuffer(size);
        const ZvErrCode r = sock->LockAndSend(b);
        b->Release();
        return r;
    }

    ManualIo io;
    std::unique_ptr<RecordingSock> sock;
};

TEST_F(SendWindowTest, BuffersWaitingForACompletionLeaveInOneGatherSend) {
    ASSERT_EQ(Send(10), 0u);
    ASSERT_EQ(io.sends.size(), 1u);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Send(400 * KiB), 0u);
    EXPECT_EQ(io.sends.size(), 1u);  // the first send is still under way

    io.CompleteSend(*sock, 10);
    ASSERT_EQ(io.sends.size(), 2u);
    // The third is admitted while the window holds 800 KiB.
    EXPECT_EQ(io.sends[1], (std::vector<size_t>{400 * KiB, 400 * KiB, 400 * KiB}));

    // A partial completion keeps all three and goes on from the offset.
    io.CompleteSend(*sock, 100 * KiB);
    ASSERT_EQ(io.sends.size(), 3u);
    EXPECT_EQ(io.sends[2], (std::vector<size_t>{300 * KiB, 400 * KiB, 400 * KiB}));
    EXPECT_EQ(sock->all_sent, 0);

    // Across a buffer's end: the first is released, the second continues.
    io.CompleteSend(*sock, 350 * KiB);
    EXPECT_EQ(io.sends.back(), (std::vector<size_t>{350 * KiB, 400 * KiB}));
    io.CompleteSend(*sock, 750 * KiB);
    EXPECT_EQ(sock->all_sent, 1);
    EXPECT_EQ(sock->sent, 10 + 1200 * KiB);
    EXPECT_EQ(io.sends.size(), 4u);
    EXPECT_EQ(socktest::g_live_buffers.load(), 0);
}

TEST_F(SendWindowTest, PartialCompletionPointsIntoTheSameBuffer) {
    Owned a(300 * KiB);
    ASSERT_EQ(sock->LockAndSend(a.b), 0u);
    const char* start = static_cast<const char*>(a.b->GetData());
    io.CompleteSend(*sock, 1000);
    ASSERT_EQ(io.send->iovcnt, 1);
    EXPECT_EQ(io.send->iov[0].data, start + 1000);  // no copy
    EXPECT_EQ(a.b->Refs(), 2);                          // the window's reference
    io.CompleteSend(*sock, 300 * KiB - 1000);
    EXPECT_EQ(a.b->Refs(), 1);
}

TEST_F(SendWindowTest, ASliceLeavesAsItsHeaderAndBodyWhereTheyStandAlsoWhenCutShort) {
    Owned owner(100 * KiB);
    const auto* body = static_cast<const unsigned char*>(owner.b->GetConstData()) + 50;
    IBytesWLenPriority* slice = nullptr;
    {
        CFrameInHand in_hand(owner.b);
        slice = MakeSendFrame(0x4013, body, 64 * KiB, 0);
    }
    ASSERT_EQ(sock->LockAndSend(slice), 0u);
    slice->Release();
    ASSERT_EQ(io.send->iovcnt, 2);
    EXPECT_EQ(io.send->iov[1].data, body);
    EXPECT_EQ(io.sends.back(), (std::vector<size_t>{20, 64 * KiB}));
    // The kernel takes part of the header, then part of the body.
    io.CompleteSend(*sock, 8);
    EXPECT_EQ(io.sends.back(), (std::vector<size_t>{12, 64 * KiB}));
    io.CompleteSend(*sock, 12 + 1000);
    ASSERT_EQ(io.send->iovcnt, 1);
    EXPECT_EQ(io.send->iov[0].data, body + 1000);
    io.CompleteSend(*sock, 64 * KiB - 1000);
    EXPECT_EQ(sock->all_sent, 1);
    EXPECT_EQ(sock->sent, 20 + 64 * KiB);
}

TEST_F(SendWindowTest, WindowLimits) {
    // A buffer larger than the window goes alone.
    ASSERT_EQ(Send(10), 0u);
    ASSERT_EQ(Send(3 * 1024 * KiB), 0u);
    ASSERT_EQ(Send(10), 0u);
    io.CompleteSend(*sock, 10);
    EXPECT_EQ(io.sends.back(), (std::vector<size_t>{3 * 1024 * KiB}));
    io.CompleteSend(*sock, 3 * 1024 * KiB);
    EXPECT_EQ(io.sends.back(), (std::vector<size_t>{10}));
    io.CompleteSend(*sock, 10);

    // At most 1024 buffers per gather-send; the rest follow.
    ASSERT_EQ(Send(10), 0u);
    for (int i = 0; i < 1100; ++i) ASSERT_EQ(Send(1), 0u);
    io.CompleteSend(*sock, 10);
    EXPECT_EQ(io.sends.back().size(), 1024u);
    io.CompleteSend(*sock, 1024);
    EXPECT_EQ(io.sends.back().size(), 76u);
    io.CompleteSend(*sock, 76);
    EXPECT_EQ(sock->all_sent, 2);
}

TEST_F(SendWindowTest, QueueLimitClosesTheLink) {
    MakeSock(1000);
    zvtest::CaptureLog();
    ASSERT_EQ(Send(10), 0u);  // under way
    EXPECT_EQ(Send(600), 0u);
    EXPECT_EQ(Send(400), zverr::CONN_INVSTATE_CONNECTION);
    EXPECT_EQ(Send(1), zverr::CONN_INVSTATE_CONNECTION);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("send queue overflowed; queueBytes 1000; maxQueueBytes 1000"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Couldn't send - IOSocket closed;sock 0x"), std::string::npos) << log;
    EXPECT_EQ(sock->closed, std::vector<int>{0});
    EXPECT_TRUE(sock->Failed());
    // The completion of the send under way changes nothing more.
    io.CompleteSend(*sock, 10);
    EXPECT_EQ(sock->closed.size(), 1u);
    EXPECT_EQ(sock->all_sent, 0);
}

TEST_F(SendWindowTest, RefusedAndSkippedBuffers) {
    zvtest::CaptureLog();
    EXPECT_EQ(Send(0), 0u);  // skipped
    EXPECT_TRUE(io.sends.empty());
    sock->SetSendEnabled(false);
    EXPECT_EQ(Send(5), zverr::CONN_INVSTATE_CONNECTION);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("Send data with zero length skipped in IOSocket;queue 0x"),
              std::string::npos);
    EXPECT_EQ(sock->closed, std::vector<int>{0});
}

TEST_F(SendWindowTest, FailedStartsCloseTheLink) {
    io.refuse = true;
    zvtest::CaptureLog();
    EXPECT_EQ(Send(5), zverr::CONN_SOCK_ERROR);
    sock->Close(0);
    sock->Lock();
    sock->StartRecvIfIdle();
    sock->Unlock();
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("Couldn't start IO-send ;sock 0x"), std::string::npos) << log;
    EXPECT_NE(log.find("Couldn't start IO-recv;sock 0x"), std::string::npos) << log;
    EXPECT_EQ(sock->closed.size(), 2u);
}

TEST_F(SendWindowTest, ReceiveFlow) {
    sock->Lock();
    sock->StartRecvIfIdle();
    sock->StartRecvIfIdle();  // one receive at a time
    sock->Unlock();
    ASSERT_NE(io.recv, nullptr);
    EXPECT_EQ(sock->Outstanding(), 1u);

    // Suspended: the completion does not start the next one; Resume does.
    sock->Lock();
    sock->SuspendRecv();
    std::memcpy(io.recv->iov[0].data, "abc", 3);
    iocp::COverlapped* op = std::exchange(io.recv, nullptr);
    sock->OnIoCompletion(op, op->tag, 3);
    EXPECT_EQ(sock->received, "abc");
    EXPECT_EQ(io.recv, nullptr);
    sock->Lock();
    EXPECT_EQ(sock->ResumeRecv(), 0);
    sock->Unlock();
    ASSERT_NE(io.recv, nullptr);

    // 0 bytes: the peer closed.
    op = std::exchange(io.recv, nullptr);
    sock->OnIoCompletion(op, op->tag, 0);
    EXPECT_EQ(sock->closed, std::vector<int>{0});
    EXPECT_EQ(sock->Outstanding(), 0u);

    // Foreign blocks are refused with a line.
    zvtest::CaptureLog();
    iocp::COverlapped other;
    sock->OnIoCompletion(&other, other.tag, 5);
    EXPECT_NE(zvtest::GetCapturedLog().find("Error in "), std::string::npos);
}

TEST_F(SendWindowTest, ReportsFromBeforeCloseAreStale) {
    ASSERT_EQ(Send(10), 0u);
    iocp::COverlapped* old = io.send;
    const uint64_t tag = old->tag;
    sock->Lock();
    sock->Close(3);
    sock->Unlock();
    EXPECT_EQ(socktest::g_live_buffers.load(), 0);
    sock->OnIoCompletion(old, tag, 10);
    sock->OnIoError(old, tag, ECONNRESET);
    EXPECT_TRUE(sock->closed.empty());
    EXPECT_EQ(sock->all_sent, 0);
}

// The port hands a report over after it let go of the socket, so a Close
// can come between the report's arrival and its handling: the report is
// stale then, and counts nothing off the operations that Close has already
// forgotten. Counting it made the count wrap, and a closing link waited for
// ever for I/O that did not exist, keeping its queues.
TEST_F(SendWindowTest, AReportOvertakenByCloseIsStale) {
    for (const bool receive : {true, false}) {
        SCOPED_TRACE(receive ? "receive" : "send");
        MakeSock(0);
        sock->Lock();
        sock->StartRecvIfIdle();
        sock->Unlock();
        ASSERT_EQ(Send(10), 0u);
        ASSERT_EQ(sock->Outstanding(), 2u);
        iocp::COverlapped* op = receive ? io.recv : io.send;

        sock->Lock();
        const int before = sock->lock_calls.load();
        const uint64_t tag = op->tag;
        std::thread port_worker([&] { sock->OnIoError(op, tag, ECONNRESET); });
        EXPECT_TRUE(zvtest::WaitUntil([&] { return sock->lock_calls.load() > before; }));
        sock->Close(3);
        sock->Unlock();
        port_worker.join();

        EXPECT_EQ(sock->Outstanding(), 0u);
        EXPECT_TRUE(sock->Closed().empty());
        EXPECT_EQ(socktest::g_live_buffers.load(), 0);
    }
}

// A report handled after its socket has gone may find another socket under
// the same key and at the same address, with its own operations armed at
// the same places: the stamp the port read while the old operation was
// armed tells them apart, and the report goes nowhere. Taken for the new
// socket's receive, it handed over bytes that never came, and the real
// receive's report later counted the outstanding operations below zero.
TEST_F(SendWindowTest, AReportForAFreedSocketIsNotTakenByItsSuccessorAtTheSameAddress) {
    for (const bool receive : {true, false}) {
        SCOPED_TRACE(receive ? "receive" : "send");
        sock.reset();
        alignas(RecordingSock) unsigned char place[sizeof(RecordingSock)];
        auto arm = [&] {
            auto* s = new (place) RecordingSock(plat::UniqueFd(), 4096, this, 7, 0, 0);
            EXPECT_EQ(s->Associate(&io, 5), 0u);
            s->SetSendEnabled(true);
            s->Lock();
            s->StartRecvIfIdle();
            s->Unlock();
            TestBuffer* b = new TestBuffer(10);
            EXPECT_EQ(s->LockAndSend(b), 0u);
            b->Release();
            EXPECT_EQ(s->Outstanding(), 2u);
            return s;
        };
        RecordingSock* old = arm();
        iocp::COverlapped* op = receive ? io.recv : io.send;
        const uint64_t old_tag = op->tag;
        old->~RecordingSock();

        RecordingSock* successor = arm();
        ASSERT_EQ(receive ? io.recv : io.send, op);  // the same place
        if (receive)
            successor->OnIoCompletion(op, old_tag, 3);
        else
            successor->OnIoCompletion(op, old_tag, 10);
        successor->OnIoError(op, old_tag, ECONNRESET);
        EXPECT_EQ(successor->Outstanding(), 2u);
        EXPECT_TRUE(successor->received.empty());
        EXPECT_EQ(successor->sent, 0u);
        EXPECT_TRUE(successor->Closed().empty());

        // Its own reports still count.
        iocp::COverlapped* own = std::exchange(io.send, nullptr);
        successor->OnIoCompletion(own, own->tag, 10);
        EXPECT_EQ(successor->sent, 10u);
        EXPECT_EQ(successor->all_sent, 1);
        successor->Lock();
        successor->Close(3);
        successor->Unlock();
        successor->~RecordingSock();
        EXPECT_EQ(socktest::g_live_buffers.load(), 0);
    }
}

// ---- on the real port, against a loopback peer ----

struct Pair {
    plat::UniqueFd ours;
    plat::UniqueFd peer;
};

Pair Connect() {
    std::error_code ec;
    plat::TcpListener l = plat::TcpListener::Listen("127.0.0.1", 0, ec);
    EXPECT_TRUE(l) << ec.message();
    Pair p;
    p.ours = plat::CreateTcpSocket(ec);
    const std::string host = "127.0.0.1:" + std::to_string(l.port());
    EXPECT_EQ(CBaseSock::ConnectTo(p.ours.get(), host.c_str(), 0), 0u);
    p.peer = l.Accept(5000, ec);
    EXPECT_TRUE(p.peer) << ec.message();
    std::error_code e2;
    plat::SetBlocking(p.peer.get(), true, e2);
    return p;
}

std::string ReadExactly(int fd, size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
}

class IocpSockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        socktest::g_live_buffers = 0;
        ASSERT_EQ(port.Create(&router, 2, 3), 0u);
    }
    void TearDown() override {
        if (sock) {
            sock->Lock();
            sock->Close(3);
            sock->Unlock();
        }
        port.Stop();
        sock.reset();
        EXPECT_EQ(socktest::g_live_buffers.load(), 0);
    }
    void Start(plat::UniqueFd fd) {
        if (!sock)
            sock = std::make_unique<RecordingSock>(std::move(fd), 65536, this, 1, 0, 0);
        else
            sock->Attach(std::move(fd));
        router.socks[1] = sock.get();
        ASSERT_EQ(sock->Associate(&io, 1), 0u);
        sock->SetSendEnabled(true);
        sock->Lock();
        sock->StartRecvIfIdle();
        sock->Unlock();
    }

    socktest::Router router;
    iocp::CIocp port;
    iocp::CPortSocketIo io{port};
    std::unique_ptr<RecordingSock> sock;
};

TEST_F(IocpSockTest, SendsAndReceivesThroughThePort) {
    Pair p = Connect();
    Start(std::move(p.ours));
    Owned a(3 * 1024 * KiB, 'a'), b(5, 'b');
    sock->Lock();
    ASSERT_EQ(sock->Send(a.b), 0u);
    sock->Lock();
    ASSERT_EQ(sock->Send(b.b), 0u);
    const std::string got = ReadExactly(p.peer.get(), 3 * 1024 * KiB + 5);
    EXPECT_EQ(got, std::string(3 * 1024 * KiB, 'a') + "bbbbb");
    EXPECT_TRUE(sock->WaitFor([&] { return sock->all_sent > 0 && sock->sent == got.size(); }));

    ASSERT_EQ(::send(p.peer.get(), "hello", 5, 0), 5);
    EXPECT_TRUE(sock->WaitFor([&] { return sock->received == "hello"; }));
}

TEST_F(IocpSockTest, PeerCloseThenCloseAndReuse) {
    Pair p = Connect();
    Start(std::move(p.ours));
    p.peer.reset();
    ASSERT_TRUE(sock->WaitFor([&] { return !sock->closed.empty(); }));
    EXPECT_EQ(sock->Closed(), std::vector<int>{0});

    zvtest::CaptureLog();
    Owned a(5, 'a');
    sock->Lock();
    EXPECT_EQ(sock->Send(a.b), zverr::CONN_INVSTATE_CONNECTION);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("Couldn't send - IOSocket closed;sock 0x"), std::string::npos) << log;

    sock->Lock();
    sock->Close(3);
    sock->Unlock();
    EXPECT_FALSE(sock->IsValid());

    Pair q = Connect();
    Start(std::move(q.ours));
    sock->Lock();
    EXPECT_EQ(sock->Send(a.b), 0u);
    EXPECT_EQ(ReadExactly(q.peer.get(), 5), "aaaaa");
    EXPECT_EQ(sock->Closed().size(), 1u);
}

TEST_F(IocpSockTest, ResetByPeerIsAnIoError) {
    Pair p = Connect();
    Start(std::move(p.ours));
    zvtest::CaptureLog();
    linger hard{1, 0};
    ::setsockopt(p.peer.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    p.peer.reset();
    ASSERT_TRUE(sock->WaitFor([&] { return !sock->closed.empty(); }));
    EXPECT_EQ(sock->Closed(), std::vector<int>{ECONNRESET});
    EXPECT_NE(zvtest::GetCapturedLog().find("IO-error received for IOSocket ;sock 0x"),
              std::string::npos);
}

// Eight threads send on one socket while it receives.
TEST_F(IocpSockTest, ManySendersWhileReceiving) {
    Pair p = Connect();
    Start(std::move(p.ours));
    constexpr int kThreads = 8, kPerThread = 500, kSize = 1000;
    const size_t total = size_t{kThreads} * kPerThread * kSize;
    std::atomic<bool> peer_done{false};
    std::string echoed;
    std::thread peer([&] {
        std::string in = ReadExactly(p.peer.get(), total);
        size_t counts[kThreads] = {};
        for (char c : in) ++counts[c - 'A'];
        for (size_t c : counts) EXPECT_EQ(c, size_t{kPerThread} * kSize);
        peer_done = true;
    });
    std::thread talker([&] {
        for (int i = 0; i < 200; ++i) ::send(p.peer.get(), "0123456789", 10, MSG_NOSIGNAL);
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                TestBuffer* b = new TestBuffer(kSize, static_cast<char>('A' + t));
                EXPECT_EQ(sock->LockAndSend(b), 0u);
                b->Release();
            }
        });
    for (auto& s : senders) s.join();
    talker.join();
    peer.join();
    EXPECT_TRUE(peer_done);
    EXPECT_TRUE(sock->WaitFor([&] { return sock->received.size() == 2000; }));
    EXPECT_TRUE(sock->WaitFor([&] { return sock->sent == total; }));
    EXPECT_TRUE(sock->Closed().empty());
}

}  // namespace
