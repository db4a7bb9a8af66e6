// The initiator's and the acceptor's steps against each other in memory,
// with the stand-in authentication server's answers.
#include <gtest/gtest.h>

#include <cstring>

#include "handshake_pair.h"
#include "provider_env.h"

using namespace handshake_test;

namespace {

// Matches a part of a line, so the tests depend on a phrase of the message and not on its full
// wording.
bool Logged(const FakeHost& h, const std::string& part) {
    for (const auto& line : h.log)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// Both ends authenticated: the protected stream works both ways.
void ExpectLinked(Pair& p) {
    // A failing ASSERT returns from this helper only, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE; without that they would go on with a pair that is not linked.
    ASSERT_EQ(p.initiator.State(), stAuthenticated) << p.initiator_result;
    ASSERT_EQ(p.acceptor.State(), stAuthenticated) << p.acceptor_result;
    EXPECT_EQ(p.acceptor.PeerName(), "A");
    EXPECT_EQ(p.initiator.PeerName(), "R");
    Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Encrypt and Decrypt work in place, so the original is kept for comparison. The bytes in
    // between are not examined, because links without protection go through here too; the policy
    // test checks Protected() for that.
    const Bytes plain = data;
    ASSERT_EQ(p.initiator.SendSide().Encrypt(data), 0u);
    ASSERT_EQ(p.acceptor.ReceiveSide().Decrypt(data), 0u);
    EXPECT_EQ(data, plain);
    // The decrypted data is reused for the way back, which has its own pair of streams: the
    // acceptor's sending side and the initiator's receiving side.
    ASSERT_EQ(p.acceptor.SendSide().Encrypt(data), 0u);
    ASSERT_EQ(p.initiator.ReceiveSide().Decrypt(data), 0u);
    EXPECT_EQ(data, plain);
    EXPECT_FALSE(p.ih.closed);
    EXPECT_FALSE(p.ah.closed);
}

TEST(HandshakeSteps, LinkAuthenticatesInAnyChunking) {
    // The connect type is 7 bytes with its zero. Chunk 7 ends exactly on it, chunk 3 crosses it
    // (3, 3, then 1 byte of it with 2 of packet 2), chunk 1 splits every field, and 0 delivers
    // whatever is pending.
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{3}, size_t{7}, size_t{64}}) {
        SCOPED_TRACE(chunk);
        Pair p;
        p.chunk = chunk;
        p.Start();
        ASSERT_NO_FATAL_FAILURE(ExpectLinked(p));
        EXPECT_TRUE(p.initiator.Crypting());
        EXPECT_TRUE(p.acceptor.PeerTrusted());
        EXPECT_TRUE(p.acceptor.PeerIsDefault());
        EXPECT_TRUE(p.ih.oper_list_set);
        // The list set for user A in PairConfig, which reaches the initiator's host by way of the
        // service's answer and the handshake.
        EXPECT_EQ(p.ih.oper_list, "R;A");
        // Nothing may remain after the last handshake packet, or those bytes would belong to the
        // protected stream.
        EXPECT_TRUE(p.initiator.Leftover().empty());
    }
}

TEST(HandshakeSteps, WireStartsWithNormalAndItsZeroThenFramedPacketTwo) {
    Pair p;
    p.Start();
    // 7 bytes of connect type and the 4-byte size of packet 2 are the least that lets the checks
    // below read within the buffer.
    ASSERT_GE(p.ih.sent.size(), 11u);
    // Comparing 7 bytes takes in the literal's own terminating zero, which is part of what is
    // sent.
    EXPECT_EQ(std::memcmp(p.ih.sent.data(), "Normal", 7), 0);
    uint32_t size = 0;
    EXPECT_EQ(ReadPacketSize(p.ih.sent.data() + 7, p.ih.sent.size() - 7, true, size),
              FrameStatus::kReady);
    // The root router does not take a node list from its token.
    Pair root;
    // Must be set before Start, since the host is asked during the handshake.
    root.ih.root = true;
    root.Start();
    ASSERT_NO_FATAL_FAILURE(ExpectLinked(root));
    EXPECT_FALSE(root.ih.oper_list_set);
}

