// The link object's states, connection events, login hand-over, peer
// time-out, ready-state sends and session key lifetime.
#include "link_test_support.h"
#include "zvtest/log_capture.h"

using namespace linktest;
using NS_RouterAsNs::CConnCrypto;
using NS_RouterAsNs::LinkSettings;

namespace {

using Closes = std::vector<std::pair<bool, bool>>;

// Tests that need another value build their own LinkSettings and change the one field, as the key
// lifetime test does.
LinkSettings Defaults() {
    return LinkSettings{};
}

// A plain substring search, so an expected text may be any fragment of a line. Many stop right
// after "0x" and leave the digits behind it unchecked.
bool Has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
}

// The outgoing flag picks the variant: false gives the acceptor, true the initiator. A new link
// starts in stDisconnected and reports its connection's own hosts and id.
TEST(ConnCrypto, FactoryPicksTheVariantAndRefusesMissingNeighbours) {
    Link in(false, Defaults()), out(true, Defaults());
    EXPECT_NE(dynamic_cast<NS_RouterAsNs::CAcceptorConnCrypto*>(in.crypto), nullptr);
    EXPECT_NE(dynamic_cast<NS_RouterAsNs::CInitiatorConnCrypto*>(out.crypto), nullptr);
    EXPECT_EQ(in.crypto->GetState(), CConnCrypto::stDisconnected);
    EXPECT_EQ(in.crypto->GetHostsInfo(), &in.conn.hosts);
    EXPECT_EQ(in.crypto->GetConnectionId(), 0x1234);

    NS_RouterAsNs::CConnCrypto* crypto = nullptr;
    FakeDisp disp;
    // The out pointer starts null, so the check after the call shows that a refusal puts no object
    // into it.
    EXPECT_EQ(NS_RouterAsNs::CreateConnCrypto(nullptr, &disp, false, {}, &crypto),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(crypto, nullptr);
}

TEST(ConnCrypto, WrongConnectEventsCloseTheLink) {
    struct Case {
        const char* name;
        bool outgoing;
        int accepts;  // OnAccepted calls
        bool connected;
        Closes closes;
        const char* line;
    };
    const Case cases[] = {
        {"second accept", false, 2, false, {{false, false}}, "Attention! Unavailable state stConnected(1)!"},
        {"connected on an acceptor", false, 0, true, {{true, false}},
         "Outgoing connect on acceptor cryptomodule"},
        {"accepted on an initiator", true, 1, false, {{true, false}},
         "Incoming connect on initiator cryptomodule"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link link(c.outgoing, Defaults());
        zvtest::CaptureLog();
        // With two accepts the first is legal and moves the link to stConnected. The second finds
        // it there, which is the state 1 in the expected line. The initiator row needs one call,
        // since an accept is wrong for it from the start.
        for (int i = 0; i < c.accepts; ++i) link.crypto->OnAccepted(nullptr);
        if (c.connected) link.crypto->OnConnected(nullptr);
        const std::string log = zvtest::GetCapturedLog();
        // The whole list is compared, so a wrong event must close the connection exactly once,
        // with exactly these flags, and leave the link in stRejected.
        EXPECT_EQ(link.conn.Closes(), c.closes);
        EXPECT_EQ(link.crypto->GetState(), CConnCrypto::stRejected);
        EXPECT_TRUE(Has(log, c.line)) << log;
    }
}

TEST(ConnCrypto, FirstAcceptConnectsAndUnexpectedBytesReject) {
    Link link(false, Defaults());
    zvtest::CaptureLog();
    link.crypto->OnAccepted(nullptr);
    EXPECT_EQ(link.crypto->GetState(), CConnCrypto::stConnected);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_TRUE(Has(log, "Incoming connect, state changed; conn_crypt 0x")) << log;
    EXPECT_TRUE(Has(log, "old_state stDisconnected(0); new_state stConnected(1)")) << log;

    // Bytes in a state that does not expect them close gracefully; in
    // stRejected they are dropped.
    Link fresh(false, Defaults());
    // Nothing was accepted on this link, so the ten bytes arrive in stDisconnected. The first
    // Receive closes it and leaves it rejected; the second must add no close and hand nothing to
    // the dispatcher.
    fresh.Receive(Message(10, 0));
    EXPECT_EQ(fresh.conn.Closes(), (Closes{{false, true}}));
    fresh.Receive(Message(10, 0));
    EXPECT_EQ(fresh.conn.Closes().size(), 1u);
    EXPECT_TRUE(fresh.disp.Received().empty());
}

TEST(ConnCrypto, BytesDuringLoginComeFirstOnceItCompletes) {
    const SessionKey key = MakeSessionKey();
    Link a(true, Defaults()), b(false, Defaults());
    a.MakeReady(key, true, true);
    // After EnterAuthenticated the link waits for the dispatcher to complete the login. Receiving
    // is suspended once meanwhile, and the peer's name and trusted flag have already been passed
    // on.
    ASSERT_EQ(b.crypto->EnterAuthenticated(key.blob.data(), static_cast<uint32_t>(key.blob.size()),
                                           true, true, "NODE1"),
              0u);
    EXPECT_EQ(b.conn.suspends.load(), 1);
    EXPECT_EQ(b.disp.peer_name, "NODE1");
    EXPECT_TRUE(b.disp.trusted);
    Bytes payload;
    // The three messages make 1900 payload bytes. The early part of 1100 wire bytes is more than
    // the first message's 700 and less than the 1600 of the first two, so the cut does not fall
    // after a whole number of messages.
    for (size_t n : {700u, 900u, 300u}) {
        const Bytes m = Message(n, static_cast<uint8_t>(n));
        payload.insert(payload.end(), m.begin(), m.end());
        ASSERT_EQ(a.SendCopy(m), 0u);
    }
    const Bytes wire = a.conn.Wire();
    const size_t early = 1100;  // what arrives before the login completes
    // Two pieces, 600 and 500 bytes, so the link must append to what it already keeps and not just
    // hold the last piece.
    b.Receive(wire, 0, 600);
    b.Receive(wire, 600, early - 600);
    EXPECT_TRUE(b.disp.Received().empty());
    zvtest::CaptureLog();
    // Completing the login works through the kept bytes and resumes receiving once. Anything
    // received later must follow them, or the decrypted stream would no longer equal the payload.
    b.CompleteLogin();
    EXPECT_TRUE(Has(zvtest::GetCapturedLog(), "Process data remainder...;conn_crypt 0x"));
    EXPECT_EQ(b.conn.resumes.load(), 1);
    b.Receive(wire, early);
    EXPECT_EQ(b.disp.Received(), payload);
}

TEST(ConnCrypto, LateOrRepeatedLoginCompletionIsIgnored) {
    Link link(false, Defaults());
    const SessionKey key = MakeSessionKey();
    ASSERT_EQ(link.crypto->EnterAuthenticated(key.blob.data(),
                                              static_cast<uint32_t>(key.blob.size()), true, true,
                                              "P"),
              0u);
    // Taken before the second login, because LastLogin gives the newest call. The test owns the
    // reference it gets and drops it with Release after use.
    ICall* old_call = link.disp.LastLogin();
    // A second login (a new handshake) replaces the call.
    ASSERT_EQ(link.crypto->EnterAuthenticated(key.blob.data(),
                                              static_cast<uint32_t>(key.blob.size()), true, true,
                                              "P"),
              0u);
    zvtest::CaptureLog();
    // The link is in stAuthenticated here, so the state alone would let the replaced call through.
    // It is ignored because it is no longer the link's current call, and the state stays as it
    // was.
    old_call->Call();
    std::string log = zvtest::GetCapturedLog();
    EXPECT_TRUE(Has(log, "Ignoring OnCompleteLogin call; conn_crypt 0x")) << log;
    EXPECT_EQ(link.crypto->GetState(), CConnCrypto::stAuthenticated);
    old_call->Release();

    ICall* current = link.disp.LastLogin();
    current->Call();
    EXPECT_EQ(link.crypto->GetState(), CConnCrypto::stReady);
    // The call was used up: running it again is ignored too.
    zvtest::CaptureLog();
    current->Call();
    log = zvtest::GetCapturedLog();
    EXPECT_TRUE(Has(log, "Ignoring OnCompleteLogin call")) << log;
    current->Release();

    // The current call while the link is no longer authenticated.
    Link other(false, Defaults());
    ASSERT_EQ(other.crypto->EnterAuthenticated(key.blob.data(),
                                               static_cast<uint32_t>(key.blob.size()), true, true,
                                               "P"),
              0u);
    // Here the call is still the current one but the link has moved on to stRejected. The state
    // check catches it, with a different line that names the expected state 6 and the found state
    // 8.
    other.crypto->Disconnect(false, true, nullptr);
    zvtest::CaptureLog();
    ICall* call = other.disp.LastLogin();
    call->Call();
    call->Release();
    log = zvtest::GetCapturedLog();
    EXPECT_TRUE(Has(log, "Unpredictable OnCompleteLogin call; conn_crypt 0x")) << log;
    EXPECT_TRUE(Has(log, "exp_state stAuthenticated(6); curr_state stRejected(8)")) << log;
}

TEST(ConnCrypto, ConnectOnlyWhenNotConnected) {
    Link link(true, Defaults());
    link.caller.Lock();
    // The connects counter shows which calls reach the connection: the first makes it 1, the
    // refused one on a ready link leaves it at 1, and the one after the disconnect makes it 2.
    EXPECT_EQ(link.crypto->Connect(&link.caller), 0u);
    EXPECT_EQ(link.conn.connects.load(), 1);
    link.MakeReady(MakeSessionKey(), true, true);
    zvtest::CaptureLog();
    EXPECT_EQ(link.crypto->Connect(nullptr), zverr::MQCRYPT_ALREADY_CONNECTED);
    EXPECT_TRUE(Has(zvtest::GetCapturedLog(), "Already connected; conn_crypt 0x"));
    EXPECT_EQ(link.conn.connects.load(), 1);
    // Disconnect leaves the link in stRejected, and from there a new Connect is accepted without
    // waiting for OnClosed.
    link.crypto->Disconnect(false, true, nullptr);
    EXPECT_EQ(link.crypto->Connect(nullptr), 0u);
    EXPECT_EQ(link.conn.connects.load(), 2);
}

// The three ways to send, by copy, by buffer and by queue, must all refuse with the same code
// before stReady and put nothing on the wire.
TEST(ConnCrypto, SendingBeforeReadyIsRefused) {
    Link link(false, Defaults());
    const Bytes m = Message(10, 1);
    zvtest::CaptureLog();
    EXPECT_EQ(link.SendCopy(m), zverr::MQCRYPT_CONN_NOT_READY);
    auto* buf = new CBytesWLenI();
    buf->Assign(m.data(), m.size());
    EXPECT_EQ(link.crypto->Send(buf, nullptr), zverr::MQCRYPT_CONN_NOT_READY);
    NS_RouterAsNs::CBytesQueue queue;
    // The queue holds a reference of its own, so the test can release its buffer after the refused
    // send. The queue's reference comes back with Pop and is released at the end.
    queue.Push(buf, true);
    EXPECT_EQ(link.crypto->SendQueue(&queue, nullptr), zverr::MQCRYPT_CONN_NOT_READY);
    buf->Release();
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_TRUE(Has(log, "Error occured during sending copy of data; conn_crypt 0x")) << log;
    EXPECT_TRUE(Has(log, "Error occured during sending data; conn_crypt 0x")) << log;
    EXPECT_TRUE(Has(log, "state stDisconnected(0)")) << log;
    EXPECT_TRUE(link.conn.Wire().empty());
    IBytesWLen* left = queue.Pop(true);  // still in the caller's queue
    ASSERT_NE(left, nullptr);
    left->Release();
}

TEST(ConnCrypto, LocalLinkPassesBytesUnchangedBothWays) {
    Link link(false, Defaults(), /*local*/ true);
    // The link is marked local before it becomes ready, and the dispatcher must see that mark once
    // the login is done.
    link.crypto->SetLocal(true);
    link.MakeReady(MakeSessionKey(), true, true);
    EXPECT_TRUE(link.disp.local);
    const Bytes m = Message(3000, 5);
    ASSERT_EQ(link.SendCopy(m, /*priority*/ 7), 0u);
    auto* buf = new CBytesWLenI();
    buf->Assign(m.data(), 100);
    link.caller.Lock();
    ASSERT_EQ(link.crypto->Send(buf, &link.caller), 0u);
    buf->Release();
    // The wire must hold exactly 3100 bytes, the 3000 of the copy and then the 100 of the buffer.
    // Any framing, checksum or encryption on a local link would change the length or the content.
    Bytes expected = m;
    expected.insert(expected.end(), m.begin(), m.begin() + 100);
    EXPECT_EQ(link.conn.Wire(), expected);
    EXPECT_EQ(link.conn.priorities, (std::vector<uint8_t>{0}));  // copies go with priority 0
    link.Receive(m);
    EXPECT_EQ(link.disp.Received(), m);
}

TEST(ConnCrypto, SessionKeyLifetime) {
    struct Case {
        int32_t lifetime;
        int64_t elapsed;
        bool expired;
    };
    // A lifetime of -1 never ends. Otherwise the key is good while its age is not above the
    // lifetime: 60 still works after 60 and fails after 61, and 0 works only until the clock
    // moves.
    const Case cases[] = {{-1, 100'000'000, false}, {0, 0, false}, {0, 1, true},
                          {60, 60, false},          {60, 61, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lifetime) + " after " + std::to_string(c.elapsed));
        LinkSettings s;
        s.tokens_lifetime = c.lifetime;
        const SessionKey key = MakeSessionKey();
        Link a(true, s), b(false, s);
        auto* acceptor = static_cast<NS_RouterAsNs::CAcceptorConnCrypto*>(b.crypto);
        // The key's age is counted from this mark, so it is set before the clock is moved. Only
        // the acceptor is given one.
        acceptor->SetTimeMark(g_now.load());
        a.MakeReady(key, true, true);
        b.MakeReady(key, true, true);
        // g_now is shared by all links, so it is moved back by the same amount after the last call
        // that depends on it, and the next row starts from the same time.
        g_now += c.elapsed;
        ASSERT_EQ(a.SendCopy(Message(50, 1)), 0u);  // the initiator's key never expires
        zvtest::CaptureLog();
        // The receive comes before the send on purpose. In the expired rows it finds the old key
        // and closes the link, so the send then reports a link that is not ready and not an
        // expired token.
        b.Receive(a.conn.Wire());
        const ZvErrCode sent = b.SendCopy(Message(50, 1));
        const std::string log = zvtest::GetCapturedLog();
        g_now -= c.elapsed;
        if (c.expired) {
            EXPECT_TRUE(b.disp.Received().empty());
            EXPECT_EQ(sent, zverr::MQCRYPT_CONN_NOT_READY);  // closed by the receive
            EXPECT_EQ(b.conn.Closes().front(), std::make_pair(false, true));
            EXPECT_TRUE(Has(log, "Session key expired; conn_crypt 0x")) << log;
        } else {
            EXPECT_EQ(b.disp.Received().size(), 50u);
            EXPECT_EQ(sent, 0u);
            EXPECT_TRUE(b.conn.Closes().empty());
        }
    }
    // A send finds the expiry first.
    LinkSettings s;
    s.tokens_lifetime = 0;
    Link b(false, s);
    // The mark is 2 behind the clock with a lifetime of 0, so the key is already too old. No
    // receive has closed the link, so the send itself reports the expiry, closes the connection
    // and writes nothing.
    static_cast<NS_RouterAsNs::CAcceptorConnCrypto*>(b.crypto)->SetTimeMark(g_now.load() - 2);
    b.MakeReady(MakeSessionKey(), true, true);
    EXPECT_EQ(b.SendCopy(Message(5, 1)), zverr::MQASNS_TOKEN_EXPIRED);
    EXPECT_EQ(b.conn.Closes(), (Closes{{false, true}}));
    EXPECT_TRUE(b.conn.Wire().empty());
}

TEST(ConnCrypto, PeerTimeout) {
    Link link(false, Defaults());
    link.crypto->OnAccepted(nullptr);
    // StartPeerTimeout and CancelPeerTimeout are called with the link's lock held, throughout this
    // test.
    link.crypto->Lock();
    ASSERT_EQ(link.crypto->StartPeerTimeout(15000), 0u);
    ASSERT_EQ(link.crypto->StartPeerTimeout(15000), 0u);  // the first is cancelled
    link.crypto->Unlock();
    // The accept armed the log-in time (10 s unless configured) first.
    EXPECT_EQ(link.scheduler.starts,
              (std::vector<int64_t>{-100'000'000, -150'000'000, -150'000'000}));
    // The start times are the milliseconds times 10000 with a minus sign, so 15000 becomes
    // -150'000'000. A period of 0 means the job runs once.
    EXPECT_EQ(link.scheduler.periods, (std::vector<int32_t>{0, 0, 0}));
    // Three jobs were started but one is pending, since each start cancels the job before it.
    EXPECT_EQ(link.scheduler.Pending(), 1u);
    EXPECT_STREQ(link.scheduler.jobs.front()->task->GetName(), "CPeerTimeoutTask ");
    zvtest::CaptureLog();
    EXPECT_EQ(link.scheduler.RunDue(), 1u);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_TRUE(Has(log, "Peer disconnected due login timeout; conn_crypt 0x")) << log;
    EXPECT_TRUE(Has(log, "state stConnected(1); peerName ")) << log;
    EXPECT_EQ(link.conn.Closes(), (Closes{{false, true}}));
    EXPECT_EQ(link.crypto->GetState(), CConnCrypto::stRejected);

    // A cancelled time-out never runs; one whose task was already handed
    // to the port does nothing.
    Link other(false, Defaults());
    other.crypto->Lock();
    ASSERT_EQ(other.crypto->StartPeerTimeout(100), 0u);
    // The reference is taken before the cancel, so the task outlives its job and can be run late,
    // as a port that already held it would do.
    IIocpTask* stale = other.scheduler.jobs.front()->GetTask();
    other.crypto->CancelPeerTimeout();
    other.crypto->Unlock();
    EXPECT_EQ(other.scheduler.Pending(), 0u);
    stale->Execute(nullptr);
    stale->Release();
    EXPECT_TRUE(other.conn.Closes().empty());

    // A scheduler that refuses: the code and its line.
    other.scheduler.refuse = zverr::COMMON_NO_MEMORY;
    zvtest::CaptureLog();
    other.crypto->Lock();
    // The scheduler's code must come back unchanged as the result of the start.
    EXPECT_EQ(other.crypto->StartPeerTimeout(100), zverr::COMMON_NO_MEMORY);
    other.crypto->Unlock();
    EXPECT_TRUE(Has(zvtest::GetCapturedLog(), "Couldn't start scheduler job for peer post"));
}

TEST(ConnCrypto, CloseResetsAndReleasesEverything) {
    {
        // The inner block destroys the link before the instance counts are read below.
        Link link(false, Defaults());
        link.MakeReady(MakeSessionKey(), true, true);
        link.crypto->Lock();
        ASSERT_EQ(link.crypto->StartPeerTimeout(100), 0u);
        link.crypto->Unlock();
        // The count must have grown after the close, so a value read before it no longer matches
        // the link.
        const int32_t change = link.crypto->GetChangeCount();
        // The close code and flag must reach the dispatcher unchanged, and the time-out armed
        // above must be cancelled, since nothing may stay pending on the scheduler.
        link.crypto->OnClosed(zverr::COMMON_NO_MEMORY, true, nullptr);
        EXPECT_EQ(link.crypto->GetState(), CConnCrypto::stDisconnected);
        EXPECT_GT(link.crypto->GetChangeCount(), change);
        EXPECT_EQ(link.disp.closes,
                  (std::vector<std::pair<uint32_t, bool>>{{zverr::COMMON_NO_MEMORY, true}}));
        EXPECT_EQ(link.scheduler.Pending(), 0u);
        // After a close the object may connect and authenticate again.
        link.crypto->OnAccepted(nullptr);
        EXPECT_EQ(link.crypto->GetState(), CConnCrypto::stConnected);
    }
    using module::Counted;
    // The counts are kept per class and not per test, so objects leaked by tests that ran earlier
    // in the same process show up here too.
    for (Counted id : {Counted::NS_RouterAsNs_CConnCrypto, Counted::NS_RouterAsNs_CCallOnCompleteLogin,
                       Counted::NS_RouterAsNs_CPeerTimeoutTask, Counted::NS_RouterAsNs_CBytesQueue,
                       Counted::CBytesWLenI})
        EXPECT_EQ(module::InstanceCount(id).load(), 0) << module::InstanceCountName(id);
}

}  // namespace
