// What the routing module tells the user service: the node name and the
// link counts of the node status, and the overseer notifications a root
// router with a hole address posts through it.
#include <string>
#include <vector>

#include "route_test_support.h"
#include "zvsys/mq_transport.h"

using routetest::Conn;

namespace {

// Copies of one message's fields, taken while PostMsg runs, so the tests can compare them later
// without keeping the message. PostMsg assigns a text field only when its getter succeeds, so one
// that can't be read stays empty.
struct Posted {
    std::string category, to, from, body;
    uint32_t type = 0;
    uint8_t priority = 0;
};

// Records every call; PostMsg keeps the message's fields.
struct RecordingUser : IUser {
    ZvErrCode PostMsg(ZvMsg* msg, uint32_t ll_type, uint64_t* grnt_id) override {
        // These two checks sit in the double itself, so they cover every post in the tests of this
        // fixture, not just the ones whose fields are compared later.
        EXPECT_EQ(ll_type, 0x4000u);
        EXPECT_EQ(grnt_id, nullptr);
        Posted p;
        const char* text = nullptr;
        if (ZvMsgGetCategory(msg, &text) == 0 && text) p.category = text;
        if (ZvMsgGetAddrTo(msg, &text) == 0 && text) p.to = text;
        const void* data = nullptr;
        uint64_t size = 0;
        // The origin is read as a binary field but taken up to its zero. The body below is copied
        // by size instead, because its zeros are part of what the tests compare.
        if (ZvMsgGetBinaryField(msg, "Zv_From", &data, &size) == 0 && data)
            p.from = static_cast<const char*>(data);
        if (ZvMsgGetBody(msg, &data, &size) == 0 && data)
            p.body.assign(static_cast<const char*>(data), size);
        ZvMsgGetType(msg, &p.type);
        ZvMsgCopyFieldUINT8(msg, "Zv_Priority", &p.priority);
        posts.push_back(p);
        return 0;
    }
    ZvErrCode SendMsg(ZvMsg*, IReplyCallback*, uint32_t, uint64_t*, uint32_t) override { return 0; }
    ZvErrCode PostReply(ZvMsg*) override { return 0; }
    void LinkConnected(uint32_t c, uint64_t l) override { Note("LinkConnected", c, l); }
    void LinkDisconnected(uint32_t c) override { Note("LinkDisconnected", c, 0); }
    void LinkEstablished(uint32_t c, uint64_t l) override { Note("LinkEstablished", c, l); }
    void SetEstablishedCount(uint32_t c) override { Note("SetEstablishedCount", c, 0); }
    void SetLoginFailed() override { calls.push_back("SetLoginFailed"); }
    void ClearLoginFailed() override { calls.push_back("ClearLoginFailed"); }
    void SetNodeName(const char* name, uint32_t type, uint32_t id) override {
        calls.push_back("SetNodeName " + std::string(name) + " " + std::to_string(type) + " " +
                        std::to_string(id));
    }
    void ResetLinkCounts(uint64_t luid) override { Note("ResetLinkCounts", 0, luid); }
    // Leaves no record, so a call to it does not show up in the expected list of calls.
    void PostRouterStateTo(IMsgConnection*) override {}
    // Writes a call as name, count and luid with single spaces between them. Callers without one
    // of the two numbers pass 0, so SetEstablishedCount(0) becomes "SetEstablishedCount 0 0".
    void Note(const char* what, uint32_t count, uint64_t luid) {
        calls.push_back(std::string(what) + " " + std::to_string(count) + " " +
                        std::to_string(luid));
    }
    std::vector<std::string> calls;
    std::vector<Posted> posts;
};

class RouteOverseer : public routetest::RouteTest {
  protected:
    void SetUp() override {
        RouteTest::SetUp();
        // Set before a test calls Make, so the router finds the user service from its construction
        // on.
        services.user = &user;
    }
    // TearDown destroys the router before the fixture's members go, so the router does not outlive
    // this object.
    RecordingUser user;
};

TEST_F(RouteOverseer, NodeNameAndLinkCountsReachTheUserService) {
    Make();
    ASSERT_EQ(router->SetNodeName("N1", 7), 0u);
    Conn& up = NewConn(2001, true);
    up.is_default = true;
    router->OnLoginSucceeded(&up, false, false, "P.router");
    router->OnLoginFailed(&up, zverr::MQ_ACCESS_DENY);
    router->OnClose(&up, 0, 1, "");
    services.RunCalls();
    // 1000 is what the services double returns as the last connection id, and 2001 is the luid of
    // the link. The whole list is compared, so an extra or reordered call fails as well.
    const std::vector<std::string> expected = {
        "ResetLinkCounts 0 1000", "SetNodeName N1 0 7",      "LinkEstablished 1 2001",
        "SetLoginFailed",         "SetEstablishedCount 0 0",
    };
    EXPECT_EQ(user.calls, expected);
    ASSERT_EQ(router->SetNodeName("", 0), 0u);
    // The empty name leaves two spaces in the record. No RunCalls is needed first, so the name is
    // reported within SetNodeName itself.
    EXPECT_EQ(user.calls.back(), "SetNodeName  0 0");
    EXPECT_TRUE(user.posts.empty());  // not a root
}

TEST_F(RouteOverseer, RootWithHoleReportsNodesToTheOverseer) {
    // The empty node part of ".HOLE" makes the hole a local application of the root, which is why
    // it logs in below with the flags of a local program.
    Make("[routeinfo]\ntype=root\nzvHole=.HOLE\n");
    ASSERT_EQ(router->SetNodeName("ROOT", 3), 0u);
    Conn& child = NewConn(2002);
    router->OnLoginSucceeded(&child, false, true, "C1.router");
    // The size of 3 counts "G1" and its zero. The message arrives over the child's link, so G1
    // becomes known as a node below C1.
    LLMsgHeader header{NS_ZvMQ::kLLMsgSignature, 1, 3, 0x1000, 0x0D00};
    EXPECT_EQ(router->ProcessTypeMsg(&header, "G1", &child), 0u);
    services.RunCalls();
    Conn& hole = NewConn(2003);
    router->OnLoginSucceeded(&hole, true, false, "HOLE");
    router->OnClose(&child, 0, 2, "");
    services.RunCalls();

    using namespace std::string_literals;
    // Holds just what differs between the notifications. The bodies need the s suffix: "C1\0\0"s
    // has four bytes, while a plain literal would end at its first zero and hide the difference.
    struct Expected {
        uint32_t type;
        std::string body;
    };
    // A closed child is reported twice, its descendant once.
    const std::vector<Expected> expected = {
        {0xFF19, "C1\0"s},   {0xFF19, "G1\0"s},   {0x342, "Name,Index,Level,,\nC1,,\nG1,,\n\0"s},
        {0xFF18, "C1\0\0"s}, {0xFF18, "C1\0\0"s}, {0xFF18, "G1\0\0"s},
    };
    // Stops the test on a wrong count, as the loop would otherwise index past the end of the
    // posts.
    ASSERT_EQ(user.posts.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const Posted& p = user.posts[i];
        EXPECT_EQ(p.type, expected[i].type);
        EXPECT_EQ(p.body, expected[i].body);
        EXPECT_EQ(p.category, "Zv_QUEUE_CORE");
        EXPECT_EQ(p.to, "ROOT.Overseer");
        EXPECT_EQ(p.from, "ROOT.router");
        EXPECT_EQ(p.priority, 5);
    }
}

TEST_F(RouteOverseer, NoNotificationsWithoutRootOrHole) {
    // Each ini lacks one of the two conditions: the first is a root without a hole, the second has
    // a hole but is not a root.
    for (const char* ini : {"[routeinfo]\ntype=root\n", "[routeinfo]\nzvHole=.HOLE\n"}) {
        SCOPED_TRACE(ini);
        services.DropCalls();
        router.reset();
        ZvIniClose();
        Make(ini);
        ASSERT_EQ(router->SetNodeName("ROOT", 3), 0u);
        // The connections of earlier rounds stay in the deque, so its size gives each round its
        // own luid: 3000, then 3001.
        Conn& child = NewConn(3000 + static_cast<int64_t>(conns.size()));
        router->OnLoginSucceeded(&child, false, true, "C1.router");
        router->OnClose(&child, 0, 2, "");
        services.RunCalls();
        EXPECT_TRUE(user.posts.empty());
    }
}

}  // namespace
