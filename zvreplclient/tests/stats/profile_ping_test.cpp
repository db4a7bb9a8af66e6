// The time profile is reported once after each PING the time checks post.
#include <gtest/gtest.h>

#include "support/stream_fixture.h"

namespace zvrepltest {
namespace {

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(StreamTest, APostedPingIsFollowedByOneTimeProfileLine) {
    CTestStorage* storage = NewStorage();
    nm_ZvReplClient::CStream* s = Opened(storage, ZvREPL_STATE_ONLINE);
    TakeLog();
    g_tick += 5000;
    {
        // The lock covers the write to the stream's field and is released at the end of the block,
        // before CheckTimers runs.
        nm_ZvReplClient::CStreamLock lock(*s);
        s->m_last_recv = g_tick;
    }
    s->CheckTimers();  // nothing due
    EXPECT_EQ(Count(TakeLog(), "***TP***"), 0u);
    // Now 10000 ticks since the start. Refreshing the receive time again keeps the stream from
    // looking silent, while the ping itself falls due.
    g_tick += 5000;
    {
        nm_ZvReplClient::CStreamLock lock(*s);
        s->m_last_recv = g_tick;
    }
    s->CheckTimers();
    ASSERT_EQ(Posts().size(), 1u);
    const std::string log = TakeLog();
    EXPECT_EQ(Count(log, "***TP***"), 1u) << log;
    for (const char* counter : {"data: ", "begin trans: ", "process_tables: ", "commit: ",
                                "parse: ", "stat: ", "user cbk: ", "5: "})
        EXPECT_NE(log.find(counter), std::string::npos) << counter;
}

}  // namespace
}  // namespace zvrepltest
