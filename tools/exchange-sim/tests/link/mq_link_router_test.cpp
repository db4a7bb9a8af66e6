// The exchange's link on a real router, sending on its own threads: each
// client gets its messages in the order they were queued, replies among
// them, while other clients are served alongside; a reply finds its
// request; Drain leaves nothing queued.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "link/mq_link.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvtest/deadline.h"
#include "zvtest/router_process.h"

namespace exchsim {
namespace {

// Uses EXPECT because a fatal ASSERT needs a function returning void.
CZvMsgPtr Message(const std::string& to, const std::string& body) {
    CZvMsgPtr m;
    EXPECT_EQ(ZvMsgCreateMessage(m.Put()), 0u);
    ZvMsgSetAddrTo(m, to.c_str());
    ZvMsgSetType(m, 7);
    ZvMsgSetBody(m, body.data(), body.size());
    return m;
}

std::string Body(ZvMsg* m) {
    const void* data = nullptr;
    uint64_t size = 0;
    ZvMsgGetBody(m, &data, &size);
    return std::string(static_cast<const char*>(data), size);
}

// The bodies of the next `count` messages to `handle`, in arrival order.
std::vector<std::string> Receive(ZvMQConnHandle handle, size_t count) {
    // Gives up at the deadline and returns what has come so far, so a lost message shows as a
    // short list in the caller's comparison and not as a hang.
    std::vector<std::string> got;
    zvtest::Deadline deadline;
    while (got.size() < count && !deadline.Passed()) {
        CZvMsgPtr m;
        // The wait of 200 is kept short so that the loop gets back to its deadline check when
        // nothing arrives.
        if (ZvMQGetMsg(handle, m.Put(), 200) == 0 && m) got.push_back(Body(m));
    }
    return got;
}

// Starts a router process for each test and connects the exchange's link to it as "exch" on node
// N1.
class MqLinkRouterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ZvMQStartup(), 0u);
        // Set only once startup has succeeded: TearDown runs even after a failed SetUp, and must
        // then not clean up a library that never started.
        m_started = true;
        m_router.Start("", "[routeinfo]\ntype=root\n[AS:NS]\nUSERNAME=N1\nPASSWORD=Link-Pass\n");
        // A fatal failure inside Start() returns only from Start(), so it has to be checked for
        // here.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(m_router.WaitForLog("Nodename 'N1' set")) << m_router.Tail();
        m_link = std::make_unique<MqLink>();
        ASSERT_EQ(m_link->Connect(m_router.ConnString("exch"), zvtest::kWaitScaled), 0u);
    }
    void TearDown() override {
        // The link goes first, while its router still runs, and the library is cleaned up last,
        // after all that uses it.
        m_link.reset();
        m_router.Stop();
        m_router.PrintLogOnFailure();
        if (m_started) ZvMQCleanup();
    }

    zvtest::RouterProcess m_router;
    std::unique_ptr<MqLink> m_link;
    bool m_started = false;
};

TEST_F(MqLinkRouterTest, EachClientGetsItsMessagesInOrderWhileARequestIsAnswered) {
    ZvMQConnHandle a = m_router.Connect("a");
    ZvMQConnHandle b = m_router.Connect("b");
    ZvMQConnHandle asker = m_router.Connect("asker");
    if (HasFailure()) return;
    // The asker's request, taken by the exchange's side.
    auto answered = std::async(std::launch::async, [asker] {
        CZvMsgPtr request = Message("N1.exch", "question"), reply;
        // Blocks until the reply comes or the wait runs out, hence the separate thread. Errors
        // come back as text, so the final comparison prints the code.
        const ZvErrCode rc = ZvMQSendMsg(asker, request, reply.Put(), zvtest::kWaitScaled);
        return rc == 0 && reply ? Body(reply) : "failed " + std::to_string(rc);
    });
    CZvMsgPtr request;
    zvtest::Deadline deadline;
    while (!request && !deadline.Passed()) ZvMQGetMsg(m_link->Handle(), request.Put(), 200);
    ASSERT_TRUE(request);
    const std::string asker_address = "N1.asker";

    // Enough messages to keep both queues busy; the reply is put in at message 300, between posts
    // to the other two clients.
    constexpr int kCount = 600;
    const auto to_a = m_link->Client("N1.a");
    const auto to_b = m_link->Client("N1.b");
    const auto to_asker = m_link->Client(asker_address);
    std::vector<std::string> want;
    for (int i = 0; i < kCount; ++i) {
        want.push_back(std::to_string(i));
        ASSERT_TRUE(to_a->Post(Message("N1.a", want.back())));
        ASSERT_TRUE(to_b->Post(Message("N1.b", want.back())));
        if (i == kCount / 2) {
            ASSERT_TRUE(to_asker->Reply(request, Message("", "answer")));
        }
    }
    // Must come before the count below, which would otherwise race with the sending threads.
    m_link->Drain();
    EXPECT_EQ(m_link->QueuedMessages(), 0u);
    EXPECT_EQ(Receive(a, kCount), want);
    EXPECT_EQ(Receive(b, kCount), want);
    EXPECT_EQ(answered.get(), "answer");
    // The clients' connections belong to the test, and are freed before TearDown stops the router
    // and cleans up the library.
    ZvMQFreeConnection(a);
    ZvMQFreeConnection(b);
    ZvMQFreeConnection(asker);
}

}  // namespace
}  // namespace exchsim
