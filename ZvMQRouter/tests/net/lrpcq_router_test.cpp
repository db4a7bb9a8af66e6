// Local-queue connections end to end: the real router program from build/bin
// with an owner-only ini, a free port and the echo module in [Modules];
// clients speak either the raw ZvLRPCQ exports or the message-queue client.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "zvsys/errors.h"
#include "zvsys/lrpcq.h"
#include "zvsys/mq.h"
#include "zvsys/mq_transport.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/lrpcq_client.h"
#include "zvtest/router_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr uint32_t kEchoType = 0x13000;

using RawClient = zvtest::LrpcqClient;

std::string Frame(uint32_t type, const std::string& body) {
    return zvtest::LLFrame(type, body);
}

class LrpcqRouterTest : public ::testing::Test {
  protected:
    // Starts the router; `keys` go into its [ZvMQROUTER] section. A program
    // that reads nothing for `peer_alive_ms` while frames wait for it is
    // taken for dead.
    void StartRouter(const std::string& keys = "", int peer_alive_ms = 2000) {
        m_router.Start("threads=2\nlrpcq_peer_alive_timeout=" + std::to_string(peer_alive_ms) +
                           "\n" + keys,
                       "[Modules]\nmodule=" ZV_ECHO_MODULE "\n");
    }
    void TearDown() override {
        m_router.Stop(20000);
        m_router.PrintLogOnFailure();
    }

    std::string Server() const { return m_router.Server(); }
    std::string Log() const { return m_router.Log(); }
    bool WaitForLog(const std::string& text, int timeout_ms = 20000) {
        return m_router.WaitForLog(text, 0, timeout_ms);
    }
    // A raw client that has logged in as `name`.
    void LogIn(RawClient& client, const std::string& name = "app1") {
        m_router.LogIn(client, name, false);
    }

    zvtest::RouterProcess m_router;
};

TEST_F(LrpcqRouterTest, GreetingsAnsweredAndBadOnesCloseOnlyTheirChannel) {
    StartRouter();
    if (HasFatalFailure()) return;
    struct Case {
        std::string greeting;
        std::string answer;  // empty: no answer
        bool closes;
    };
    const Case cases[] = {
        {"Local\0APPNAME=app1\0"s, std::string(4, '\0'), false},
        {"Local\0APPNAME=app1;PASSWORD=x\0"s, "\x02\x70\0\0"s, true},
        {"Normal\0APPNAME=app1\0"s, "", true},
        {"Local\0APPNAME=\0"s, "\x02\x70\0\0"s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.greeting);
        RawClient client;
        ASSERT_EQ(client.Connect(Server()), 0);
        ASSERT_EQ(client.Write(c.greeting), 0);
        std::string packet;
        if (!c.answer.empty()) {
            ASSERT_EQ(client.Read(packet), 0);
            EXPECT_EQ(packet, c.answer);
        }
        if (c.closes) {
            EXPECT_EQ(client.Read(packet), zverr::LRPCQ_CLOSED);
        }
    }
    EXPECT_TRUE(WaitForLog("Authentication info error (empty APPNAME)")) << Log();
    // The server still listens.
    RawClient after;
    LogIn(after);
}

// The frames that reach `client` until its connection ends; the code that
// ended it in `end`.
std::vector<LLMsgHeader> FramesUntilClosed(RawClient& client, ZvErrCode& end) {
    std::vector<LLMsgHeader> frames;
    for (;;) {
        LLMsgHeader header{};
        std::string body;
        end = client.ReadFrame(header, body);
        if (end != 0) return frames;
        frames.push_back(header);
    }
}

