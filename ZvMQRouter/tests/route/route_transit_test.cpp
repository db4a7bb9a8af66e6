// Transit rules and connection keys of the routing module.
#include <string>
#include <vector>

#include "route_test_support.h"
#include "zvsys/mq_transport.h"

using RouterRoute::ConnKeyTable;
using RouterRoute::CTransitRules;
using routetest::Conn;

namespace {

// Each row feeds its keys to a fresh rule set and then asks one question. Read together, the rows
// give the rule text: "*" allows everyone but the names marked "!", "!*" denies everyone but the
// plain names, and a text without either falls back on the default link setting. An origin equal
// to the neighbour passes even where others are denied.
TEST(Transit, RulesDecideByNeighbourAndOrigin) {
    struct Case {
        // A list and not a map, so keys arrive in the written order. The "K L" rows name the
        // default after the rule, which shows that a rule read earlier still follows a default
        // read later.
        std::vector<std::pair<const char*, const char*>> keys;
        const char* neighbour;
        const char* origin;
        bool allowed;
    } cases[] = {
        {{}, "N", "X", true},
        {{{"transit_default_link", "0"}}, "N", "X", false},
        {{{"transit_default_link", "0"}}, "N", "N", true},  // the child itself
        {{{"transit_default_link", ""}}, "N", "X", true},   // empty leaves the default
        {{{"N", "*;!M"}}, "N", "X", true},
        {{{"N", "*;!M"}}, "N", "M", false},
        {{{"N", "!*;K;L"}}, "N", "K", true},
        {{{"N", "!*;K;L"}}, "N", "L", true},
        {{{"N", "!*;K;L"}}, "N", "M", false},
        {{{"N", "!*;K;L"}}, "N", "N", true},
        {{{"N", "K L"}, {"TRANSIT_DEFAULT_LINK", "0"}}, "N", "K", true},
        {{{"N", "K L"}, {"transit_default_link", "0"}}, "N", "M", false},
        {{{"N", "K L"}}, "N", "M", true},  // default true: mode 0, nothing denied
        {{{"N", ";;!M;;"}}, "N", "M", false},
        {{{"N", ""}}, "N", "M", true},
        {{{"N", "!*"}}, "O", "M", true},   // no rule for this neighbour: the default
        {{{"N", "!*"}}, "N", "", false},   // an empty origin is a text
        {{{"N", "A-B"}}, "N", "M", true},  // removed: the default
        {{{"N", "!*;A_B"}}, "N", "M", true},
        {{{"N", "!;K"}}, "N", "M", true},
    };
    // Rules live for one row only; a default of 0 left over from one row would change the answers
    // of the next.
    for (const Case& c : cases) {
        CTransitRules rules;
        // The return must be 0 for rejected texts such as "A-B" too: a bad rule is dropped without
        // ending the enumeration of the keys after it.
        for (auto& [key, value] : c.keys)
            EXPECT_EQ(rules.OnKey("zvmqrouter:TRANSIT", key, value), 0);
        // The default is handed in by the caller. That lets the router pass a different one for
        // links that are not downlinks, as ClosedDownlinksPassOnlyTheChild shows for D1.
        EXPECT_EQ(rules.Check(c.neighbour, c.origin, rules.DefaultLink()), c.allowed)
            << c.neighbour << " " << c.origin;
    }
    CTransitRules rules;
    // Another section ends the enumeration. The next line has the right section, whose case does
    // not matter, so there it is the null value that ends it.
    EXPECT_EQ(rules.OnKey("routeinfo", "N", "*"), int(zverr::COMMON_CANCEL_ENUM));
    EXPECT_EQ(rules.OnKey("ZvMQRouter:transit", "N", nullptr), int(zverr::COMMON_CANCEL_ENUM));
    // Null names are refused even with a default of true, whereas an empty origin is compared like
    // any other text.
    EXPECT_FALSE(rules.Check(nullptr, "X", true));
    EXPECT_FALSE(rules.Check("N", nullptr, true));
}

// A router with one neighbour of each kind, so that a test can send the same message in from any
// of them and watch whether it leaves through the uplink.
class TransitStack : public routetest::RouteTest {
  protected:
    // N1 with a child C1 and a direct link D1; rules from the ini.
    void Build(const std::string& transit) {
        Make("[ZvMQRouter:transit]\n" + transit);
        ASSERT_EQ(router->SetNodeName("N1", 1), 0u);
        ASSERT_TRUE(router->RegisterLink("C1", &c1, true));
        // D1 is the only link registered with false, and it gets no dynamic route. This is what
        // keeps it out of reach of transit_default_link, which closes C1.
        ASSERT_TRUE(router->RegisterLink("D1", &d1, false));
        ASSERT_TRUE(router->RegisterLink("UP", &up, true));
        ASSERT_TRUE(router->AddDynRoute("C1", &c1));
    }
    // FAR matches no registered name, so a message that passes the check goes to the uplink. The
    // result is COMMON_MESSAGE_WAS_INTERCEPTED whether it was forwarded or refused, so callers
    // have to look at up.posted to tell the two apart.
    ZvErrCode Forward(IMsgConnection* from, const char* origin) {
        auto block = routetest::Block(origin, "FAR.app");
        LLMsgHeader header{NS_ZvMQ::kLLMsgSignature, 1, uint32_t(block.size()), 0x4004, 3};
        return router->ProcessStackMsg(&header, block.data(), from);
    }
    // These three take a key each when Build registers them; the table-filling test subtracts them
    // from kSlots. Their LUIDs stay below 10, where that test starts its own.
    Conn& c1 = NewConn(1);
    Conn& d1 = NewConn(2);
    Conn& up = NewConn(3, true);
};

TEST_F(TransitStack, BadRuleIsReportedAndOnlyItIsRemoved) {
    Build("C1=!*;K-L\nD1=!*;K\n");
    const std::string log = Log();
    EXPECT_NE(log.find(";route;;Error in transit info;node 'C1'"), std::string::npos) << log;
    EXPECT_EQ(router->Transit().Find("C1"), nullptr);
    ASSERT_NE(router->Transit().Find("D1"), nullptr);
    // With its rule gone C1 is back on the default, which is open, so X passes although the text
    // began with "!*".
    EXPECT_EQ(Forward(&c1, "X.app"), zverr::COMMON_MESSAGE_WAS_INTERCEPTED);  // forwarded
    EXPECT_EQ(up.posted, 1);
    // Starts a new capture, so that the refusal found below can only come from the message sent
    // next.
    zvtest::CaptureLog();
    EXPECT_EQ(Forward(&d1, "X.app"), zverr::COMMON_MESSAGE_WAS_INTERCEPTED);  // refused
    EXPECT_EQ(up.posted, 1);
    EXPECT_NE(Log().find("'COMMON:MESSAGE_WAS_INTERCEPTED';ZvMQ_Router::ProcessStack, transit "
                         "check; IMsgConnection 0x"),
              std::string::npos);
    EXPECT_EQ(Forward(&d1, "K.app"), zverr::COMMON_MESSAGE_WAS_INTERCEPTED);
    EXPECT_EQ(Forward(&d1, "D1.app"), zverr::COMMON_MESSAGE_WAS_INTERCEPTED);
    // One from C1 before, then K as a listed exception and D1 as the neighbour itself: 1 + 2 = 3.
    // The refused X added nothing.
    EXPECT_EQ(up.posted, 3);
}

TEST_F(TransitStack, ClosedDownlinksPassOnlyTheChild) {
    Build("transit_default_link=0\n");
    EXPECT_EQ(Forward(&c1, "C1.app"), zverr::COMMON_MESSAGE_WAS_INTERCEPTED);
    EXPECT_EQ(Forward(&c1, "G1.app"), zverr::COMMON_MESSAGE_WAS_INTERCEPTED);
    EXPECT_EQ(Forward(&up, "G1.app"), zverr::COMMON_MESSAGE_WAS_INTERCEPTED);  // uplinks pass
    EXPECT_EQ(Forward(&d1, "G1.app"), zverr::COMMON_MESSAGE_WAS_INTERCEPTED);  // direct: default 1
    // Of the four messages only G1 through C1 was held back: C1 itself, the one from the uplink
    // and the one from D1 make 3.
    EXPECT_EQ(up.posted, 3);
    // A connection the router does not know is dropped once rules exist.
    Conn stranger(50);
    zvtest::CaptureLog();
    // The origin C1 passed when it came from c1, so the drop here is due to the connection alone.
    EXPECT_EQ(Forward(&stranger, "C1.app"), zverr::COMMON_MESSAGE_WAS_INTERCEPTED);
    EXPECT_NE(Log().find(";route;;Message was intercepted: unknown connection type;"),
              std::string::npos);
    EXPECT_EQ(up.posted, 3);
}

// ---- keys ----

TEST(ConnKeys, KeysOfGoneConnectionsDecodeToNothing) {
    zvtest::CaptureLog();
    // The base is 2^48 - 16, close enough to the top for small LUIDs to wrap. A key holds the slot
    // above bit 48 and (LUID + base) modulo 2^48 below it: LUID 5 in slot 0 gives 0xFFFFFFFFFFF5.
    ConnKeyTable table(0xFFFFFFFFFFF0ull);
    Conn a(5), b(6), c(7);
    ASSERT_TRUE(table.Assign(&a));
    const uint64_t key_a = table.KeyOf(&a);
    EXPECT_EQ(key_a, (5 + 0xFFFFFFFFFFF0ull) & ConnKeyTable::kLuidMask);  // slot 0
    EXPECT_EQ(table.Decode(key_a), &a);
    table.Clear(&a);
    EXPECT_EQ(table.Decode(key_a), nullptr);
    EXPECT_EQ(table.KeyOf(&a), 0u);
    // Slot 0 goes to another connection: the old key still decodes to nothing.
    ASSERT_TRUE(table.Assign(&b));
    // Same slot as before, but the low bits now come from LUID 6 and end in F6, not F5. Decode has
    // to compare them and not just look up the slot.
    EXPECT_EQ(table.KeyOf(&b) >> 48, 0u);
    EXPECT_EQ(table.Decode(key_a), nullptr);
    EXPECT_EQ(table.Decode(0), nullptr);
    EXPECT_EQ(table.Decode(uint64_t(2047) << 48 | 1), nullptr);
    // A LUID whose key would be 0 never sits in slot 0.
    Conn zero(0x10);  // 0x10 + base = 2^48
    // Frees slot 0 first, so that it would be the natural choice for the next connection and
    // passing it over is a decision of Assign. Key 0 is kept to mean "no key".
    table.Clear(&b);
    ASSERT_TRUE(table.Assign(&zero));
    EXPECT_NE(table.KeyOf(&zero), 0u);
    EXPECT_EQ(table.Decode(table.KeyOf(&zero)), &zero);
    // A LUID wider than 48 bits gets no key.
    Conn wide(int64_t(1) << 48);
    // Bit 48 of such a LUID would run into the slot number.
    EXPECT_FALSE(table.Assign(&wide));
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("'COMMON:WRONG_ARGUMENTS';Couldn't assign key to connection"),
              std::string::npos)
        << log;
    (void)c;
}

