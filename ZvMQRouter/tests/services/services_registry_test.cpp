// The service registry's tables, registration, the services-info messages
// between routers, link events and node-name changes, over test doubles.
#include <gtest/gtest.h>

#include "services_test_support.h"
#include "zvtest/log_capture.h"

using namespace servtest;
using NS_RouterServices::kFlags;

namespace {

// Makes a block of one group: a name followed by its address. Longer blocks put an empty text
// between groups, as in S, A, empty, T, B.
Bytes Pair(const char* name, const char* address) {
    return Block({name, address});
}

bool Has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
}

TEST(ServicesRegister, DuplicateAddressIsRefusedAndASecondAddressAddsARecord) {
    Registry r;
    Link* owner = r.NewLink(5);
    zvtest::CaptureLog();
    EXPECT_EQ(r.Register("SVC", ".B", 0, owner), 0u);
    // The same name with the same address is refused even when it comes from the same owner.
    EXPECT_EQ(r.Register("SVC", ".B", 0, owner), zverr::SERV_ALREADY_REGISTERED);
    EXPECT_EQ(r.Register("SVC", ".C", 0, owner), 0u);
    EXPECT_EQ(r.Register("svc", ".B", 0, owner), 0u);  // names are case-sensitive
    const std::string log = zvtest::GetCapturedLog();
    // Dump writes a name, a colon and its addresses in the order they were added.
    EXPECT_EQ(Registry::Dump(r.registry->LocalTable()),
              (std::vector<std::string>{"SVC:.B,.C", "svc:.B"}));
    EXPECT_TRUE(Has(log, "Couldn't register local service; service 'SVC';addr '.B';serviceType 0"));
    EXPECT_TRUE(Has(log, "Local service successfully registered ;service 'SVC';addr '.C'"));
    // Each record holds one reference on its owner.
    EXPECT_EQ(owner->rc.load(), 1 + 3);
}

TEST(ServicesRegister, AddressOfTheOwnerWhenNoneIsGiven) {
    Registry r;
    Link* known = r.NewLink(5);
    Link* unknown = r.NewLink(6);
    // Only this link has an address in the router double, so the lookup for the other one fails.
    r.services.router.addresses[known] = ".B";
    zvtest::CaptureLog();
    EXPECT_EQ(r.Register("SVC", "", 0, known), 0u);
    EXPECT_EQ(r.Register("SVC", nullptr, 0, unknown), zverr::ROUTE_INVALID_ADDRESS);
    // Unregistering looks the address up in the same way and fails with the same code.
    EXPECT_EQ(r.Unregister("SVC", "", unknown), zverr::ROUTE_INVALID_ADDRESS);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_EQ(Registry::Dump(r.registry->LocalTable()), (std::vector<std::string>{"SVC:.B"}));
    EXPECT_TRUE(Has(log, "Couldn't get address of service connection;service 'SVC';conn 0x"));
    // The number tells the two failures apart: 1 for the register call, 0 for the unregister call.
    EXPECT_TRUE(Has(log, ";register 1")) << log;
    EXPECT_TRUE(Has(log, ";register 0")) << log;
}