TEST_F(LrpcqRouterTest, RoutingModuleRefusesTakenAndReservedNames) {
    StartRouter();
    if (HasFatalFailure()) return;
    RawClient first;
    LogIn(first);
    ASSERT_TRUE(WaitForLog("Incoming local connection accepted;name 'app1'")) << Log();

    // A second "app1" is closed, and the first is asked whether it is still there.
    {
        RawClient second;
        LogIn(second);
        ZvErrCode end = 0;
        FramesUntilClosed(second, end);
        EXPECT_EQ(end, zverr::LRPCQ_CLOSED);
    }
    EXPECT_TRUE(
        WaitForLog("this node is possible already exist (can't add node to connection "
                   "map). Node will be disconnected.;name 'app1'"))
        << Log();
    LLMsgHeader header{};
    std::string body = "not read";
    ASSERT_EQ(first.ReadFrame(header, body), 0);
    EXPECT_EQ(header.type, 0x1002u);
    EXPECT_EQ(body, "");

    // The router's own name, with or without its leading point.
    for (const char* name : {"router", ".router"}) {
        SCOPED_TRACE(name);
        RawClient refused;
        LogIn(refused, name);
        ZvErrCode end = 0;
        FramesUntilClosed(refused, end);
        EXPECT_EQ(end, zverr::LRPCQ_CLOSED);
    }
    const std::string bad_name =
        "Can't accept local connection due to bad name. Node will be disconnected.;name 'router'";
    // The log is written by its own thread: wait for both lines.
    EXPECT_TRUE(m_router.WaitForLog(bad_name, 1)) << Log();

    // The first program still holds its name; its close is logged.
    EXPECT_EQ(first.Write(Frame(kEchoType, "x")), 0);
    ASSERT_EQ(first.ReadFrame(header, body), 0);
    EXPECT_EQ(header.type, kEchoType);
    EXPECT_EQ(Log().find("Incoming local connection closed;name 'app1'"), std::string::npos);
    ZvLRPCQDisconnect(first.Channel());
    EXPECT_TRUE(WaitForLog("Incoming local connection closed;name 'app1'")) << Log();
}

TEST_F(LrpcqRouterTest, FramesReachTheDispatcherAndComeBack) {
    StartRouter();
    if (HasFatalFailure()) return;
    RawClient client;
    LogIn(client);
    // Sent at once after the answer: the link keeps them until the login is
    // complete.
    const std::vector<size_t> sizes = {0, 64, 4096, 1 << 20};
    for (size_t size : sizes) {
        std::string body(size, '\0');
        for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i * 7 + size);
        ASSERT_EQ(client.Write(Frame(kEchoType, body)), 0);
        LLMsgHeader header{};
        std::string echoed;
        ASSERT_EQ(client.ReadFrame(header, echoed), 0) << size;
        EXPECT_EQ(header.type, kEchoType);
        EXPECT_TRUE(echoed == body) << size;
    }
    EXPECT_TRUE(WaitForLog("echo: 0x13000 size 4096")) << Log();
}

TEST_F(LrpcqRouterTest, ClientClosingEndsItsConnection) {
    StartRouter();
    if (HasFatalFailure()) return;
    {
        RawClient client;
        LogIn(client);
        ASSERT_EQ(client.Write(Frame(kEchoType, "x")), 0);
        LLMsgHeader header{};
        std::string echoed;
        ASSERT_EQ(client.ReadFrame(header, echoed), 0);
    }
    EXPECT_TRUE(WaitForLog("Error while recv from")) << Log();
    EXPECT_TRUE(WaitForLog("LRPCQ:CLOSED")) << Log();
    EXPECT_TRUE(WaitForLog(" disconnected;LUID ")) << Log();
}

TEST_F(LrpcqRouterTest, KilledClientIsGoneWithinThePeerAliveTimeout) {
    StartRouter();
    if (HasFatalFailure()) return;
    // A child that logs in, stops reading and is killed.
    zvtest::ChildProcess child = zvtest::ChildProcess::Fork([&] {
        RawClient client;
        if (client.Connect(Server()) != 0) return 1;
        client.Write("Local\0APPNAME=victim\0"s);
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    });
    ASSERT_TRUE(child);
    ASSERT_TRUE(WaitForLog("Incoming local connection accepted;name 'victim'")) << Log();
    child.Kill(SIGKILL);
    child.Wait(zvtest::Scaled(5000));
    EXPECT_TRUE(WaitForLog(" disconnected;LUID ")) << Log();
}

// [ZvMQROUTER] lrpcq_max_buffer_size bounds the rings a program may ask for.
TEST_F(LrpcqRouterTest, RingSizeIsBoundedByTheSetting) {
    StartRouter("lrpcq_max_buffer_size=65536\n");
    if (HasFatalFailure()) return;
    RawClient greedy;
    ASSERT_EQ(ZvLRPCQSetBufferSize(greedy.Channel(), 65537), 0);
    EXPECT_EQ(greedy.Connect(Server()), zverr::LRPCQ_CLOSED);
    EXPECT_TRUE(WaitForLog("Incorrect buffer size 65537 received")) << Log();
    RawClient modest;
    ASSERT_EQ(ZvLRPCQSetBufferSize(modest.Channel(), 65536), 0);
    LogIn(modest);
}

