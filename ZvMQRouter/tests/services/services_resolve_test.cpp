// Resolution: the order of the tables, round-robin with exclusions,
// "$(SELF)." addresses, questions sent up the tree and questions from below.
#include <gtest/gtest.h>

#include "services_test_support.h"
#include "zvtest/log_capture.h"

using namespace servtest;
using NS_RouterServices::kFlags;

namespace {

using Answers = std::vector<std::string>;

bool Has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
}

// A resolve request body as a down router sends it.
Bytes Request(const char* requester, uint64_t send_id, const char* service,
              const std::vector<std::pair<const char*, uint8_t>>& exclude = {}) {
    CZvComposeBuffer b;
    // The count goes before the exclusions, each of which is a text and a one-byte node_only flag.
    // With no exclusions the count is the last four bytes of the body, which the "count past the
    // body" case relies on.
    ZvMsgCompose(&b, "cu8cu4", requester, send_id, service, static_cast<uint32_t>(exclude.size()));
    for (const auto& [text, node_only] : exclude) ZvMsgCompose(&b, "cu1", text, node_only);
    return Bytes(b.data, b.data + b.length);
}

// The status code comes first and an address follows it only when the code is 0, so a refusal is
// just the code.
Bytes ReplyBody(ZvErrCode code, const char* address = nullptr) {
    CZvComposeBuffer b;
    if (code == 0)
        ZvMsgCompose(&b, "u4c", code, address);
    else
        ZvMsgCompose(&b, "u4", code);
    return Bytes(b.data, b.data + b.length);
}

// The starting index moves on by one per resolution, whatever address was picked, so an exclusion
// changes the answer but not whose turn comes next.
TEST(ServicesResolve, AddressesRotateAndExclusionsSkipWithoutStoppingTheRotation) {
    Registry r;
    Link* p = r.NewLink(9);
    ASSERT_EQ(r.Register("S", "N.A", 0, p), 0u);
    ASSERT_EQ(r.Register("S", "N.B", 0, p), 0u);
    Answers got;
    for (int k = 0; k < 4; ++k) got.push_back(r.Resolve("S").at(0));
    EXPECT_EQ(got, (Answers{"S=N.A", "S=N.B", "S=N.A", "S=N.B"}));

    got.clear();
    // The four picks above bring the start back to N.A. The first call here starts at N.A and
    // takes it; the second starts at N.B, skips it and wraps to N.A. Two calls move the start by
    // two, so the next plain resolution starts at N.A again.
    for (int k = 0; k < 2; ++k) got.push_back(r.Resolve("S", {"N.B"}).at(0));
    EXPECT_EQ(got, (Answers{"S=N.A", "S=N.A"}));
    // The index moved on at every pick, past the skipped B too.
    EXPECT_EQ(r.Resolve("S"), (Answers{"S=N.A"}));
    EXPECT_EQ(r.Resolve("S"), (Answers{"S=N.B"}));

    // Every address excluded: not here, and a client without an up link says so.
    EXPECT_EQ(r.Resolve("S", {"N.A", "N.B"}), (Answers{"S!0x9002"}));
}

TEST(ServicesResolve, ExclusionForms) {
    struct Case {
        std::vector<const char*> exclude;
        Answers expected;  // three resolutions
    };
    // The three resolutions start at N2.a, N2.b and N3.c in turn. With N2.a excluded, the first
    // slides on to N2.b and the others take their own address: b, b, c. With ".c" excluded, the
    // third start is barred and wraps to N2.a.
    const Case cases[] = {
        {{"N2"}, {"S=N3.c", "S=N3.c", "S=N3.c"}},                 // a whole node
        {{"N2.a"}, {"S=N2.b", "S=N2.b", "S=N3.c"}},               // one application
        {{"", nullptr, "N2.a"}, {"S=N2.b", "S=N2.b", "S=N3.c"}},  // empty texts skipped
        {{".c"}, {"S=N2.a", "S=N2.b", "S=N2.a"}},                 // own node "N3"
        {{"N3.c", "N2"}, {"S!0x9002", "S!0x9002", "S!0x9002"}},
    };
    for (const Case& c : cases) {
        // A fresh registry for each case puts the rotation back at the first address.
        Registry r;
        // The routing double needs the name as well as the registry: its SplitAddress puts this
        // node in front of ".c", which makes the exclusion N3.c.
        r.services.router.node = "N3";
        r.registry->SetNodeName("N3", 0);
        Link* p = r.NewLink(9);
        for (const char* a : {"N2.a", "N2.b", "N3.c"}) ASSERT_EQ(r.Register("S", a, 0, p), 0u);
        Answers got;
        for (int k = 0; k < 3; ++k) got.push_back(r.Resolve("S", c.exclude).at(0));
        EXPECT_EQ(got, c.expected) << c.exclude.size();
    }
}

