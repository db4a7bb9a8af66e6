// Two processes on one channel: this test process is the server, a forked
// child the client (or, for the user check, a stranger).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "zvtest/log_capture.h"
#include "lrpcq/channel.h"
#include "lrpcq/server.h"
#include "lrpcq_test_util.h"
#include "plat/unix_socket.h"
#include "zvsys/lrpcq.h"

namespace {

using lrpcq_test::UniqueServerName;

// Runs fn in a child process, which exits with fn's result.
pid_t Spawn(const std::function<int()>& fn) {
    std::fflush(nullptr);  // or the child's output repeats what is buffered here
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);  // never outlive a broken test
        ::_exit(fn());
    }
    return pid;
}

// The child's exit code, or 1000 + the signal that ended it.
int Reap(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

CLrpcqChannel* ConnectChild(const std::string& name, uint32_t buffer_size) {
    CLrpcqChannel* ch = nullptr;
    if (ZvLRPCQCreate(&ch) != 0 || ZvLRPCQSetBufferSize(ch, buffer_size) != 0) return nullptr;
    const ZvErrCode rc = ZvLRPCQConnect(ch, name.c_str(), 5000);
    if (rc != 0) {
        std::fprintf(stderr, "child: connect failed %s\n", ZvErrGetDescrStr(rc));
        ZvLRPCQFree(ch);
        return nullptr;
    }
    return ch;
}

// Packet i: a size from a small hash of i, mostly small and now and then up
// to 1500 bytes; its first 4 bytes are i, the rest a slice of a fixed pattern.
struct Traffic {
    unsigned char pattern[2048];
    Traffic() {
        for (size_t k = 0; k < sizeof pattern; ++k)
            pattern[k] = static_cast<unsigned char>(k * 131 + 7);
    }
    static uint32_t Hash(uint32_t i) {
        i ^= i >> 16;
        i *= 0x7feb352d;
        i ^= i >> 15;
        return i;
    }
    static uint32_t SizeOf(uint32_t i) {
        const uint32_t h = Hash(i);
        return h % 16 == 0 ? 4 + h % 1497 : 4 + h % 60;
    }
    void Fill(void* body, uint32_t i) const {
        const uint32_t n = SizeOf(i);
        std::memcpy(body, &i, 4);
        std::memcpy(static_cast<unsigned char*>(body) + 4, pattern + i % 512, n - 4);
    }
    bool Check(const void* body, uint32_t size, uint32_t i) const {
        uint32_t seen;
        std::memcpy(&seen, body, 4);
        return size == SizeOf(i) && seen == i &&
               std::memcmp(static_cast<const unsigned char*>(body) + 4, pattern + i % 512,
                           size - 4) == 0;
    }
};

// Sends `count` packets in batches of 1 to 32 while receiving `count`, as an
// event loop does: timeout 0 everywhere, poll on the wait handles when
// nothing moves. Returns an empty text or what went wrong.
std::string Duplex(CLrpcqChannel* ch, uint32_t count) {
    static const Traffic traffic;
    int read_handle = -1, write_handle = -1;
    if (ZvLRPCQGetReadWaitHandle(ch, &read_handle) != 0 ||
        ZvLRPCQGetWriteWaitHandle(ch, &write_handle) != 0 ||
        ZvLRPCQWriterNeedReadEventSignal(ch, 1) != 0)
        return "no wait handles";
    uint32_t sent = 0, received = 0, batch_seed = 12345;
    while (sent < count || received < count) {
        bool progress = false;
        if (sent < count) {
            if (ZvLRPCQStartWriting(ch) != 0) return "start writing";
            batch_seed = batch_seed * 1103515245 + 12345;
            for (uint32_t b = 1 + (batch_seed >> 16) % 32; b > 0 && sent < count; --b) {
                void* body = nullptr;
                const ZvErrCode rc = ZvLRPCQAllocate(ch, &body, Traffic::SizeOf(sent), 0);
                if (rc == zverr::LRPCQ_TIMEOUT) break;
                if (rc != 0) return std::string("allocate: ") + ZvErrGetDescrStr(rc);
                traffic.Fill(body, sent++);
                progress = true;
            }
            if (ZvLRPCQFinishWriting(ch) != 0) return "finish writing";
            if (sent == count) ZvLRPCQWriterNeedReadEventSignal(ch, 0);
        }
        while (received < count) {
            const void* body = nullptr;
            uint32_t size = 0;
            const ZvErrCode rc = ZvLRPCQRead(ch, &body, &size, 0);
            if (rc == zverr::LRPCQ_TIMEOUT) break;
            if (rc != 0) return std::string("read: ") + ZvErrGetDescrStr(rc);
            if (!traffic.Check(body, size, received))
                return "packet " + std::to_string(received) + " is wrong";
            if (ZvLRPCQFinishReading(ch) != 0) return "finish reading";
            ++received;
            progress = true;
        }
        if (!progress) {
            pollfd fds[2] = {{read_handle, POLLIN, 0},
                             {write_handle, static_cast<short>(sent < count ? POLLIN : 0), 0}};
            if (::poll(fds, 2, 5000) == 0)
                return "stalled at " + std::to_string(sent) + "/" + std::to_string(received);
        }
    }
    return {};
}

// A million packets each way through 8 KiB rings: batches, wrapped bodies
// and full rings all the time. Then the child disconnects and the server
// side reads LRPCQ:CLOSED.
TEST(LrpcqProcesses, MillionPacketsBothWays) {
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer cannot see into the other process, and a million
    // packets take it eight seconds: a fifth shows the same here.
    constexpr uint32_t kCount = 200'000;
#else
    constexpr uint32_t kCount = 1'000'000;
#endif
    const std::string name = UniqueServerName();
    CLrpcqServer* server = nullptr;
    ASSERT_EQ(ZvLRPCQCreateServer(name.c_str(), &server), 0u);
    const pid_t child = Spawn([&] {
        CLrpcqChannel* ch = ConnectChild(name, 8192);
        if (ch == nullptr) return 2;
        const std::string error = Duplex(ch, kCount);
        if (!error.empty()) std::fprintf(stderr, "child: %s\n", error.c_str());
        ZvLRPCQFree(ch);
        return error.empty() ? 0 : 3;
    });
    CLrpcqChannel* ch = nullptr;
    ASSERT_EQ(ZvLRPCQListen(server, &ch, 5000), 0u);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(Duplex(ch, kCount), "");
    EXPECT_EQ(Reap(child), 0);
    const void* body;
    uint32_t size;
    EXPECT_EQ(ZvLRPCQRead(ch, &body, &size, 5000), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ZvLRPCQWrite(ch, "x", 1, 5000), zverr::LRPCQ_CLOSED);
    ZvLRPCQFree(ch);
    ZvLRPCQFreeServer(server);
}

// The child publishes three packets, leaves a fourth in an open batch,
// holds a packet it read, and dies. Nothing it held stays locked: the
// server's blocked write and its read both end with LRPCQ:CLOSED, and only
// the published packets arrive.
TEST(LrpcqProcesses, PeerThatDiesEndsEveryWait) {
    const std::string name = UniqueServerName();
    CLrpcqServer* server = nullptr;
    ASSERT_EQ(ZvLRPCQCreateServer(name.c_str(), &server), 0u);
    const pid_t child = Spawn([&] {
        CLrpcqChannel* ch = ConnectChild(name, 4096);
        if (ch == nullptr) return 2;
        for (uint32_t i = 0; i < 3; ++i)
            if (ZvLRPCQWrite(ch, &i, sizeof i, 1000) != 0) return 3;
        void* body = nullptr;
        const void* held = nullptr;
        uint32_t size = 0;
        if (ZvLRPCQStartWriting(ch) != 0 || ZvLRPCQAllocate(ch, &body, 4, 0) != 0) return 4;
        std::memset(body, 0xEE, 4);
        if (ZvLRPCQRead(ch, &held, &size, 5000) != 0) return 5;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::raise(SIGKILL);
        return 6;
    });
    CLrpcqChannel* ch = nullptr;
    ASSERT_EQ(ZvLRPCQListen(server, &ch, 5000), 0u);
    ASSERT_NE(ch, nullptr);
    int closed_handle = -1;
    ASSERT_EQ(ZvLRPCQGetClosedWaitHandle(ch, &closed_handle), 0u);

    char packet[500] = {};
    while (ZvLRPCQWrite(ch, packet, sizeof packet, 0) == 0) {
    }
    EXPECT_EQ(ZvLRPCQWrite(ch, packet, sizeof packet, 20000), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(Reap(child), 1000 + SIGKILL);
    pollfd p{closed_handle, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 1);

    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t value = 99, size = sizeof value;
        ASSERT_EQ(ZvLRPCQReadBuffer(ch, &value, &size, 1000), 0u);
        EXPECT_EQ(value, i);
    }
    const void* body;
    uint32_t size;
    EXPECT_EQ(ZvLRPCQRead(ch, &body, &size, 20000), zverr::LRPCQ_CLOSED);
    ZvLRPCQFree(ch);
    ZvLRPCQFreeServer(server);
}

// A process of another user that reaches the server's socket (here the test
// opens the folder to everyone) gets no channel: the server checks the
// peer's user, and the client checks the server's.
TEST(LrpcqProcesses, ProcessOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    constexpr uid_t kNobody = 65534;
    std::string dir = ::testing::TempDir() + "lrpcq_open_XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
    const std::string path = dir + "/srv";
    std::unique_ptr<CLrpcqServer> server;
    ASSERT_EQ(CLrpcqServer::CreateAt(path, "srv", server), 0u);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

    const pid_t child = Spawn([&] {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 2;
        // A client that skips its own check and sends a sound request: the
        // server hangs up (before or after the request arrives), no rings come.
        std::error_code ec;
        plat::UniqueFd sock = plat::ConnectUnix(path, 1000, ec);
        if (!sock) return 3;
        char request[48] = "0abc_def";
        const uint32_t tail[2] = {1, 4096};
        std::memcpy(request + 40, tail, sizeof tail);
        if (plat::SendMessage(sock.get(), std::as_bytes(std::span(request)), {}, ec)) {
            if (!plat::WaitReadable(sock.get(), 5000, ec)) return 5;
            std::byte reply[8];
            std::vector<plat::UniqueFd> fds;
            const plat::ReceivedMessage m = plat::ReceiveMessage(sock.get(), reply, &fds, 6, ec);
            if (!fds.empty() || (!m.end && ec != std::errc::connection_reset)) return 6;
        } else if (ec != std::errc::broken_pipe && ec != std::errc::connection_reset) {
            return 4;
        }
        // The library's own client does not even talk to a server of another user.
        CLrpcqChannel ch;
        return ch.ConnectToPath(path, "srv", 2000) == zverr::LRPCQ_NO_SERVER ? 0 : 7;
    });
    for (int i = 0; i < 2; ++i) {
        CLrpcqChannel* ch = nullptr;
        zvtest::CaptureLog();
        EXPECT_EQ(server->Listen(&ch, 5000), 0u);
        const std::string log = zvtest::GetCapturedLog();
        EXPECT_EQ(ch, nullptr);
        EXPECT_NE(log.find("of user 65534: not of this user"), std::string::npos) << log;
    }
    EXPECT_EQ(Reap(child), 0);
    server.reset();
    ::rmdir(dir.c_str());
}

}  // namespace
