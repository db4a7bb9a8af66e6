// The handshake's packets end to end in one process: an initiator and an
// acceptor built from the packet functions, the stand-in authentication
// server's answer in between, and the faults each side must catch.
#include "asns/handshake/handshake_packets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "asns/handshake/handshake_checks.h"
#include "asns_sim.h"
#include "provider_env.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

using namespace NS_RouterAsNs::handshake;

namespace {

// R is the usual acceptor and A the usual initiator, matching the defaults of the two structures
// below. B exists to be untrusted; the others keep the default, which is trusted.
asns_sim::Config MakeConfig() {
    asns_sim::Config c;
    c.users["R"].password = "root-secret";
    c.users["A"].password = "child-a-secret";
    c.users["A"].nodes = "R;A";
    c.users["B"].password = "child-b-secret";
    c.users["B"].trusted = false;
    return c;
}

// What one side keeps between its steps.
struct Initiator {
    // These match user A in MakeConfig. A test changes one of them before the conversation runs to
    // make the two sides disagree.
    std::string user = "A", password = "child-a-secret";
    uint32_t version = kProtocolVersion2;
    // Sent in packet 2 and needed again later: it opens the auth stream together with the
    // password, and the token must carry it back.
    uint64_t random = 0;
    // The auth stream reads the token. The send and receive contexts stay unset until
    // CheckInitiatorToken has accepted it.
    CryptContext auth, send, receive;
    InitiatorToken token;
};

// The acceptor keeps what it read from packet 2, its random and its time mark, because the token
// and packet 6 are compared with them. Its auth stream is opened once, encrypts the request's
// inner block and later reads the token, so it must not be reopened in between.
struct Acceptor {
    std::string node = "R", password = "root-secret";
    AuthInfo info;
    uint64_t random = 0;
    TimeMark mark{};
    CryptContext auth, send, receive;
};

// Strips the four length bytes. Trailing bytes are not allowed, so the frame must hold exactly one
// packet.
Bytes Body(const Bytes& frame) {
    uint32_t size = 0;
    EXPECT_EQ(ReadPacketSize(frame.data(), frame.size(), false, size), FrameStatus::kReady);
    return Bytes(frame.begin() + 4, frame.begin() + 4 + size);
}

// Packet 2 from the initiator, framed.
Bytes InitiatorStart(Initiator& in) {
    EXPECT_EQ(DrawRandom(in.random), 0u);
    AuthInfo info;
    info.version = in.version;
    info.crypt_request = 1;
    info.user_name = in.user;
    info.random = in.random;
    Bytes body;
    EXPECT_EQ(ComposeAuthInfo(info, body), 0u);
    return FramePacket(body.data(), body.size());
}

// Packet 3's body from the acceptor.
Bytes AcceptorRequest(Acceptor& ac, const Bytes& packet2) {
    const Bytes body = Body(packet2);
    EXPECT_EQ(ParseAuthInfo(body.data(), body.size(), ac.info), 0u);
    // The mark is taken once and stored. The same value goes into the inner block and is expected
    // back in the acceptor's token and in packet 6, so taking the time again later would break
    // both checks.
    ac.mark = CurrentTimeMark();
    AuthInnerBlock inner{ac.info.version, 0x0100007F, ac.info.user_name, ac.info.random, ac.mark};
    Bytes inner_bytes;
    EXPECT_EQ(ComposeInnerBlock(inner, inner_bytes), 0u);
    EXPECT_EQ(DrawRandom(ac.random), 0u);
    // The stream comes from the acceptor's password and its fresh random. The random travels
    // beside the encrypted block, so a server that knows the password can open the same stream.
    EXPECT_EQ(OpenAuthStream(ac.password, ac.random, ac.auth), 0u);
    EXPECT_EQ(ac.auth.Encrypt(inner_bytes), 0u);
    AuthRequest request;
    request.acceptor_name = ac.node;
    request.acceptor_random = ac.random;
    request.encrypted_inner = inner_bytes;
    Bytes out;
    EXPECT_EQ(ComposeAuthRequest(request, out), 0u);
    return out;
}

// Each conversation has its own copy of the configuration, so a test can remove or mark a user
// without touching other cases.
struct Conversation {
    Initiator in;
    Acceptor ac;
    asns_sim::Config config = MakeConfig();
    asns_sim::Answer answer;
    Bytes initiator_token, acceptor_token;
};

// Runs packets 2 to 4; the reply is left in c.answer and split when 0.
void ToServiceReply(Conversation& c) {
    // A refusal by the service is not a failure here: the tokens stay empty and the caller looks
    // at the result. The ASSERT below only leaves this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    const Bytes request = AcceptorRequest(c.ac, InitiatorStart(c.in));
    c.answer = asns_sim::HandleRequest(c.config, request.data(), request.size());
    if (c.answer.result == 0) {
        ASSERT_EQ(ParseAuthReply(c.answer.body.data(), c.answer.body.size(), c.initiator_token,
                                 c.acceptor_token),
                  0u);
    }
}

TEST(HandshakeConversation, BothSidesEndWithOneSessionKeyAndTheProofMatches) {
    Conversation c;
    ASSERT_NO_FATAL_FAILURE(ToServiceReply(c));
    ASSERT_EQ(c.answer.result, 0u);
    EXPECT_EQ(c.answer.session_key.size(), 32u);

    // The token is read with the stream that encrypted the request, then compared with the stored
    // mark and user name. Only after that are the two session contexts filled.
    const auto acc = CheckAcceptorToken(c.ac.auth, c.acceptor_token, c.ac.mark, c.ac.info.user_name,
                                        c.ac.send, c.ac.receive);
    ASSERT_EQ(acc.result, kStepContinue) << acc.what;
    EXPECT_TRUE(acc.trusted);

    // Packet 5 framed, read by the initiator.
    Bytes p5;
    // Packet 5 carries the initiator's token together with the acceptor's random. The initiator
    // learns that random only here and must return it in packet 6.
    ASSERT_EQ(ComposeTokens(c.initiator_token, c.ac.random, p5), 0u);
    const Bytes p5_body = Body(FramePacket(p5.data(), p5.size()));
    TokensPacket tokens;
    ASSERT_EQ(ParseTokens(p5_body.data(), p5_body.size(), tokens), 0u);
    ASSERT_EQ(tokens.result, 0u);
    // Opened with the random the initiator drew for packet 2. Another password or random would
    // give a stream that cannot read the token.
    ASSERT_EQ(OpenAuthStream(c.in.password, c.in.random, c.in.auth), 0u);
    const auto ini = CheckInitiatorToken(c.in.auth, tokens.initiator_token, c.in.version,
                                         c.in.random, c.in.token, c.in.send, c.in.receive);
    ASSERT_EQ(ini.result, kStepContinue) << ini.what;
    EXPECT_EQ(c.in.token.acceptor_name, "R");
    EXPECT_EQ(c.in.token.node_list, "R;A");

    // Packets 6 and 7 under the session key.
    Bytes p6;
    // The initiator builds packet 6 from the values it received, the random from packet 5 and the
    // mark from its token, while the acceptor checks them against the values it kept. This shows
    // that the initiator could read its token.
    ASSERT_EQ(BuildInitiatorPacket(&c.in.send, tokens.acceptor_random, c.in.token.time_mark, p6),
              0u);
    const auto p6_check =
        CheckInitiatorPacket(&c.ac.receive, p6.data(), p6.size(), c.ac.random, c.ac.mark);
    ASSERT_EQ(p6_check.result, kStepContinue) << p6_check.what;
    Bytes p7;
    // Packet 7 goes the other way, under the acceptor's send context, and proves the user name
    // back to the initiator.
    ASSERT_EQ(BuildAcceptorPacket(&c.ac.send, c.ac.info.user_name, p7), 0u);
    const auto p7_check = CheckAcceptorPacket(&c.in.receive, p7.data(), p7.size(), c.in.user);
    ASSERT_EQ(p7_check.result, kStepContinue) << p7_check.what;

    // The protected stream goes on in both directions from there.
    Bytes data = {'f', 'r', 'a', 'm', 'e'};
    const Bytes plain = data;
    // Encrypt and Decrypt work in place. Each send context pairs with the other side's receive
    // context, and both have already handled packet 6 or 7, so getting the text back shows that
    // they are still in step.
    ASSERT_EQ(c.in.send.Encrypt(data), 0u);
    EXPECT_NE(data, plain);
    ASSERT_EQ(c.ac.receive.Decrypt(data), 0u);
    EXPECT_EQ(data, plain);
    ASSERT_EQ(c.ac.send.Encrypt(data), 0u);
    ASSERT_EQ(c.in.receive.Decrypt(data), 0u);
    EXPECT_EQ(data, plain);
}

TEST(HandshakeConversation, PlainLinkCarriesTheCryptopacketsUnencrypted) {
    Conversation c;
    ASSERT_NO_FATAL_FAILURE(ToServiceReply(c));
    ASSERT_EQ(c.answer.result, 0u);
    Bytes p6, p7;
    const TimeMark mark = c.ac.mark;
    // A null context builds and reads the packet without encryption. The checks of the random and
    // the mark still apply.
    ASSERT_EQ(BuildInitiatorPacket(nullptr, c.ac.random, mark, p6), 0u);
    EXPECT_EQ(CheckInitiatorPacket(nullptr, p6.data(), p6.size(), c.ac.random, mark).result,
              kStepContinue);
    ASSERT_EQ(BuildAcceptorPacket(nullptr, "A", p7), 0u);
    // The proof prefix must be readable in the packet's bytes. The end is moved back by one to
    // leave out the array's closing zero, so only the characters are searched for.
    EXPECT_NE(
        std::search(p7.begin(), p7.end(), std::begin(kProofPrefix), std::end(kProofPrefix) - 1),
        p7.end());
    EXPECT_EQ(CheckAcceptorPacket(nullptr, p7.data(), p7.size(), "A").result, kStepContinue);
}

// The service's refusals and the faults each side must catch.
TEST(HandshakeConversation, ServiceRefusesUnknownAndMarkedRouters) {
    struct Case {
        const char* name;
        // Applied before any packet is built, so a row can change what the service knows as well
        // as what a side uses, such as the acceptor's password.
        void (*arrange)(Conversation&);
        uint32_t result;
    } cases[] = {
        {"unknown initiator", [](Conversation& c) { c.config.users.erase("A"); },
         zverr::ASNS_INITIATOR_UNKNOWN},
        {"initiator marked bad", [](Conversation& c) { c.config.users["A"].refuse = 0xC006; },
         0xC006},
        {"unknown acceptor", [](Conversation& c) { c.config.users.erase("R"); }, 0xC007},
        {"acceptor marked bad", [](Conversation& c) { c.config.users["R"].refuse = 0xC008; },
         0xC008},
        {"acceptor with another password", [](Conversation& c) { c.ac.password = "other"; },
         0xC008},
        {"initiator code on the acceptor is not used",
         [](Conversation& c) { c.config.users["R"].refuse = 0xC006; }, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conversation c;
        // A wrong acceptor password gives the same 0xC008 as an acceptor marked bad. In the last
        // row the initiator's code 0xC006 stands on the acceptor's entry, so the service passes
        // over it and answers 0.
        k.arrange(c);
        ASSERT_NO_FATAL_FAILURE(ToServiceReply(c));
        EXPECT_EQ(c.answer.result, k.result);
        // The body is empty exactly when the service refuses, so tokens never come with an error
        // code.
        EXPECT_EQ(c.answer.body.empty(), k.result != 0);
    }
}

TEST(HandshakeConversation, RefusalPacketIsFourBytesAndCarriesTheCode) {
    Bytes refusal;
    ASSERT_EQ(ComposeRefusal(0xC006, refusal), 0u);
    ASSERT_EQ(refusal.size(), 4u);
    TokensPacket p;
    // Reading succeeds because a refusal is a well-formed packet. The code is in the result field,
    // so a caller must look at both the return value and that field.
    ASSERT_EQ(ParseTokens(refusal.data(), refusal.size(), p), 0u);
    EXPECT_EQ(p.result, 0xC006u);
    refusal.push_back(0);  // a refusal with anything behind it is not one
    EXPECT_NE(ParseTokens(refusal.data(), refusal.size(), p), 0u);
}

TEST(HandshakeConversation, InitiatorWithAnotherPasswordCannotReadItsToken) {
    Conversation c;
    // The service encrypts the token with the password in its own configuration, so it answers 0
    // and the mismatch shows only when the initiator tries to read the token.
    c.in.password = "not-what-asns-knows";
    ASSERT_NO_FATAL_FAILURE(ToServiceReply(c));
    ASSERT_EQ(c.answer.result, 0u);
    ASSERT_EQ(OpenAuthStream(c.in.password, c.in.random, c.in.auth), 0u);
    const auto r = CheckInitiatorToken(c.in.auth, c.initiator_token, c.in.version, c.in.random,
                                       c.in.token, c.in.send, c.in.receive);
    // This counts as a refused login and not as an intrusion, since a wrong password is enough to
    // cause it. An error code must come with it.
    EXPECT_EQ(r.result, kStepLoginRefused);
    EXPECT_NE(r.last_error, 0u);
}

TEST(HandshakeConversation, AcceptorTokenChecksAreIntrusions) {
    struct Case {
        const char* name;
        // The change is made after the service has answered, to the values the acceptor remembers.
        // The token still decrypts properly, and only the comparison can fail.
        void (*tamper)(Acceptor&);
        int result;
    } cases[] = {
        {"time mark one bit off", [](Acceptor& a) { a.mark[0] ^= 1; }, kStepIntrusion},
        {"another initiator name", [](Acceptor& a) { a.info.user_name = "B"; }, kStepIntrusion},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conversation c;
        ASSERT_NO_FATAL_FAILURE(ToServiceReply(c));
        ASSERT_EQ(c.answer.result, 0u);
        k.tamper(c.ac);
        EXPECT_EQ(CheckAcceptorToken(c.ac.auth, c.acceptor_token, c.ac.mark, c.ac.info.user_name,
                                     c.ac.send, c.ac.receive)
                      .result,
                  k.result);
        // A failed check must leave the send context unset, so no session can go on with a key
        // from a token that was not accepted.
        EXPECT_FALSE(c.ac.send.Valid());
    }
    // A token the acceptor's stream did not encrypt cannot be read: an error.
    Conversation c;
    ASSERT_NO_FATAL_FAILURE(ToServiceReply(c));
    c.acceptor_token[5] ^= 0x40;
    // Only the absence of kStepContinue is required; the test does not fix which failure a damaged
    // byte leads to.
    const auto r = CheckAcceptorToken(c.ac.auth, c.acceptor_token, c.ac.mark, c.ac.info.user_name,
                                      c.ac.send, c.ac.receive);
    EXPECT_NE(r.result, kStepContinue);
}

TEST(HandshakeConversation, UntrustedInitiatorIsMarkedInTheAcceptorToken) {
    Conversation c;
    // Only the user name reaches the service through packet 2. The trusted flag then comes from
    // B's entry in the configuration.
    c.in.user = "B";
    c.in.password = "child-b-secret";
    ASSERT_NO_FATAL_FAILURE(ToServiceReply(c));
    ASSERT_EQ(c.answer.result, 0u);
    const auto r =
        CheckAcceptorToken(c.ac.auth, c.acceptor_token, c.ac.mark, "B", c.ac.send, c.ac.receive);
    // An untrusted initiator is still let in. The step continues as for a trusted one, and only
    // the flag tells them apart.
    ASSERT_EQ(r.result, kStepContinue) << r.what;
    EXPECT_FALSE(r.trusted);
}

TEST(HandshakeConversation, InitiatorTokenWithAnotherRandomIsAnIntrusion) {
    Conversation c;
    ASSERT_NO_FATAL_FAILURE(ToServiceReply(c));
    ASSERT_EQ(OpenAuthStream(c.in.password, c.in.random, c.in.auth), 0u);
    // The token is read with the right stream but compared with another random.
    const auto r = CheckInitiatorToken(c.in.auth, c.initiator_token, c.in.version, c.in.random ^ 1,
                                       c.in.token, c.in.send, c.in.receive);
    // The result says how to treat the peer, while last_error names the value that did not match.
    EXPECT_EQ(r.result, kStepIntrusion);
    EXPECT_EQ(r.last_error, zverr::MQASNS_RANDOM_NUMBER);
    // A token of a higher version than the initiator's own.
    Conversation d;
    // A second conversation gives a fresh stream and token, as the read above has already moved
    // the first stream on.
    ASSERT_NO_FATAL_FAILURE(ToServiceReply(d));
    ASSERT_EQ(OpenAuthStream(d.in.password, d.in.random, d.in.auth), 0u);
    EXPECT_EQ(CheckInitiatorToken(d.in.auth, d.initiator_token, kTokenVersion - 1, d.in.random,
                                  d.in.token, d.in.send, d.in.receive)
                  .result,
              kStepIntrusion);
}

TEST(HandshakeCryptopackets, ProofTextIsComparedWithItsTerminator) {
    Bytes proof, body;
    // The built text ends with its zero, and the rows below change one thing each about it.
    ASSERT_EQ(BuildProofText("A", proof), 0u);
    struct Case {
        const char* name;
        Bytes text;
        int result;
    } cases[] = {
        {"exact", proof, kStepContinue},
        {"one extra character",
         [&] {
             Bytes b = proof;
             // The character goes in front of the closing zero, so the text is still terminated
             // and differs only in its length and last characters.
             b.insert(b.end() - 1, 'x');
             return b;
         }(),
         kStepError},
        {"without terminator", Bytes(proof.begin(), proof.end() - 1), kStepError},
        {"another name",
         [] {
             Bytes b;
             BuildProofText("B", b);
             return b;
         }(),
         kStepError},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The block is composed as for packet 7 on a plain link, so the cases reach the text
        // comparison without any encryption in the way.
        ASSERT_EQ(ComposeBlock(k.text, body), 0u);
        EXPECT_EQ(CheckAcceptorPacket(nullptr, body.data(), body.size(), "A").result, k.result);
    }
    // The name alone takes up kMaxProofChars, which leaves no room for the prefix and the zero, so
    // building fails and no text is cut short.
    EXPECT_EQ(BuildProofText(std::string(kMaxProofChars, 'n'), proof),
              zverr::COMMON_BUFFER_TOO_SMALL);
}

TEST(HandshakeCryptopackets, InitiatorPacketWithAnotherRandomOrMarkIsAnIntrusion) {
    const TimeMark mark = MakeTimeMark(1700000000);
    Bytes body;
    ASSERT_EQ(BuildInitiatorPacket(nullptr, 42, mark, body), 0u);
    // The random differs by one, 43 against 42, while the mark is right.
    EXPECT_EQ(CheckInitiatorPacket(nullptr, body.data(), body.size(), 43, mark).result,
              kStepIntrusion);
    TimeMark other = mark;
    // One bit in the last of the mark's four bytes, so a comparison that stopped early would miss
    // it.
    other[3] ^= 0x80;
    EXPECT_EQ(CheckInitiatorPacket(nullptr, body.data(), body.size(), 42, other).result,
              kStepIntrusion);
    // A body that is one byte short is malformed and gives kStepError. The intrusion result is
    // kept for well-formed packets with wrong values.
    body.pop_back();
    EXPECT_EQ(CheckInitiatorPacket(nullptr, body.data(), body.size(), 42, mark).result, kStepError);
}

TEST(HandshakeFraming, LengthLimitsAndWaiting) {
    struct Case {
        uint32_t length;  // in the length field
        size_t present;   // body bytes present
        // Tells whether bytes behind the packet are allowed. With a length of 10 and 11 bytes
        // present, the packet is ready when they are and too much when they are not.
        bool trailing;
        FrameStatus status;
    } cases[] = {
        {0, 0, false, FrameStatus::kReady},       {8192, 8192, false, FrameStatus::kReady},
        {8193, 0, false, FrameStatus::kTooLarge}, {0xFFFFFFFF, 0, false, FrameStatus::kTooLarge},
        {10, 9, false, FrameStatus::kWait},       {10, 11, false, FrameStatus::kTooMuch},
        {10, 11, true, FrameStatus::kReady},
    };
    // The limit of 8192 is inclusive and judged from the length field alone: 8193 is refused with
    // no body present, where a smaller length would wait. A length of 0 is a complete packet.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.length);
        Bytes frame(4 + k.present, 0x5A);
        std::memcpy(frame.data(), &k.length, 4);
        // Starts at 1 so that the check below proves the function writes 0 whenever the packet is
        // not ready.
        uint32_t size = 1;
        EXPECT_EQ(ReadPacketSize(frame.data(), frame.size(), k.trailing, size), k.status);
        EXPECT_EQ(size, k.status == FrameStatus::kReady ? k.length : 0u);
    }
    uint32_t size = 0;
    const uint8_t three[3] = {1, 0, 0};
    // Three bytes do not fill the length field, so there is no length to judge yet and the reader
    // waits.
    EXPECT_EQ(ReadPacketSize(three, 3, false, size), FrameStatus::kWait);

    // PostToPeer: the length and the body as two pieces.
    std::vector<Bytes> pieces;
    const Bytes body = {1, 2, 3};
    ASSERT_EQ(PostToPeer(
                  [&](const void* d, size_t n) {
                      const auto* p = static_cast<const uint8_t*>(d);
                      pieces.emplace_back(p, p + n);
                      return ZvErrCode{0};
                  },
                  body.data(), body.size()),
              0u);
    ASSERT_EQ(pieces.size(), 2u);
    // The length goes out as four bytes with the lowest first, so a body of 3 gives 3, 0, 0, 0.
    EXPECT_EQ(pieces[0], (Bytes{3, 0, 0, 0}));
    EXPECT_EQ(pieces[1], body);
    // A sink failure is the post's failure.
    EXPECT_EQ(PostToPeer([](const void*, size_t) { return zverr::COMMON_SYSCALL_FAILED; },
                         body.data(), body.size()),
              zverr::COMMON_SYSCALL_FAILED);
}

TEST(HandshakeConnectType, KeptUntilTheZeroAndPacketTwoLeftBehind) {
    Bytes buffer;
    const uint8_t part1[] = {'N', 'o', 'r'};
    // The three bytes are taken into the buffer and counted as consumed, so the caller must not
    // pass them again.
    auto r = ReceiveConnectType(buffer, part1, sizeof part1);
    EXPECT_EQ(r.type, ConnectType::kWait);
    EXPECT_EQ(r.consumed, 3u);

    Bytes rest = {'m', 'a', 'l', 0};
    const Bytes p2 = FramePacket("xy", 2);
    rest.insert(rest.end(), p2.begin(), p2.end());
    r = ReceiveConnectType(buffer, rest.data(), rest.size());
    EXPECT_EQ(r.type, ConnectType::kNormal);
    // Of the ten bytes in this piece only the four up to the zero are consumed. The six of packet
    // 2 stay with the caller, who goes on reading at that offset.
    EXPECT_EQ(r.consumed, 4u);
    EXPECT_TRUE(buffer.empty());
    uint32_t size = 0;
    EXPECT_EQ(ReadPacketSize(rest.data() + r.consumed, rest.size() - r.consumed, false, size),
              FrameStatus::kReady);

    struct Case {
        // The lengths are given explicitly because a plain literal would end at the zero that
        // closes the word.
        std::string bytes;
        ConnectType type;
    } cases[] = {
        {std::string("Local\0", 6), ConnectType::kLocal},
        {std::string("Normal\0", 7), ConnectType::kNormal},
        {std::string("normal\0", 7), ConnectType::kUnknown},
        {std::string("Normal \0", 8), ConnectType::kUnknown},
        {std::string("\0", 1), ConnectType::kUnknown},
    };
    // The word must match exactly, so another case, a space at the end or an empty word is unknown
    // and does not wait for more.
    for (const Case& k : cases) {
        Bytes b;
        EXPECT_EQ(
            ReceiveConnectType(b, reinterpret_cast<const uint8_t*>(k.bytes.data()), k.bytes.size())
                .type,
            k.type)
            << k.bytes;
    }

    // 8192 bytes without a zero are kept; one more is refused.
    Bytes big;
    const Bytes junk(8192, 'x');
    EXPECT_EQ(ReceiveConnectType(big, junk.data(), junk.size()).type, ConnectType::kWait);
    EXPECT_EQ(ReceiveConnectType(big, junk.data(), 1).type, ConnectType::kTooLarge);
}

TEST(HandshakeLocalLogin, WaitsForTheZeroAndRefusesBytesBehindIt) {
    Bytes buffer;
    // The first piece has no zero, so the reader waits. The second is twelve characters and the
    // zero, and the parser then sees both pieces as one text split at the semicolon.
    const std::string a = "APPNAME=prog";
    const std::string b = std::string(";PASSWORD=pw\0", 13);
    EXPECT_EQ(ReceiveLocalLogin(buffer, reinterpret_cast<const uint8_t*>(a.data()), a.size()),
              LocalLoginStatus::kWait);
    EXPECT_EQ(ReceiveLocalLogin(buffer, reinterpret_cast<const uint8_t*>(b.data()), b.size()),
              LocalLoginStatus::kReady);
    const LocalLogin login = ParseLocalLogin(buffer);
    EXPECT_EQ(login.app_name, "prog");
    EXPECT_EQ(login.password, "pw");

    Bytes extra;
    // Nine characters, the zero and one byte more. Unlike the connect type, nothing may follow the
    // local login in the same piece.
    const std::string c = std::string("APPNAME=p\0X", 11);
    EXPECT_EQ(ReceiveLocalLogin(extra, reinterpret_cast<const uint8_t*>(c.data()), c.size()),
              LocalLoginStatus::kTooLong);
    // A text holding only the zero parses to empty fields and is not an error of the parser.
    EXPECT_TRUE(ParseLocalLogin(Bytes{0}).app_name.empty());
}

TEST(HandshakePackets, ReadersRefuseEveryShortenedOrLengthenedPacket) {
    AuthInfo info;
    info.user_name = "A";
    info.random = 0x1122334455667788;
    info.default_up_link = 1;
    Bytes p2;
    ASSERT_EQ(ComposeAuthInfo(info, p2), 0u);
    AuthInfo back;
    ASSERT_EQ(ParseAuthInfo(p2.data(), p2.size(), back), 0u);
    EXPECT_EQ(back.user_name, "A");
    EXPECT_EQ(back.random, info.random);
    EXPECT_EQ(back.default_up_link, 1);
    EXPECT_EQ(back.version, kProtocolVersion2);
    // Every shorter length is tried, from 0 to one byte less than the whole, so a cut inside any
    // field or between two fields must be noticed.
    for (size_t n = 0; n < p2.size(); ++n) EXPECT_NE(ParseAuthInfo(p2.data(), n, back), 0u) << n;
    p2.push_back(0);
    EXPECT_NE(ParseAuthInfo(p2.data(), p2.size(), back), 0u);

    // A text field of length 0 (no zero inside) is refused, not read past.
    {
        // u4 u1 u4 u4 as composed, a text length of 0, then u8 u1 as zeros.
        Bytes empty_text(13 + 4 + 9, 0);
        // Thirteen is the size of the fixed fields before the text, 4 + 1 + 4 + 4. They are copied
        // from a good packet so that only the text length of 0 can be the cause of the refusal.
        std::memcpy(empty_text.data(), p2.data(), 13);
        EXPECT_NE(ParseAuthInfo(empty_text.data(), empty_text.size(), back), 0u);
    }
    p2.pop_back();

    // A user name past 1024 characters is refused.
    info.user_name.assign(kMaxPeerNameChars + 1, 'u');
    ASSERT_EQ(ComposeAuthInfo(info, p2), 0u);
    // Composing accepts the long name, so the limit is enforced by the reader, which cannot rely
    // on the sender to keep it.
    EXPECT_NE(ParseAuthInfo(p2.data(), p2.size(), back), 0u);

    InitiatorToken t;
    t.acceptor_name = "R";
    t.key_blob = {1, 2, 3};
    t.node_list = "R;A;B";
    Bytes tb;
    ASSERT_EQ(ComposeInitiatorToken(t, tb), 0u);
    InitiatorToken tt;
    ASSERT_EQ(ParseInitiatorToken(tb.data(), tb.size(), tt), 0u);
    EXPECT_EQ(tt.node_list, "R;A;B");
    for (size_t n = 0; n < tb.size(); ++n) EXPECT_NE(ParseInitiatorToken(tb.data(), n, tt), 0u);
}

TEST(HandshakeKeys, AuthStreamIsOneContinuousStreamOfPasswordAndRandom) {
    CryptContext a, b;
    // An empty password is refused before any stream is made.
    EXPECT_EQ(OpenAuthStream("", 1, a), zverr::COMMON_WRONG_ARGUMENTS);
    ASSERT_EQ(OpenAuthStream("pw", 7, a), 0u);
    ASSERT_EQ(OpenAuthStream("pw", 7, b), 0u);
    Bytes whole(20, 0x33);
    ASSERT_EQ(a.Encrypt(whole), 0u);
    // 13 and 7 bytes make the same 20 as the single call. The stream keeps its position between
    // calls, so the split does not matter but the order does, and both sides must process the same
    // bytes.
    Bytes first(13, 0x33), second(7, 0x33);
    ASSERT_EQ(b.Encrypt(first), 0u);
    ASSERT_EQ(b.Encrypt(second), 0u);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(first, whole);
    // Another random, another stream.
    CryptContext c;
    ASSERT_EQ(OpenAuthStream("pw", 8, c), 0u);
    Bytes other(20, 0x33);
    ASSERT_EQ(c.Encrypt(other), 0u);
    EXPECT_NE(other, whole);
}

TEST(HandshakeHex, UppercaseTwoDigitsCutToWholeBytes) {
    const uint8_t b[] = {0x0A, 0xBC, 0xFF, 0x01};
    EXPECT_EQ(HexBytes(b, 4), "0ABCFF01");
    // Five characters would end in the middle of the third byte, so the text is cut to four, which
    // is two whole bytes.
    EXPECT_EQ(HexBytes(b, 4, 5), "0ABC");
    // The mark keeps the low four bytes of the time, lowest first. The fifth byte, 0x12, is
    // dropped.
    EXPECT_EQ(MakeTimeMark(0x1234567890LL), (TimeMark{0x90, 0x78, 0x56, 0x34}));
}

TEST(AsnsSimConfig, ReadsUsersAndRefusesAFileOthersCanRead) {
    zvtest::ScratchDir dir;
    const std::string path = dir.Path("asns.ini");
    // Covers a comment line, spaces around the equals sign and at the end of a value, and a number
    // in hexadecimal. The space inside the password must survive the trimming.
    zvtest::WriteFile(path,
                      "; routers\n[ASNS]\nSERVICE=AUTH2\n[USER:A]\nPASSWORD = a b \nTRUSTED=0\n"
                      "REFUSE=0xC006\nNODES=R;A\n[USER:R]\nPASSWORD=r\n");
    ::chmod(path.c_str(), 0644);
    asns_sim::Config config;
    std::string error;
    // The mode is set explicitly, so the refusal does not depend on the umask the test runs under.
    EXPECT_FALSE(asns_sim::LoadConfig(path, config, error));
    EXPECT_NE(error.find("0600"), std::string::npos) << error;
    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(asns_sim::LoadConfig(path, config, error)) << error;
    EXPECT_EQ(config.service, "AUTH2");
    EXPECT_EQ(config.users["A"].password, "a b");
    EXPECT_FALSE(config.users["A"].trusted);
    EXPECT_EQ(config.users["A"].refuse, 0xC006u);
    EXPECT_EQ(config.users["A"].nodes, "R;A");
    // R has no TRUSTED line, so this is the default.
    EXPECT_TRUE(config.users["R"].trusted);

    const std::string link = dir.Path("link.ini");
    // The link points to the file that was just loaded with success, so the refusal is due to the
    // link itself and not to the mode or the content.
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    EXPECT_FALSE(asns_sim::LoadConfig(link, config, error));

    // A value that is not a number and a section without its closing bracket are both errors;
    // neither is skipped.
    EXPECT_FALSE(asns_sim::ParseConfig("[USER:A]\nREFUSE=many\n", config, error));
    EXPECT_FALSE(asns_sim::ParseConfig("[USER:A\n", config, error));
}

TEST(AsnsSimRequest, MalformedRequestsGetACodeNotTokens) {
    const asns_sim::Config config = MakeConfig();
    Conversation c;
    const Bytes request = AcceptorRequest(c.ac, InitiatorStart(c.in));
    // Every shortened request must give a code and an empty body, so no token is ever made from a
    // partly read request.
    for (size_t n = 0; n < request.size(); ++n) {
        const auto a = asns_sim::HandleRequest(config, request.data(), n);
        EXPECT_NE(a.result, 0u) << n;
        EXPECT_TRUE(a.body.empty());
    }
    AuthRequest r;
    ASSERT_EQ(ParseAuthRequest(request.data(), request.size(), r), 0u);
    // The valid request is taken apart and put together again with only the algorithm changed, so
    // the code must come from that check and not from a damaged format.
    r.algorithm = 2;
    Bytes other;
    ASSERT_EQ(ComposeAuthRequest(r, other), 0u);
    EXPECT_EQ(asns_sim::HandleRequest(config, other.data(), other.size()).result,
              zverr::ASNS_CRYPT_ALGO);
}

}  // namespace