TEST_F(LrpcqRouterTest, MessageQueueClientConnectsOverTheLocalQueue) {
    StartRouter();
    if (HasFatalFailure()) return;
    ASSERT_EQ(ZvMQStartup(), 0);
    struct Case {
        std::string conn;
        bool ok;
    };
    const std::string base = m_router.ConnString("app1");
    for (const Case& c : {Case{base, true}, Case{base + ";PASSWORD=x", false}}) {
        SCOPED_TRACE(c.conn);
        ZvMQConnHandle handle{};
        ASSERT_EQ(ZvMQCreateConnection(&handle), 0);
        int fatal = 0;
        const ZvErrCode rc = ZvMQConnectEx(handle, c.conn.c_str(), zvtest::kWaitScaled, &fatal);
        if (c.ok) {
            ASSERT_EQ(rc, 0);
            const char body[] = "from the client library";
            EXPECT_EQ(ZvMQPostLLMsg(handle, kEchoType, 0, body, sizeof body), 0);
            EXPECT_TRUE(WaitForLog("echo: 0x13000 size " + std::to_string(sizeof body))) << Log();
        } else {
            EXPECT_NE(rc, 0);
        }
        ZvMQFreeConnection(handle);
    }
    ZvMQCleanup();
}

// A program closes its connection and opens a new one under the same name
// at once, again and again (as the terminal does with a pane's connection).
// Every other round the router is held still meanwhile, so that the old
// link's hang-up and the new log-in reach it together. The first message
// of the new link, sent the moment it is connected, comes back to it: the
// router never reads it before the name is the new link's.
TEST_F(LrpcqRouterTest, ConnectionReopenedUnderItsNameConnectsEveryTime) {
    StartRouter();
    if (HasFatalFailure()) return;
    ASSERT_EQ(ZvMQStartup(), 0);
    const std::string conn = m_router.ConnString("orders");
    const std::string accepted = "Incoming local connection accepted;name 'orders'";
    auto open = [&](ZvMQConnHandle& handle) {
        handle = nullptr;
        ZvErrCode rc = ZvMQCreateConnection(&handle);
        int fatal = 0;
        if (rc == 0) rc = ZvMQConnectEx(handle, conn.c_str(), zvtest::kWaitScaled, &fatal);
        return rc;
    };
    // Posts a message to the program itself and takes it back.
    auto to_itself = [&](ZvMQConnHandle handle, const std::string& text) -> std::string {
        CZvMsgPtr msg;
        EXPECT_EQ(ZvMsgCreateMessage(msg.Put()), 0u);
        ZvMsgSetCategory(msg, "test");
        ZvMsgSetType(msg, 7);
        ZvMsgSetAddrTo(msg, ".orders");
        ZvMsgSetBodyStr(msg, text.c_str());
        if (const ZvErrCode rc = ZvMQPostMsg(handle, msg)) return "post " + std::to_string(rc);
        const zvtest::Deadline deadline;
        while (!deadline.Passed()) {
            CZvMsgPtr got;
            if (ZvMQGetMsg(handle, got.Put(), 200) != 0 || !got) continue;
            const char* category = nullptr;
            uint32_t type = 0;
            ZvMsgGetCategory(got, &category);
            ZvMsgGetType(got, &type);
            const void* body = nullptr;
            uint64_t size = 0;
            ZvMsgGetBody(got, &body, &size);
            const std::string text(
                static_cast<const char*>(body),
                body != nullptr ? ::strnlen(static_cast<const char*>(body), size) : 0);
            if (category != nullptr && std::strcmp(category, "test") == 0 && type == 7) return text;
            // The router's state, which every new link is told.
            if (category != nullptr && std::strcmp(category, "Zv_System") == 0 && type == 1)
                continue;
            // A notification of the router (a message it could not deliver).
            return std::string("got ") + (category ? category : "") + " " + std::to_string(type) +
                   " " + text;
        }
        return "nothing came back";
    };
    ZvMQConnHandle current = nullptr;
    ASSERT_EQ(open(current), 0);
    ASSERT_TRUE(m_router.WaitForLog(accepted, 0)) << Log();
    constexpr int kRounds = 16;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        const bool held = round % 2 == 0;
        if (held) m_router.Signal(SIGSTOP);
        ZvMQFreeConnection(current);
        ZvErrCode rc = 0;
        std::thread opener([&] { rc = open(current); });
        if (held) m_router.Signal(SIGCONT);
        opener.join();
        ASSERT_EQ(rc, 0) << ZvErrGetDescrStr(rc);
        const std::string first = "first of round " + std::to_string(round);
        EXPECT_EQ(to_itself(current, first), first);
        // The new link gets the name and carries frames.
        ASSERT_TRUE(m_router.WaitForLog(accepted, round)) << Log();
        const std::string body = "round " + std::to_string(round);
        EXPECT_EQ(ZvMQPostLLMsg(current, kEchoType, 0, body.data(),
                                static_cast<uint32_t>(body.size())),
                  0);
    }
    ZvMQFreeConnection(current);
    EXPECT_EQ(Log().find("this node is possible already exist"), std::string::npos) << Log();
    ZvMQCleanup();
}

}  // namespace

