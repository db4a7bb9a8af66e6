// The field walk of a source's message and the check of a bridge body.
#include "replica/replica_fields.h"

#include <gtest/gtest.h>

#include "replica_test_support.h"

namespace {

using namespace NS_RouterReplica;
using repltest::Message;

// Fields carry no common length prefix to skip by, so a wrong size for a single code would shift
// each field behind it. One message with the codes 2 to 25 and a named field, checked by its final
// split, therefore tests the whole table at once.
TEST(ReplicaFields, EveryCodeOfTheTableAndNamedFieldsAreWalked) {
    Message m;
    m.Type(7).Body("b").Fixed(4, std::string(16, 'c')).Var(5, "di").Var(6, "r2").Var(7, "nf")
        .Var(8, "ra").Fixed(9, "1234").Fixed(10, "1234").Fixed(11, "1234").Fixed(12, "1234")
        .Var(13, "tk").Fixed(14, "1234");
    // These codes have no value: the next code follows directly after the two code bytes.
    for (uint16_t code = 15; code <= 19; ++code) m.Code(code);
    m.Fixed(20, "1234").Fixed(21, std::string(16, 'i')).Fixed(22, std::string(20, 'd'))
        .Fixed(23, "1234").Var(24, "ra").Var(25, "et").Named("User", "value");
    // Taken before the first Zv_To is added. What stands in front of the first destination is
    // shared by all groups and has to come back byte for byte.
    const std::string common = m.bytes;
    // A Zv_To opens a group that runs to the next Zv_To or to code 0. The second group is
    // therefore just its own address field, without the end code.
    m.To("N1.a").Body("g1").To("N2.b").End();
    // Walked as fields, these letters would begin with a code outside the table, so the result 0
    // shows that the walk stops at code 0.
    m.bytes += "ignored after the end";

    SplitMessage split;
    ASSERT_EQ(SplitSourceMessage(m.bytes, &split), 0u);
    EXPECT_EQ(split.common, common);
    ASSERT_EQ(split.groups.size(), 2u);
    // The address comes out without its closing zero, while the bytes of the group keep it.
    EXPECT_EQ(split.groups[0].to, "N1.a");
    EXPECT_EQ(split.groups[0].bytes, Message().To("N1.a").Body("g1").bytes);
    EXPECT_EQ(split.groups[1].to, "N2.b");
    EXPECT_EQ(split.groups[1].bytes, Message().To("N2.b").bytes);
}

// One SplitMessage serves all the calls, so the last check also shows that a new split clears the
// group left by the one before. The end of the bytes counts as the end of the message, just like
// code 0.
TEST(ReplicaFields, MessagesWithoutDestinationOrWithoutEndCodeSplit) {
    SplitMessage split;
    ASSERT_EQ(SplitSourceMessage(Message().Type(1).End().bytes, &split), 0u);
    EXPECT_TRUE(split.groups.empty());
    ASSERT_EQ(SplitSourceMessage(Message().Type(1).To("N.a").bytes, &split), 0u);
    ASSERT_EQ(split.groups.size(), 1u);
    ASSERT_EQ(SplitSourceMessage("", &split), 0u);
    EXPECT_TRUE(split.groups.empty());
}

TEST(ReplicaFields, IncompleteOrInvalidFieldsAreRefusedWithoutReadingPastTheEnd) {
    // The fields take 6, 10 and 9 bytes, 25 together. The cuts 24 down to 17 fall inside the last
    // field; a cut at 16 would leave a complete, valid message and is left out.
    const std::string good = Message().Type(1).To("N.a").Body("xyz").bytes;
    // Every cut inside the last field.
    for (size_t cut = good.size() - 1; cut > good.size() - 9; --cut) {
        SplitMessage split;
        EXPECT_EQ(SplitSourceMessage(good.substr(0, cut), &split), zverr::MQ_INCORRECT_LLMSG)
            << cut;
        // Zv_To was complete before the cut, yet a refused message hands back no group.
        EXPECT_TRUE(split.groups.empty());
    }
    // Each entry breaks one rule. The length of a name counts its closing zero, so 1 means an
    // empty name and "abc" with 3 has no zero. A length such as 0xFFFFFFF0 would wrap if added to
    // a 32-bit offset, so it has to be compared with the bytes that are left.
    const std::string bad[] = {
        Message().Code(26).bytes,                                   // unknown code
        Message().Code(0xFFFE).bytes,                               // unknown code
        Message().Code(0xFFFF).U32(1).bytes + std::string(1, '\0') + Message().U32(0).bytes,  // empty name
        Message().Code(0xFFFF).U32(3).bytes + "abc" + Message().U32(0).bytes,  // no zero
        Message().Code(0xFFFF).U32(3).bytes + std::string("a\0b", 3) + Message().U32(0).bytes,
        Message().Code(0xFFFF).U32(0xFFFFFFFF).bytes + "a",          // name past the end
        Message().Var(3, "").bytes.substr(0, 4),                    // length cut
        Message().Code(1).U32(0xFFFFFFF0).bytes + "N.a",            // value past the end
        std::string(1, '\x02'),                                     // half a code
    };
    for (const std::string& b : bad) {
        SplitMessage split;
        EXPECT_EQ(SplitSourceMessage(b, &split), zverr::MQ_INCORRECT_LLMSG) << b.size();
    }
}

// The node up to the first point is kept and the rest is replaced by "router". An empty node
// passes; a missing point does not.
TEST(ReplicaFields, RouterAddressOfADestination) {
    std::string out;
    EXPECT_EQ(RouterAddressOf("N2.app.x", &out), 0u);
    EXPECT_EQ(out, "N2.router");
    EXPECT_EQ(RouterAddressOf(".app", &out), 0u);
    EXPECT_EQ(out, ".router");
    EXPECT_EQ(RouterAddressOf("noPoint", &out), zverr::MQ_INVALID_DESTINATION);
    // 1017 characters and the 7 of ".router" make 1024, which is accepted; one character more is
    // refused.
    EXPECT_EQ(RouterAddressOf(std::string(1017, 'n') + ".a", &out), 0u);
    EXPECT_EQ(RouterAddressOf(std::string(1018, 'n') + ".a", &out), zverr::MQ_INVALID_DESTINATION);
}

TEST(ReplicaFields, BridgeBodyCheck) {
    const std::string fields = Message().Type(1).To("N1.a").Body("x").bytes;
    std::string built;
    // The common fields and the group go in separately and must be joined with nothing between
    // them, as in the reference body made from one string.
    BuildBridgeBody("N1.router", "N0.chan", Message().Type(1).bytes,
                    Message().To("N1.a").Body("x").bytes, &built);
    EXPECT_EQ(built, repltest::BridgeBody("N1.router", "N0.chan", fields));
    std::string dest;
    ASSERT_EQ(CheckBridgeBody(built, &dest), 0u);
    EXPECT_EQ(dest, "N1.a");

    // With an empty source the body ends in two zeros, the router's and the source's. Removing the
    // last one and adding text leaves a source that is not terminated.
    std::string no_source_zero = repltest::BridgeBody("N1.router", "", "");
    no_source_zero.pop_back();
    no_source_zero += "N0.chan";
    std::string long_l = built;
    // Changes the low byte of the length word from 10 to 127, more than the whole body holds.
    long_l[0] = 0x7F;
    std::string no_router_zero = built;
    // Index 13 is the router's closing zero: 4 bytes of length word, then the 9 characters of
    // "N1.router".
    no_router_zero[4 + 9] = 'x';
    // A bridge body needs a Zv_To that is not empty and may not contain code 0, although a
    // source's message may end with it.
    const std::string bad[] = {
        "",
        std::string("\x01\0\0\0", 4),
        no_source_zero,
        long_l,
        no_router_zero,
        repltest::BridgeBody("N1.router", "N0.c", Message().Type(1).bytes),        // no Zv_To
        repltest::BridgeBody("N1.router", "N0.c", Message().To("N.a").End().bytes),  // code 0
        repltest::BridgeBody("N1.router", "N0.c", Message().To("").bytes),         // empty
        built.substr(0, built.size() - 1),                                          // cut field
    };
    for (const std::string& b : bad)
        EXPECT_EQ(CheckBridgeBody(b, &dest), zverr::MQ_INCORRECT_LLMSG) << b.size();

    // The last Zv_To is the final destination.
    ASSERT_EQ(CheckBridgeBody(repltest::BridgeBody("N1.router", "N0.c",
                                                   Message().To("N1.a").To("N1.b").bytes),
                              &dest),
              0u);
    EXPECT_EQ(dest, "N1.b");
}

}  // namespace