// The high-water mark is an upper bound on the slots in use, not a count of them. Clearing a slot
// below the top leaves it alone, and clearing the top one lowers it by one without looking for
// further free slots.
TEST(ConnKeys, HighWaterDropsByOneSlotOnly) {
    zvtest::CaptureLog();
    ConnKeyTable table(1);
    std::deque<Conn> conns;
    for (int i = 0; i < 4; ++i) conns.emplace_back(100 + i);
    for (Conn& c : conns) ASSERT_TRUE(table.Assign(&c));
    EXPECT_EQ(table.HighWater(), 4u);
    table.Clear(&conns[2]);
    EXPECT_EQ(table.HighWater(), 4u);
    table.Clear(&conns[3]);
    EXPECT_EQ(table.HighWater(), 3u);  // slot 2 is free too, but it drops by one
    ASSERT_TRUE(table.Assign(&conns[3]));
    EXPECT_EQ(table.KeyOf(&conns[3]) >> 48, 2u);  // the first free slot
    zvtest::GetCapturedLog();
}

TEST_F(TransitStack, TheRegistrationPastTheTableHasNoKeyButRoutes) {
    Build("");
    std::vector<std::string> names;
    // Together with C1, D1 and UP this fills the table exactly, so the next registration is the
    // first without a slot.
    for (size_t i = 0; i < ConnKeyTable::kSlots - 3; ++i) {
        Conn& c = NewConn(int64_t(10 + i));
        names.push_back("app" + std::to_string(i));
        ASSERT_TRUE(router->RegisterLocalApp(names.back().c_str(), &c));
    }
    EXPECT_EQ(router->Keys().HighWater(), ConnKeyTable::kSlots);
    zvtest::CaptureLog();
    Conn& late = NewConn(5000);
    // Running out of keys is logged but does not fail the registration: the route by name works,
    // and only the key reads 0.
    ASSERT_TRUE(router->RegisterLocalApp("late", &late));
    EXPECT_NE(Log().find("'COMMON:BUFFER_TOO_SMALL';Couldn't assign key to connection"),
              std::string::npos);
    EXPECT_EQ(router->GetConnKey(&late), 0u);
    IMsgConnection* got = nullptr;
    ASSERT_EQ(router->GetRoute(".late", &got, nullptr, 0), 0u);
    EXPECT_EQ(got, &late);
    got->Release();
    // A key names its connection for PostBytesByKey, and nothing once it is gone.
    const uint64_t key = router->GetConnKey(&c1);
    ASSERT_NE(key, 0u);
    // Removal gives up the key along with the routes, so a key kept by someone else stops decoding
    // at once.
    router->RemoveConnection(&c1);
    EXPECT_EQ(router->GetConnKey(&c1), 0u);
    EXPECT_EQ(router->Keys().Decode(key), nullptr);
}

}  // namespace