namespace {

// Frames of `size` bytes whose body starts with their sequence number.
std::string Numbered(uint32_t n, size_t size) {
    std::string body(size, 'x');
    std::memcpy(body.data(), &n, sizeof n);
    return Frame(kEchoType, body);
}

uint32_t NumberOf(const std::string& body) {
    uint32_t n = UINT32_MAX;
    if (body.size() >= sizeof n) std::memcpy(&n, body.data(), sizeof n);
    return n;
}

TEST_F(LrpcqRouterTest, FullRingQueuesFramesThatLeaveInOrder) {
    StartRouter();
    if (HasFatalFailure()) return;
    RawClient client;
    ASSERT_EQ(ZvLRPCQSetBufferSize(client.Channel(), 64 * 1024), 0);
    LogIn(client);
    // Far more than the client's ring holds, written before it reads one.
    constexpr uint32_t kFrames = 400;
    for (uint32_t n = 0; n < kFrames; ++n) ASSERT_EQ(client.Write(Numbered(n, 1000)), 0) << n;
    for (uint32_t n = 0; n < kFrames; ++n) {
        LLMsgHeader header{};
        std::string body;
        ASSERT_EQ(client.ReadFrame(header, body), 0) << n;
        ASSERT_EQ(NumberOf(body), n);
    }
}

TEST_F(LrpcqRouterTest, QueueLimitDisablesSendingAndEndsTheConnection) {
    StartRouter("LocalConn_MaxQueueBytes=100000\n");
    if (HasFatalFailure()) return;
    RawClient client;
    ASSERT_EQ(ZvLRPCQSetBufferSize(client.Channel(), 64 * 1024), 0);
    LogIn(client);
    // The client never reads: its ring fills, then the router's queue.
    for (uint32_t n = 0; n < 400; ++n) {
        if (client.Write(Numbered(n, 1000)) != 0) break;
    }
    EXPECT_TRUE(WaitForLog("send queue is overflowed")) << Log();
    EXPECT_TRUE(WaitForLog("cleared send queue with total bytes")) << Log();
    EXPECT_TRUE(WaitForLog(" disconnected;LUID ")) << Log();
    // What reached the ring is still read, in order; then the channel ends.
    uint32_t expected = 0;
    for (;;) {
        LLMsgHeader header{};
        std::string body;
        const ZvErrCode rc = client.ReadFrame(header, body);
        if (rc != 0) {
            EXPECT_EQ(rc, zverr::LRPCQ_CLOSED);
            break;
        }
        ASSERT_EQ(NumberOf(body), expected++);
    }
    EXPECT_GT(expected, 0u);
}

// Sixteen programs, each a process of its own as programs are, connect at
// once, exchange frames and leave, ten times over. None waits for another's
// connect: the local-queue server answers each as soon as its request is
// there.
// A connection costs the router a handful of descriptors (the channel's
// socket and its four ring events), and gives them all back when it ends. It
// cost thirteen, and a service's usual limit of 1,024 filled with some
// seventy programs.
TEST_F(LrpcqRouterTest, ConnectionsHoldAHandfulOfDescriptorsAndGiveThemBack) {
    StartRouter();
    if (HasFatalFailure()) return;
    const std::string fd_dir = "/proc/" + std::to_string(m_router.Pid()) + "/fd";
    auto descriptors = [&] {
        size_t n = 0;
        std::error_code ec;
        for (auto it = fs::directory_iterator(fd_dir, ec); !ec && it != fs::directory_iterator();
             it.increment(ec))
            ++n;
        return n;
    };
    // What the router opens once, at the first log-in (the grant database),
    // stays open: one program stays logged in while the others are counted.
    RawClient first;
    LogIn(first, "fdsfirst");
    if (HasFatalFailure()) return;
    const size_t before = descriptors();
    constexpr size_t kClients = 10;
    {
        std::vector<RawClient> clients(kClients);
        for (size_t i = 0; i < kClients; ++i) LogIn(clients[i], "fds" + std::to_string(i));
        if (HasFatalFailure()) return;
        const size_t held = descriptors();
        EXPECT_LE(held, before + kClients * 5) << held - before << " for " << kClients;
    }
    EXPECT_TRUE(zvtest::WaitUntil([&] { return descriptors() <= before; }, 20000))
        << descriptors() << " after, " << before << " before";
}

TEST_F(LrpcqRouterTest, SixteenClientsConnectExchangeAndLeaveInALoop) {
    StartRouter();
    if (HasFatalFailure()) return;
    // Each client and each of its rounds has a name of its own: the routing
    // module closes a second program that logs in under a name already
    // connected, and the router may not yet have seen the last round leave.
    auto run = [&](int c) -> int {
        for (int round = 0; round < 10; ++round) {
            const std::string login = "Local"s + '\0' + "APPNAME=loop" + std::to_string(c) + "_" +
                                      std::to_string(round) + '\0';
            RawClient client;
            if (const ZvErrCode rc = client.Connect(Server())) {
                std::fprintf(stderr, "connect: %s\n", ZvErrGetDescrStr(rc));
                return 1;
            }
            if (client.Write(login) != 0) return 2;
            std::string answer;
            if (client.Read(answer) != 0 || answer != std::string(4, '\0')) return 3;
            for (uint32_t n = 0; n < 20; ++n) {
                if (client.Write(Numbered(n, 64 + n * 100)) != 0) return 4;
                LLMsgHeader header{};
                std::string body;
                if (client.ReadFrame(header, body) != 0 || NumberOf(body) != n) return 5;
            }
        }
        return 0;
    };
    std::vector<zvtest::ChildProcess> programs;
    for (int c = 0; c < 16; ++c)
        programs.push_back(zvtest::ChildProcess::Fork([&run, c] { return run(c); }));
    for (int c = 0; c < 16; ++c) EXPECT_EQ(programs[c].Wait(zvtest::Scaled(120000)), 0) << c;
}

}  // namespace