TEST(HandshakeSteps, OneStepAtATimeLeavesPacketTwoForTheNextState) {
    Pair p;
    p.acceptor.Accepted();
    p.initiator.StartAuthentication();
    // Step lowers size by what it consumed, so the same two variables carry the position from one
    // call to the next. The acceptor's own output goes to ah.sent and does not disturb this
    // buffer.
    const uint8_t* data = p.ih.sent.data();
    size_t size = p.ih.sent.size();
    // One step takes the 7 bytes of the connect type and stops, though packet 2 is already there;
    // the next step consumes the rest and asks for the service's address.
    EXPECT_EQ(p.acceptor.Step(data, size), kStepContinue);
    EXPECT_EQ(p.acceptor.State(), stConnectType);
    EXPECT_EQ(size, p.ih.sent.size() - 7);
    EXPECT_EQ(p.acceptor.Step(data, size), kStepContinue);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(p.ah.resolve_asked);
}

TEST(HandshakeSteps, CryptPolicyAndProtocolVersion) {
    struct Case {
        const char* name;
        bool up_crypt;
        uint32_t version;
        bool down_crypt, loyal;
        ZvErrCode acceptor_error;  // 0: linked
        // Compared only when the link is expected to succeed; in rows with an error they have no
        // effect. The two can differ: a plain link of version 1 is protected by digests without
        // being encrypted, so it has false and true.
        bool crypting, protected_link;
    } cases[] = {
        {"both crypt", true, 2, true, false, 0, true, true},
        {"plain against crypting acceptor", false, 2, true, false, zverr::MQASNS_CRYPT_POLITICS,
         false, false},
        {"plain against loyal acceptor", false, 2, true, true, 0, false, false},
        {"plain, version 1: digests", false, 1, true, true, 0, false, true},
        {"crypting against plain acceptor", true, 2, false, false, zverr::MQASNS_CRYPT_POLITICS,
         true, true},
        {"version 3 refused", true, 3, true, false, zverr::MQASNS_PROTOCOL_VERSION_MISMATCH, false,
         false},
        {"version 1 crypting", true, 1, true, false, 0, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HandshakeSettings is = InitiatorSettings();
        is.up_crypt_use = k.up_crypt;
        is.protocol_version = k.version;
        HandshakeSettings as = AcceptorSettings();
        as.down_crypt_use = k.down_crypt;
        as.down_crypt_loyal = k.loyal;
        Pair p(is, as);
        p.Start();
        if (k.acceptor_error) {
            EXPECT_EQ(p.acceptor_result, kStepError);
            EXPECT_EQ(p.acceptor.LastError(), k.acceptor_error);
            // The initiator is only required not to be authenticated, as the refusal is decided on
            // the acceptor's side and its exact state here is left open.
            EXPECT_NE(p.initiator.State(), stAuthenticated);
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(ExpectLinked(p));
        EXPECT_EQ(p.acceptor.Crypting(), k.crypting);
        EXPECT_EQ(p.acceptor.Protected(), k.protected_link);
        EXPECT_EQ(p.initiator.Protected(), k.protected_link);
        // The version is held in the top byte: 1 is reported as 0x01000000 and 2 as 0x02000000.
        EXPECT_EQ(p.acceptor.PeerVersion(), k.version << 24);
    }
}

TEST(HandshakeSteps, ServiceRefusalsReachTheInitiator) {
    struct Case {
        const char* name;
        void (*arrange)(Pair&);
        int initiator_result;
        ZvErrCode initiator_error;
        bool acceptor_node_cleared;
    } cases[] = {
        {"initiator bad", [](Pair& p) { p.config.users["A"].refuse = 0xC006; }, kStepLoginRefused,
         0xC006, false},
        {"initiator unknown", [](Pair& p) { p.config.users.erase("A"); }, kStepLoginRefused, 0xC005,
         false},
        {"acceptor unknown", [](Pair& p) { p.config.users.erase("R"); }, kStepError, 0xC007, true},
        {"initiator's password differs", [](Pair& p) { p.config.users["A"].password = "old"; },
         kStepLoginRefused, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Pair p;
        k.arrange(p);
        p.Start();
        EXPECT_EQ(p.initiator_result, k.initiator_result);
        // Zero in the table means that the error code is not compared, not that success is
        // expected: the row with the differing password still demands kStepLoginRefused.
        if (k.initiator_error) {
            EXPECT_EQ(p.initiator.LastError(), k.initiator_error);
        }
        EXPECT_NE(p.initiator.State(), stAuthenticated);
        EXPECT_NE(p.acceptor.State(), stAuthenticated);
        EXPECT_EQ(p.ah.node_cleared, k.acceptor_node_cleared);
        // A refusal leaves the acceptor rejected; only ACCEPTOR_* codes keep the connection.
        if (p.last_service_result) {
            EXPECT_EQ(p.acceptor.State(), stRejected);
            // The two flags are opposites here: when the acceptor's own account is unknown, its
            // node name is cleared and the connection stays open; when the initiator is refused,
            // the connection is closed and the name kept.
            EXPECT_EQ(p.ah.closed, !k.acceptor_node_cleared);
            // The refusal on the wire: a frame of the 4-byte code.
            ASSERT_EQ(p.ah.sent.size(), 8u);
            uint32_t code = 0;
            std::memcpy(&code, p.ah.sent.data() + 4, 4);
            EXPECT_EQ(code, p.last_service_result);
        }
    }
    // Run once more outside the table because the loop does not look at the log, and here the
    // message is the thing to check.
    Pair p;
    p.config.users["A"].password = "old";
    p.Start();
    EXPECT_TRUE(Logged(p.ih, "Username and/or password not accepted"));
}

TEST(HandshakeSteps, TamperedAcceptorTokenClosesMarkedDead) {
    Pair p;
    // The service answers a time mark one bit off: the token is decrypted
    // with the acceptor's stream, changed and encrypted again.
    p.tamper = [](const Bytes& request_body, uint32_t&, Bytes& body) {
        // A failing ASSERT leaves just this lambda and the handshake goes on; the checks after
        // Start then show that the mark was not changed.
        AuthRequest request;
        ASSERT_EQ(ParseAuthRequest(request_body.data(), request_body.size(), request), 0u);
        Bytes it, at;
        ASSERT_EQ(ParseAuthReply(body.data(), body.size(), it, at), 0u);
        CryptContext reader, writer;
        // Two streams opened with the same password and random value start in the same state: one
        // to read the service's answer, one to write the changed answer. The password must be the
        // acceptor's, as in AcceptorSettings.
        ASSERT_EQ(OpenAuthStream("root-secret", request.acceptor_random, reader), 0u);
        ASSERT_EQ(OpenAuthStream("root-secret", request.acceptor_random, writer), 0u);
        Bytes inner = request.encrypted_inner;
        // The service's stream has already passed over the request's inner part before it encrypts
        // the token, so both streams must pass over it too. The reader decrypts it, the writer
        // encrypts the resulting plain bytes again; without this the token would come out as
        // garbage on either side.
        ASSERT_EQ(reader.Decrypt(inner), 0u);
        ASSERT_EQ(writer.Encrypt(inner), 0u);
        ASSERT_EQ(reader.Decrypt(at), 0u);
        AcceptorToken token;
        ASSERT_EQ(ParseAcceptorToken(at.data(), at.size(), token), 0u);
        token.time_mark[2] ^= 0x10;
        ASSERT_EQ(ComposeAcceptorToken(token, at), 0u);
        ASSERT_EQ(writer.Encrypt(at), 0u);
        // The initiator's token goes back as it came, so the changed time mark is the one
        // difference the acceptor can object to.
        ASSERT_EQ(ComposeAuthReply(it, at, body), 0u);
    };
    p.Start();
    // The acceptor finds this while handling the service's reply, so its state is checked here and
    // not acceptor_result.
    EXPECT_EQ(p.acceptor.State(), stRejected);
    EXPECT_TRUE(p.ah.closed);
    EXPECT_TRUE(p.ah.close_mark_dead);
    EXPECT_TRUE(Logged(p.ah, "invalid time mark"));
}

TEST(HandshakeSteps, LateAndStrangeAnswersChangeNothing) {
    Pair p;
    p.acceptor.Accepted();
    p.initiator.StartAuthentication();
    // Deliver packets 1 and 2 only.
    p.acceptor_result = p.acceptor.OnData(p.ih.sent.data(), p.ih.sent.size());
    p.to_acceptor = p.ih.sent.size();
    // Run is not called in this test: the resolution stays unanswered, so that each late or wrong
    // answer can be given by hand.
    ASSERT_TRUE(p.ah.resolve_asked);
    // The state together with the change count names one particular wait. A report with the same
    // state but a count one lower belongs to an earlier wait and must not end this one.
    const uint32_t state = p.acceptor.State(), changes = p.acceptor.Changes();
    // A failure reported for an older state is ignored...
    p.acceptor.OnResolveFailed(state, changes - 1, 0x9002);
    EXPECT_EQ(p.acceptor.State(), state);
    EXPECT_FALSE(p.ah.closed);
    // ... a reply nobody waits for as well.
    p.acceptor.OnAuthReply(77, kAuthCategory, 0, "x", {});
    p.acceptor.OnAuthReplyFailed(77, 1);
    // No request has been sent yet and ids start at 1, so 77 matches nothing; such replies are
    // logged and otherwise dropped.
    EXPECT_EQ(p.acceptor.State(), state);
    EXPECT_TRUE(Logged(p.ah, "Strange reply received"));
    EXPECT_TRUE(Logged(p.ah, "Strange \"reply failed\" received"));
    // The current failure rejects.
    p.acceptor.OnResolveFailed(state, changes, 0x9002);
    // The same error code as before, now with the current count, is accepted as the failure of
    // this wait.
    EXPECT_EQ(p.acceptor.State(), stRejected);
    EXPECT_TRUE(p.ah.closed);
    EXPECT_TRUE(p.ah.close_graceful);
    // A resolution arriving after that sends nothing.
    p.acceptor.OnResolved("R.ASNS");
    // The resolved address would normally lead to a request; after a rejection the queue has to
    // stay empty.
    EXPECT_TRUE(p.ah.requests.empty());
}

TEST(HandshakeSteps, ReplyOfAnotherCategoryOrFailedRejects) {
    for (bool failed : {false, true}) {
        Pair p;
        p.acceptor.Accepted();
        p.initiator.StartAuthentication();
        p.acceptor.OnData(p.ih.sent.data(), p.ih.sent.size());
        p.acceptor.OnResolved("R.ASNS");
        ASSERT_EQ(p.acceptor.State(), stWaitTokens);
        ASSERT_EQ(p.ah.requests.size(), 1u);
        // The real id is used so that the answer is matched to the waiting request; the rejection
        // then comes from the category or the reported failure and not from an unknown id.
        const uint64_t id = p.ah.requests.front().first;
        if (failed)
            p.acceptor.OnAuthReplyFailed(id, zverr::MQ_TIMEOUT);
        else
            p.acceptor.OnAuthReply(id, "Zv_System", 0, "x", {});
        EXPECT_EQ(p.acceptor.State(), stRejected);
        EXPECT_TRUE(p.ah.closed);
    }
}

TEST(HandshakeSteps, HandshakeDataLimitPerState) {
    // Packet 2 of 8192 bytes in all is read (and refused as a packet: it is
    // not authentication info); one byte more is refused as too long.
    for (size_t total : {size_t{8192}, size_t{8193}}) {
        SCOPED_TRACE(total);
        Pair p;
        p.acceptor.Accepted();
        // The connect type has to come first, and sizeof takes in its terminating zero. It is a
        // packet of its own and does not count towards the 8192 bytes tested here.
        Bytes bytes(kConnectTypeNormal, kConnectTypeNormal + sizeof kConnectTypeNormal);
        Bytes frame(total, 'x');
        // The length field does not count itself: a total of 8192 gives 8188, and 8193 gives 8189.
        const uint32_t len = static_cast<uint32_t>(total - 4);
        std::memcpy(frame.data(), &len, 4);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        EXPECT_EQ(p.acceptor.OnData(bytes.data(), bytes.size()), kStepError);
        // Both sizes end in kStepError, so the log is what tells them apart: each message must
        // appear for its own size and be absent for the other.
        EXPECT_EQ(Logged(p.ah, "Authentication info parse error"), total == 8192);
        EXPECT_EQ(Logged(p.ah, "exceeds maximum authentication length"), total == 8193);
    }
    // Bytes past the packet are refused.
    Pair p;
    p.acceptor.Accepted();
    p.initiator.StartAuthentication();
    Bytes bytes = p.ih.sent;
    // A single byte after packet 2 is enough. The initiator has to wait for the acceptor's answer
    // before it sends more, so nothing may follow here.
    bytes.push_back(0);
    EXPECT_EQ(p.acceptor.OnData(bytes.data(), bytes.size()), kStepError);
    EXPECT_TRUE(Logged(p.ah, "exceeds required authentication length"));
}

TEST(HandshakeSteps, LocalLogin) {
    struct Case {
        const char* name;
        std::string text;
        bool permitted;
        ZvErrCode password_check;
        int result;
        uint32_t answer;  // UINT32_MAX: none sent
    } cases[] = {
        {"accepted", "APPNAME=prog;PASSWORD=pw", true, 0, kStepContinue, 0},
        {"empty APPNAME", "PASSWORD=pw", true, 0, kStepError, 0x7002},
        {"password refused", "APPNAME=prog;PASSWORD=bad", true, zverr::MQCRYPT_BAD_AUTH_INFO,
         kStepError, 0x7002},
        {"local links prohibited", "APPNAME=prog", false, 0, kStepError, UINT32_MAX},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Pair p;
        // Both host answers must be in place before the first bytes arrive, since the acceptor
        // asks for them while it reads.
        p.ah.local_permitted = k.permitted;
        p.ah.local_password_result = k.password_check;
        p.acceptor.Accepted();
        Bytes bytes(kConnectTypeLocal, kConnectTypeLocal + sizeof kConnectTypeLocal);
        bytes.insert(bytes.end(), k.text.begin(), k.text.end());
        bytes.push_back(0);
        // In two reads: the login text's zero comes with the second.
        const int first = p.acceptor.OnData(bytes.data(), bytes.size() - 1);
        // The last byte is given only to an acceptor that is waiting for it. Where local links are
        // prohibited the first read already fails, and that result is the one compared.
        const int result = first == kStepWait ? p.acceptor.OnData(&bytes.back(), 1) : first;
        EXPECT_EQ(result, k.result);
        if (k.answer == UINT32_MAX) {
            EXPECT_TRUE(p.ah.sent.empty());
            continue;
        }
        // A local client gets the bare 4-byte code, with no length in front, unlike the 8-byte
        // refusal on a router link.
        ASSERT_EQ(p.ah.sent.size(), 4u);
        uint32_t answer = 0;
        std::memcpy(&answer, p.ah.sent.data(), 4);
        EXPECT_EQ(answer, k.answer);
        // Compares two conditions, so it also demands that a refused login is not left
        // authenticated.
        EXPECT_EQ(p.acceptor.State() == stAuthenticated, k.result == kStepContinue);
        EXPECT_TRUE(p.acceptor.IsLocal());
    }
    Pair p;
    p.acceptor.Accepted();
    // The explicit length keeps the embedded zeros: 6 bytes of type, 10 of login text with its
    // zero, and one x after it. That last byte makes 17 and is the reason for the refusal.
    const std::string t = std::string("Local\0APPNAME=p\0x", 17);
    EXPECT_EQ(p.acceptor.OnData(reinterpret_cast<const uint8_t*>(t.data()), t.size()), kStepError);
}

TEST(HandshakeSteps, InitiatorStartRules) {
    HandshakeSettings s = InitiatorSettings();
    s.user_name.clear();
    FakeHost h;
    HandshakeInitiator no_user(h, s, false);
    // A missing user name is found before anything is sent, so the peer sees no half-started
    // login.
    EXPECT_EQ(no_user.StartAuthentication(), zverr::MQCRYPT_NO_AUTH_INFO);
    EXPECT_EQ(no_user.State(), stRejected);
    EXPECT_TRUE(h.closed);
    EXPECT_TRUE(h.sent.empty());

    FakeHost h2;
    HandshakeInitiator twice(h2, InitiatorSettings(), false);
    ASSERT_EQ(twice.StartAuthentication(), 0u);
    // The second start is turned away by the state check, and the count of 1 shows that it did not
    // arm the timeout again.
    EXPECT_EQ(twice.StartAuthentication(), zverr::MQASNS_STATE_INVALID);
    EXPECT_EQ(h2.armed, 1);

    FakeHost h3;
    s = InitiatorSettings();
    s.password.clear();
    HandshakeInitiator no_password(h3, s, false);
    // Any error will do; the exact code for a missing password is not fixed by this test, but the
    // rejected state is.
    EXPECT_NE(no_password.StartAuthentication(), 0u);
    EXPECT_EQ(no_password.State(), stRejected);
}

TEST(HandshakeSteps, AcceptorRefusesWhatItDoesNotServe) {
    struct Case {
        const char* name;
        // Built with an explicit length, because a string made from the literal alone would lose
        // the zero and the acceptor would still be waiting for the end of the type.
        std::string bytes;
        bool remote_permitted;
    } cases[] = {
        {"unknown type", std::string("Weird\0", 6), true},
        {"remote prohibited", std::string("Normal\0", 7), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Pair p;
        p.ah.remote_permitted = k.remote_permitted;
        p.acceptor.Accepted();
        EXPECT_EQ(
            p.acceptor.OnData(reinterpret_cast<const uint8_t*>(k.bytes.data()), k.bytes.size()),
            kStepError);
    }
    // An address that is not IPv4 text cannot go into the request.
    Pair p;
    p.ah.host = "_Undefined_";
    p.Start();
    EXPECT_EQ(p.acceptor.State(), stRejected);
    EXPECT_EQ(p.acceptor.LastError(), zverr::MQASNS_INVALID_IP);
}

}  // namespace
