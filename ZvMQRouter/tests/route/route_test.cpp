// The routing module: route resolution, posting, the stack processor,
// address operations and the operator list, on fake connections.
#include <string>

#include "frame/link_notif.h"
#include "route_test_support.h"
#include "zvsys/mq_transport.h"

using RouterRoute::ZvMQ_Router;
using routetest::Conn;

namespace {

// Supplies five connections with luids 1 to 5 and Build, which enters them in the router's tables
// directly, without going through logins. A test that calls only Make starts with empty tables.
class RouteTable : public routetest::RouteTest {
  protected:
    // N1 with an uplink UP, a child C1 (with grandchild G1), a direct link
    // D1, a node BOTH reached both directly and below, and two local apps.
    void Build(const std::string& ini = "", bool login = true) {
        Make(ini);
        if (login) {
            ASSERT_EQ(router->SetNodeName("N1", 1), 0u);
        }
        // UP and C1 are registered with the same third argument but differ in direction: UP is
        // outgoing. The tests expect kind 1, the uplink, for UP and kind 2, a downlink, for C1.
        ASSERT_TRUE(router->RegisterLink("UP", &up, true));
        ASSERT_TRUE(router->RegisterLink("C1", &c1, true));
        ASSERT_TRUE(router->RegisterLink("D1", &d1, false));
        // BOTH goes into the dynamic table here and into the direct one below, so a lookup of it
        // shows which table wins: the direct link D1.
        for (const char* n : {"C1", "G1", "BOTH"}) ASSERT_TRUE(router->AddDynRoute(n, &c1));
        for (const char* n : {"D1", "BOTH"}) ASSERT_TRUE(router->AddDirectRoute(n, &d1));
        ASSERT_TRUE(router->RegisterLocalApp("app", &app));
        // Differs from the router's own reserved name only in case. "N1.Router" has to reach this
        // application while "N1.router" means the router itself, so names are compared with their
        // case.
        ASSERT_TRUE(router->RegisterLocalApp("Router", &named_router));
    }
    // References into the fixture's deque. Adding at its end does not move the elements, so they
    // stay valid when a test calls NewConn again.
    Conn& up = NewConn(1, true);
    Conn& c1 = NewConn(2);
    Conn& d1 = NewConn(3);
    Conn& app = NewConn(4);
    Conn& named_router = NewConn(5);
};

TEST_F(RouteTable, ResolvesInTheLookUpOrder) {
    Build();
    struct Case {
        std::string address;
        // A mask of link kinds that may not be used. A route that is found but excluded ends the
        // search: "G1.x" without downlinks is refused and does not fall back to the uplink.
        uint8_t excluded;
        ZvErrCode rc;
        IMsgConnection* connection;
        uint32_t kind;
        // Text the log must contain. Null means more than "not checked": the case must then log no
        // routing error at all, which also holds when the router finds itself as the destination.
        const char* line;
    } cases[] = {
        {".router", 0, zverr::ROUTE_ME_ITSELF, nullptr, 0x80, nullptr},
        {"N1.router", 0, zverr::ROUTE_ME_ITSELF, nullptr, 0x80, nullptr},
        {"N1.Router", 0, 0, &named_router, 8, nullptr},
        {".app", 0, 0, &app, 8, nullptr},
        {"N1.nobody", 0, zverr::ROUTE_NO_ROUTE, nullptr, 0x80, "GetRoute failed for 'N1.nobody'"},
        {"UP.x", 0, 0, &up, 1, nullptr},
        {"G1.x", 0, 0, &c1, 2, nullptr},
        {"BOTH.x", 0, 0, &d1, 4, nullptr},
        {"FAR.x", 0, 0, &up, 1, nullptr},
        {"FAR.x", 1, zverr::ROUTE_NO_ROUTE, nullptr, 0x80,
         "GetRoute disabled for 'FAR.x'; link type 'uplink'"},
        {"G1.x", 2, zverr::ROUTE_NO_ROUTE, nullptr, 0x80,
         "GetRoute disabled for 'G1.x'; link type 'downlink'"},
        {"nodot", 0, zverr::ROUTE_INVALID_ADDRESS, nullptr, 0x80,
         "ZvMQ_Router::GetRoute; invalid address, no dot at 'nodot'"},
        {std::string(1021, 'a') + ".x", 0, 0, &up, 1, nullptr},  // 1023 bytes: routable
        {std::string(1022, 'a') + ".x", 0, zverr::ROUTE_INVALID_ADDRESS, nullptr, 0x80,
         "address of 1024 bytes or more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.substr(0, 40));
        // Starts a new capture for each case, so a line logged by an earlier one can't satisfy the
        // search.
        zvtest::CaptureLog();
        // Starts as a value that is not null, so the comparison proves that GetRoute clears the
        // pointer when it finds no connection.
        IMsgConnection* got = reinterpret_cast<IMsgConnection*>(1);
        uint32_t kind = 0;
        EXPECT_EQ(router->GetRoute(c.address.c_str(), &got, &kind, c.excluded), c.rc);
        EXPECT_EQ(got, c.connection);
        EXPECT_EQ(kind, c.kind);
        // GetRoute hands out a reference that belongs to the caller. Without this release the
        // count checked at the end would be too high.
        if (got) got->Release();
        const std::string log = Log();
        if (c.line)
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        else
            EXPECT_EQ(log.find(";route;error;"), std::string::npos) << log;
    }
    // Every reference handed out was given back.
    EXPECT_EQ(up.rc, 3);  // the first, m_links, the uplink
}

TEST_F(RouteTable, WithoutUplinkOrBeforeLogin) {
    Make();
    Conn& local = NewConn(9);
    ASSERT_TRUE(router->RegisterLocalApp("app", &local));
    IMsgConnection* got = nullptr;
    // Before login an empty node part still reaches a local application.
    ASSERT_EQ(router->GetRoute(".app", &got, nullptr, 0), 0u);
    EXPECT_EQ(got, &local);
    got->Release();
    // The dot makes the address well formed, so the result is a missing route and not an invalid
    // address. With no uplink there is no default route to take an unknown node.
    EXPECT_EQ(router->GetRoute("unknown.", &got, nullptr, 0), zverr::ROUTE_NO_ROUTE);
    EXPECT_EQ(got, nullptr);
    EXPECT_NE(Log().find(";route;error;GetRoute failed for 'unknown.'"), std::string::npos);
    // In this state remote links are turned down while local programs may already connect.
    EXPECT_FALSE(router->IsRemoteLinkAllowed());
    EXPECT_TRUE(router->IsLocalLinkAllowed());
}

TEST_F(RouteTable, StackForwardsWhatIsNotForThisRouter) {
    Build();
    // The last value is the flags: 1 means that the body starts with the raw destination, which is
    // the form routetest::Raw builds. The size is filled in for each body below.
    LLMsgHeader header{NS_ZvMQ::kLLMsgSignature, 1, 0, 0x4004, 1};
    // For this router: left to the type processors.
    auto mine = routetest::Raw(".router");
    header.size = uint32_t(mine.size());
    EXPECT_EQ(router->ProcessStackMsg(&header, mine.data(), &c1), 0u);
    auto own = routetest::Raw("N1.router");
    header.size = uint32_t(own.size());
    EXPECT_EQ(router->ProcessStackMsg(&header, own.data(), &c1), 0u);
    // A result of 0 means that the stack has not taken the message, so nothing may have been
    // forwarded either. Otherwise the message would be handled twice.
    EXPECT_EQ(up.posted + c1.posted + app.posted, 0);
    // For another node's application: forwarded, the stack takes it.
    auto other = routetest::Raw("FAR.app");
    header.size = uint32_t(other.size());
    EXPECT_EQ(router->ProcessStackMsg(&header, other.data(), &c1),
              zverr::COMMON_MESSAGE_WAS_INTERCEPTED);
    EXPECT_EQ(up.posted, 1);
    // The forwarded message keeps its type.
    EXPECT_EQ(up.last_type, 0x4004u);
    // Not routed: not looked at; routed without a good destination: refused.
    header.flags = 0;
    EXPECT_EQ(router->ProcessStackMsg(&header, other.data(), &c1), 0u);
    header.flags = 1;
    // Three bytes can't hold even the 32-bit length in front of the destination.
    header.size = 3;
    EXPECT_EQ(router->ProcessStackMsg(&header, other.data(), &c1), zverr::MSG_BAD_PARSE_BLOCK);
}

TEST_F(RouteTable, PostingToThisRouterGoesToTheMainThread) {
    Build();
    EXPECT_EQ(router->PostLLMsg(".router", 0x1003, "x", 1, 0), 0u);
    // Posting to the router itself only queues a call. The frame reaches the framework when the
    // main thread's queue runs, and the services double checks that it comes without a source
    // connection.
    EXPECT_TRUE(services.framework_posts.empty());
    services.RunCalls();
    ASSERT_EQ(services.framework_posts.size(), 1u);
    EXPECT_EQ(services.framework_posts[0], 0x1003u);
    EXPECT_NE(
        Log().find(";post_route;;Posting LLMsg;type 0x1003;addr_to '.router';size 1;flags 0x0"),
        std::string::npos);
}

// The result tells the caller who handles the message. 0 means that the address is on this node
// and nothing was posted, so the caller still has to deal with it. For another node the special
// code says that the message is on its way.
TEST_F(RouteTable, PostToForeign) {
    Build();
    EXPECT_EQ(router->PostToForeign("N1.app", 0x4004, "x", 1, 0), 0u);
    EXPECT_EQ(router->PostToForeign(".app", 0x4004, "x", 1, 0), 0u);
    EXPECT_EQ(app.posted, 0);
    EXPECT_EQ(router->PostToForeign("G1.app", 0x4004, "x", 1, 0),
              zverr::ROUTE_POSTED_TO_FOREIGN_ADDRESS);
    EXPECT_EQ(c1.posted, 1);
    // An error from the connection is passed on unchanged, so the caller doesn't take a failed
    // post for a forwarded message.
    c1.post_result = zverr::COMMON_INTERNAL_ERROR;
    EXPECT_EQ(router->PostToForeign("G1.app", 0x4004, "x", 1, 0), zverr::COMMON_INTERNAL_ERROR);
}

TEST_F(RouteTable, BroadcastSelectsByKindAndDirection) {
    Build();
    // One failing connection must not stop the broadcast or change its result. The double counts a
    // post before it returns the error, so the total is still five, and only the log tells of the
    // failure.
    up.post_result = zverr::ROUTE_NO_ROUTE;
    EXPECT_EQ(router->Broadcast(0x1003, "x", 1, 0, 0xFF), 0u);
    EXPECT_EQ(up.posted + c1.posted + d1.posted + app.posted + named_router.posted, 5);
    EXPECT_NE(Log().find("Couldn't post broadcast LLMsg to the single connection;"),
              std::string::npos);
    // Downlinks and uplinks, outgoing only: the uplink.
    EXPECT_EQ(router->Broadcast(0x1003, "x", 1, 0, 0x203), 0u);
    EXPECT_EQ(up.posted, 2);
    EXPECT_EQ(c1.posted, 1);
    // Local applications only.
    EXPECT_EQ(router->Broadcast(0x1003, "x", 1, 0, 0x08), 0u);
    EXPECT_EQ(app.posted, 2);
    EXPECT_EQ(d1.posted, 1);
}

TEST_F(RouteTable, LinkKindsAndConnectionAddresses) {
    Build();
    // Never registered. Asking for its kind is no error: the call succeeds with 0x80, and only the
    // request for its address fails.
    Conn stranger(99);
    struct Case {
        IMsgConnection* c;
        uint32_t kind;
        const char* address;
    } cases[] = {{&up, 1, "UP.router"},
                 {&c1, 2, "C1.router"},
                 {&d1, 4, "D1.router"},
                 {&app, 8, "N1.app"},
                 {&stranger, 0x80, nullptr}};
    for (const Case& c : cases) {
        uint32_t kind = 0;
        EXPECT_EQ(router->GetLinkKind(c.c, &kind), 0u);
        EXPECT_EQ(kind, c.kind);
        char buffer[64];
        // A link's address is its node name with ".router". A local application's address is this
        // node's name with the name it registered under.
        const ZvErrCode rc = router->GetConnAddress(c.c, buffer, sizeof buffer, c.kind);
        if (c.address) {
            EXPECT_EQ(rc, 0u);
            EXPECT_STREQ(buffer, c.address);
        } else {
            EXPECT_EQ(rc, zverr::ROUTE_INVALID_ADDRESS);
        }
    }
    char small[4];
    EXPECT_EQ(router->GetConnAddress(&app, small, sizeof small, 8), zverr::COMMON_BUFFER_TOO_SMALL);
    // "N1.app" needs 7 bytes with its zero. The buffer of 4 gets the part that fits, "N1.", and is
    // still terminated.
    EXPECT_STREQ(small, "N1.");
}

// Removing a link must also drop the routes that lead over it. One left behind would resolve
// "G1.x" to a connection the router no longer holds.
TEST_F(RouteTable, RemovedConnectionTakesItsRoutesAlong) {
    Build();
    router->RemoveConnection(&c1);
    IMsgConnection* got = nullptr;
    ASSERT_EQ(router->GetRoute("G1.x", &got, nullptr, 0), 0u);
    EXPECT_EQ(got, &up);  // the default route now
    got->Release();
    // Only the count the connection started with is left, so the tables have given up their
    // references. A key of 0 below stands for a connection the router doesn't know.
    EXPECT_EQ(c1.rc, 1);
    EXPECT_EQ(router->GetConnKey(&c1), 0u);
    // Every node below the child is withdrawn upwards (C1, G1, BOTH).
    services.RunCalls();
    // One message of type 0x1001 per withdrawn node. BOTH is among them although D1 still reaches
    // it directly.
    EXPECT_EQ(up.posted, 3);
    EXPECT_EQ(up.last_type, 0x1001u);
    // With the uplink gone too, the default route that just served "G1.x" no longer exists.
    router->RemoveConnection(&up);
    EXPECT_EQ(router->GetRoute("G1.x", &got, nullptr, 0), zverr::ROUTE_NO_ROUTE);
    EXPECT_EQ(up.rc, 1);
}

TEST_F(RouteTable, LocalApplicationsByName) {
    Make();
    Conn& first = NewConn(20);
    Conn& second = NewConn(21);
    Conn& bad1 = NewConn(22);
    Conn& bad2 = NewConn(23);
    ASSERT_EQ(router->AcceptLocalConnection(&first, "app1"), 0u);
    EXPECT_EQ(router->Counters()[0], 0u);  // queued to the main thread
    services.RunCalls();
    EXPECT_EQ(router->Counters()[0], 1u);
    EXPECT_NE(Log().find(";route;;Incoming local connection accepted;name 'app1';iMsgConn 0x"),
              std::string::npos);

    zvtest::CaptureLog();
    // Unlike AcceptLocalConnection, this takes effect within the call. The holder of the name is
    // alive, so it keeps the name and gets a message of type 0x1002, while the newcomer is
    // disconnected.
    router->OnLoginSucceeded(&second, true, false, "app1");
    EXPECT_EQ(second.disconnects, 1);
    EXPECT_EQ(first.disconnects, 0);
    EXPECT_EQ(first.posted, 1);
    EXPECT_EQ(first.last_type, 0x1002u);
    // The router's own name is refused with and without the leading dot, as an application under
    // it would take over the router's address.
    router->OnLoginSucceeded(&bad1, true, false, "router");
    router->OnLoginSucceeded(&bad2, true, false, ".router");
    EXPECT_EQ(bad1.disconnects + bad2.disconnects, 2);
    std::string log = Log();
    EXPECT_NE(log.find("Can't accept local connection  - this node is possible already exist"),
              std::string::npos);
    EXPECT_NE(log.find("Can't accept local connection due to bad name."), std::string::npos);
    EXPECT_EQ(router->Counters()[0], 1u);

    zvtest::CaptureLog();
    router->OnClose(&second, 0, 8, nullptr);  // never registered: nothing to say
    router->OnClose(&first, 0, 8, nullptr);
    log = Log();
    EXPECT_NE(log.find(";route;;Incoming local connection closed;name 'app1';"), std::string::npos);
    // Searches again from just after the first "closed". A second hit would mean that the refused
    // connection was reported as well.
    EXPECT_EQ(log.find("Incoming local connection closed", log.find("closed") + 1),
              std::string::npos);
    EXPECT_EQ(router->Counters()[0], 0u);
    // The close has returned the router's reference to the registered connection.
    EXPECT_EQ(first.rc, 1);
    IMsgConnection* got = nullptr;
    EXPECT_EQ(router->GetRoute(".app1", &got, nullptr, 0), zverr::ROUTE_NO_ROUTE);
}

// A program that closes and opens again under its name may log in before
// the router has the old link's close: the newcomer waits for that close
// instead of being refused, and whatever comes while it waits is handled.
TEST_F(RouteTable, NameOfAProgramThatHungUpPassesToItsSuccessor) {
    Make();
    Conn& old = NewConn(30);
    Conn& next = NewConn(31);
    Conn& third = NewConn(32);
    Conn& quitter = NewConn(33);
    router->OnLoginSucceeded(&old, true, false, "orders");
    ASSERT_EQ(router->Counters()[0], 1u);

    // A live holder keeps its name: the newcomer is refused at once.
    router->OnLoginSucceeded(&next, true, false, "orders");
    EXPECT_EQ(next.disconnects, 1);
    EXPECT_EQ(old.posted, 1);

    // From here on the old link says that its program has hung up, but the router has not been
    // given its close. The name is therefore still registered when the newcomer logs in.
    old.gone = true;
    // The same connection object tries again, so the disconnect counted for its first attempt is
    // cleared.
    next.disconnects = 0;
    zvtest::CaptureLog();
    router->OnLoginSucceeded(&next, true, false, "orders");
    EXPECT_EQ(next.disconnects, 0);
    EXPECT_EQ(old.posted, 1);  // no question to a program that is gone
    EXPECT_NE(Log().find("waits for the close of the previous program of its name;name 'orders'"),
              std::string::npos);
    // One waits already: a third is refused as a duplicate.
    router->OnLoginSucceeded(&third, true, false, "orders");
    EXPECT_EQ(third.disconnects, 1);

    zvtest::CaptureLog();
    // The close frees the name and registers the waiting program within the same call, so the
    // counter is 1 again afterwards and not 0.
    router->OnClose(&old, 0, 8, nullptr);
    EXPECT_NE(Log().find("Incoming local connection accepted;name 'orders'"), std::string::npos);
    EXPECT_EQ(router->Counters()[0], 1u);
    IMsgConnection* got = nullptr;
    ASSERT_EQ(router->GetRoute(".orders", &got, nullptr, 0), 0u);
    EXPECT_EQ(got, &next);
    got->Release();

    // A waiting program that closes first is forgotten: the name stays free.
    next.gone = true;
    router->OnLoginSucceeded(&quitter, true, false, "orders");
    EXPECT_EQ(quitter.disconnects, 0);
    // The waiting program closes before the holder does. In the opposite order it would have been
    // given the name, as happened above.
    router->OnClose(&quitter, 0, 8, nullptr);
    router->OnClose(&next, 0, 8, nullptr);
    EXPECT_EQ(router->Counters()[0], 0u);
    EXPECT_EQ(router->GetRoute(".orders", &got, nullptr, 0), zverr::ROUTE_NO_ROUTE);
    // Counts of 1 show that neither the name table nor the wait for a name has kept a reference.
    for (Conn* c : {&old, &next, &third, &quitter}) EXPECT_EQ(c->rc, 1);
}

// The login of a newcomer that waits for its name completes only once the
// name is its own: until then its program's first requests would come from,
// and their replies go to, an address the router does not know.
TEST_F(RouteTable, AWaitingNewcomerCompletesItsLoginOnlyOnceItHasTheName) {
    Make();
    // Brings logins and closes to the router through the main-thread queue, so each Post call
    // below takes effect only at the next RunCalls.
    CLinkNotifMan notif(&services);
    notif.AddHandler(router.get());
    // Records what the router says of the link's address when the login completes.
    struct Completion : ICall {
        Completion(ZvMQ_Router* r, IMsgConnection* c) : router(r), connection(c) {}
        // Asks for the address at the very moment of completion, with kind 8 for a local
        // application. If the login completed before the name was registered, the recorded address
        // would show it.
        void Call() override {
            char text[64] = {};
            rc = router->GetConnAddress(connection, text, sizeof text, 8);
            address = text;
            ++calls;
        }
        // Release returns the count that remains, so a matching AddRef and Release read it without
        // changing it.
        int32_t Count() {
            AddRef();
            return Release();
        }
        ZvMQ_Router* router;
        IMsgConnection* connection;
        ZvErrCode rc = 0;
        std::string address;
        int calls = 0;
    };
    Conn& old = NewConn(40);
    Conn& next = NewConn(41);
    Conn& quitter = NewConn(42);
    CZvRcPtr<Completion> first(new Completion(router.get(), &old));
    CZvRcPtr<Completion> second(new Completion(router.get(), &next));
    CZvRcPtr<Completion> third(new Completion(router.get(), &quitter));

    notif.PostLoginSucceeded(&old, true, false, "orders", first.get());
    services.RunCalls();
    EXPECT_EQ(first->calls, 1);
    // The node part is empty because this test never sets a node name.
    EXPECT_EQ(first->address, ".orders");

    old.gone = true;
    notif.PostLoginSucceeded(&next, true, false, "orders", second.get());
    services.RunCalls();
    EXPECT_EQ(second->calls, 0);
    // One reference is the test's own, the other keeps the completion alive until the name is
    // free.
    EXPECT_EQ(second->Count(), 2);  // kept by the router

    // The old link's close hands the name over, then the login completes.
    notif.PostClose(&old, 0, 8, "");
    services.RunCalls();
    EXPECT_EQ(second->calls, 1);
    EXPECT_EQ(second->rc, 0u);
    EXPECT_EQ(second->address, ".orders");
    // After the completion has been called, the router's reference to it is gone.
    EXPECT_EQ(second->Count(), 1);
    IMsgConnection* got = nullptr;
    ASSERT_EQ(router->GetRoute(".orders", &got, nullptr, 0), 0u);
    EXPECT_EQ(got, &next);
    got->Release();

    // A newcomer that closes while it waits never completes; nothing is kept.
    next.gone = true;
    notif.PostLoginSucceeded(&quitter, true, false, "orders", third.get());
    services.RunCalls();
    EXPECT_EQ(third->Count(), 2);
    // The newcomer's close comes first in the queue, so it no longer waits when the holder's close
    // frees the name. Its completion is released without being called.
    notif.PostClose(&quitter, 0, 8, "");
    notif.PostClose(&next, 0, 8, "");
    services.RunCalls();
    EXPECT_EQ(third->calls, 0);
    EXPECT_EQ(third->Count(), 1);
    EXPECT_EQ(router->GetRoute(".orders", &got, nullptr, 0), zverr::ROUTE_NO_ROUTE);
    // Takes the router out of the handlers while it still exists, as TearDown destroys it later.
    notif.RemoveAll();
    for (Conn* c : {&old, &next, &quitter}) EXPECT_EQ(c->rc, 1);
}

// ---- the hole ----

class RouteHole : public routetest::RouteTest {
  protected:
    // The hole is an application on another node here, reached over the link HOLE. That link is
    // incoming and there is no uplink, so an unknown node has no default route and only the hole
    // can take its messages.
    void SetUp() override {
        RouteTest::SetUp();
        Make("[routeinfo]\ntype=root\nzvHole=HOLE.sink\n");
        ASSERT_EQ(router->SetNodeName("ROOT", 1), 0u);
        ASSERT_TRUE(router->RegisterLink("HOLE", &hole, true));
        // Gives the hole's own address a route. The router has to resolve "HOLE.sink" like any
        // other destination to post there.
        ASSERT_TRUE(router->AddDynRoute("HOLE", &hole));
    }
    Conn& hole = NewConn(7);
};

TEST_F(RouteHole, BlocksForUnknownNodesGoToTheHole) {
    auto block = routetest::Block("A.app", "NOWHERE.app");
    // With a null address the destination comes from the message itself. Flags of 3 mark a message
    // block, which holds both an origin and a destination; flags of 1 below mark the raw form.
    EXPECT_EQ(router->PostLLMsg(nullptr, 0x4004, block.data(), uint32_t(block.size()), 3), 0u);
    EXPECT_EQ(hole.posted, 1);
    // Not sent back to the hole it came from.
    auto back = routetest::Block("HOLE.sink", "NOWHERE.app");
    EXPECT_EQ(router->PostLLMsg(nullptr, 0x4004, back.data(), uint32_t(back.size()), 3),
              zverr::ROUTE_NO_ROUTE);
    // A raw message has no origin to look at.
    auto raw = routetest::Raw("NOWHERE.app");
    EXPECT_EQ(router->PostLLMsg(nullptr, 0x4004, raw.data(), uint32_t(raw.size()), 1),
              zverr::ROUTE_NO_ROUTE);
    EXPECT_EQ(hole.posted, 1);
    EXPECT_EQ(router->GetNodeType(), 2u);
}

// ---- message addresses ----

TEST_F(RouteTable, MessageAddresses) {
    Build();
    const char* from = nullptr;
    const char* to = nullptr;
    auto block = routetest::Block("A.x", "B.y");
    ASSERT_EQ(router->GetMsgAddresses(3, uint32_t(block.size()), block.data(), &from, &to), 0u);
    EXPECT_STREQ(from, "A.x");
    EXPECT_STREQ(to, "B.y");
    // Bit 1 is the one that says the message is routed. Without it the block is refused, and the
    // destination found by the previous call is reset to null.
    EXPECT_EQ(router->GetMsgAddresses(2, uint32_t(block.size()), block.data(), &from, &to),
              zverr::ROUTE_NO_FLAG_TO_ROUTE);
    EXPECT_EQ(to, nullptr);

    auto good = routetest::Raw("B.y");
    struct Case {
        std::vector<uint8_t> body;
        // The declared size, kept apart from the body so that it can be too small. "B.y" gives n =
        // 4 and 8 bytes in all, so a declared size of 7 leaves only 3 bytes for the 4 that n
        // promises.
        uint32_t size;
        ZvErrCode rc;
    } cases[] = {
        {good, uint32_t(good.size()), 0},
        {good, 3, zverr::MSG_BAD_PARSE_BLOCK},
        {good, uint32_t(good.size() - 1), zverr::MSG_BAD_PARSE_BLOCK},  // n past the size
        {{0, 0, 0, 0, 'x'}, 5, zverr::MSG_BAD_PARSE_BLOCK},             // n = 0
        {{2, 0, 0, 0, 'x', 'y'}, 6, zverr::MSG_BAD_PARSE_BLOCK},        // no zero
    };
    for (const Case& c : cases) {
        to = nullptr;
        EXPECT_EQ(router->GetMsgAddresses(1, c.size, c.body.data(), nullptr, &to), c.rc);
        // A destination is handed out exactly when the body is accepted, so a caller never gets a
        // pointer into a malformed one.
        EXPECT_EQ(to != nullptr, c.rc == 0);
    }
    EXPECT_EQ(router->GetMsgAddresses(1, 8, nullptr, nullptr, &to), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST_F(RouteTable, AddressOperations) {
    Build();
    char node[16], app_buf[16];
    // Lengths go in as the buffer size and come back as the size needed, with the zero counted:
    // "N1" gives 3. When the buffer is too small, the needed size is still returned, 4 for "ABC".
    uint32_t nl = sizeof node, al = sizeof app_buf;
    EXPECT_EQ(router->SplitAddress(".x", node, &nl, app_buf, &al), 0u);
    EXPECT_STREQ(node, "N1");
    EXPECT_EQ(nl, 3u);
    EXPECT_STREQ(app_buf, "x");
    nl = 3;
    EXPECT_EQ(router->SplitAddress("ABC.x", node, &nl, app_buf, &al),
              zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(nl, 4u);
    // A null node buffer asks for the size only and has its own result code. GetFullAddress below
    // answers a null buffer as one that is too small.
    EXPECT_EQ(router->SplitAddress("ABC", nullptr, &nl, app_buf, &al),
              zverr::COMMON_REAL_SIZE_RETURNED);
    EXPECT_EQ(router->SplitAddress(nullptr, node, &nl, app_buf, &al),
              zverr::COMMON_WRONG_ARGUMENTS);

    char full[8];
    uint32_t length = sizeof full;
    EXPECT_EQ(router->GetFullAddress(".app", full, &length), 0u);
    EXPECT_STREQ(full, "N1.app");
    EXPECT_EQ(length, 7u);
    length = 4;
    EXPECT_EQ(router->GetFullAddress(".app", full, &length), zverr::COMMON_BUFFER_TOO_SMALL);
    // "N1.app" takes 6 characters and a zero, so 7 comes back even though the call failed, and a
    // caller can try again with that size.
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(router->GetFullAddress(".app", nullptr, &length), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(router->GetFullAddress(".app", full, nullptr), zverr::COMMON_WRONG_ARGUMENTS);

    char address[16];
    length = sizeof address;
    EXPECT_EQ(router->GetRouterAddress(address, &length), 0u);
    EXPECT_STREQ(address, "N1.router");
    EXPECT_EQ(length, 10u);
    // One byte less than "N1.router" and its zero need.
    length = 9;
    EXPECT_EQ(router->GetRouterAddress(address, &length), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(router->GetNodeRouterAddress("X.y", address, sizeof address), 0u);
    EXPECT_STREQ(address, "X.router");
    // Here the 5 bytes are filled as far as they go, "N1.r" and the zero, in addition to the
    // error.
    EXPECT_EQ(router->GetNodeRouterAddress(".y", address, 5), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_STREQ(address, "N1.r");

    bool same_node = false, same_app = false;
    // With the third argument true, the empty node part counts as this node, so ".a" equals
    // "N1.a". With false, in the next call, the parts are compared as written and differ. Both
    // results start as true there, which proves that they are written.
    EXPECT_EQ(router->CompareAddresses(".a", "N1.a", true, &same_node, &same_app), 0u);
    EXPECT_TRUE(same_node && same_app);
    EXPECT_EQ(router->CompareAddresses(".a", "N1.b", false, &same_node, &same_app), 0u);
    EXPECT_FALSE(same_node || same_app);

    struct Check {
        const char* address;
        // A mask of the accepted forms: 1 for node and application, 2 for an application with an
        // empty node part, 4 for a node alone, with or without its dot.
        uint32_t forms;
        ZvErrCode rc;
    } checks[] = {{"a.b", 1, 0},
                  {"a.b", 6, zverr::ROUTE_INVALID_ADDRESS},
                  {".b", 2, 0},
                  {".b", 1, zverr::ROUTE_INVALID_ADDRESS},
                  {"a", 4, 0},
                  {"a.", 4, 0},
                  {"a", 3, zverr::ROUTE_INVALID_ADDRESS}};
    for (const Check& c : checks)
        EXPECT_EQ(router->CheckAddress(c.address, c.forms), c.rc) << c.address;

    // Holds "N1" and its zero exactly, so a size of 2 is one too few.
    char name[3];
    EXPECT_EQ(router->GetNodeName(name, sizeof name), 0u);
    EXPECT_EQ(router->GetNodeName(name, 2), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(router->GetNodeName(nullptr, 2), zverr::COMMON_REAL_SIZE_RETURNED);
}

TEST(RouteAddressText, RouterAddressOfAndExcludedKinds) {
    char buffer[16];
    // "AB.router" needs 10 bytes with its zero, so 10 just fits and 9 does not. A short buffer and
    // an address without a dot give the same error code here.
    EXPECT_EQ(RouterRoute::MakeRouterAddressOf("AB.app", buffer, 10), 0u);
    EXPECT_STREQ(buffer, "AB.router");
    EXPECT_EQ(RouterRoute::MakeRouterAddressOf("AB.app", buffer, 9), zverr::MQ_INVALID_DESTINATION);
    EXPECT_EQ(RouterRoute::MakeRouterAddressOf("ABapp", buffer, 16), zverr::MQ_INVALID_DESTINATION);
    // Only the low byte, the link kinds, is kept and moved up by 16 bits: 0x105 loses its 0x100,
    // and 0x05 becomes 0x050000.
    EXPECT_EQ(RouterRoute::ExcludeMaskFlags(0x105), 0x050000u);
}

// A name can't be replaced directly. Setting the empty name clears it, and only then is another
// accepted. The name of 1024 characters is reported as invalid although one is assigned, so its
// length is checked first.
TEST_F(RouteTable, NodeNameOnceAndEmptyAlways) {
    Make();
    EXPECT_EQ(router->SetNodeName("", 0), 0u);
    EXPECT_EQ(router->SetNodeName("N1", 1), 0u);
    EXPECT_EQ(router->SetNodeName("N2", 1), zverr::ROUTE_NODE_NAME_YET_ASSIGNED);
    EXPECT_EQ(router->SetNodeName(std::string(1024, 'n').c_str(), 1), zverr::ROUTE_INVALID_ADDRESS);
    EXPECT_EQ(router->SetNodeName("", 0), 0u);
    EXPECT_EQ(router->SetNodeName("N2", 1), 0u);
}

// ---- operators ----

TEST_F(RouteTable, OperatorListIsWhatOperSays) {
    // The list comes from oper alone, and being a root makes nobody an operator. "*" admits any
    // name, while the empty entry in "A,,B" does not admit the empty name.
    struct Case {
        const char* ini;
        const char* node;
        bool oper;
    } cases[] = {
        {"", "X", false},
        {"[routeinfo]\ntype=root\n[ZvMqRouter]\nAS=YIPCECFCKA\n", "X", false},
        {"[routeinfo]\noper=*\n", "X", true},
        {"[ROUTEINFO]\noper=A, B\n", "B", true},
        {"[ROUTEINFO]\noper=A, B\n", "C", false},
        {"[ROUTEINFO]\noper=A,,B\n", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        router.reset();
        // The first round has no ini open yet. In later rounds the old one has to be closed before
        // Make opens the next.
        if (m_ini_open) ZvIniClose();
        Make(c.ini);
        EXPECT_EQ(router->IsOper(c.node), c.oper);
    }
    // Replaces the list read from the ini. The space after M does not count, but "K L" with one
    // space does not match "K  L" with two.
    router->SetOperList(" K  L,M ");
    EXPECT_TRUE(router->IsOper("M"));
    EXPECT_FALSE(router->IsOper("K L"));
    char text[16];
    EXPECT_EQ(router->GetOperList(text, sizeof text), 0u);
    EXPECT_STREQ(text, " K  L,M ");
    // The text comes back just as it was given, spaces included. It has 8 characters, so with the
    // zero a buffer of 8 is one byte short.
    EXPECT_EQ(router->GetOperList(text, 8), zverr::COMMON_BUFFER_TOO_SMALL);
}

}  // namespace
