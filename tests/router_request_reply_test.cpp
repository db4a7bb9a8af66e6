// Programs on the message-queue client talking through the real router
// program over local queues: requests and their replies, the router's own
// answers (ping, refused destinations, statistics), and many programs at
// once. The router runs from build/bin with an owner-only ini and a free
// port; the answering programs are zvmq_reply_app.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plat/process.h"
#include "zvsys/errors.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/log_capture.h"
#include "zvtest/lrpcq_client.h"
#include "zvtest/router_process.h"

namespace {

namespace fs = std::filesystem;

class RouterRequestReplyTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(ZvMQStartup(), 0); }
    static void TearDownTestSuite() { ZvMQCleanup(); }

    // Starts the router; `sections` are appended to its ini.
    void StartRouter(const std::string& sections = "") {
        m_router.Start("threads=3\nlrpcq_peer_alive_timeout=30000\n", sections);
    }
    // Starts an answering program and waits until the router accepted it.
    void StartApp(const std::string& name, int threads = 1, const std::string& peer = "",
                  int count = 0) {
        std::vector<std::string> argv = {plat::ExecutableDir() + "/zvmq_reply_app",
                                         std::to_string(m_router.Port()), name,
                                         std::to_string(threads)};
        if (!peer.empty()) {
            argv.push_back(peer);
            argv.push_back(std::to_string(count));
            argv.push_back(m_router.Path(name + ".result"));
        }
        m_apps.push_back(zvtest::ChildProcess::Spawn(argv));
        ASSERT_TRUE(m_apps.back());
        ASSERT_TRUE(WaitForLog("Incoming local connection accepted;name '" + name + "'")) << Log();
    }
    ZvMQConnHandle Connect(const std::string& name) {
        m_handles.push_back(m_router.Connect(name));
        return m_handles.back();
    }
    void TearDown() override {
        for (ZvMQConnHandle h : m_handles) ZvMQFreeConnection(h);
        for (zvtest::ChildProcess& app : m_apps) {
            app.Kill(SIGTERM);
            EXPECT_EQ(app.Wait(20000), 0);
        }
        m_router.Stop();
        m_router.PrintLogOnFailure();
    }

    std::string Log() const { return m_router.Log(); }
    bool WaitForLog(const std::string& text) { return m_router.WaitForLog(text); }
    // A raw client logged in as `name`, known to the router's routes.
    void LogIn(zvtest::LrpcqClient& client, const std::string& name) {
        m_router.LogIn(client, name);
    }

    zvtest::RouterProcess m_router;
    std::vector<zvtest::ChildProcess> m_apps;
    std::vector<ZvMQConnHandle> m_handles;
};

CZvMsgPtr Request(const char* to, const char* category, uint32_t type, const std::string& body) {
    CZvMsgPtr msg;
    EXPECT_EQ(ZvMsgCreateMessage(msg.Put()), 0);
    ZvMsgSetCategory(msg, category);
    ZvMsgSetType(msg, type);
    ZvMsgSetAddrTo(msg, to);
    if (!body.empty()) ZvMsgSetBody(msg, body.data(), body.size());
    return msg;
}

