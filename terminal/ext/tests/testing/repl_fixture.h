// A real connection to a replication server: the stand-in exchange's
// replication server hosted by the test peer in the router's place (over
// loopback TCP), the messaging environment and one connection "base". The
// service interval is long: the connection's thread runs its one pass right
// after connecting, and the tests run every further pass themselves (Pass),
// so each state can be looked at. A test class names the streams the server
// offers (AddServerStreams).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ext/data_stream.h"
#include "ext/environment.h"
#include "ext/mq_connection.h"
#include "ext/scoped_lock.h"
#include "mq_test_peer.h"
#include "peer_host.h"
#include "repl_server.h"
#include "testing/ext_fixture.h"
#include "zvreplclient/repl.h"
#include "zvsys/msg.h"

namespace exttest {

inline std::atomic<int> g_receives{0};
// ZvReplCreateDatastream fails while this is above 0 (and counts down).
inline std::atomic<int> g_create_failures{0};

inline ext::library_calls StreamCalls() {
    ext::library_calls calls = ext::DefaultLibraryCalls();
    calls.ZvMQGetMsg = [](ZvMQConnHandle h, ZvMsg** msg, uint32_t timeout_ms) {
        ++g_receives;
        return ::ZvMQGetMsg(h, msg, timeout_ms);
    };
    calls.ZvReplCreateDatastream = [](ZvReplDatastream* stream) {
        if (g_create_failures.fetch_sub(1) > 0) return zverr::COMMON_NO_MEMORY;
        return ::ZvReplCreateDatastream(stream);
    };
    return calls;
}

// A notification message as the replication client makes it.
inline CZvMsgPtr Notification(uint32_t code, const std::vector<uint8_t>* body = nullptr) {
    CZvMsgPtr msg;
    ZvMsgCreateMessage(msg.Put());
    ZvMsgSetCategory(msg, "Zv_Replication_C2S");
    ZvMsgSetType(msg, code);
    if (body != nullptr) ZvMsgSetBody(msg, body->data(), body->size());
    return msg;
}

class ReplConnectionTest : public ExtTest {
  protected:
    using Stream = ext::CZvDataStreamBase;

    // The server's streams (AddStream on m_server), before the peer starts.
    virtual void AddServerStreams() = 0;

    void SetUp() override {
        ExtTest::SetUp();
        g_create_failures = 0;
        zvexch::ReplServerOptions server;
        server.record = true;  // every channel and client message stays listed
        m_server = std::make_shared<zvexch::ReplServer>(server);
        AddServerStreams();
        zvpeer::PeerOptions options;
        options.service = zvexch::HostOnPeer(m_server);
        m_peer = std::make_unique<zvpeer::CMqTestPeer>(options);
        m_calls = StreamCalls();
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + m_peer->ConnectString("X") +
                              "\nget_msg_timeout=20\nreconnect_timeout=50",
                          "reconnect_timeout=600000")
                .c_str(),
            m_calls);
        const int before = g_receives;
        m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "base");
        // The thread's own pass is over once it receives.
        ASSERT_TRUE(WaitUntil([&] { return g_receives > before; }));
    }
    void TearDown() override {
        m_conn.reset();
        m_retired.clear();
        m_peer.reset();
        m_server.reset();
        m_env.reset();
        ExtTest::TearDown();
    }

    void Pass() { m_conn->ServiceDataStreams(); }
    // The tests run passes on their own thread, beside the connection's
    // thread, which may still be handing the stream a notification while a
    // pass closes it (the product runs both on the one thread). A stream a
    // test is done with is kept until the connection has stopped.
    void Retire(ext::ref_ptr<ext::CZvDataStreamBase> s) { m_retired.push_back(std::move(s)); }
    // Two passes (Create, Open) and the first ONLINE.
    void OpenOnline(Stream* s) {
        const int online = Seen("ONLINE", s->GetName());
        Pass();
        ASSERT_EQ(s->GetState(), Stream::kCreated);
        Pass();
        ASSERT_EQ(s->GetState(), Stream::kOpened);
        ASSERT_TRUE(WaitNotification("ONLINE", s, online));
    }
    template <class T>
    void OpenOnline(const ext::ref_ptr<T>& s) {
        OpenOnline(s.get());
    }

    static std::string Line(const char* code, const std::string& stream) {
        return std::string("ZvREPL_CLIENT_NOTIF_") + code + " received; datastream " + stream;
    }
    static int Seen(const char* code, const std::string& stream) {
        return CountOf(Log(), Line(code, stream));
    }
    // Waits until the stream began to handle the notification more than
    // `seen` times, then until it is done with it (it holds its lock for
    // the whole notification).
    static bool WaitNotification(const char* code, Stream* stream, int seen) {
        const bool seen_more = WaitLog(Line(code, stream->GetName()), seen);
        Settle(stream);
        return seen_more;
    }
    static void Settle(Stream* stream) { ext::scoped_lock wait(stream->GetLock()); }
    // The replication client's state of a data stream (99: it has none).
    static uint32_t ReplStateOf(Stream* stream) {
        struct Peek : Stream {
            static ZvReplDatastream Of(Stream* s) { return s->*(&Peek::m_data_stream); }
        };
        ext::scoped_lock lock(stream->GetLock());
        uint32_t state = 99;
        if (const ZvReplDatastream handle = Peek::Of(stream))
            ZvReplGetDatastreamState(handle, &state);
        return state;
    }
    // The replication client tells of a close by the server before it
    // closes the stream. The product passes on the thread that hears it, so
    // its next pass comes after the close; a test passes on a thread of its
    // own and waits for the close first, or its pass finds the stream still
    // open and leaves it be.
    static bool WaitReplClosed(Stream* stream) {
        return WaitUntil([&] { return ReplStateOf(stream) == ZvREPL_STATE_CLOSED; });
    }
    // Waits for the channels of the server to satisfy `ready`.
    bool WaitChannels(const std::function<bool(const std::vector<zvexch::ChannelView>&)>& ready) {
        return m_server->WaitFor(ready, 10000);
    }
    // The revisions of the last REQUEST on a channel (empty: none).
    static std::vector<int64_t> LastRequest(const zvexch::ChannelView& c) {
        std::vector<int64_t> revisions;
        for (const zvexch::ChannelEvent& e : c.events)
            if (e.type == 6 || e.type == 7) revisions = e.revisions;
        return revisions;
    }

    std::shared_ptr<zvexch::ReplServer> m_server;
    std::unique_ptr<zvpeer::CMqTestPeer> m_peer;
    ext::library_calls m_calls{};
    std::unique_ptr<CZvEnvironment> m_env;
    std::unique_ptr<CZvMQConnection> m_conn;
    std::vector<ext::ref_ptr<ext::CZvDataStreamBase>> m_retired;
};

}  // namespace exttest