TEST(ServicesResolve, AnExcludeAddressThatCannotBeSplitFailsTheRequest) {
    Registry r;
    Link* p = r.NewLink(9);
    ASSERT_EQ(r.Register("S", "N.A", 0, p), 0u);
    // The routing double refuses to split addresses of 1024 bytes or more, so 1100 is well past
    // the limit.
    const std::string too_long(1100, 'x');
    zvtest::CaptureLog();
    // N.A is registered and not excluded, and N.B is a usable exclusion, yet one bad entry fails
    // the whole request instead of being passed over.
    EXPECT_EQ(r.Resolve("S", {"N.B", too_long.c_str()}), (Answers{"S!0x9001"}));
    EXPECT_TRUE(Has(zvtest::GetCapturedLog(),
                    "Incorrect exclude address specified for resolve service;service 'S'"));
}

TEST(ServicesResolve, TablesInOrderLocalStaticDirectThenDownOnARoot) {
    Registry r;
    Link* p = r.NewLink(9);
    Link* direct = r.DirectLink(4);
    Link* down = r.DownLink(2);
    // S is in all four tables, T in all but the local one, U in the direct and down tables and V
    // in the down table alone, so each answer shows which table won. An empty text ends one
    // service's addresses before the next name.
    r.Frame(0x6002, Block({"S", "D.s", "", "T", "D.t", "", "U", "D.u"}), direct);
    r.Frame(0x6001, Block({"S", "C.s", "", "T", "C.t", "", "U", "C.u", "", "V", "C.v"}), down);
    ASSERT_EQ(r.Register("S", "N.s", 0, p), 0u);
    // A static record stands for the ini's [ZvMqSvcInfo].
    auto& statics = const_cast<NS_RouterServices::CSvcsInfo&>(r.registry->StaticTable());
    ASSERT_EQ(statics.AddAddress("S", "I.s", nullptr, 1), 0u);
    ASSERT_EQ(statics.AddAddress("T", "I.t", nullptr, 1), 0u);

    EXPECT_EQ(r.Resolve("S"), (Answers{"S=N.s"}));
    EXPECT_EQ(r.Resolve("T"), (Answers{"T=I.t"}));
    EXPECT_EQ(r.Resolve("U"), (Answers{"U=D.u"}));
    // A client does not look at the down table.
    EXPECT_EQ(r.Resolve("V"), (Answers{"V!0x9002"}));
    // Role 2 makes this registry a root. The tables stay as they were, so only the role decides
    // whether the down table is searched.
    r.registry->SetNodeName("R", 2);
    EXPECT_EQ(r.Resolve("V"), (Answers{"V=C.v"}));
    EXPECT_EQ(r.Resolve("W"), (Answers{"W!0x9002"}));
    EXPECT_TRUE(r.services.reply.sends.empty());
}

TEST(ServicesResolve, SelfAddressesTakeTheCurrentNodeName) {
    Registry r;
    auto& statics = const_cast<NS_RouterServices::CSvcsInfo&>(r.registry->StaticTable());
    ASSERT_EQ(statics.AddAddress("S", "$(SELF).app", nullptr, 1), 0u);
    ASSERT_EQ(statics.AddAddress("T", "$(self).x", nullptr, 1), 0u);
    // While the node name is empty the token is left in the answer as it stands.
    EXPECT_EQ(r.Resolve("S"), (Answers{"S=$(SELF).app"}));
    // Only the routing double's name changes, not the records, so the token has to be expanded at
    // each resolution and not when the address is added. T shows that the token's case does not
    // matter.
    r.services.router.node = "N1";
    EXPECT_EQ(r.Resolve("S"), (Answers{"S=N1.app"}));
    EXPECT_EQ(r.Resolve("T"), (Answers{"T=N1.x"}));
    // The exclusion sees the expanded address.
    EXPECT_EQ(r.Resolve("S", {"N1.app"}), (Answers{"S!0x9002"}));
}