std::string Body(ZvMsg* msg) {
    const void* data = nullptr;
    uint64_t size = 0;
    ZvMsgGetBody(msg, &data, &size);
    return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

// The accepted posts a receiver lacks and what it got beyond them (a
// failure's long lists show only their start).
std::string PostsDiffer(std::vector<int> accepted, std::vector<int> got) {
    std::sort(accepted.begin(), accepted.end());
    std::sort(got.begin(), got.end());
    std::vector<int> lost, extra;
    std::set_difference(accepted.begin(), accepted.end(), got.begin(), got.end(),
                        std::back_inserter(lost));
    std::set_difference(got.begin(), got.end(), accepted.begin(), accepted.end(),
                        std::back_inserter(extra));
    std::ostringstream text;
    text << "lost:";
    for (const int n : lost) text << ' ' << n;
    text << "; not accepted or twice:";
    for (const int n : extra) text << ' ' << n;
    return text.str();
}

uint64_t SendId(ZvMsg* msg) {
    uint64_t id = 0;
    ZvMsgCopyFieldUINT64(msg, "Zv_SendId", &id);
    return id;
}

uint64_t ReplyId(ZvMsg* msg) {
    uint64_t id = 0;
    ZvMsgGetReplyId(msg, &id);
    return id;
}

// The code of a failed send's answer (type 0 of category "Zv_System"); 0
// for a real reply.
uint32_t FailureCode(ZvMsg* reply) {
    uint32_t type = 99;
    ZvMsgGetType(reply, &type);
    const std::string body = Body(reply);
    if (type != 0 || body.size() != 4) return 0;
    uint32_t code = 0;
    std::memcpy(&code, body.data(), 4);
    return code;
}

TEST_F(RouterRequestReplyTest, ProgramsExchangeRequestsAndReplies) {
    StartRouter();
    if (HasFatalFailure()) return;
    StartApp("B");
    if (HasFatalFailure()) return;
    ZvMQConnHandle a = Connect("A");
    if (HasFailure()) return;
    uint32_t status = 0;
    ASSERT_EQ(ZvMQGetStatus(a, &status), 0);
    EXPECT_EQ(status & 0x1F0000u, 0x10000u);  // disconnected: no node name

    for (int i = 0; i < 10000; ++i) {
        CZvMsgPtr request = Request(".B", "test", 100, "request " + std::to_string(i));
        CZvMsgPtr reply;
        ASSERT_EQ(ZvMQSendMsg(a, request, reply.Put(), 10000), 0) << i;
        ASSERT_EQ(FailureCode(reply), 0u) << i;
        ASSERT_EQ(ReplyId(reply), SendId(request)) << i;
        ASSERT_EQ(Body(reply), "request " + std::to_string(i));
    }

    struct Case {
        const char* what;
        const char* to;
        const char* category;
        uint32_t type;
        uint32_t timeout_ms;
        uint32_t failure;  // 0: a real reply
    };
    const Case cases[] = {
        // The router's own node takes a program's send in place, so the
        // failed route comes back at once.
        {"an application that is not connected", ".C", "test", 100, 5000, zverr::ROUTE_NO_ROUTE},
        {"an address without a point", "B", "test", 100, 5000, zverr::MQ_INVALID_DESTINATION},
        {"another category for the router", ".router", "test", 2, 5000,
         zverr::MQ_INVALID_DESTINATION},
        {"a ping of the router", ".router", "Zv_System", 2, 5000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZvMsgPtr request = Request(c.to, c.category, c.type, "ping body");
        CZvMsgPtr reply;
        ASSERT_EQ(ZvMQSendMsg(a, request, reply.Put(), c.timeout_ms), 0);
        EXPECT_EQ(ReplyId(reply), SendId(request));
        EXPECT_EQ(FailureCode(reply), c.failure);
        if (c.failure != 0) continue;
        const void* time = nullptr;
        uint64_t size = 0;
        EXPECT_EQ(ZvMsgGetBinaryField(reply, "ZvMQPing_RecvTime", &time, &size), 0);
        EXPECT_EQ(size, 10u);
        EXPECT_EQ(Body(reply), "ping body");
    }

    // A trace route to this router's own node is refused.
    CZvMsgPtr trace = Request(".router", "Zv_System", 3, "");
    EXPECT_EQ(ZvMQPostMsg(a, trace), zverr::MQ_INVALID_DESTINATION);
    EXPECT_TRUE(WaitForLog("Not enabled tracert msg to local node")) << m_router.Tail();
}

TEST_F(RouterRequestReplyTest, StatisticsAnswerWithOperators) {
    StartRouter("[routeinfo]\noper=*\n");
    if (HasFatalFailure()) return;
    ZvMQConnHandle a = Connect("A");
    if (HasFailure()) return;
    const std::string query("GET MODULES", sizeof "GET MODULES");
    CZvMsgPtr request = Request(".@MQ_STAT@", "Zv_MQ_STAT", 0, query);
    CZvMsgPtr reply;
    ASSERT_EQ(ZvMQSendMsg(a, request, reply.Put(), 10000), 0);
    EXPECT_EQ(FailureCode(reply), 0u);
    EXPECT_EQ(ReplyId(reply), SendId(request));
    EXPECT_NE(Body(reply).find("Route@Router"), std::string::npos) << Body(reply);
}

// Services registered by one program are resolved by another, and an
// unregistered one is no longer found; the answers travel through the
// service registry and the user service's callbacks.
TEST_F(RouterRequestReplyTest, ServicesRegisteredAndResolved) {
    StartRouter();
    if (HasFatalFailure()) return;
    ZvMQConnHandle a = Connect("A");
    ZvMQConnHandle b = Connect("B");
    if (HasFailure()) return;
    ASSERT_EQ(ZvMQServiceRegister(a, "PRICES", 0), 0);
    EXPECT_EQ(ZvMQServiceRegister(a, "PRICES", 0), 0x9000u);  // SERV:ALREADY_REGISTERED
    char address[256] = "";
    uint64_t size = sizeof address;
    ASSERT_EQ(ZvMQServiceResolve(b, "PRICES", address, &size, nullptr, 0), 0);
    EXPECT_EQ(std::string(address), ".A");
    ASSERT_EQ(ZvMQServiceUnregister(a, "PRICES"), 0);
    size = sizeof address;
    EXPECT_NE(ZvMQServiceResolve(b, "PRICES", address, &size, nullptr, 0), 0);
}

// Eight programs of eight threads each, every thread sending requests to
// the next program while all answer: under the sanitizers this is the run
// that shows the router's request path clean.
TEST_F(RouterRequestReplyTest, ManyProgramsRequestAndReplyAtOnce) {
    StartRouter();
    if (HasFatalFailure()) return;
    constexpr int kPrograms = 8;
    constexpr int kThreads = 8;
    const int count = 200;
    for (int i = 0; i < kPrograms; ++i) {
        StartApp("P" + std::to_string(i), kThreads, ".P" + std::to_string((i + 1) % kPrograms),
                 count);
        if (HasFatalFailure()) return;
    }
    // Every program connected before any asks.
    for (int i = 0; i < kPrograms; ++i) {
        const std::string file = m_router.Path("P" + std::to_string(i) + ".result");
        ASSERT_TRUE(zvtest::WaitUntil([&] { return fs::exists(file + ".ready"); }, 60000))
            << "P" << i;
    }
    for (int i = 0; i < kPrograms; ++i)
        zvtest::WriteFile(m_router.Path("P" + std::to_string(i) + ".result.go"), "");
    for (int i = 0; i < kPrograms; ++i) {
        const std::string file = m_router.Path("P" + std::to_string(i) + ".result");
        std::string result;
        zvtest::WaitUntil(
            [&] {
                result = fs::exists(file) ? zvtest::ReadFile(file) : "";
                return !result.empty() && result.back() == '\n';
            },
            240000);
        EXPECT_EQ(result, "ok\n") << "P" << i;
    }
}

// A program that posts at once after connecting, and a program that
// connects while another already posts to it (the router passes it posts
// between its link's registration and its status): the receiver gets every
// post the router accepted, once, over local queues and over TCP.
TEST_F(RouterRequestReplyTest, EveryAcceptedPostReachesItsReceiver) {
    StartRouter();
    if (HasFatalFailure()) return;
    constexpr int kPosts = 2000;
    for (const bool tcp : {false, true}) {
        for (const bool receiver_first : {true, false}) {
            const std::string receiver =
                std::string("R") + (tcp ? "tcp" : "lrpcq") + (receiver_first ? "1" : "2");
            const std::string sender = "S" + receiver;
            SCOPED_TRACE(receiver);
            const std::string conn = tcp ? "APPNAME=" + receiver + ";HOST=127.0.0.1;PORT=" +
                                               std::to_string(m_router.Port())
                                         : m_router.ConnString(receiver);
            const auto connect = [&] {
                ZvMQConnHandle h{};
                EXPECT_EQ(ZvMQCreateConnection(&h), 0u);
                m_handles.push_back(h);
                EXPECT_EQ(ZvMQConnectEx(h, conn.c_str(), 10000, nullptr), 0u);
                return h;
            };
            ZvMQConnHandle h = receiver_first ? connect() : ZvMQConnHandle{};
            const std::string result = m_router.Path(receiver + ".posted");
            zvtest::ChildProcess poster = zvtest::ChildProcess::Spawn(
                {plat::ExecutableDir() + "/zvmq_reply_app",
                 (tcp ? "tcp:" : "") + std::to_string(m_router.Port()), sender, "--post",
                 "." + receiver, std::to_string(kPosts), result});
            ASSERT_TRUE(poster);
            if (!receiver_first) {
                ASSERT_TRUE(WaitForLog("name '" + sender + "'")) << Log();
                h = connect();
            }
            std::vector<int> got;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (got.size() < kPosts && std::chrono::steady_clock::now() < until) {
                CZvMsgPtr msg;
                if (ZvMQGetMsg(h, msg.Put(), 1000) != 0 || !msg) continue;
                uint32_t type = 0;
                ZvMsgGetType(msg, &type);
                if (type == 3) got.push_back(std::stoi(Body(msg)));
            }
            EXPECT_EQ(poster.Wait(60000), 0);
            ASSERT_TRUE(fs::exists(result));
            std::vector<int> accepted;
            std::istringstream lines(zvtest::ReadFile(result));
            for (std::string line; std::getline(lines, line);) accepted.push_back(std::stoi(line));
            EXPECT_EQ(accepted.size(), size_t{kPosts});
            EXPECT_EQ(got, accepted) << PostsDiffer(accepted, got);
        }
    }
}

// ---- frames of the raw local-queue client ----

std::string U32(uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

std::string U64(uint64_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 8);
}

std::string Block(const char* to, const char* from, const char* category, uint32_t type) {
    CZvMsgPtr msg = Request(to, category, type, "x");
    if (from) ZvMsgSetAddrFrom(msg, from);
    uint64_t size = 0;
    EXPECT_EQ(ZvMsgGetMessageBlockSize(msg, &size), 0);
    std::string block(size, '\0');
    EXPECT_EQ(ZvMsgSaveMessageToBlock(msg, block.data(), size), 0);
    return block;
}

std::string BlockFrom(const std::string& block) {
    const char* from = nullptr;
    EXPECT_EQ(ZvMsgGetStandartFieldsFromBlock(block.data(), block.size(), nullptr, nullptr, nullptr,
                                              &from, nullptr, nullptr, nullptr, nullptr),
              0);
    return from ? from : "";
}

// A second program under a name already taken is closed, and the router asks
// the first whether it is still there; the first program's library says so in
// its log while it reads.
TEST_F(RouterRequestReplyTest, ASecondProgramOfATakenNameMakesTheRouterAskTheFirst) {
    StartRouter();
    if (HasFatalFailure()) return;
    ZvMQConnHandle first = Connect("Taken");
    zvtest::CaptureLog();
    {
        zvtest::LrpcqClient second;
        m_router.LogIn(second, "Taken", /*wait_accepted=*/false);
        ASSERT_TRUE(WaitForLog("Node will be disconnected.;name 'Taken'")) << Log();
    }
    const std::string line =
        "Router is validating connection - possible another application with this "
        "name('Taken') is connected to router";
    std::string seen;
    for (int i = 0; i < 20 && seen.find(line) == std::string::npos; ++i) {
        ZvMsg* msg = nullptr;
        ZvMQGetMsg(first, &msg, 250);
        if (msg) ZvMsgFreeMessage(msg);
        seen += zvtest::GetCapturedLog();
        zvtest::CaptureLog();
    }
    seen += zvtest::GetCapturedLog();
    EXPECT_NE(seen.find(line), std::string::npos) << seen;
}

TEST_F(RouterRequestReplyTest, RawFramesGetTheirAnswers) {
    StartRouter();
    if (HasFatalFailure()) return;
    zvtest::LrpcqClient p1, p2, p3;
    LogIn(p1, "P1");
    LogIn(p2, "P2");
    LogIn(p3, "P3");
    if (HasFatalFailure()) return;
    LLMsgHeader h{};
    std::string body;

    // A log-in with empty credentials is taken as a log-in request; the
    // authentication service refuses it to a program not in [LoginApps].
    ASSERT_EQ(p1.Write(zvtest::LLFrame(0x4001, U32(7))), 0);
    ASSERT_EQ(p1.ReadFrame(h, body), 0);
    EXPECT_EQ(h.type, 0x5000u);
    EXPECT_EQ(body, U32(7) + U32(zverr::MQCRYPT_LOGIN_NOT_PERMITTED));

    // Posts: the answer 0x5001 {number, code, id}.
    struct Post {
        const char* what;
        const char* to;
        const char* from;
        const char* category;
        uint32_t type;
        uint32_t code;
    };
    const Post posts[] = {
        {"under another program's address", ".P2", ".P3", "test", 5, 0},
        {"without a sender", ".P2", nullptr, "test", 5, 0},
        {"a ping of another node's router", "OTHER.router", nullptr, "Zv_System", 2,
         zverr::ROUTE_NO_ROUTE},
        {"another type for another node's router", "OTHER.router", nullptr, "Zv_System", 5,
         zverr::MQ_INVALID_DESTINATION},
        {"a trace route to this node", ".router", nullptr, "Zv_System", 3,
         zverr::MQ_INVALID_DESTINATION},
        {"an application without a point", "P2", nullptr, "test", 5, zverr::ROUTE_INVALID_ADDRESS},
    };
    uint32_t number = 100;
    for (const Post& p : posts) {
        SCOPED_TRACE(p.what);
        ASSERT_EQ(p1.Write(zvtest::LLFrame(
                      0x4003, U32(++number) + Block(p.to, p.from, p.category, p.type))),
                  0);
        ASSERT_EQ(p1.ReadFrame(h, body), 0);
        EXPECT_EQ(h.type, 0x5001u);
        EXPECT_EQ(body, U32(number) + U32(p.code) + U64(0));
        if (p.code != 0) continue;
        // Delivered with the poster's own address.
        ASSERT_EQ(p2.ReadFrame(h, body), 0);
        EXPECT_EQ(h.type, 0x4004u);
        EXPECT_EQ(BlockFrom(body), ".P1");
    }

    // Refused and unexpected types answer without closing the connection;
    // 0x400F without a line of the service.
    ASSERT_EQ(p1.Write(zvtest::LLFrame(0x400F, U32(1))), 0);
    ASSERT_EQ(p1.Write(zvtest::LLFrame(0x4004, Block(".P2", nullptr, "test", 5))), 0);
    ASSERT_EQ(p1.Write(zvtest::LLFrame(0x4007, U32(1))), 0);
    EXPECT_TRUE(WaitForLog("Unexpected LLMsg received;type:0x4004"));
    // A program may not hand over a send as the reply service does.
    ASSERT_EQ(p1.Write(zvtest::LLFrame(0x4008, Block(".P2", ".P3", "test", 5))), 0);
    EXPECT_TRUE(WaitForLog("Unexpected LLMsg received;type:0x4008"));
    EXPECT_TRUE(WaitForLog("Error in processing LLMsg;iconn"));
    ASSERT_TRUE(WaitForLog("type:0x4007"));
    // Between the 0x400F frame and the next one only the dispatcher's lines.
    const std::string log = Log();
    const size_t f_line = log.find("msg {type:0x400F");
    ASSERT_NE(f_line, std::string::npos);
    const size_t next = log.find("LLMsg received", f_line);
    ASSERT_NE(next, std::string::npos);
    const std::string between = log.substr(f_line, next - f_line);
    EXPECT_NE(between.find("zverr 16=0x10"), std::string::npos) << between;
    EXPECT_EQ(between.find(";mquser;"), std::string::npos) << between;

    // A post of exactly 4 bytes closes only its own connection.
    ASSERT_EQ(p3.Write(zvtest::LLFrame(0x4003, U32(9))), 0);
    std::string packet;
    ZvErrCode rc = 0;
    while ((rc = p3.Read(packet)) == 0) {
    }
    EXPECT_EQ(rc, zverr::LRPCQ_CLOSED);
    EXPECT_TRUE(WaitForLog("Couldn't parse received LLMsg."));
    ASSERT_EQ(p1.Write(zvtest::LLFrame(0x4003, U32(50) + Block(".P2", nullptr, "test", 5))), 0);
    ASSERT_EQ(p1.ReadFrame(h, body), 0);
    EXPECT_EQ(body, U32(50) + U32(0) + U64(0));
    ASSERT_EQ(p2.ReadFrame(h, body), 0);
    EXPECT_EQ(h.type, 0x4004u);
}

}  // namespace
