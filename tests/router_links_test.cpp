// Routers linked over loopback: a root R with the stand-in authentication
// server as its local program, children A and B whose uplink is R. The links
// authenticate through the handshake, and programs on A and B exchange
// requests and replies through R.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "zvsys/errors.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvtest/deadline.h"
#include "zvtest/router_tree.h"

namespace {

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
        m_tree.Stop();
    }

    // The node state a program of `handle` reads once it is `state` (or
    // the last one when the wait ends).
    static uint32_t WaitForState(ZvMQConnHandle handle, uint32_t state) {
        uint32_t status = 0;
        zvtest::WaitUntil([&] {
            return ZvMQGetStatus(handle, &status) == 0 && (status & 0x1F0000u) == state;
        });
        return status & 0x1F0000u;
    }
    static constexpr uint32_t kConnected = 0x40000, kLoginFailed = 0x80000;

    // The root, A and B linked, with the answering program "bapp" on B.
    void StartTree() {
        m_tree.Start();
        if (HasFatalFailure()) return;
        m_tree.StartApp(m_b, "bapp");
    }

    zvtest::RouterTree m_tree;
    zvtest::RouterProcess &m_root = m_tree.root, &m_a = m_tree.a, &m_b = m_tree.b,
                          &m_dup = m_tree.dup;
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
    m_tree.StartChild(m_dup, "A", "child-a-secret");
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
    // B tells the root about the service on its own time.
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        size = sizeof address;
        return ZvMQServiceResolve(a, "SVC", address, &size, nullptr, 0) == 0;
    }));
    EXPECT_EQ(std::string(address), "B.bsvc");
    ZvMQFreeConnection(svc);
    uint32_t rc = 0;
    zvtest::WaitUntil([&] {
        size = sizeof address;
        return (rc = ZvMQServiceResolve(a, "SVC", address, &size, nullptr, 0)) != 0;
    });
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
    m_tree.StartRoot();
    if (HasFatalFailure()) return;
    m_tree.StartChild(m_a, "A", "not-the-password");
    if (HasFatalFailure()) return;
    m_tree.StartChild(m_b, "C", "child-c-secret");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(m_a.WaitForLog("Username and/or password not accepted")) << m_a.Tail();
    EXPECT_TRUE(m_b.WaitForLog("Initiator login information is incorrect")) << m_b.Tail();
    m_handles.push_back(m_b.Connect("capp"));
    if (HasFailure()) return;
    EXPECT_EQ(WaitForState(m_handles.back(), kLoginFailed), kLoginFailed);
    EXPECT_EQ(m_root.Count("Cryptopacket for Initiator successfully posted"), 0);
}

// A peer address that keeps starting link handshakes makes the root ask the
// authentication server only so often; the link that finds the bound
// reached does not come up.
TEST_F(RouterLinksTest, HandshakesPerPeerAddressAreBounded) {
    m_tree.StartRoot({.router = "link_auth_requests_per_minute=1\n"});
    if (HasFatalFailure()) return;
    m_tree.StartChild(m_a, "A", "child-a-secret");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_root.WaitForLog("Cryptopacket for Initiator successfully posted")) << m_root.Tail();
    // B comes from the same address within the minute.
    m_tree.StartChild(m_b, "B", "child-b-secret");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(m_root.WaitForLog(
        "Authentication request refused: too many handshakes from the peer;host '127.0.0.1'"))
        << m_root.Tail();
    EXPECT_EQ(m_root.Count("Cryptopacket for Initiator successfully posted"), 1);
}

}  // namespace
