// The time checks, with the tick moved by the test.
#include <gtest/gtest.h>

#include "support/stream_fixture.h"

namespace zvrepltest {
namespace {

using nm_ZvReplClient::CStream;
using nm_ZvReplClient::CStreamLock;

// Moves a hand-driven tick forward, calls CheckTimers, and judges the result from the stream's
// state, the storage's notifications and the posts the peer received. Elapsed time is what counts,
// so each stream case opens its stream first and adds to g_tick afterwards. The last case needs no
// stream: it feeds option values to MapProtocolOption and reads the captured log.
constexpr uint32_t kDay = 24u * 3600u * 1000u;

TEST_F(StreamTest, NoChecksBeforeTheSchemeIsSet) {
    for (uint32_t state : {ZvREPL_STATE_RESOLVING, ZvREPL_STATE_OPENED}) {
        // On the second pass m_stream still holds the first stream. Opened overwrites that pointer
        // and TearDown frees just the latest one, so the earlier stream has to go here.
        if (m_stream) ZvReplFreeDatastream(m_stream);
        CTestStorage* storage = NewStorage();
        CStream* s = Opened(storage, state);
        g_tick += kDay;
        s->CheckTimers();
        EXPECT_EQ(s->GetState(), state);
        EXPECT_TRUE(storage->Notifications().empty());
    }
    EXPECT_TRUE(Posts().empty());
}

TEST_F(StreamTest, SilentSnapshotStartsANewRound) {
    CTestStorage* storage = NewStorage();
    storage->revisions = {0};
    CStream* s = Opened(storage, ZvREPL_STATE_REQUESTED);
    // One millisecond past the 30000 that Opened puts into m_recv_timeout.
    g_tick += 30001;
    {
        CStreamLock lock(*s);
        s->m_last_recv = g_tick;  // the server still talks, but sends no DATA
    }
    s->CheckTimers();
    EXPECT_NE(TakeLog().find("No data from server in snapshot. Starting new session..;strm 0x"),
              std::string::npos);
    const auto posts = Posts();
    ASSERT_EQ(posts.size(), 1u);
    uint32_t type = 0;
    ZvMsgGetType(posts[0], &type);
    EXPECT_EQ(type, 7u);
    EXPECT_EQ(s->GetState(), ZvREPL_STATE_REQUESTED);
    EXPECT_TRUE(storage->Notifications().empty());
}

TEST_F(StreamTest, SilenceOnlineIsATimeout) {
    CTestStorage* storage = NewStorage();
    CStream* s = Opened(storage, ZvREPL_STATE_ONLINE);
    g_tick += 30000;  // not past the time-out yet; a PING is due
    s->CheckTimers();
    EXPECT_EQ(s->GetState(), ZvREPL_STATE_ONLINE);
    // Elapsed time is now 30001, the first value past the limit of 30000.
    g_tick += 1;
    s->CheckTimers();
    const auto notes = storage->Notifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, ZvREPL_CLIENT_NOTIF_TIMEOUT);
    EXPECT_EQ(notes[0].value, zverr::REPL_CHANNEL_DISCONNECT_ON_TIMEOUT);
    EXPECT_EQ(s->GetState(), ZvREPL_STATE_ERROR);
    const auto posts = Posts();
    // The list covers both checks: the first entry was posted at 30000, the second when the
    // time-out struck at 30001.
    ASSERT_EQ(posts.size(), 2u);
    uint32_t type = 0;
    ZvMsgGetType(posts[0], &type);
    EXPECT_EQ(type, 11u);
    ZvMsgGetType(posts[1], &type);
    EXPECT_EQ(type, 13u);
    EXPECT_EQ(Body(posts[1]), (std::vector<uint8_t>{0x06, 0xA0, 0, 0}));
}

TEST_F(StreamTest, PingAfterTenSecondsOfSendingNothing) {
    CTestStorage* storage = NewStorage();
    CStream* s = Opened(storage, ZvREPL_STATE_ONLINE);
    // Makes the stream look as if it had just received something, so that its own silence in
    // sending is what the checks measure.
    const auto stamp = [&] {
        CStreamLock lock(*s);
        s->m_last_recv = g_tick;
    };
    g_tick += 9999;
    stamp();
    s->CheckTimers();
    EXPECT_TRUE(Posts().empty());
    // Reaches exactly 10000 since the start, which shows that the bound itself already triggers
    // the post.
    g_tick += 1;
    stamp();
    s->CheckTimers();
    EXPECT_EQ(Posts().size(), 1u);
}

TEST_F(StreamTest, TickWrapChangesNothing) {
    g_tick = 0xFFFFF000u;
    CTestStorage* storage = NewStorage();
    CStream* s = Opened(storage, ZvREPL_STATE_REQUESTED);
    {
        CStreamLock lock(*s);
        s->m_last_recv = s->m_last_send = s->m_last_data = g_tick;
    }
    // 0xFFFFF000 + 0x2000 wraps to 0x1000, yet the unsigned difference is still 0x2000 = 8192 ms,
    // below both the 10000 and the 30000 limits.
    g_tick += 0x2000;  // past zero, 8 s later
    s->CheckTimers();
    EXPECT_EQ(s->GetState(), ZvREPL_STATE_REQUESTED);
    EXPECT_TRUE(storage->Notifications().empty());
    EXPECT_TRUE(Posts().empty());
}

TEST(ProtocolOption, NewProtocolValues) {
    struct Case {
        int32_t value;
        uint32_t version;
        bool wrong;
    };
    const Case cases[] = {{0, 10, false},  {1, 12, false},  {2, 12, false},
                          {13, 13, false}, {14, 14, false}, {3, 14, true},
                          {12, 14, true},  {15, 14, true},  {-1, 14, true}};
    for (const Case& c : cases) {
        // Restarting the capture for every value keeps one case's warning out of the next case's
        // log.
        zvtest::CaptureLog();
        EXPECT_EQ(nm_ZvReplClient::MapProtocolOption(c.value, "strm 0x1"), c.version) << c.value;
        const std::string log = zvtest::GetCapturedLog();
        EXPECT_EQ(
            log.find("Wrong value in ini section:'options:zvrepl' key:'new_protocol';strm 0x1") !=
                std::string::npos,
            c.wrong)
            << c.value;
        EXPECT_EQ(log.find("Protocol version was set to 14") != std::string::npos, c.wrong)
            << c.value;
    }
}

}  // namespace
}  // namespace zvrepltest