TEST(ServicesRegister, AnnouncementsByServiceType) {
    struct Case {
        int32_t type;
        bool uplink;
        std::vector<uint32_t> up;      // frames on the up link
        std::vector<uint32_t> direct;  // broadcasts to direct links
    };
    // Type 0 is announced to nobody, type 2 to direct links only, and type 1 to direct links and
    // also up the tree when an up link is logged in.
    const Case cases[] = {
        {0, true, {}, {}},
        {2, true, {}, {0x6002}},
        {1, true, {0x6001}, {0x6002}},
        {1, false, {}, {0x6002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " uplink " << c.uplink);
        Registry r;
        Link* up = r.NewLink(1, true);
        Link* program = r.NewLink(9);
        // Without this login the registry has no up link, although the link was created as one,
        // and nothing may be sent on it.
        if (c.uplink) r.registry->OnLoginSucceededAfterUser(up, false, false, "P.router");
        ASSERT_EQ(r.Register("S", "N.app", c.type, program), 0u);
        std::vector<uint32_t> up_types, direct_types;
        for (const Frame& f : up->sent) {
            up_types.push_back(f.type);
            EXPECT_EQ(f.body, Pair("S", "N.app"));
            EXPECT_EQ(f.flags, kFlags);
        }
        for (const Frame& f : r.services.router.broadcasts) {
            direct_types.push_back(f.type);
            EXPECT_EQ(f.body, Pair("S", "N.app"));
            // Selector 4 addresses the direct links; the notices to local programs go out with 8.
            EXPECT_EQ(f.selector, 4u);
            EXPECT_EQ(f.flags, kFlags);
        }
        EXPECT_EQ(up_types, c.up);
        EXPECT_EQ(direct_types, c.direct);

        // Unregistering withdraws from the same neighbours.
        up->sent.clear();
        r.services.router.broadcasts.clear();
        ASSERT_EQ(r.Unregister("S", "N.app", program), 0u);
        up_types.clear(), direct_types.clear();
        for (const Frame& f : up->sent) up_types.push_back(f.type);
        // 0x12004 is the notice to local programs when a type 2 service goes; it is not one of the
        // withdrawals compared here.
        for (const Frame& f : r.services.router.broadcasts)
            if (f.type != 0x12004) direct_types.push_back(f.type);
        // A withdrawal's type is its announcement's plus 2: 0x6003 for 0x6001 and 0x6004 for
        // 0x6002. Taking 2 off lets the same lists serve for both.
        for (uint32_t& t : up_types) t -= 2;
        for (uint32_t& t : direct_types) t -= 2;
        EXPECT_EQ(up_types, c.up);
        EXPECT_EQ(direct_types, c.direct);
    }
}

TEST(ServicesRegister, UnregisteringATypeTwoServiceNotifiesLocalPrograms) {
    Registry r;
    Link* program = r.NewLink(9);
    ASSERT_EQ(r.Register("S", "N.app", 2, program), 0u);
    r.services.router.broadcasts.clear();
    ASSERT_EQ(r.Unregister("S", "N.app", nullptr), 0u);  // whatever connection owns it
    // The notice to local programs and the withdrawal to direct links. The notice comes first
    // here; when a connection closes, the withdrawal does.
    ASSERT_EQ(r.services.router.broadcasts.size(), 2u);
    const Frame& note = r.services.router.broadcasts[0];
    EXPECT_EQ(note.type, 0x12004u);
    EXPECT_EQ(note.selector, 8u);
    // The body is plain zero-ended texts without stored lengths. The length 8 must be given, as
    // the string would otherwise stop at its first zero.
    EXPECT_EQ(note.body, Raw(std::string("S\0N.app\0", 8)));
    EXPECT_TRUE(r.registry->LocalTable().Entries().empty());
    // The record gave its reference back, leaving the 1 the link was created with.
    EXPECT_EQ(program->rc.load(), 1);
}

TEST(ServicesRegister, UnregisteringWhatWasNeverRegisteredAnswersNoService) {
    Registry r;
    Link* program = r.NewLink(9);
    ASSERT_EQ(r.Register("S", "N.app", 1, program), 0u);
    zvtest::CaptureLog();
    // A known name with another address gets the same answer as an unknown name.
    EXPECT_EQ(r.Unregister("S", "N.other", program), zverr::SERV_NO_SERVICE);
    EXPECT_EQ(r.Unregister("T", "N.app", program), zverr::SERV_NO_SERVICE);
    EXPECT_TRUE(Has(zvtest::GetCapturedLog(),
                    "Couldn't find local service for unregister;service 'T';addr "
                    "'N.app';serviceType 0"));
    EXPECT_EQ(Registry::Dump(r.registry->LocalTable()), (std::vector<std::string>{"S:N.app"}));
}

TEST(ServicesStatistics, EachRecordPublishesItsAddressInPlaceUntilItGoes) {
    Registry r;
    Link* a = r.NewLink(1);
    Link* b = r.NewLink(2);
    // Enough records of one name that a list held by value would have moved.
    std::vector<std::string> expected;
    // Odd numbers go to a and even ones to b, 20 each, which the close of a relies on below.
    for (int k = 0; k < 40; ++k) {
        const std::string addr = "N.app" + std::to_string(k);
        ASSERT_EQ(r.Register("S", addr.c_str(), 0, k % 2 ? a : b), 0u);
        expected.push_back("S=" + addr);
    }
    ASSERT_EQ(r.Register("T", "N.x", 1, a), 0u);
    expected.push_back("T=N.x");
    auto live = r.services.stat.Live();
    // Both sides are sorted because text order differs from the order of registration: N.app10
    // comes before N.app2.
    std::sort(live.begin(), live.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(live, expected);
    for (const auto& m : r.services.stat.modules) {
        EXPECT_EQ(m->name, "ServiceName");
        EXPECT_EQ(m->type, 11u);
    }
    // A renamed address keeps its published text.
    r.registry->SetNodeName("M", 0);
    EXPECT_EQ(r.services.stat.Live().size(), expected.size());
    EXPECT_TRUE(r.services.stat.Live().back().ends_with("=N.x"));

    // The table now holds M.x although the published text still reads N.x, so the new address is
    // the one to unregister by.
    ASSERT_EQ(r.Unregister("T", "M.x", nullptr), 0u);
    EXPECT_EQ(r.services.stat.Live().size(), 40u);
    // T is already gone, so closing a takes its 20 records of S and leaves the 20 of b.
    r.registry->OnClose(a, 0, 8, "");
    EXPECT_EQ(r.services.stat.Live().size(), 20u);
}

TEST(ServicesInfoMessages, BlockGroupsAddAddressesAndNamesWithoutAddresses) {
    Registry r;
    Link* direct = r.DirectLink(4);
    // T has no address, yet its name is kept with an empty list.
    r.Frame(0x6002, Block({"S", "A", "", "T"}), direct);
    EXPECT_EQ(Registry::Dump(r.registry->DirectTable()), (std::vector<std::string>{"S:A", "T:"}));
    // A later block adds to what is there: S keeps A and gains B and C, and T is left alone.
    r.Frame(0x6002, Block({"S", "B", "C", "", "U", "D"}), direct);
    EXPECT_EQ(Registry::Dump(r.registry->DirectTable()),
              (std::vector<std::string>{"S:A,B,C", "T:", "U:D"}));
    // Records learned from a direct link count as type 2, so local programs are told when one is
    // withdrawn.
    EXPECT_EQ(r.registry->DirectTable().Entries().at("S").records[0]->serviceType, 2);
}

TEST(ServicesInfoMessages, AddedFromBelowIsPassedUpUnchangedEvenWithDuplicates) {
    Registry r;
    Link* up = r.NewLink(1, true);
    Link* down = r.DownLink(2);
    r.registry->OnLoginSucceededAfterUser(up, false, false, "P.router");
    up->sent.clear();
    // The second D.a is refused and logged, but reading goes on and T is still added.
    const Bytes block = Block({"S", "D.a", "D.a", "", "T", "D.b"});
    zvtest::CaptureLog();
    r.Frame(0x6001, block, down);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_TRUE(Has(log, "Couldn't add service address info ;service 'S';address 'D.a'"));
    EXPECT_EQ(Registry::Dump(r.registry->DownTable()),
              (std::vector<std::string>{"S:D.a", "T:D.b"}));
    ASSERT_EQ(up->sent.size(), 1u);
    EXPECT_EQ(up->sent[0].type, 0x6001u);
    // What goes up is the body as received, still with its duplicate, not one rebuilt from the
    // table.
    EXPECT_EQ(up->sent[0].body, block);
    EXPECT_EQ(up->sent[0].flags, kFlags);
}

// A text of stored length 0 reads as an empty text, as the base library's
// parser reads it: between groups it ends the group.
TEST(ServicesInfoMessages, BrokenBlocksKeepWhatWasReadAndAreLogged) {
    struct Case {
        uint32_t type;
        Bytes body;
        std::vector<std::string> table;
        const char* line;
    };
    Bytes cut = Block({"S", "A", "", "T", "B"});
    // T was read before the broken text, so it stays in the table without an address.
    cut.resize(cut.size() - 1);  // the last text loses its zero
    Bytes zero_length = Block({"S", "A"});
    zero_length.insert(zero_length.end(), {0, 0, 0, 0});  // a text of stored length 0
    const Bytes next = Block({"T", "B"});
    zero_length.insert(zero_length.end(), next.begin(), next.end());
    Bytes huge = Block({"S"});
    // Read as a little-endian number the length is 0x7FFFFFF0, 15 below the largest signed 32-bit
    // value, while two bytes follow. Adding a position to it could overflow, so the bound has to
    // be checked with care.
    huge.insert(huge.end(), {0xF0, 0xFF, 0xFF, 0x7F, 'x', 0});
    // S stays in the third case because it precedes the huge length; in the last one two bytes are
    // too few even for a length, so nothing is added.
    const Case cases[] = {
        {0x6002, cut, {"S:A", "T:"}, "Couldn't add service(s) info from direct"},
        {0x6001, zero_length, {"S:A", "T:B"}, nullptr},
        {0x6001, huge, {"S:"}, "Couldn't add service(s) info from down"},
        {0x6002, Bytes{1, 2}, {}, "Couldn't add service(s) info from direct"},
    };
    for (const Case& c : cases) {
        Registry r;
        // The link's kind has to suit the message, 2 for 0x6001 and 4 for 0x6002; otherwise the
        // frame would be refused before its body was read.
        Link* link = r.NewLink(3, false, c.type == 0x6001 ? 2 : 4);
        zvtest::CaptureLog();
        r.Frame(c.type, c.body, link);
        const std::string log = zvtest::GetCapturedLog();
        if (c.line)
            EXPECT_TRUE(Has(log, c.line)) << log;
        else
            EXPECT_EQ(log.find("Couldn't"), std::string::npos) << log;
        EXPECT_EQ(
            Registry::Dump(c.type == 0x6001 ? r.registry->DownTable() : r.registry->DirectTable()),
            c.table);
    }
}

TEST(ServicesInfoMessages, EmptyBodiesAndUnknownTypes) {
    Registry r;
    Link* link = r.NewLink(3);
    zvtest::CaptureLog();
    // An empty body of these five types leads to no "Couldn't" line and no reply.
    for (uint32_t type : {0x6000u, 0x6001u, 0x6002u, 0x6003u, 0x6004u}) r.Frame(type, {}, link);
    // The first type past those five is logged as unexpected, even with a well-formed body.
    r.Frame(0x6005, Block({"S", "A"}), link);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_TRUE(Has(log, "Unexpected LLMsg received;type:0x6005")) << log;
    EXPECT_EQ(log.find("Couldn't"), std::string::npos) << log;
    EXPECT_TRUE(r.services.reply.replies.empty());
}

TEST(ServicesInfoMessages, ALinkWithdrawsOnlyWhatItAnnounced) {
    Registry r;
    Link* x = r.DirectLink(10);
    Link* y = r.DirectLink(11);
    Link* dx = r.DownLink(12);
    Link* dy = r.DownLink(13);
    Link* up = r.NewLink(1, true);
    r.registry->OnLoginSucceededAfterUser(up, false, false, "P.router");
    r.Frame(0x6002, Block({"S", "X.a", "", "T", "X.b"}), x);
    r.Frame(0x6002, Block({"S", "Y.a"}), y);
    r.Frame(0x6001, Block({"U", "X.c"}), dx);
    r.services.router.broadcasts.clear();
    up->sent.clear();

    zvtest::CaptureLog();
    // Only S with X.a is x's to withdraw: Y.a belongs to y, and X.b was announced under T, not Z.
    // The two misses are logged and the rest of the body is still handled.
    r.Frame(0x6004, Block({"S", "X.a", "Y.a", "", "Z", "X.b"}), x);
    // The same body is sent by two links. From dy neither pair matches; from dx the first does and
    // the second was never announced.
    const Bytes withdrawn = Block({"U", "X.c", "", "U", "nothing"});
    r.Frame(0x6003, withdrawn, dy);  // not dy's: left
    r.Frame(0x6003, withdrawn, dx);
    const std::string log = zvtest::GetCapturedLog();

    EXPECT_EQ(Registry::Dump(r.registry->DirectTable()),
              (std::vector<std::string>{"S:Y.a", "T:X.b"}));
    // Removing the last address also removes the name from the table.
    EXPECT_TRUE(r.registry->DownTable().Entries().empty());
    for (const char* pair :
         {"'S';address 'Y.a'", "'Z';address 'X.b'", "'U';address 'X.c'", "'U';address 'nothing'"})
        EXPECT_TRUE(
            Has(log, std::string("Couldn't find service address info for remove ;service ") + pair))
            << pair;
    // One notification per removed type-2 record.
    ASSERT_EQ(r.services.router.broadcasts.size(), 1u);
    // The notice is for S from the direct table; the record removed from the down table causes
    // none.
    EXPECT_EQ(r.services.router.broadcasts[0].type, 0x12004u);
    EXPECT_EQ(r.services.router.broadcasts[0].body, Raw(std::string("S\0X.a\0", 6)));
    // Both 0x6003 bodies are passed up unchanged.
    ASSERT_EQ(up->sent.size(), 2u);
    EXPECT_EQ(up->sent[1].type, 0x6003u);
    // It goes up whole, including the pair that matched nothing here.
    EXPECT_EQ(up->sent[1].body, withdrawn);
    EXPECT_EQ(x->rc.load(), 1 + 1);  // T:X.b stays
    EXPECT_EQ(dx->rc.load(), 1);
}

TEST(ServicesInfoMessages, ServicesInfoIsTakenOnlyFromTheLinksThatSendIt) {
    // 0x6001 and 0x6003 come from down links, 0x6002 and 0x6004 from direct
    // links; a local program or another kind of link cannot plant records.
    struct Case {
        uint32_t kind;
        std::vector<std::string> down, direct;
    };
    // Kind 2 may fill only the down table and kind 4 only the direct one; the other kinds fill
    // neither.
    const Case cases[] = {
        {2, {"S:D.a"}, {}}, {4, {}, {"S:D.a"}}, {8, {}, {}}, {1, {}, {}}, {0x80, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Registry r;
        Link* link = r.NewLink(3, false, c.kind);
        zvtest::CaptureLog();
        // Both messages are sent on the one link, so at least one is refused in every case and the
        // log check below holds for all of them.
        r.Frame(0x6001, Pair("S", "D.a"), link);
        r.Frame(0x6002, Pair("S", "D.a"), link);
        const std::string log = zvtest::GetCapturedLog();
        EXPECT_EQ(Registry::Dump(r.registry->DownTable()), c.down);
        EXPECT_EQ(Registry::Dump(r.registry->DirectTable()), c.direct);
        EXPECT_TRUE(Has(log, "Services info LLMsg refused")) << log;
        // Another link's withdrawals leave them.
        r.Frame(0x6003, Pair("S", "D.a"), r.NewLink(4, false, c.kind == 2 ? 4 : 2));
        // Where a record exists, the other link has the wrong kind for the withdrawal: with kind 2
        // under test, 0x6003 comes from a kind 4 link. The test before this one covers a link of
        // the right kind that is not the owner.
        r.Frame(0x6004, Pair("S", "D.a"), r.NewLink(5, false, c.kind == 4 ? 2 : 4));
        EXPECT_EQ(Registry::Dump(r.registry->DownTable()), c.down);
        EXPECT_EQ(Registry::Dump(r.registry->DirectTable()), c.direct);
    }
}

TEST(ServicesNodeName, EmptyNameMakesLocalAddressesRelativeAndForgetsLearnedTables) {
    Registry r;
    Link* program = r.NewLink(9);
    Link* direct = r.DirectLink(3);
    Link* down = r.DownLink(4);
    ASSERT_EQ(r.Register("S", "N1.app", 0, program), 0u);
    ASSERT_EQ(r.Register("T", ".other", 0, program), 0u);
    r.Frame(0x6002, Pair("D", "X.a"), direct);
    r.Frame(0x6001, Pair("E", "Y.a"), down);

    // The part before the point is replaced: N1.app becomes N2.app, and .other, with nothing
    // before its point, becomes N2.other. What was learned from other routers stays.
    r.registry->SetNodeName("N2", 1);
    EXPECT_EQ(Registry::Dump(r.registry->LocalTable()),
              (std::vector<std::string>{"S:N2.app", "T:N2.other"}));
    EXPECT_EQ(r.registry->DirectTable().Entries().size(), 1u);

    r.registry->SetNodeName("", 0);
    EXPECT_EQ(Registry::Dump(r.registry->LocalTable()),
              (std::vector<std::string>{"S:.app", "T:.other"}));
    EXPECT_TRUE(r.registry->DirectTable().Entries().empty());
    EXPECT_TRUE(r.registry->DownTable().Entries().empty());
    // Forgetting the learned records also returns their references, so each link is back at the 1
    // it was created with.
    EXPECT_EQ(direct->rc.load(), 1);
    EXPECT_EQ(down->rc.load(), 1);
}

TEST(ServicesNodeName, ARenameThatWouldPass1024CharactersLeavesTheAddress) {
    Registry r;
    Link* program = r.NewLink(9);
    const std::string app(1000, 'a');
    // 1002 characters: the node name N, a point and 1000 letters.
    const std::string address = "N." + app;
    ASSERT_EQ(r.Register("S", address.c_str(), 0, program), 0u);
    ASSERT_EQ(r.Register("T", "N.b", 0, program), 0u);
    zvtest::CaptureLog();
    // Would give 30 + 1 + 1000 = 1031 characters for S, which is too long, but only 32 for T.
    r.registry->SetNodeName(std::string(30, 'M').c_str(), 0);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_TRUE(Has(log, "Couldn't rename node name in the local service address;service 'S'"));
    EXPECT_EQ(r.registry->LocalTable().Entries().at("S").records[0]->address, address);
    // The limit works address by address: T is renamed although S was not, so one table can hold
    // both the old and the new node name.
    EXPECT_EQ(r.registry->LocalTable().Entries().at("T").records[0]->address,
              std::string(30, 'M') + ".b");
    // 1024 characters still fit, 1025 do not.
    r.registry->SetNodeName(std::string(24, 'K').c_str(), 0);
    // 24 + 1 + 1000 is 1025, one too many.
    EXPECT_EQ(r.registry->LocalTable().Entries().at("S").records[0]->address, address);
    r.registry->SetNodeName(std::string(23, 'K').c_str(), 0);
    // 23 + 1 + 1000 is exactly 1024. The rename starts from the address S kept through two
    // failures, so its node part is still N.
    EXPECT_EQ(r.registry->LocalTable().Entries().at("S").records[0]->address,
              std::string(23, 'K') + "." + app);
}

TEST(ServicesLinks, UpLinkLoginGetsTheDownTableAndTypeOneLocalServicesInOneMessage) {
    Registry r;
    Link* program = r.NewLink(9);
    Link* down = r.DownLink(2);
    Link* up = r.NewLink(1, true);
    ASSERT_EQ(r.Register("L1", "N.a", 1, program), 0u);
    ASSERT_EQ(r.Register("L2", "N.b", 2, program), 0u);
    ASSERT_EQ(r.Register("L0", "N.c", 0, program), 0u);
    r.Frame(0x6001, Block({"D", "X.a", "X.b"}), down);
    // The two flags mark a local link and a down link. With both false, an up link differs from a
    // direct one only by how the link itself was created.
    r.registry->OnLoginSucceededAfterUser(up, false, false, "P.router");
    ASSERT_EQ(up->sent.size(), 1u);
    EXPECT_EQ(up->sent[0].type, 0x6001u);
    EXPECT_EQ(up->sent[0].flags, kFlags);
    // The down table comes first, then the local services of type 1; L2 and L0 are left out. The
    // services were registered before the login, so this message is how the up link first hears of
    // them.
    EXPECT_EQ(up->sent[0].body, Block({"D", "X.a", "X.b", "", "L1", "N.a"}));
    EXPECT_EQ(r.registry->UpLinkPeer(), "P.router");

    // A local link and a down link get nothing; a direct link the types 1 and 2.
    Link* local = r.NewLink(20);
    Link* child = r.NewLink(21);
    Link* direct = r.NewLink(22);
    r.registry->OnLoginSucceededAfterUser(local, true, false, ".x");
    r.registry->OnLoginSucceededAfterUser(child, false, true, "C.router");
    r.registry->OnLoginSucceededAfterUser(direct, false, false, "Q.router");
    EXPECT_TRUE(local->sent.empty());
    EXPECT_TRUE(child->sent.empty());
    ASSERT_EQ(direct->sent.size(), 1u);
    EXPECT_EQ(direct->sent[0].type, 0x6002u);
    // The down table's D is not told to a direct link, only local services are.
    EXPECT_EQ(direct->sent[0].body, Block({"L1", "N.a", "", "L2", "N.b"}));

    // Nothing to tell: no message.
    Registry empty;
    Link* up2 = empty.NewLink(1, true);
    empty.registry->OnLoginSucceededAfterUser(up2, false, false, "P.router");
    EXPECT_TRUE(up2->sent.empty());
}

TEST(ServicesLinks, DownLinkCloseWithdrawsItsServicesUpAndForgetsThem) {
    Registry r;
    Link* up = r.NewLink(1, true);
    Link* d1 = r.DownLink(2);
    Link* d2 = r.DownLink(3);
    r.registry->OnLoginSucceededAfterUser(up, false, false, "P.router");
    r.Frame(0x6001, Block({"S", "X.a", "", "T", "X.b"}), d1);
    r.Frame(0x6001, Block({"S", "Y.a"}), d2);
    up->sent.clear();
    // The third argument is the kind of the closed link, here 2 for a down link.
    r.registry->OnClose(d1, 0, 2, "X.router");
    ASSERT_EQ(up->sent.size(), 1u);
    EXPECT_EQ(up->sent[0].type, 0x6003u);
    // This body is built from the records d1 owned, with an empty text between the names; the Y.a
    // that d2 announced under the same name S is not in it.
    EXPECT_EQ(up->sent[0].body, Block({"S", "X.a", "", "T", "X.b"}));
    EXPECT_EQ(Registry::Dump(r.registry->DownTable()), (std::vector<std::string>{"S:Y.a"}));
    EXPECT_EQ(d1->rc.load(), 1);

    // Without an up link the records still go.
    r.registry->OnClose(up, 0, 1, "P.router");
    // With the up link closed, the close of d2 below has nobody to tell.
    EXPECT_EQ(r.registry->UpLinkPeer(), "");
    EXPECT_EQ(up->rc.load(), 1);
    r.registry->OnClose(d2, 0, 2, "Y.router");
    EXPECT_TRUE(r.registry->DownTable().Entries().empty());
}

TEST(ServicesLinks, DirectLinkCloseNotifiesOnceWithTheFirstRecordOfEachName) {
    Registry r;
    Link* direct = r.DirectLink(4);
    Link* other = r.DirectLink(5);
    r.Frame(0x6002, Block({"S", "X.a", "X.b", "", "T", "X.c"}), direct);
    r.Frame(0x6002, Block({"S", "Y.a"}), other);
    r.services.router.broadcasts.clear();
    r.registry->OnClose(direct, 0, 4, "X.router");
    // A single notice covers the whole link, and no 0x6004 goes to the other direct links.
    ASSERT_EQ(r.services.router.broadcasts.size(), 1u);
    const Frame& note = r.services.router.broadcasts[0];
    EXPECT_EQ(note.type, 0x12004u);
    EXPECT_EQ(note.selector, 8u);
    EXPECT_EQ(note.flags, kFlags);
    // S is named once, with X.a; X.b goes without mention. A withdrawal by 0x6004 differs: it
    // gives one notice per removed record.
    EXPECT_EQ(note.body, Raw(std::string("S\0X.a\0T\0X.c\0", 12)));
    EXPECT_EQ(Registry::Dump(r.registry->DirectTable()), (std::vector<std::string>{"S:Y.a"}));
    EXPECT_EQ(direct->rc.load(), 1);
}

TEST(ServicesLinks, LocalConnectionCloseWithdrawsItsServices) {
    Registry r;
    Link* up = r.NewLink(1, true);
    Link* program = r.NewLink(9);
    Link* other = r.NewLink(10);
    r.registry->OnLoginSucceededAfterUser(up, false, false, "P.router");
    // The three types show who hears of the close: A of type 1, B of type 2 and C of type 0.
    ASSERT_EQ(r.Register("A", "N.p", 1, program), 0u);
    ASSERT_EQ(r.Register("B", "N.p", 2, program), 0u);
    ASSERT_EQ(r.Register("C", "N.p", 0, program), 0u);
    ASSERT_EQ(r.Register("A", "N.q", 1, other), 0u);
    up->sent.clear();
    r.services.router.broadcasts.clear();
    r.registry->OnClose(program, 0, 8, ".p");
    ASSERT_EQ(up->sent.size(), 1u);
    EXPECT_EQ(up->sent[0].type, 0x6003u);
    // Only type 1 was ever announced up, so only A is withdrawn there.
    EXPECT_EQ(up->sent[0].body, Pair("A", "N.p"));
    ASSERT_EQ(r.services.router.broadcasts.size(), 2u);
    EXPECT_EQ(r.services.router.broadcasts[0].type, 0x6004u);
    // Direct links were told of types 1 and 2, so A and B leave in one message; C, of type 0,
    // appears in none.
    EXPECT_EQ(r.services.router.broadcasts[0].body, Block({"A", "N.p", "", "B", "N.p"}));
    EXPECT_EQ(r.services.router.broadcasts[1].type, 0x12004u);
    // Local programs are told of the type 2 service only.
    EXPECT_EQ(r.services.router.broadcasts[1].body, Raw(std::string("B\0N.p\0", 6)));
    // The other connection's address under the same name stays, in the table and in the
    // statistics.
    EXPECT_EQ(Registry::Dump(r.registry->LocalTable()), (std::vector<std::string>{"A:N.q"}));
    EXPECT_EQ(program->rc.load(), 1);
    EXPECT_EQ(r.services.stat.Live(), (std::vector<std::string>{"A=N.q"}));
}

TEST(ServicesLinks, AnOldUpLinkClosingLateLeavesTheNewOne) {
    Registry r;
    Link* old_up = r.NewLink(1, true);
    Link* new_up = r.NewLink(2, true);
    r.registry->OnLoginSucceededAfterUser(old_up, false, false, "P.router");
    r.registry->OnLoginSucceededAfterUser(new_up, false, false, "Q.router");
    // The second login replaced the first up link and gave back the reference held on it.
    EXPECT_EQ(old_up->rc.load(), 1);
    // The close must be matched against the current link, not just its kind: clearing on any up
    // link's close would lose the peer Q.router, which is still connected.
    r.registry->OnClose(old_up, 0, 1, "P.router");
    EXPECT_EQ(r.registry->UpLinkPeer(), "Q.router");
    r.registry->OnClose(new_up, 0, 1, "Q.router");
    EXPECT_EQ(r.registry->UpLinkPeer(), "");
    EXPECT_EQ(new_up->rc.load(), 1);
}

}  // namespace
