// Two link objects, an initiator and an acceptor, joined over fake
// connections: the acceptor's service resolution and request are answered by
// the stand-in authentication server's logic. They authenticate each other
// through the handshake, log in at their dispatchers and then exchange
// protected frames.
#include <gtest/gtest.h>

#include <string>

#include "asns_sim.h"
#include "link_test_support.h"
#include "link_world_fake.h"
#include "zvtest/log_capture.h"

namespace {

using namespace linktest;
using linktest::FakeWorld;
using namespace std::string_literals;
using NS_RouterAsNs::CConnCrypto;
namespace hs = NS_RouterAsNs::handshake;

// Registered during static initialisation, before the tests run; the variable exists to make that
// call happen. Google Test takes ownership of the object, so it must not be deleted here.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ProviderEnv);

// The passwords have to match those in Initiator() and Acceptor(), and A's node list is what the
// first test expects in the initiator's world. The refusal tests rely on Z and Q being absent.
asns_sim::Config ServiceConfig() {
    asns_sim::Config c;
    c.users["R"].password = "root-secret";
    c.users["A"].password = "child-a-secret";
    c.users["A"].nodes = "R;A;B";
    return c;
}

NS_RouterAsNs::LinkSettings Frames() {
    NS_RouterAsNs::LinkSettings s;
    s.crc_frame_size = 64;  // several digests per message
    return s;
}

// One end: its connection, dispatcher, scheduler and link object.
struct End {
    End(bool outgoing, hs::HandshakeSettings settings, FakeWorld* world, bool local_conn = false)
        : conn(outgoing, local_conn) {
        NS_RouterAsNs::LinkEnv env;
        env.scheduler = &scheduler;
        env.settings = Frames();
        env.now = &TestNow;
        env.world = world;
        env.handshake = std::move(settings);
        // Both doubles are members, not heap objects. The extra reference keeps their counts from
        // reaching zero when the link object drops its own.
        conn.AddRef();
        disp.AddRef();
        EXPECT_EQ(NS_RouterAsNs::CreateConnCrypto(&conn, &disp, outgoing, env, &crypto), 0u);
    }
    ~End() {
        // The close is reported first, then the stored calls are released, and the link object
        // goes last, while the members it uses still exist. Clearing the list keeps ~FakeDisp from
        // releasing the same calls again.
        crypto->OnClosed(0, true, nullptr);
        for (ICall* call : disp.logins) {
            if (call) call->Release();
        }
        disp.logins.clear();
        crypto->Release();
    }
    // Runs a login the dispatcher has not completed yet.
    bool CompleteLogin() {
        // `completed` is the index of the next login to finish, so each is run once. A null call
        // still counts as progress.
        if (disp.logins.size() <= completed) return false;
        ICall* call = disp.logins[completed++];
        if (call) call->Call();
        return true;
    }
    // Bytes this end sent that its peer has not read yet.
    hs::Bytes Unread() {
        // One snapshot serves both the copy and the new offset, so no byte falls between them.
        // With 10 bytes on the wire and `read` at 4, six are returned and `read` becomes 10.
        const hs::Bytes wire = conn.Wire();
        hs::Bytes rest(wire.begin() + static_cast<ptrdiff_t>(read), wire.end());
        read = wire.size();
        return rest;
    }
    ZvErrCode Send(const hs::Bytes& b) {
        // Locked but not unlocked here: the lock is handed over with the call, and the receiving
        // side releases it.
        caller.Lock();
        return crypto->SendCopy(b.data(), b.size(), 0, &caller);
    }
    uint32_t State() { return crypto->GetState(); }

    FakeConn conn;
    FakeDisp disp;
    FakeScheduler scheduler;
    CCSI caller;
    CConnCrypto* crypto = nullptr;
    size_t completed = 0, read = 0;
};

hs::HandshakeSettings Initiator(const std::string& password = "child-a-secret") {
    hs::HandshakeSettings s;
    s.user_name = "A";
    s.password = password;
    return s;
}

hs::HandshakeSettings Acceptor() {
    hs::HandshakeSettings s;
    s.user_name = "R";
    s.password = "root-secret";
    return s;
}

// The two ends and the service, moved along until nothing changes.
struct Link {
    // The worlds are declared after the ends and are not constructed yet, so just their addresses
    // are passed; creating a link object must not call into its world.
    Link(hs::HandshakeSettings i, hs::HandshakeSettings a)
        : initiator(true, std::move(i), &child), acceptor(false, std::move(a), &world) {}

