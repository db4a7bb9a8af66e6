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
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "lrpcq/channel.h"
#include "lrpcq/server.h"
#include "lrpcq_test_util.h"
#include "plat/process.h"
#include "plat/unix_socket.h"
#include "zvsys/lrpcq.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/log_capture.h"
#include "zvtest/other_user.h"

namespace {

using lrpcq_test::kWait;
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
    const ZvErrCode rc = ZvLRPCQConnect(ch, name.c_str(), kWait);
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
            if (::poll(fds, 2, static_cast<int>(kWait)) == 0)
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
    ASSERT_EQ(ZvLRPCQListen(server, &ch, kWait), 0u);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(Duplex(ch, kCount), "");
    EXPECT_EQ(Reap(child), 0);
    const void* body;
    uint32_t size;
    EXPECT_EQ(ZvLRPCQRead(ch, &body, &size, kWait), zverr::LRPCQ_CLOSED);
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
        if (ZvLRPCQRead(ch, &held, &size, kWait) != 0) return 5;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::raise(SIGKILL);
        return 6;
    });
    CLrpcqChannel* ch = nullptr;
    ASSERT_EQ(ZvLRPCQListen(server, &ch, kWait), 0u);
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
        ASSERT_EQ(ZvLRPCQReadBuffer(ch, &value, &size, zvtest::kWaitScaled), 0u);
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
    // Both connections are refused: each listen that takes one (or both)
    // returns without a channel.
    auto refusals = [](const std::string& log) {
        int n = 0;
        const std::string line = "of user 65534: not of this user";
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    zvtest::CaptureLog();
    const zvtest::Deadline deadline;
    while (refusals(zvtest::PeekCapturedLog()) < 2 && !deadline.Passed()) {
        CLrpcqChannel* ch = nullptr;
        EXPECT_EQ(server->Listen(&ch, deadline.LeftMs()), 0u);
        EXPECT_EQ(ch, nullptr);
    }
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_EQ(refusals(log), 2) << log;
    EXPECT_EQ(Reap(child), 0);
    server.reset();
    ::rmdir(dir.c_str());
}