TEST(ServicesResolve, WithoutAnUpLinkAClientWarnsAndARootDoesNotAsk) {
    // The answer is 0x9002 for all three roles. Only the warning differs: a root has nobody above
    // it to ask, so a missing up link is no news there.
    for (int32_t role : {0, 1, 2}) {
        Registry r;
        r.registry->SetNodeName("N", role);
        zvtest::CaptureLog();
        EXPECT_EQ(r.Resolve("S"), (Answers{"S!0x9002"}));
        const std::string log = zvtest::GetCapturedLog();
        EXPECT_EQ(Has(log,
                      "Couldn't make service resolve request to the up link - connection not "
                      "established;service 'S'"),
                  role != 2)
            << log;
        EXPECT_TRUE(r.services.reply.sends.empty());
    }
}

TEST(ServicesResolve, UnknownNamesAreAskedUpTheTree) {
    Registry r;
    r.services.router.node = "N";
    r.registry->SetNodeName("N", 0);
    Link* up = r.NewLink(1, true);
    // The login supplies the address that questions are sent to; creating the default link is not
    // enough.
    r.registry->OnLoginSucceededAfterUser(up, false, false, "P.router");
    // The reply double records the question without answering it, so nothing has been resolved
    // when the call returns.
    EXPECT_TRUE(r.Resolve("S", {"N2", "M.app"}, 250).empty());
    ASSERT_EQ(r.services.reply.sends.size(), 1u);
    const ReplyRequest& ask = r.services.reply.sends[0];
    EXPECT_EQ(ask.to, "P.router");
    EXPECT_EQ(ask.type, 0x6000u);
    EXPECT_EQ(ask.flags, kFlags);
    // Milliseconds become units of 100 ns on the way out: 250 ms is 2,500,000.
    EXPECT_EQ(ask.timeout, 250u * 10000u);
    // The body carries the same send id as the call itself. N2 names a whole node and gets flag 1;
    // M.app names one application and gets 0.
    EXPECT_EQ(ask.body, Request("N", ask.send_id, "S", {{"N2", 1}, {"M.app", 0}}));
}

TEST(ServicesResolve, AnswersFromAboveReachTheAskerOnce) {
    struct Case {
        Bytes reply;
        bool timeout;
        const char* expected;
    };
    Bytes truncated = ReplyBody(0, "X.app");
    // Two bytes short, the address text runs past the end of the block while the status code
    // before it still reads as 0.
    truncated.resize(truncated.size() - 2);
    const Case cases[] = {
        {ReplyBody(0, "X.app"), false, "S=X.app"},
        {ReplyBody(zverr::SERV_NO_SERVICE), false, "S!0x9002"},
        {Bytes{}, false, "S!0x3"},
        {truncated, false, "S!0x1003"},
        {Bytes{}, true, "S!0x6004"},
    };
    for (const Case& c : cases) {
        Registry r;
        Link* up = r.NewLink(1, true);
        r.registry->OnLoginSucceededAfterUser(up, false, false, "P.router");
        r.Resolve("S");
        ASSERT_EQ(r.services.reply.sends.size(), 1u);
        // The reply double holds its own reference to the callback, so it can still be called a
        // second time after it has answered.
        IReplyCallback* cb = r.services.reply.sends[0].callback;
        LLMsgHeader h{NS_ZvMQ::kLLMsgSignature, 1, static_cast<uint32_t>(c.reply.size()), 0x3001,
                      0};
        // A timeout arrives through ReplyFailed. A refusal from above is an ordinary reply whose
        // body holds the error code, so it takes the other branch.
        if (c.timeout)
            cb->ReplyFailed(zverr::MQ_TIMEOUT, r.services.reply.sends[0].send_id);
        else
            cb->Reply(&h, c.reply.empty() ? nullptr : c.reply.data(), up);
        // A late second answer is dropped.
        cb->ReplyFailed(zverr::MQ_TIMEOUT, 0);
        // Take runs after both calls, so a second answer would show up here as an extra entry.
        EXPECT_EQ(r.resolved.Take(), (Answers{c.expected}));
    }
}

TEST(ServicesResolve, AFailedSendUpAnswersOnceEvenWhenTheTimeOutCameFirst) {
    for (bool fired : {false, true}) {
        Registry r;
        Link* up = r.NewLink(1, true);
        r.registry->OnLoginSucceededAfterUser(up, false, false, "P.router");
        r.services.reply.send_result = fired ? zverr::MQ_TIMEOUT : zverr::ROUTE_NO_ROUTE;
        // With this set the double calls ReplyFailed from inside Send and then returns the error
        // too. The registry hears of one failure twice and must pass on only the first.
        r.services.reply.fire_before_failing = fired;
        zvtest::CaptureLog();
        const Answers got = r.Resolve("S");
        EXPECT_TRUE(Has(zvtest::GetCapturedLog(),
                        "Couldn't send block to the up link for make service resolve "
                        "request;service 'S'"));
        // The whole list is compared, so a double answer fails the test as surely as a wrong code.
        EXPECT_EQ(got, (Answers{fired ? "S!0x6004" : "S!0x3000"}));
    }
}