    void Deliver(End& from, End& to) {
        // Taken before delivery, so replies written by the receiver wait for its own turn. A chunk
        // of 7 splits 20 bytes into reads of 7, 7 and 6. With nothing unread, OnData is not
        // called.
        const hs::Bytes bytes = from.Unread();
        for (size_t at = 0; at < bytes.size();) {
            const size_t n = chunk ? std::min(chunk, bytes.size() - at) : bytes.size() - at;
            to.crypto->OnData(bytes.data() + at, static_cast<uint32_t>(n), nullptr);
            at += n;
        }
    }
    void Run() {
        // The bound stops an exchange that never settles, so the caller's state checks fail
        // instead of the test hanging.
        for (int round = 0; round < 1000; ++round) {
            const size_t before = initiator.conn.Wire().size() + acceptor.conn.Wire().size();
            bool moved = false;
            Deliver(initiator, acceptor);
            Deliver(acceptor, initiator);
            // A service answer or a completed login can change state without putting a byte on the
            // wire, so `moved` is tracked beside the sizes. The service is run for the acceptor's
            // world alone.
            moved |= world.RunService(service);
            moved |= initiator.CompleteLogin();
            moved |= acceptor.CompleteLogin();
            const size_t after = initiator.conn.Wire().size() + acceptor.conn.Wire().size();
            if (!moved && after == before && initiator.read == initiator.conn.Wire().size() &&
                acceptor.read == acceptor.conn.Wire().size())
                return;
        }
    }
    void Start() {
        acceptor.crypto->OnAccepted(nullptr);
        initiator.crypto->OnConnected(nullptr);
        Run();
    }

