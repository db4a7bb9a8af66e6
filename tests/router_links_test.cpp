// Routers linked over loopback: a root R with the stand-in authentication
// server as its local program, children A and B whose uplink is R. The links
// authenticate through the handshake, and programs on A and B exchange
// requests and replies through R.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "plat/process.h"
#include "zvsys/errors.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/router_process.h"

namespace {

namespace fs = std::filesystem;

CZvMsgPtr Request(const std::string& to, const std::string& body) {
    CZvMsgPtr msg;
    EXPECT_EQ(ZvMsgCreateMessage(msg.Put()), 0);
    ZvMsgSetCategory(msg, "test");
    ZvMsgSetType(msg, 100);
    ZvMsgSetAddrTo(msg, to.c_str());
    ZvMsgSetBody(msg, body.data(), body.size());
    return msg;
}

std::string Body(ZvMsg* msg) {
    const void* data = nullptr;
    uint64_t size = 0;
    ZvMsgGetBody(msg, &data, &size);
    return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

class RouterLinksTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(ZvMQStartup(), 0); }
    static void TearDownTestSuite() { ZvMQCleanup(); }

    void TearDown() override {
        for (ZvMQConnHandle h : m_handles) ZvMQFreeConnection(h);
        for (zvtest::ChildProcess& app : m_apps) {
            app.Kill(SIGTERM);
            EXPECT_EQ(app.Wait(20000), 0);
        }
        for (zvtest::RouterProcess* r : {&m_dup, &m_b, &m_a, &m_root}) {
            r->Stop();
            r->PrintLogOnFailure();
        }
    }

    // The root with the authentication server connected and registered.
    void StartRoot() {
        m_root.Start("threads=3\n",
                     "[routeinfo]\ntype=root\n[AS:NS]\nUSERNAME=R\nPASSWORD=root-secret\n");
        if (HasFatalFailure()) return;
        const std::string ini = m_root.Path("asns.ini");
        zvtest::WriteFile(ini,
                          "[ASNS]\nSERVICE=ASNS\n"
                          "[USER:R]\nPASSWORD=root-secret\n"
                          "[USER:A]\nPASSWORD=child-a-secret\nNODES=R;A;B\n"
                          "[USER:B]\nPASSWORD=child-b-secret\nNODES=R;A;B\n"
                          "[USER:C]\nPASSWORD=child-c-secret\nREFUSE=0xC006\n");
        fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write);
        m_apps.push_back(
            zvtest::ChildProcess::Spawn({plat::ExecutableDir() + "/asns-sim", "--ini", ini,
                                         "--connect", m_root.ConnString("asns-sim")}));
        ASSERT_TRUE(m_apps.back());
        ASSERT_TRUE(m_root.WaitForLog("Incoming local connection accepted;name 'asns-sim'"))
            << m_root.Tail();
    }
    void StartChild(zvtest::RouterProcess& child, const std::string& name,
                    const std::string& password) {
        child.Start("threads=3\n",
                    "[routeinfo]\ndefault=127.0.0.1:" + std::to_string(m_root.Port()) +
                        "\n[AS:NS]\nUSERNAME=" + name + "\nPASSWORD=" + password + "\n");
    }
    void StartApp(zvtest::RouterProcess& router, const std::string& name) {
        m_apps.push_back(zvtest::ChildProcess::Spawn(
            {plat::ExecutableDir() + "/zvmq_reply_app", std::to_string(router.Port()), name}));
        ASSERT_TRUE(m_apps.back());
        ASSERT_TRUE(router.WaitForLog("Incoming local connection accepted;name '" + name + "'"))
            << router.Tail();
    }

    // The node state a program of `handle` reads once it is `state` (or
    // the last one after 10 s).
    static uint32_t WaitForState(ZvMQConnHandle handle, uint32_t state) {
        uint32_t status = 0;
        for (int waited = 0; waited < 10000; waited += 50) {
            if (ZvMQGetStatus(handle, &status) == 0 && (status & 0x1F0000u) == state) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return status & 0x1F0000u;
    }
    static constexpr uint32_t kConnected = 0x40000, kLoginFailed = 0x80000;

    // The root, A and B linked, with the answering program "bapp" on B.
    void StartTree() {
        StartRoot();
        if (HasFatalFailure()) return;
        StartChild(m_a, "A", "child-a-secret");
        if (HasFatalFailure()) return;
        StartChild(m_b, "B", "child-b-secret");
        if (HasFatalFailure()) return;
        for (zvtest::RouterProcess* child : {&m_a, &m_b})
            ASSERT_TRUE(child->WaitForLog("Cryptopacket from Acceptor successfully checked"))
                << child->Tail() << m_root.Tail();
        StartApp(m_b, "bapp");
    }

    zvtest::RouterProcess m_root, m_a, m_b, m_dup;
    std::vector<zvtest::ChildProcess> m_apps;
    std::vector<ZvMQConnHandle> m_handles;
};

