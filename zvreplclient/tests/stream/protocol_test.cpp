// The stream's posts and the server's control messages, over a TCP
// connection to the test peer.
#include <gtest/gtest.h>

#include "stream/pending_notification.h"
#include "support/stream_fixture.h"
#include "support/test_scheme.h"

namespace zvrepltest {
namespace {

using nm_ZvReplClient::CStream;
using nm_ZvReplClient::CStreamLock;

// Exercises both directions of the stream's protocol. Outgoing messages are produced by the Post
// methods or by exports and read back with Posts; incoming ones are built with ServerMsg and
// handed over with Offer. The test storage records notifications and calls, which show what the
// stream told its owner and in which state. Tests that touch stream members directly hold
// CStreamLock while doing so, and check bodies by turning each whole 8 bytes into one revision.
std::vector<int64_t> Revs(const std::vector<uint8_t>& body) {
    std::vector<int64_t> out(body.size() / 8);
    std::memcpy(out.data(), body.data(), out.size() * 8);
    return out;
}

// Compares whole records, wherever they stand in the list. "OnClose:0x0" is therefore not found in
// "OnClose:0xA008".
bool Contains(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Posts request, ack, ping and close in that order, then checks them by index, so posts[0] to
// posts[3] must stay in step with the calls.
TEST_F(StreamTest, PostsCarryTheirFields) {
    CTestStorage* storage = NewStorage();
    // Three revisions, one of them 0, make a 24-byte body. The zero must be sent as well, since
    // position tells which revision is which.
    storage->revisions = {3, 0, 9};
    CStream* s = Opened(storage, ZvREPL_STATE_SCHEME_SET);
    {
        CStreamLock lock(*s);
        ASSERT_EQ(s->PostRequest(), 0u);
        EXPECT_EQ(s->State(), ZvREPL_STATE_REQUESTED);
        // Set by hand so that the ack has a count other than 0 to carry; no data was received.
        s->m_data_counter = 4;
        ASSERT_EQ(s->PostAck(), 0u);
        ASSERT_EQ(s->PostPing(), 0u);
        ASSERT_EQ(s->PostClose(0xA004), 0u);
    }
    const std::vector<CZvMsgPtr> posts = Posts();
    ASSERT_EQ(posts.size(), 4u);
    for (const CZvMsgPtr& m : posts) {
        EXPECT_EQ(U64(m, "Zv_Repl_Channel"), kChannel);
        const void* to = nullptr;
        uint64_t n = 0;
        ZvMsgGetBinaryField(m, "Zv_To", &to, &n);
        EXPECT_STREQ(static_cast<const char*>(to), kServer);
    }
    uint32_t type = 0;
    // Type 7 is the request that carries revisions, with flags 1. An online-only stream sends type
    // 6 with flags 0 and no body, as the next test checks.
    ZvMsgGetType(posts[0], &type);
    EXPECT_EQ(type, 7u);
    EXPECT_EQ(U32(posts[0], "Zv_Repl_Session"), 1u);
    EXPECT_EQ(U32(posts[0], "Zv_Repl_Flags"), 1u);
    EXPECT_EQ(Revs(Body(posts[0])), (std::vector<int64_t>{3, 0, 9}));
    ZvMsgGetType(posts[1], &type);
    EXPECT_EQ(type, 10u);
    EXPECT_EQ(U32(posts[1], "Zv_Repl_Count"), 4u);
    EXPECT_EQ(U32(posts[1], "Zv_Repl_Session"), 1u);
    EXPECT_EQ(Revs(Body(posts[1])), (std::vector<int64_t>{3, 0, 9}));
    ZvMsgGetType(posts[2], &type);
    EXPECT_EQ(type, 11u);
    EXPECT_EQ(U32(posts[2], "Zv_Repl_Session"), 1u);
    ZvMsgGetType(posts[3], &type);
    EXPECT_EQ(type, 13u);
    // The reason is sent as four bytes, lowest first: 0xA004 becomes 04 A0 00 00.
    EXPECT_EQ(Body(posts[3]), (std::vector<uint8_t>{0x04, 0xA0, 0, 0}));
}

TEST_F(StreamTest, OnlineOnlyRequestHasNoBodyAndAFailedPostKeepsTheState) {
    CStream* s = Opened(NewStorage(), ZvREPL_STATE_SCHEME_SET, ZvREPL_DATASTREAM_TYPE_ONLY_ONLINE);
    {
        CStreamLock lock(*s);
        ASSERT_EQ(s->PostRequest(), 0u);
    }
    const std::vector<CZvMsgPtr> posts = Posts();
    ASSERT_EQ(posts.size(), 1u);
    uint32_t type = 0;
    ZvMsgGetType(posts[0], &type);
    EXPECT_EQ(type, 6u);
    EXPECT_EQ(U32(posts[0], "Zv_Repl_Flags"), 0u);
    EXPECT_TRUE(Body(posts[0]).empty());

    // A connection that is not connected: the post fails, the round is used up.
    ZvMQConnHandle idle = nullptr;
    ASSERT_EQ(ZvMQCreateConnection(&idle), 0u);
    // Held until the end of the test, because the connection, the state and the session are all
    // changed or read directly from here on.
    CStreamLock lock(*s);
    s->m_connection = idle;
    // The first request moved the stream to the requested state, so it is put back. Otherwise the
    // check after the failed post could not show that the state was kept.
    s->SetState(ZvREPL_STATE_SCHEME_SET);
    EXPECT_NE(s->PostRequest(), 0u);
    EXPECT_EQ(s->State(), ZvREPL_STATE_SCHEME_SET);
    // The successful request took session 1 and the failed one took 2. A session number is not
    // reused after a failure.
    EXPECT_EQ(s->m_session, 2u);
    // The stream gets its real connection back before the idle one is freed, so it is not left
    // with a freed handle.
    s->m_connection = m_conn;
    ZvMQFreeConnection(idle);
}

// Enters the error state twice and expects the effects of the first call only: one CLOSE, one
// OnError and a saved state.
TEST_F(StreamTest, ErrorProcedurePostsCloseTellsTheStorageAndSaves) {
    CTestStorage* storage = NewStorage();
    storage->has_state = true;
    storage->revisions = {7, 8};
    nm_ZvReplClient::CSchemePtr scheme(MakeScheme(2));
    CStream* s = Opened(storage, ZvREPL_STATE_SCHEME_SET, 1, scheme.get());
    {
        CStreamLock lock(*s);
        ASSERT_EQ(s->m_binary_state.SetScheme(scheme.get()), 0u);
        s->EnterErrorState(0xA004);
        EXPECT_EQ(s->State(), ZvREPL_STATE_ERROR);
        s->EnterErrorState(0xA005);  // nothing more in state 1
    }
    const std::vector<CZvMsgPtr> posts = Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(Body(posts[0]), (std::vector<uint8_t>{0x04, 0xA0, 0, 0}));
    const auto calls = storage->Calls();
    EXPECT_TRUE(Contains(calls, "OnError:0xA004"));
    EXPECT_FALSE(Contains(calls, "OnError:0xA005"));
    EXPECT_TRUE(Contains(calls, "SaveState"));
    nm_ZvReplClient::CBinaryState saved;
    // The saved bytes are loaded into a fresh state. It holds 7 and 8, which this test set only on
    // the storage, so the procedure collected them before saving.
    ASSERT_EQ(saved.Load(storage->saved_state.data(), storage->saved_state.size()), 0u);
    EXPECT_EQ(saved.Revisions(), (std::vector<int64_t>{7, 8}));
    // In state 1 the stream keeps its storage.
    void* db = nullptr;
    // COMMON_NOT_SUPPORTED is the answer of a stream that has a storage; one without a storage
    // answers 27.
    EXPECT_EQ(ZvReplGetDBConnection(s, &db), zverr::COMMON_NOT_SUPPORTED);
}

TEST_F(StreamTest, ClosingWhileResolvingPostsNothing) {
    CTestStorage* storage = NewStorage();
    CStream* s = Opened(storage, ZvREPL_STATE_RESOLVING);
    EXPECT_EQ(ZvReplCloseDatastream(s), 0u);
    EXPECT_TRUE(Posts().empty());
    EXPECT_TRUE(Contains(storage->Calls(), "OnClose:0x0"));
    // Starts at 99 so that the 0 read afterwards must have been written by the call.
    uint32_t state = 99;
    EXPECT_EQ(ZvReplGetDatastreamState(s, &state), 0u);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(nm_ZvReplClient::RegistryCount(), 0u);
}

TEST_F(StreamTest, ServerCloseWithRedirect) {
    CTestStorage* storage = NewStorage();
    CStream* s = Opened(storage, ZvREPL_STATE_ONLINE);
    CZvMsgPtr m = ServerMsg(13);
    // Lowest byte first, so 08 A0 00 00 is read as 0xA008, the value expected in both the
    // notification and OnClose.
    const uint8_t reason[] = {0x08, 0xA0, 0, 0};
    ZvMsgSetBody(m, reason, 4);
    ZvMsgSetFieldStr(m, "Zv_Redirect_Address", "node2.other");
    EXPECT_TRUE(Offer(s, m));
    const auto notes = storage->Notifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER);
    EXPECT_EQ(notes[0].value, 0xA008u);
    EXPECT_EQ(notes[0].text, "node2.other");
    // The storage is notified while the stream is still online; the state becomes 0 only
    // afterwards. A storage may therefore still see the old state inside the notification.
    EXPECT_EQ(notes[0].state_during, ZvREPL_STATE_ONLINE);
    EXPECT_TRUE(Contains(storage->Calls(), "OnClose:0xA008"));
    EXPECT_EQ(s->GetState(), 0u);
    // A CLOSE from the server is not answered with another one.
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(nm_ZvReplClient::RegistryCount(), 0u);
}

TEST_F(StreamTest, ServerCloseWithoutBodyHasReason21) {
    CTestStorage* storage = NewStorage();
    CStream* s = Opened(storage, ZvREPL_STATE_REQUESTED);
    EXPECT_TRUE(Offer(s, ServerMsg(13)));
    ASSERT_EQ(storage->Notifications().size(), 1u);
    // Without a body there is no reason to read, and 21 is reported in its place.
    EXPECT_EQ(storage->Notifications()[0].value, 21u);
    EXPECT_EQ(storage->Notifications()[0].text, "");
    EXPECT_EQ(s->GetState(), 0u);
}

TEST_F(StreamTest, Reconnect) {
    struct Case {
        std::vector<uint8_t> body;
        bool closes;
        bool clears;
    };
    // Only a body of exactly one byte is accepted, and its value decides about clearing: 1 clears
    // the storage, 0 does not. {1, 0} begins with 1 but has two bytes, so it neither clears nor
    // closes.
    const Case cases[] = {
        {{1}, true, true}, {{0}, true, false}, {{1, 0}, false, false}, {{}, false, false}};
    for (const Case& c : cases) {
        CTestStorage* storage = NewStorage();
        // Each pass needs a new stream and storage, so the stream of the pass before is freed
        // before Opened makes the next.
        if (m_stream) ZvReplFreeDatastream(m_stream);
        CStream* s = Opened(storage, ZvREPL_STATE_ONLINE);
        CZvMsgPtr m = ServerMsg(15);
        if (!c.body.empty()) ZvMsgSetBody(m, c.body.data(), c.body.size());
        EXPECT_TRUE(Offer(s, m));
        const auto notes = storage->Notifications();
        ASSERT_EQ(notes.size(), 1u);
        const auto calls = storage->Calls();
        EXPECT_EQ(Contains(calls, "ClearStorage"), c.clears);
        if (c.closes) {
            EXPECT_EQ(notes[0].code, ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER);
            EXPECT_EQ(notes[0].value, zverr::REPL_RECONNECT);
            EXPECT_TRUE(Contains(calls, "OnReconnect"));
            EXPECT_TRUE(Contains(calls, "OnClose:0xA00B"));
            EXPECT_EQ(s->GetState(), 0u);
            CStreamLock lock(*s);
            // The binary state remembers that the database was cleared, beyond the close itself.
            EXPECT_EQ(s->m_binary_state.IsInvalidDatabase(), c.clears);
        } else {
            // A body of another size is an error of the stream, not a close.
            EXPECT_EQ(notes[0].code, ZvREPL_CLIENT_NOTIF_ERROR);
            EXPECT_EQ(notes[0].value, zverr::MSG_BAD_PARSE_BLOCK);
            EXPECT_EQ(s->GetState(), ZvREPL_STATE_ERROR);
            EXPECT_TRUE(Contains(calls, "OnError:0x1003"));
        }
    }
}

// Each ping carries a session and a counter, and the stream compares the counter with its own.
// Here 0 and 1 match and advance it to 2, session 7 is ignored, and 9 against 2 is a gap that
// starts session 2 with the counter at 0.
TEST_F(StreamTest, CountedPing) {
    CTestStorage* storage = NewStorage();
    storage->revisions = {1};
    CStream* s = Opened(storage, ZvREPL_STATE_SCHEME_SET);
    {
        CStreamLock lock(*s);
        ASSERT_EQ(s->PostRequest(), 0u);  // session 1, counter 0
    }
    EXPECT_TRUE(Offer(s, ServerMsg(12, 1, 0)));
    EXPECT_TRUE(Offer(s, ServerMsg(12, 1, 1)));
    EXPECT_TRUE(Offer(s, ServerMsg(12, 7, 5)));  // another session: skipped
    {
        CStreamLock lock(*s);
        EXPECT_EQ(s->m_data_counter, 2u);
        EXPECT_EQ(s->m_session, 1u);
    }
    EXPECT_TRUE(Offer(s, ServerMsg(12, 1, 9)));  // a gap: a new round
    {
        CStreamLock lock(*s);
        EXPECT_EQ(s->m_session, 2u);
        EXPECT_EQ(s->m_data_counter, 0u);
        EXPECT_EQ(s->State(), ZvREPL_STATE_REQUESTED);
    }
    const auto posts = Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(U32(posts[1], "Zv_Repl_Session"), 2u);
    // Recovering from a gap by a new request is not reported to the storage.
    EXPECT_TRUE(storage->Notifications().empty());
    EXPECT_NE(TakeLog().find(
                  "COUNTED_PING with wrong counter. Starting new session;counter 2;msg_counter 9"),
              std::string::npos);
}

TEST_F(StreamTest, StorageClosingTheStreamInsideNotifyStopsTheStep) {
    CTestStorage* storage = NewStorage();
    CStream* s = Opened(storage, ZvREPL_STATE_REQUESTED);
    // The storage closes the stream from within its own notification. After notifying, the stream
    // must check whether it is still open before it goes on.
    storage->on_notify = [s](const Notification&) { ZvReplCloseDatastream(s); };
    // A gap whose new REQUEST cannot be made (no revisions): REQUEST_FAILED,
    // whose error procedure is abandoned because the storage closed the stream.
    EXPECT_TRUE(Offer(s, ServerMsg(12, 0, 5)));
    const auto notes = storage->Notifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, ZvREPL_CLIENT_NOTIF_REQUEST_FAILED);
    EXPECT_EQ(notes[0].value, zverr::REPL_INCORRECT_REVISION);
    const auto calls = storage->Calls();
    EXPECT_TRUE(Contains(calls, "OnClose:0x0"));
    // rfind with position 0 looks only at the start of the record, so this rejects OnError with
    // any code.
    for (const std::string& c : calls) EXPECT_EQ(c.rfind("OnError", 0), std::string::npos) << c;
    EXPECT_EQ(s->GetState(), 0u);
}

TEST_F(StreamTest, OtherMessagesChangeNothing) {
    CTestStorage* storage = NewStorage();
    CStream* s = Opened(storage, ZvREPL_STATE_ONLINE);
    // Offer returns true for a message on the stream's own channel even when it is then skipped
    // with a log line.
    EXPECT_TRUE(Offer(s, ServerMsg(5)));
    EXPECT_TRUE(Offer(s, ServerMsg(11)));
    nm_ZvReplClient::CReplLLMsg_AsZvMsg view(ServerMsg(11));
    // False means the message is not for this stream: here the sender differs, in the next call
    // the channel. Both have to match.
    EXPECT_FALSE(s->ProcessMessage(view, "node9.other", kChannel));
    EXPECT_FALSE(s->ProcessMessage(view, kServer, kChannel + 1));
    EXPECT_TRUE(storage->Notifications().empty());
    EXPECT_EQ(s->GetState(), ZvREPL_STATE_ONLINE);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("Unknown msg received from my channel;type 5;strm 0x"), std::string::npos);
    EXPECT_NE(log.find("Incorrect PING msg skipped;strm 0x"), std::string::npos);
}

}  // namespace
}  // namespace zvrepltest
