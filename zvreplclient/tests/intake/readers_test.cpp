// Two threads read one connection and offer what they read to its three
// streams while the server sends control messages on every channel.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/opening_fixture.h"

namespace zvrepltest {
namespace {

// Checks that two threads can read from one connection without losing what its three streams need.
// The streams are opened first, then both readers loop over receive, process and free while the
// main thread waits for the opens to finish. The server then sends control messages on its
// channels and closes the one of stream "A". The readers share only the connection and the stop
// flag.
void Ignore(ZvDBRecord*, uint64_t, ZvMsg*, void*, uint64_t) {}

TEST_F(OpeningTest, TwoReadersThreeStreams) {
    m_server->AddStream("A", MakeScheme(1), -1, Silent());
    m_server->AddStream("B", MakeScheme(2), -1, Silent());
    ZvReplDatastream streams[3];
    const char* names[3] = {"FUT", "A", "B"};
    for (int i = 0; i < 3; ++i) {
        streams[i] = NewStream();
        ASSERT_EQ(ZvReplOpenDatastream(streams[i], m_conn, names[i], 1, Ignore, nullptr, nullptr,
                                       nullptr, 0),
                  0u);
    }
    std::atomic<bool> stop{false};
    auto reader = [&] {
        while (!stop) {
            ZvMsg* msg = nullptr;
            ZvMQGetMsg(m_conn, &msg, 10);
            // Called even when no message came and msg is still null; only a real message is
            // freed, by the thread that got it.
            ZvReplProcessMessage(m_conn, msg);
            if (msg) ZvMsgFreeMessage(msg);
        }
    };
    std::thread r1(reader), r2(reader);
    const auto all_requested = [&] {
        for (ZvReplDatastream s : streams)
            if (State(s) != ZvREPL_STATE_REQUESTED) return false;
        return true;
    };
    for (int i = 0; i < 1000 && !all_requested(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A soft check from here on: an ASSERT would return with the readers still joinable, and
    // destroying a joinable std::thread ends the process.
    EXPECT_TRUE(all_requested());
    const auto channels = m_server->Channels();
    for (int round = 0; round < 20; ++round)
        for (const auto& c : channels) {
            zvexch::ServerSend s;
            // Even rounds send 11 and odd ones 12; every third is framed, so round 0 is a framed
            // 11 and round 3 a framed 12.
            s.type = round % 2 ? 12 : 11;
            s.frame = round % 3 == 0;
            m_server->Send(s, c.id);
        }
    // The server numbers channels as the opens reach it: find stream "A"'s.
    uint64_t channel_a = 0;
    for (const auto& c : channels)
        if (c.stream == "A") channel_a = c.id;
    EXPECT_NE(channel_a, 0u);
    zvexch::ServerSend close;
    close.type = 13;
    m_server->Send(close, channel_a);
    for (int i = 0; i < 1000 && State(streams[1]) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    r1.join();
    r2.join();
    // Read after the joins, when no reader can still change a state. Closing one channel must
    // leave its neighbour requested.
    EXPECT_EQ(State(streams[1]), 0u);
    EXPECT_EQ(State(streams[0]), ZvREPL_STATE_REQUESTED);
}

}  // namespace
}  // namespace zvrepltest