TEST_F(RouterLinksTest, ChildrenLinkThroughTheRootAndExchangeRequests) {
    StartTree();
    if (HasFatalFailure()) return;
    ASSERT_EQ(m_root.Count("Cryptopacket for Initiator successfully posted"), 2) << m_root.Tail();

    m_handles.push_back(m_a.Connect("aapp"));
    if (HasFailure()) return;
    for (int i = 0; i < 1000; ++i) {
        const std::string text = "request " + std::to_string(i);
        CZvMsgPtr request = Request("B.bapp", text);
        CZvMsgPtr reply;
        ASSERT_EQ(ZvMQSendMsg(m_handles.back(), request, reply.Put(), 10000), 0) << i;
        ASSERT_EQ(Body(reply), text) << i;
    }
    EXPECT_EQ(WaitForState(m_handles.back(), kConnected), kConnected);

    // The root counts two incoming remote links.
    m_handles.push_back(m_root.Connect("rstat"));
    if (HasFailure()) return;
    CZvMsgPtr query;
    ASSERT_EQ(ZvMsgCreateMessage(query.Put()), 0);
    ZvMsgSetCategory(query, "Zv_MQ_STAT");
    ZvMsgSetAddrTo(query, ".@MQ_STAT@");
    const std::string ask("GET STATS Route@Router", sizeof "GET STATS Route@Router");
    ZvMsgSetBody(query, ask.data(), ask.size());
    CZvMsgPtr stats;
    ASSERT_EQ(ZvMQSendMsg(m_handles.back(), query, stats.Put(), 10000), 0);
    const std::string text = Body(stats);
    const std::string name = "Count of incoming remote connections; ";
    const size_t at = text.find(name);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_EQ(line.substr(line.rfind("; ") + 2), "2") << text;

    // A fourth router that calls itself A is refused at the root; A stays.
    StartChild(m_dup, "A", "child-a-secret");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(m_root.WaitForLog("Node will be disconnected.;name 'A'")) << m_root.Tail();
    CZvMsgPtr again = Request("B.bapp", "after the duplicate");
    CZvMsgPtr reply;
    ASSERT_EQ(ZvMQSendMsg(m_handles.back(), again, reply.Put(), 10000), 0);
    EXPECT_EQ(Body(reply), "after the duplicate");
}

// A service registered on B is found from A up the tree and goes with its
// program; a stopped child is withdrawn at the root.
TEST_F(RouterLinksTest, ServicesResolveUpTheTreeAndAStoppedChildIsWithdrawn) {
    StartTree();
    if (HasFatalFailure()) return;
    ZvMQConnHandle a = m_a.Connect("aapp");
    m_handles.push_back(a);
    ZvMQConnHandle svc = m_b.Connect("bsvc");
    if (HasFailure()) return;
    ASSERT_EQ(ZvMQServiceRegister(svc, "SVC", 1), 0u);
    char address[256] = "";
    uint64_t size = sizeof address;
    ASSERT_EQ(ZvMQServiceResolve(a, "SVC", address, &size, nullptr, 0), 0u);
    EXPECT_EQ(std::string(address), "B.bsvc");
    ZvMQFreeConnection(svc);
    uint32_t rc = 0;
    for (int waited = 0; waited < 10000; waited += 100) {
        size = sizeof address;
        rc = ZvMQServiceResolve(a, "SVC", address, &size, nullptr, 0);
        if (rc != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(rc, 0x9002u);

    m_b.Stop();
    EXPECT_TRUE(m_root.WaitForLog("connection closed;name 'B'")) << m_root.Tail();
    CZvMsgPtr request = Request("B.bapp", "to a stopped child");
    CZvMsgPtr reply;
    const ZvErrCode sent = ZvMQSendMsg(a, request, reply.Put(), 3000);
    EXPECT_TRUE(sent != 0 || Body(reply) != "to a stopped child");
}

// A child the service does not know by that password cannot read its token;
// one the service refuses (0xC006) reports a failed login to its programs.
TEST_F(RouterLinksTest, RefusedChildrenDoNotLink) {
    StartRoot();
    if (HasFatalFailure()) return;
    StartChild(m_a, "A", "not-the-password");
    if (HasFatalFailure()) return;
    StartChild(m_b, "C", "child-c-secret");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(m_a.WaitForLog("Username and/or password not accepted")) << m_a.Tail();
    EXPECT_TRUE(m_b.WaitForLog("Initiator login information is incorrect")) << m_b.Tail();
    m_handles.push_back(m_b.Connect("capp"));
    if (HasFailure()) return;
    EXPECT_EQ(WaitForState(m_handles.back(), kLoginFailed), kLoginFailed);
    EXPECT_EQ(m_root.Count("Cryptopacket for Initiator successfully posted"), 0);
}

}  // namespace
