// Link events and route maintenance messages of the routing module, on
// fake connections with the main-thread queue run by the test.
#include <string>

#include "route_test_support.h"
#include "zvsys/mq_transport.h"

using routetest::Conn;

namespace {

class RouteLinks : public routetest::RouteTest {
  protected:
    // A router of node `node` logged in, with an uplink to P when asked.
    void Up(const char* node, bool with_uplink, const std::string& ini = "") {
        Make(ini);
        ASSERT_EQ(router->SetNodeName(node, 1), 0u);
        if (with_uplink) {
            parent.is_default = true;
            router->OnLoginSucceeded(&parent, false, false, "P.router");
        }
        services.RunCalls();
        zvtest::CaptureLog();
    }
    // A route message of `type` naming `node`, received on `from`.
    void Receive(uint32_t type, const std::string& node, IMsgConnection* from) {
        LLMsgHeader header{NS_ZvMQ::kLLMsgSignature, 1, uint32_t(node.size() + 1), type, 0x0D00};
        EXPECT_EQ(router->ProcessTypeMsg(&header, node.c_str(), from), 0u);
        services.RunCalls();
    }
    IMsgConnection* Route(const char* address) {
        IMsgConnection* c = nullptr;
        if (router->GetRoute(address, &c, nullptr, 0) != 0) return nullptr;
        c->Release();
        return c;
    }
    Conn& parent = NewConn(2001, true);
};

TEST_F(RouteLinks, ChildAndParentAnnounceRoutes) {
    // The parent side: a child's link comes up and is announced further up.
    Up("MID", true);
    Conn& child = NewConn(2002);
    router->OnLoginSucceeded(&child, false, true, "C1.router");
    EXPECT_EQ(Route("C1.x"), &child);
    services.RunCalls();
    EXPECT_EQ(parent.posted, 1);
    EXPECT_EQ(parent.last_type, 0x1000u);
    const std::string log = Log();
    EXPECT_NE(log.find("Incoming connection from downlink accepted;name 'C1';"), std::string::npos);
    EXPECT_NE(log.find("RouterRoute posted: 'SEND_ADD_ROUTE 'C1' via us  --> 'P''"),
              std::string::npos)
        << log;
    // Its descendant arrives by ADD_ROUTE and is announced too.
    Receive(0x1000, "G1", &child);
    EXPECT_EQ(Route("G1.x"), &child);
    EXPECT_EQ(parent.posted, 2);
}

TEST_F(RouteLinks, NewUplinkLearnsEveryNodeBelowInNameOrder) {
    Make();
    ASSERT_EQ(router->SetNodeName("MID", 1), 0u);
    Conn& child = NewConn(2002);
    router->OnLoginSucceeded(&child, false, true, "ZED.router");
    Receive(0x1000, "ALPHA", &child);
    zvtest::CaptureLog();
    parent.is_default = true;
    router->OnLoginSucceeded(&parent, false, false, "P.router");
    services.RunCalls();
    const std::string log = Log();
    const size_t alpha = log.find("SEND_ADD_ROUTE 'ALPHA'");
    const size_t zed = log.find("SEND_ADD_ROUTE 'ZED'");
    ASSERT_NE(alpha, std::string::npos) << log;
    ASSERT_NE(zed, std::string::npos);
    EXPECT_LT(alpha, zed);
    EXPECT_EQ(parent.posted, 2);
    EXPECT_NE(log.find("Outgoing connection with uplink established;name 'P';"), std::string::npos);
}

TEST_F(RouteLinks, DuplicateNodesAreClosedAndTheFirstPinged) {
    Up("MID", false);
    Conn& first = NewConn(2002);
    Conn& second = NewConn(2003);
    Conn& third = NewConn(2004);
    Conn& other = NewConn(2005);
    router->OnLoginSucceeded(&first, false, true, "C1.router");
    router->OnLoginSucceeded(&other, false, true, "C2.router");
    Receive(0x1000, "G1", &other);
    // A second link of C1: closed, the first pinged.
    router->OnLoginSucceeded(&second, false, true, "C1.router");
    EXPECT_EQ(second.disconnects, 1);
    // A link of a node already reached below another child.
    router->OnLoginSucceeded(&third, false, true, "G1.router");
    EXPECT_EQ(third.disconnects, 1);
    services.RunCalls();
    const std::string log = Log();
    EXPECT_NE(log.find("(find in imediate list connections). Node will be disconnected.;name 'C1'"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("(find in m_dyn_routes). Node will be disconnected.;name 'G1'"),
              std::string::npos);
    EXPECT_EQ(first.last_type, 0x1002u);
    EXPECT_EQ(other.last_type, 0x1002u);
    EXPECT_EQ(Route("C1.x"), &first);
    // The same node announced by ADD_ROUTE from another child: told to go back, pinged on.
    Receive(0x1000, "C1", &other);
    EXPECT_EQ(other.last_type, 0x1004u);
    EXPECT_EQ(first.last_type, 0x1002u);
    EXPECT_EQ(first.posted, 2);
}

TEST_F(RouteLinks, MessagesFromTheWrongSideOnlyLog) {
    Up("MID", true);
    Conn& child = NewConn(2002);
    Conn& grand = NewConn(2003);
    router->OnLoginSucceeded(&child, false, true, "C1.router");
    router->OnLoginSucceeded(&grand, false, true, "C2.router");
    Receive(0x1000, "G1", &child);
    zvtest::CaptureLog();
    Receive(0x1001, "G1", &grand);  // routed over the other child
    Receive(0x1002, "G1", &child);
    Receive(0x1004, "G1", &child);
    const std::string log = Log();
    EXPECT_NE(log.find("DEL_ROUTE 'G1' via 'C2.router' error, no such route"), std::string::npos)
        << log;
    EXPECT_NE(log.find("!!!ATTENTION!!! PING  from downlink 'G1' via 'C1.router'"),
              std::string::npos);
    EXPECT_NE(log.find("!!!ATTENTION!!! DEL_EXTRA_ROUTER  from downlink 'G1'"), std::string::npos);
    EXPECT_EQ(Route("G1.x"), &child);
    EXPECT_EQ(child.disconnects, 0);
    // From the parent: this router's own node answers with PING_REPLY.
    Receive(0x1002, "MID", &parent);
    EXPECT_EQ(parent.last_type, 0x1003u);
    // DEL_EXTRA_ROUTER from the parent for an immediate link closes it.
    Receive(0x1004, "C1", &parent);
    EXPECT_EQ(child.disconnects, 1);
    // DEL_ROUTE over the right link withdraws the node.
    Receive(0x1001, "G1", &child);
    EXPECT_EQ(Route("G1.x"), &parent);
}

TEST_F(RouteLinks, LoginAndLogout) {
    Make("[routeinfo]\ntype=root\ndefault=up:1\ndirect=d1:2\ndirect.b=d2:3\ndirectx=no\n");
    EXPECT_EQ(router->SetNodeName("ROOT", 1), 0u);
    ASSERT_EQ(services.stops.size(), 1u);
    EXPECT_EQ(services.stops[0], 13u);
    EXPECT_EQ(services.created.size(), 3u);
    EXPECT_EQ(router->GetConfiguredLinkCount(), 3u);
    EXPECT_TRUE(router->IsRemoteLinkAllowed());
    std::string log = Log();
    EXPECT_NE(log.find("Root(!) node 'ROOT' has unexpected uplink 'up:1'"), std::string::npos);
    EXPECT_NE(log.find("Nodename 'ROOT' set, role: root"), std::string::npos);
    // A remote link whose connection was made before the login is closed at its own login.
    Conn& early = NewConn(900);
    router->OnLoginSucceeded(&early, false, true, "E.router");
    EXPECT_EQ(early.disconnects, 1);
    EXPECT_EQ(Route("E.x"), nullptr);
    // Logout closes the router links and the outgoing connections.
    Conn& child = NewConn(2002);
    router->OnLoginSucceeded(&child, false, true, "C1.router");
    EXPECT_EQ(router->SetNodeName("", 0), 0u);
    EXPECT_EQ(child.disconnects, 1);
    ASSERT_EQ(services.closed.size(), 1u);
    EXPECT_EQ(services.closed[0], 1u);
    EXPECT_FALSE(router->IsRemoteLinkAllowed());
    EXPECT_EQ(router->GetConfiguredLinkCount(), 0u);
    // Logged out, a remote link is closed at once.
    Conn& late = NewConn(2003);
    router->OnLoginSucceeded(&late, false, true, "L.router");
    EXPECT_EQ(late.disconnects, 1);
}

TEST_F(RouteLinks, BadRouteMessagesChangeNothing) {
    Up("MID", true);
    Conn& child = NewConn(2002);
    router->OnLoginSucceeded(&child, false, true, "C1.router");
    services.RunCalls();
    const int posted = parent.posted;
    zvtest::CaptureLog();
    // No zero within the size.
    LLMsgHeader header{NS_ZvMQ::kLLMsgSignature, 1, 2, 0x1000, 0x0D00};
    EXPECT_EQ(router->ProcessTypeMsg(&header, "XYZ", &child), 0u);
    // A name of 1024 bytes.
    Receive(0x1000, std::string(1024, 'n'), &child);
    // This router's own node.
    Receive(0x1000, "MID", &child);
    // Other types of the range are not looked at.
    Receive(0x1005, "Q", &child);
    services.RunCalls();
    const std::string log = Log();
    EXPECT_NE(log.find("Route message dropped: a node name without its zero"), std::string::npos)
        << log;
    EXPECT_NE(log.find("ADD_ROUTE of this router's own node 'MID' via 'C1.router' dropped"),
              std::string::npos);
    EXPECT_EQ(parent.posted, posted);
    EXPECT_EQ(Route("XY.x"), &parent);
    EXPECT_EQ(Route("MID.x"), nullptr);
    EXPECT_EQ(Route("Q.x"), &parent);
}

TEST_F(RouteLinks, AddRouteRefusedByTransitIsNotQueued) {
    Up("MID", true, "[ZvMQRouter:transit]\ntransit_default_link=0\n");
    Conn& child = NewConn(2002);
    router->OnLoginSucceeded(&child, false, true, "C1.router");
    services.RunCalls();
    LLMsgHeader header{NS_ZvMQ::kLLMsgSignature, 1, 3, 0x1000, 0x0D00};
    EXPECT_EQ(router->ProcessTypeMsg(&header, "G1", &child), 0u);
    EXPECT_TRUE(services.calls.empty());
    header.type = 0x1001;
    EXPECT_EQ(router->ProcessTypeMsg(&header, "G1", &child), 0u);
    EXPECT_EQ(services.calls.size(), 1u);  // queued, though its handler will only log
}

}  // namespace