namespace {

TEST_F(LrpcqRouterTest, FrameTheClientRingCannotTakeIsDroppedAlone) {
    StartRouter();
    if (HasFatalFailure()) return;
    RawClient client;  // rings of 10 MiB
    LogIn(client);
    auto ask = [&](uint32_t size) {
        return client.Write(Frame(0x13001, std::string(reinterpret_cast<const char*>(&size), 4)));
    };
    LLMsgHeader header{};
    std::string body;
    // The router's write position in the client's ring moves past its middle.
    ASSERT_EQ(ask(4500000), 0);
    ASSERT_EQ(client.ReadFrame(header, body), 0);
    ASSERT_EQ(body.size(), 4500000u);
    // 6 MiB cannot fit there any more; the next small frame still comes.
    ASSERT_EQ(ask(6 << 20), 0);
    ASSERT_EQ(ask(10), 0);
    ASSERT_EQ(client.ReadFrame(header, body), 0);
    EXPECT_EQ(body.size(), 10u);
    EXPECT_TRUE(WaitForLog("Cannot send message")) << Log();
    EXPECT_NE(Log().find("COMMON:OVERFLOW"), std::string::npos);
    EXPECT_EQ(Log().find(" disconnected;LUID "), std::string::npos);
}

TEST_F(LrpcqRouterTest, GracefulStopDeliversTheQueueToAReadingClient) {
    // The client reads only once the router stops, however long that takes.
    StartRouter("", 600000);
    if (HasFatalFailure()) return;
    RawClient client;
    ASSERT_EQ(ZvLRPCQSetBufferSize(client.Channel(), 64 * 1024), 0);
    LogIn(client);
    // 1 MiB of echoes wait for a client that has not read yet.
    constexpr uint32_t kFrames = 1024;
    for (uint32_t n = 0; n < kFrames; ++n)
        ASSERT_EQ(client.Write(Numbered(n, n + 1 == kFrames ? 1001 : 1000)), 0);
    ASSERT_TRUE(WaitForLog("echo: 0x13000 size 1001")) << Log();
    // The router stops: its server closes every connection gracefully.
    m_router.Signal(SIGTERM);
    ASSERT_TRUE(WaitForLog("is in gracefully closing with send queue total bytes")) << Log();
    for (uint32_t n = 0; n < kFrames; ++n) {
        LLMsgHeader header{};
        std::string body;
        ASSERT_EQ(client.ReadFrame(header, body), 0) << n;
        ASSERT_EQ(NumberOf(body), n);
    }
}

}  // namespace