// A connection that sends no request holds up no other client: a client
// whose request is there is answered while ten silent ones wait beside it.
// A silent one is closed once the server's request time-out has passed, and
// at most kMaxWaiting wait at once (the oldest is closed first, once it has
// had a grace to send its request).
TEST(LrpcqProcesses, SilentConnectionsHoldUpNobodyAndAreClosed) {
    const std::string name = UniqueServerName();
    std::unique_ptr<CLrpcqServer> server;
    ASSERT_EQ(CLrpcqServer::Create(name.c_str(), server), 0u);
    server->set_request_timeout_ms(600'000);
    auto silent = [&] {
        std::error_code ec;
        plat::UniqueFd sock = plat::ConnectUnix(server->path(), kWait, ec);
        EXPECT_TRUE(sock) << ec.message();
        return sock;
    };
    auto ended = [](const plat::UniqueFd& sock) {
        std::error_code ec;
        std::byte byte[1];
        return plat::WaitReadable(sock.get(), 0, ec) &&
               plat::ReceiveMessage(sock.get(), byte, nullptr, 0, ec).end;
    };
    std::vector<plat::UniqueFd> quiet;
    for (int i = 0; i < 10; ++i) quiet.push_back(silent());
    const pid_t child = Spawn([&] {
        CLrpcqChannel* ch = ConnectChild(name, 4096);
        if (ch == nullptr) return 2;
        const ZvErrCode rc = ZvLRPCQWrite(ch, "hi", 3, kWait);
        ZvLRPCQFree(ch);
        return rc == 0 ? 0 : 3;
    });
    const zvtest::Deadline deadline;
    CLrpcqChannel* ch = nullptr;
    while (ch == nullptr && !deadline.Passed())
        ASSERT_EQ(server->Listen(&ch, deadline.LeftMs()), 0u);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(server->waiting(), 10u);
    char hi[4];
    uint32_t size = sizeof hi;
    EXPECT_EQ(ZvLRPCQReadBuffer(ch, hi, &size, kWait), 0u);
    EXPECT_STREQ(hi, "hi");
    ZvLRPCQFree(ch);
    EXPECT_EQ(Reap(child), 0);
    for (const plat::UniqueFd& q : quiet) EXPECT_FALSE(ended(q));

    server->set_request_timeout_ms(300);
    const auto start = std::chrono::steady_clock::now();
    const plat::UniqueFd late = silent();
    zvtest::CaptureLog();
    while (!ended(late) && !deadline.Passed()) {
        CLrpcqChannel* none = nullptr;
        EXPECT_EQ(server->Listen(&none, 50), zverr::LRPCQ_TIMEOUT);
    }
    const double waited = zvtest::MsSince(start);
    std::string log = zvtest::GetCapturedLog();
    EXPECT_TRUE(ended(late));
    EXPECT_GE(waited, 300);
    EXPECT_NE(log.find("no request within 300 ms"), std::string::npos) << log;

    // One more than the list holds: the newest waits in the listener's
    // queue while the oldest silent one is within its grace, then the
    // oldest is closed for it.
    server->set_room_after_ms(600'000);
    while (quiet.size() <= CLrpcqServer::kMaxWaiting) quiet.push_back(silent());
    CLrpcqChannel* none = nullptr;
    EXPECT_EQ(server->Listen(&none, 0), zverr::LRPCQ_TIMEOUT);
    EXPECT_EQ(server->waiting(), CLrpcqServer::kMaxWaiting);
    EXPECT_FALSE(ended(quiet.front()));
    server->set_room_after_ms(0);
    zvtest::CaptureLog();
    EXPECT_EQ(server->Listen(&none, 0), zverr::LRPCQ_TIMEOUT);
    log = zvtest::GetCapturedLog();
    EXPECT_EQ(server->waiting(), CLrpcqServer::kMaxWaiting);
    EXPECT_TRUE(ended(quiet.front()));
    EXPECT_FALSE(ended(quiet.back()));
    EXPECT_NE(log.find("connections wait for their request"), std::string::npos) << log;
}

// Another user who makes /tmp/zvsys-<uid> first keeps no program of the
// user from its server: without $XDG_RUNTIME_DIR, a server and a client
// (separate processes of the user) both turn to the same folder in the
// user's home, and neither leaves anything there of its own.
TEST(LrpcqProcesses, ServerAndClientMeetWhenAnotherUserTookTheirFolderInTmp) {
    ZVTEST_NEED_ROOT();
    zvtest::OtherUser user;
    if (!zvtest::TestUser(user))
        GTEST_SKIP() << "needs the test user " << zvtest::kTestUserName << " (scripts/setup)";
    const std::string planted = "/tmp/zvsys-" + std::to_string(user.uid);
    if (::mkdir(planted.c_str(), 0700) != 0)
        GTEST_SKIP() << planted << " exists already; not touched";
    const std::string folder = user.home + "/.zvsys/run-" + plat::HostName();
    const std::string name = UniqueServerName();
    zvtest::ChildProcess server = zvtest::ForkAs(user, [&] {
        ::unsetenv("XDG_RUNTIME_DIR");
        std::unique_ptr<CLrpcqServer> s;
        if (CLrpcqServer::Create(name.c_str(), s) != 0) return 2;
        if (s->path() != folder + "/" + name) return 3;
        const zvtest::Deadline deadline;
        CLrpcqChannel* ch = nullptr;
        while (ch == nullptr && !deadline.Passed()) s->Listen(&ch, deadline.LeftMs());
        char hi[4];
        uint32_t size = sizeof hi;
        const bool heard = ch != nullptr && ZvLRPCQReadBuffer(ch, hi, &size, kWait) == 0;
        if (ch) ZvLRPCQFree(ch);
        return heard ? 0 : 4;
    });
    zvtest::ChildProcess client = zvtest::ForkAs(user, [&] {
        ::unsetenv("XDG_RUNTIME_DIR");
        CLrpcqChannel ch;
        ZvErrCode rc = zverr::LRPCQ_NO_SERVER;
        // The server may not listen yet.
        zvtest::WaitUntil(
            [&] { return (rc = ch.Connect(name.c_str(), kWait)) != zverr::LRPCQ_NO_SERVER; });
        if (rc != 0) return 2;
        return ch.Write("hi", 3, kWait) == 0 ? 0 : 3;
    });
    EXPECT_EQ(client.Wait(static_cast<int>(kWait)), 0);
    EXPECT_EQ(server.Wait(static_cast<int>(kWait)), 0);
    ::rmdir(planted.c_str());
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(folder, ec)) << folder;
    std::filesystem::remove_all(user.home + "/.zvsys", ec);
}

}  // namespace