TEST(ServicesResolve, RequestsFromBelow) {
    struct Case {
        const char* what;
        int32_t role;
        bool uplink;
        Bytes body;
        std::vector<Bytes> replies;  // answered here
        bool resent;                 // passed up
    };
    // In the exclusion case L has only N.l, which the excluded node N covers, so the request goes
    // up. D is known from the direct link but is still passed up, or refused where there is no up
    // link or the router is a root.
    const Case cases[] = {
        {"local", 0, true, Request("C", 7, "L"), {ReplyBody(0, "N.l")}, false},
        {"static", 0, true, Request("C", 7, "I"), {ReplyBody(0, "N.i")}, false},
        {"direct is not asked", 0, true, Request("C", 7, "D"), {}, true},
        {"no up link", 0, false, Request("C", 7, "D"), {ReplyBody(0x9002)}, false},
        {"root: down table", 2, false, Request("C", 7, "B"), {ReplyBody(0, "X.b")}, false},
        {"root: unknown", 2, true, Request("C", 7, "D"), {ReplyBody(0x9002)}, false},
        {"exclusion as received", 0, true, Request("C", 7, "L", {{"N", 1}}), {}, true},
        {"malformed", 0, true, Bytes{1, 0, 0, 0, 'C'}, {}, false},
        {"count past the body",
         0,
         true,
         [] {
             Bytes b = Request("C", 7, "L");
             // The count now claims at least 255 exclusions where none follow, so parsing has to
             // stop at the end of the body.
             b[b.size() - 4] = 0xFF;
             return b;
         }(),
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Registry r;
        r.services.router.node = "N";
        r.registry->SetNodeName("N", c.role);
        Link* p = r.NewLink(9);
        Link* direct = r.DirectLink(4);
        Link* down = r.DownLink(2);
        Link* up = r.NewLink(1, true);
        ASSERT_EQ(r.Register("L", "N.l", 0, p), 0u);
        auto& statics = const_cast<NS_RouterServices::CSvcsInfo&>(r.registry->StaticTable());
        ASSERT_EQ(statics.AddAddress("I", "$(SELF).i", nullptr, 1), 0u);
        r.Frame(0x6002, Block({"D", "Y.d"}), direct);
        r.Frame(0x6001, Block({"B", "X.b"}), down);
        // The up link object exists in every case, but without this login the registry has no up
        // link to pass requests to.
        if (c.uplink) r.registry->OnLoginSucceededAfterUser(up, false, false, "P.router");
        zvtest::CaptureLog();
        r.Frame(0x6000, c.body, down);
        const std::string log = zvtest::GetCapturedLog();
        std::vector<Bytes> replies;
        for (const PostedReply& reply : r.services.reply.replies) {
            replies.push_back(reply.body);
            // The id comes out of the request body, so the router below can match the answer to
            // its question.
            EXPECT_EQ(reply.send_id, 7u);
            EXPECT_EQ(reply.flags, kFlags);
        }
        EXPECT_EQ(replies, c.replies);
        // An ASSERT, because the first entry is read just below.
        ASSERT_EQ(r.services.reply.resends.size(), c.resent ? 1u : 0u);
        if (c.resent) {
            const ReplyRequest& on = r.services.reply.resends[0];
            EXPECT_EQ(on.to, "P.router");
            // The body goes up byte for byte, with requester C, id 7 and the exclusions unchanged.
            EXPECT_EQ(on.body, c.body);
            EXPECT_EQ(on.type, 0x6000u);
            EXPECT_EQ(on.send_id, 7u);
            EXPECT_EQ(on.flags, kFlags);
        }
        // A request that was neither answered nor passed on must be one of the malformed ones, and
        // those have to leave a trace in the log.
        if (c.replies.empty() && !c.resent) {
            EXPECT_TRUE(Has(log, "Couldn't parse service resolve block from the down link")) << log;
        }
        // Passing a request on uses ReSend; a Send would mean the registry had opened a question
        // of its own.
        EXPECT_TRUE(r.services.reply.sends.empty());
    }
}

}  // namespace
