// Connections and their message threads against the test peer in the
// router's place, over TCP and over the local queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ext/environment.h"
#include "ext/errors.h"
#include "ext/mq_connection.h"
#include "mq_test_peer.h"
#include "testing/ext_fixture.h"
#include "zvsys/msg.h"
#include "zvtest/free_port.h"

namespace {

using exttest::CountOf;
using exttest::WaitUntil;
using zvpeer::Bytes;
using zvpeer::CMqTestPeer;
using zvpeer::PeerOptions;

size_t EntriesIn(const char* folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}
size_t Threads() {
    return EntriesIn("/proc/self/task");
}
int ThreadsNamed(const std::string& name) {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++n;
    }
    return n;
}

std::string Text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// The application name a hello carries.
std::string AppNameOf(const Bytes& hello) {
    const std::string text = Text(hello);
    const size_t at = text.find("APPNAME=");
    if (at == std::string::npos) return "<none>";
    const size_t begin = at + 8;
    return text.substr(begin, text.find_first_of(std::string(";\0", 2), begin) - begin);
}

class StatusLog : public IRouterStatusListener {
  public:
    void RouterStatusChanged(uint32_t status) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_seen.push_back(status);
    }
    std::vector<uint32_t> Seen() const {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_seen;
    }
    size_t Count() const { return Seen().size(); }

  private:
    mutable std::mutex m_mutex;
    std::vector<uint32_t> m_seen;
};

// Counts what the receives brought and what reached the replication client.
std::atomic<int> g_got_msgs{0}, g_got_none{0}, g_repl_msgs{0}, g_repl_none{0};

ext::library_calls CountingCalls() {
    ext::library_calls calls = ext::DefaultLibraryCalls();
    calls.ZvMQGetMsg = [](ZvMQConnHandle h, ZvMsg** msg, uint32_t timeout_ms) {
        const ZvErrCode rc = ::ZvMQGetMsg(h, msg, timeout_ms);
        if (rc == zverr::MQ_TIMEOUT || (rc == 0 && *msg == nullptr))
            ++g_got_none;
        else if (rc == 0)
            ++g_got_msgs;
        return rc;
    };
    calls.ZvReplProcessMessage = [](ZvMQConnHandle, ZvMsg* msg) {
        ++(msg ? g_repl_msgs : g_repl_none);
        return 0;
    };
    return calls;
}

// Counts the receives the message threads begin, around the calls' own.
std::atomic<int> g_receives{0};
std::atomic<decltype(ext::library_calls::ZvMQGetMsg)> g_inner_get{nullptr};
ZvErrCode CountedGetMsg(ZvMQConnHandle h, ZvMsg** msg, uint32_t timeout_ms) {
    ++g_receives;
    return g_inner_get.load()(h, msg, timeout_ms);
}

Bytes StatusFrame(uint32_t state, const std::string& node) {
    CZvMsgPtr status = zvpeer::RouterStatus(state, node, "", 7);
    return zvpeer::MessageFrame(0x5002, status);
}

Bytes PostFrame(uint32_t type) {
    CZvMsgPtr msg;
    ZvMsgCreateMessage(msg.Put());
    ZvMsgSetType(msg, type);
    ZvMsgSetCategory(msg, "test");
    ZvMsgSetAddrTo(msg, "node1.trade_X");
    return zvpeer::MessageFrame(0x4004, msg);
}

// The peer, the environment over a settings file naming it, and the
// connections made from it. Parameter: the local queue (else TCP).
class PeerConnection : public exttest::ExtTest, public ::testing::WithParamInterface<bool> {
  protected:
    void TearDown() override {
        m_conns.clear();
        m_env.reset();
        m_peer.reset();
        ExtTest::TearDown();
    }

    void StartPeer(PeerOptions options = {}) {
        options.lrpcq = GetParam();
        m_peer = std::make_unique<CMqTestPeer>(options);
        if (GetParam()) {
            ASSERT_TRUE(m_peer->ServesLrpcq());
        }
    }
    std::string PeerString(const std::string& app = "X") const {
        return GetParam() ? m_peer->LrpcqConnectString(app) : m_peer->ConnectString(app);
    }
    void MakeEnv(const std::string& conn, const std::string& mq_keys = "",
                 const ext::library_calls& calls = ext::DefaultLibraryCalls()) {
        m_env.reset();
        m_calls = calls;
        g_inner_get = calls.ZvMQGetMsg;
        g_receives = 0;
        m_calls.ZvMQGetMsg = CountedGetMsg;
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + conn +
                          "\nreconnect_timeout=50\nget_msg_timeout=100\n" + mq_keys)
                .c_str(),
            m_calls);
    }
    CZvMQConnection& Connect(const char* role) {
        m_conns.push_back(std::make_unique<CZvMQConnection>(m_env.get(), role));
        return *m_conns.back();
    }
    // A connection as the launcher makes it (no role) to a peer that
    // answers every log-in with `login_result`.
    CZvMQConnection& Launcher(uint32_t login_result) {
        PeerOptions options;
        options.login_result = login_result;
        StartPeer(options);
        MakeEnv(PeerString("X"));
        return Connect("");
    }
    // The thread receives on the connection its constructor connected.
    static bool WaitReceiving() {
        return WaitUntil([] { return g_receives > 0; });
    }
    int FramesOf(uint32_t type) const {
        int n = 0;
        for (const Bytes& f : m_peer->Received())
            if (f.size() >= 16 && Le32At(f.data() + 12) == type) ++n;
        return n;
    }
    static uint32_t Le32At(const uint8_t* p) {
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }

    std::unique_ptr<CMqTestPeer> m_peer;
    ext::library_calls m_calls{};  // outlives the environment
    std::unique_ptr<CZvEnvironment> m_env;
    std::vector<std::unique_ptr<CZvMQConnection>> m_conns;
};