    End initiator, acceptor;
    FakeWorld world, child;  // go first: they release the links they still hold
    asns_sim::Config service = ServiceConfig();
    size_t chunk = 0;
};

// Looks for the needle as one unbroken run, so a message with digests between its parts does not
// count as found.
bool Contains(const hs::Bytes& hay, const hs::Bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(LinkHandshake, BothEndsReachReadyAndExchangeProtectedFrames) {
    struct Case {
        const char* name;
        bool up_crypt;     // the initiator asks for encryption
        bool down_loyal;   // the acceptor takes a plain link
        uint32_t version;  // the initiator's protocol version
        size_t chunk;      // read size, 0 whole
        bool crypting;
    };
    const Case cases[] = {
        {"encrypted", true, false, 2, 0, true},
        {"encrypted, 7-byte reads", true, false, 2, 7, true},
        {"plain under loyalty", false, true, 2, 0, false},
        {"plain, version 1 (digests)", false, true, 1, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hs::HandshakeSettings i = Initiator();
        i.up_crypt_use = c.up_crypt;
        i.protocol_version = c.version;
        hs::HandshakeSettings a = Acceptor();
        a.down_crypt_loyal = c.down_loyal;
        Link link(i, a);
        // Set before Start(), so that the handshake is read in pieces too, not just the messages
        // after it.
        link.chunk = c.chunk;
        link.Start();
        ASSERT_EQ(link.initiator.State(), CConnCrypto::stReady);
        ASSERT_EQ(link.acceptor.State(), CConnCrypto::stReady);
        EXPECT_EQ(link.acceptor.disp.peer_name, "A");
        EXPECT_EQ(link.initiator.disp.peer_name, "R");
        EXPECT_FALSE(link.acceptor.disp.local);
        EXPECT_TRUE(link.acceptor.disp.trusted);
        // The node list the service holds for A has reached the initiator's world by way of the
        // acceptor.
        EXPECT_EQ(link.child.oper_list, "R;A;B");
        EXPECT_TRUE(link.initiator.conn.Closes().empty());
        EXPECT_TRUE(link.acceptor.conn.Closes().empty());

        const hs::Bytes up = Message(1000, 3), down = Message(300, 9);
        ASSERT_EQ(link.initiator.Send(up), 0u);
        ASSERT_EQ(link.acceptor.Send(down), 0u);
        // Measured before Run(), which moves `read` forward. Once Start() has settled nothing is
        // unread, so the difference is what this one message put on the wire.
        const size_t sent_up = link.initiator.conn.Wire().size() - link.initiator.read;
        link.Run();
        EXPECT_EQ(link.acceptor.disp.Received(), up);
        EXPECT_EQ(link.initiator.disp.Received(), down);
        // Encryption hides the message; a plain version 2 link adds no digests.
        EXPECT_EQ(Contains(link.initiator.conn.Wire(), up), !c.crypting && c.version == 2);
        // In the plain version 2 case the 1000-byte message takes no more than 1000 bytes;
        // encryption or version 1 digests make it longer.
        EXPECT_EQ(sent_up > up.size(), c.crypting || c.version < 2);
    }
}

TEST(LinkHandshake, RefusalsReachTheRightEnd) {
    {
        SCOPED_TRACE("initiator with another password: its login is refused");
        Link link(Initiator("not-the-password"), Acceptor());
        link.Start();
        EXPECT_NE(link.initiator.State(), CConnCrypto::stReady);
        EXPECT_EQ(link.initiator.disp.failed.size(), 1u);
        EXPECT_TRUE(link.acceptor.disp.logins.empty());
    }
    {
        SCOPED_TRACE("unknown initiator: the service's code reaches it");
        hs::HandshakeSettings i = Initiator();
        i.user_name = "Z";
        Link link(i, Acceptor());
        link.Start();
        EXPECT_EQ(link.initiator.disp.failed,
                  (std::vector<ZvErrCode>{zverr::ASNS_INITIATOR_UNKNOWN}));
        EXPECT_EQ(link.acceptor.State(), CConnCrypto::stRejected);
    }
    {
        SCOPED_TRACE("unknown acceptor: its node name is cleared, the connection kept");
        Link link(Initiator(), Acceptor());
        // Set before Start(), because the name is used during the handshake. ServiceConfig() has
        // no Q, so this time the acceptor is the unknown party.
        link.world.node = "Q";  // the name the acceptor gives the service
        link.Start();
        EXPECT_TRUE(link.world.node_cleared);
        EXPECT_EQ(link.acceptor.State(), CConnCrypto::stRejected);
        EXPECT_TRUE(link.acceptor.conn.Closes().empty());
        EXPECT_TRUE(link.acceptor.disp.logins.empty());
    }
    {
        SCOPED_TRACE("remote links not permitted");
        Link link(Initiator(), Acceptor());
        link.world.remote_permitted = false;
        link.Start();
        EXPECT_EQ(link.acceptor.State(), CConnCrypto::stRejected);
        // The acceptor refuses by itself: it closes the connection once and no request to the
        // service is recorded.
        EXPECT_EQ(link.acceptor.conn.Closes().size(), 1u);
        EXPECT_TRUE(link.world.requests.empty());
    }
    {
        SCOPED_TRACE("a service that never answers: the initiator's peer time-out closes it");
        Link link(Initiator(), Acceptor());
        // Start() is not used, since its Run() would let the service answer. One delivery takes
        // the acceptor as far as asking for the service, and that question is left open.
        link.acceptor.crypto->OnAccepted(nullptr);
        link.initiator.crypto->OnConnected(nullptr);
        link.Deliver(link.initiator, link.acceptor);
        ASSERT_EQ(link.world.resolves.size(), 1u);
        // RunDue() ignores start times, so the clock need not move. The count of 1 also shows that
        // the time-out is the initiator's one waiting job.
        EXPECT_EQ(link.initiator.scheduler.RunDue(), 1u);
        EXPECT_EQ(link.initiator.State(), CConnCrypto::stRejected);
        EXPECT_EQ(link.initiator.conn.Closes().size(), 1u);
    }
}

// A local program's greeting through the acceptor: the connection type
// "Local", the connect text, the 4-byte answer.
TEST(LinkHandshake, LocalProgramsLogInThroughTheAcceptor) {
    struct Case {
        std::string greeting;
        bool local_conn;
        uint32_t answer;
        const char* checked;
    };
    // The `s` suffix keeps the embedded zero bytes; built from a plain literal, the string would
    // end after "Local". The first greeting is 19 bytes with its final zero. `checked` reads
    // name/password/origin, so a missing password leaves two slashes together.
    const Case cases[] = {
        {"Local\0APPNAME=app1\0"s, true, 0, "app1//local"},
        {"Local\0APPNAME=app1;PASSWORD=good\0"s, true, 0, "app1/good/local"},
        {"Local\0APPNAME=app1;PASSWORD=bad\0"s, true, zverr::MQCRYPT_BAD_AUTH_INFO,
         "app1/bad/local"},
        // A connection from elsewhere that says it is local is checked as remote.
        {"Local\0APPNAME=app1\0"s, false, zverr::MQCRYPT_BAD_AUTH_INFO, "app1//remote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.checked);
        FakeWorld world;
        End end(false, Acceptor(), &world, c.local_conn);
        end.crypto->OnAccepted(nullptr);
        end.crypto->OnData(c.greeting.data(), static_cast<uint32_t>(c.greeting.size()), nullptr);
        EXPECT_EQ(world.checked, (std::vector<std::string>{c.checked}));
        const hs::Bytes answer = end.conn.Wire();
        ASSERT_EQ(answer.size(), 4u);
        // The answer is little-endian: bytes 34 12 00 00 would read as 0x1234. The shifts promote
        // the bytes to int, hence the cast on the expected side.
        EXPECT_EQ(answer[0] | answer[1] << 8 | answer[2] << 16 | answer[3] << 24,
                  static_cast<int>(c.answer));
        // A refused program still gets its code on the wire; the connection is closed once and no
        // login reaches the dispatcher.
        if (c.answer != 0) {
            EXPECT_EQ(end.conn.Closes().size(), 1u);
            EXPECT_TRUE(end.disp.logins.empty());
            continue;
        }
        // The dispatcher holds the login until its call is run, so this comes before the state and
        // data checks.
        ASSERT_TRUE(end.CompleteLogin());
        EXPECT_EQ(end.State(), CConnCrypto::stReady);
        EXPECT_TRUE(end.disp.local);
        EXPECT_EQ(end.disp.peer_name, "app1");
        // Bytes pass unchanged both ways.
        const hs::Bytes frame = Message(100, 1);
        end.crypto->OnData(frame.data(), static_cast<uint32_t>(frame.size()), nullptr);
        EXPECT_EQ(end.disp.Received(), frame);
        ASSERT_EQ(end.Send(frame), 0u);
        const hs::Bytes wire = end.conn.Wire();
        // The recorded wire still begins with the 4-byte answer, so the comparison starts after
        // it.
        EXPECT_EQ(hs::Bytes(wire.begin() + 4, wire.end()), frame);
    }
}

}  // namespace