INSTANTIATE_TEST_SUITE_P(Transports, PeerConnection, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LocalQueue" : "Tcp"; });

TEST_P(PeerConnection, HelloCarriesTheRoleAndTheAttempt) {
    StartPeer();
    MakeEnv(PeerString("X"));
    const struct {
        int64_t attempt;  // 0: none
        const char* role;
        const char* app;
    } cases[] = {
        {0, "trade", "trade_X"},
        {1, "trade", "trade_1_X"},
        {2, "trade", "trade_2_X"},
        {2, "", "2_X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app);
        if (c.attempt) m_env->SetAppNameSuffix(c.attempt);
        CZvMQConnection conn(m_env.get(), c.role);
        Bytes hello;
        ASSERT_TRUE(m_peer->WaitHello(10000, &hello));
        EXPECT_EQ(AppNameOf(hello), c.app);
    }
}

TEST_P(PeerConnection, AFirstConnectThatFailsThrowsAndStartsNoThread) {
    const std::string port = std::to_string(zvtest::FreeTcpPort());
    MakeEnv(GetParam() ? "APPNAME=X;LRPCQ_PORT=" + port + ";MULTICAST=0"
                       : "APPNAME=X;HOST=127.0.0.1;PORT=" + port);
    const size_t threads = Threads();
    EXPECT_THROW(CZvMQConnection(m_env.get(), "trade"), ext::zv_error);
    EXPECT_EQ(Threads(), threads);
}

TEST_P(PeerConnection, ADroppedClientReconnectsAndReceivesAgain) {
    StartPeer();
    MakeEnv(PeerString("X") + ";PASSWORD=s3cret");
    CZvMQConnection& conn = Connect("trade");
    StatusLog status;
    conn.AddStatusListener(&status);
    ASSERT_TRUE(WaitReceiving());

    const int logins = CountOf(Log(), "Login router");
    m_peer->DropClient();
    ASSERT_TRUE(WaitLog("Error in the ZvMQGetMsg"));
    ASSERT_TRUE(WaitLog("Login router", logins));
    ASSERT_TRUE(WaitUntil([&] { return m_peer->Connections() == 1; }));
    ASSERT_TRUE(m_peer->Send(StatusFrame(0x80000, "node9")));
    ASSERT_TRUE(WaitUntil([&] { return status.Count() >= 1; }));
    // The name is asked for after the listeners have heard the status.
    EXPECT_TRUE(WaitUntil([&] { return conn.NodeName() == "node9"; })) << conn.NodeName();

    // Without the peer every connect fails; the string is logged masked.
    m_peer.reset();
    ASSERT_TRUE(WaitLog("Couldn't connect to the router. Connection string : '"));
    const std::string log = Log();
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_NE(log.find("PASSWORD=***"), std::string::npos);
}

TEST_P(PeerConnection, RouterStatusReachesEveryListenerAndRefreshesTheNodeName) {
    StartPeer();
    MakeEnv(PeerString("X"));
    CZvMQConnection& conn = Connect("trade");
    StatusLog first, second;
    conn.AddStatusListener(&first);
    conn.AddStatusListener(nullptr);  // skipped
    conn.AddStatusListener(&second);
    ASSERT_TRUE(WaitReceiving());
    ASSERT_TRUE(m_peer->Send(StatusFrame(0x80000, "node7")));
    ASSERT_TRUE(WaitUntil([&] { return second.Count() == 1; }));
    EXPECT_EQ(first.Seen(), second.Seen());
    EXPECT_EQ(second.Seen()[0], conn.GetRouterStatus());
    EXPECT_EQ(conn.RouterStatus(), conn.GetRouterStatus());
    EXPECT_TRUE(WaitLog("node name is node7"));
    EXPECT_EQ(conn.NodeName(), "node7");
    EXPECT_NE(Log().find("router changes status to"), std::string::npos);
}

// Every message and every receive that brought none reaches the
// replication client once.
TEST_P(PeerConnection, EveryReceiveReachesTheReplicationClient) {
    StartPeer();
    MakeEnv(PeerString("X"), "", CountingCalls());
    g_got_msgs = g_got_none = g_repl_msgs = g_repl_none = 0;
    {
        Connect("trade");
        ASSERT_TRUE(WaitReceiving());
        ASSERT_TRUE(WaitUntil([] { return g_repl_none >= 2; }));
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(m_peer->Send(PostFrame(100 + i)));
        ASSERT_TRUE(WaitUntil([] { return g_repl_msgs >= 5; }));
        m_conns.clear();
    }
    EXPECT_EQ(g_got_msgs, 5);
    EXPECT_EQ(g_repl_msgs, g_got_msgs);
    EXPECT_EQ(g_repl_none, g_got_none);
}

// The launcher's way: no role, its own log-in; "already logged in" is
// answered by logging out and in again.
TEST_P(PeerConnection, LoginAnsweredAlreadyLoggedInLogsOutAndIn) {
    CZvMQConnection& conn = Launcher(zverr::MQCRYPT_ALREADY_LOGED_IN);
    Bytes hello;
    ASSERT_TRUE(m_peer->WaitHello(10000, &hello));
    EXPECT_EQ(AppNameOf(hello), "X");
    EXPECT_EQ(conn.Login("user", "pw"), zverr::MQCRYPT_ALREADY_LOGED_IN);
    Bytes frame;
    ASSERT_TRUE(m_peer->WaitFrame(0x4001, 0, 10000, &frame));
    EXPECT_NE(Text(frame).find("USERNAME=user;PASSWORD=pw"), std::string::npos);
    ASSERT_TRUE(m_peer->WaitFrame(0x4002, 1, 10000, &frame));
    ASSERT_TRUE(m_peer->WaitFrame(0x4001, 2, 10000, &frame));
    EXPECT_EQ(FramesOf(0x4001), 2);
    EXPECT_NE(Log().find("Now logged out"), std::string::npos);
    EXPECT_EQ(Log().find("pw"), std::string::npos);

    // Texts the router would split are refused before anything is sent.
    EXPECT_EQ(conn.Login("us;er", "pw"), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(conn.Login("user", "p,w"), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(conn.Login(nullptr, "pw"), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(FramesOf(0x4001), 2);
}

// A connection whose log-in failed is logged in again at each reconnect
// attempt, also when the client answers "already connected".
TEST_P(PeerConnection, AFailedLoginIsTriedAgainWhileConnected) {
    CZvMQConnection& conn = Launcher(zverr::MQCRYPT_BAD_AUTH_INFO);
    ASSERT_TRUE(WaitReceiving());
    EXPECT_EQ(conn.Login("user", "pw"), zverr::MQCRYPT_BAD_AUTH_INFO);
    const int already = CountOf(Log(), "Already Connected");
    m_peer->DropClient();
    // Reconnected with a new object, its log-in failing; then the object is
    // connected and each attempt logs in again.
    ASSERT_TRUE(WaitLog("Already Connected", already));
    ASSERT_TRUE(WaitUntil([&] { return FramesOf(0x4001) >= 4; }));
}

// Destroying a connection that waits in a receive ends its thread within
// one receive time-out (half a second); the bound is generous, as a loaded
// machine may keep the thread from running for a while: it catches a thread
// that never sees the stop.
TEST_P(PeerConnection, DestroyedWhileBlockedInAReceive) {
    StartPeer();
    MakeEnv(PeerString("X"), "get_msg_timeout=500");
    Connect("trade");
    ASSERT_TRUE(WaitReceiving());
    EXPECT_EQ(ThreadsNamed("mq:trade"), 1);
    const auto start = std::chrono::steady_clock::now();
    m_conns.clear();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(ThreadsNamed("mq:trade"), 0);
}

// The peer's own threads and sockets end a little after their clients, so
// the counts before may hold one of them; the message threads are counted
// by name.
TEST_P(PeerConnection, CreateAndDestroyLeaveNoThreadOrDescriptor) {
    StartPeer();
    MakeEnv(PeerString("X"), "get_msg_timeout=10");
    m_conns.emplace_back(CZvMQConnection::Create(m_env.get(), "trade"));  // lasting state
    m_conns.clear();
    ASSERT_TRUE(WaitUntil([&] { return m_peer->Connections() == 0; }));
    const size_t threads = Threads();
    const size_t fds = EntriesIn("/proc/self/fd");
    for (int i = 0; i < 100; ++i) {
        std::unique_ptr<CZvMQConnection> conn(CZvMQConnection::Create(m_env.get(), "trade"));
        ASSERT_NE(conn, nullptr);
    }
    EXPECT_EQ(ThreadsNamed("mq:trade"), 0);
    EXPECT_TRUE(WaitUntil([&] {
        return m_peer->Connections() == 0 && Threads() <= threads &&
               EntriesIn("/proc/self/fd") <= fds;
    })) << Threads()
        << " threads (" << threads << " before), " << EntriesIn("/proc/self/fd") << " descriptors ("
        << fds << " before), " << m_peer->Connections() << " clients at the peer";
}

}  // namespace
