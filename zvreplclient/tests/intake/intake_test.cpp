// Message intake and dispatch against the stand-in exchange, with the
// callback storage as terminals use it.
#include "frame/intake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "plat/clock.h"
#include "protocol/msg_view.h"
#include "stream/tick.h"
#include "support/opening_fixture.h"
#include "zvtest/child_process.h"

namespace zvrepltest {
namespace {

using nm_ZvReplClient::CStreamLock;

// What a callback saw.
struct Seen {
    uint32_t code = 0;  // 0 for a row
    std::vector<uint8_t> body;
    uint64_t index = 0;
    uint64_t size = 0;
    std::string redirect;
    std::vector<int64_t> revs;
    // Tells a revision field that was missing from one that was present but empty; revs is empty
    // in both cases.
    bool has_revs = false;
    // Read inside the callback, so a test can see whether a notification comes before or after the
    // change of state.
    uint32_t state_during = 0;
};

// Records every callback of one stream and then runs an optional action. A pointer to it is the
// user argument of the open call, so it must outlive the stream's use of it. The mutex guards only
// the list; stream and then are to be set before the open.
struct Callback {
    std::mutex mutex;
    std::vector<Seen> seen;
    ZvReplDatastream stream = nullptr;
    std::function<void(const Seen&)> then;

    static void Call(ZvDBRecord*, uint64_t index, ZvMsg* msg, void* user, uint64_t size) {
        // A call without a message is a row, and its code stays 0. Everything needed from a
        // message is copied here, so nothing recorded points into it later.
        auto* self = static_cast<Callback*>(user);
        Seen s;
        s.index = index;
        s.size = size;
        if (msg) {
            ZvMsgGetType(msg, &s.code);
            const void* d = nullptr;
            uint64_t n = 0;
            ZvMsgGetBody(msg, &d, &n);
            if (d)
                s.body.assign(static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + n);
            if (ZvMsgGetBinaryField(msg, "Zv_Redirect_Address", &d, &n) == 0 && d)
                s.redirect = static_cast<const char*>(d);
            if (ZvMsgGetBinaryField(msg, "ZvReplRevs", &d, &n) == 0) {
                s.has_revs = true;
                // Revisions are 8 bytes each, so a field of 24 bytes holds three.
                s.revs.resize(n / 8);
                if (n) std::memcpy(s.revs.data(), d, n);
            }
        }
        ZvReplGetDatastreamState(self->stream, &s.state_during);
        {
            std::lock_guard<std::mutex> g(self->mutex);
            self->seen.push_back(s);
        }
        // Runs after the call has been recorded and with the mutex released, so the action may use
        // Has and All or close the stream. The mutex is not recursive, and locking it again from
        // here would hang.
        if (self->then) self->then(s);
    }
    bool Has(uint32_t code) {
        std::lock_guard<std::mutex> g(mutex);
        for (const Seen& s : seen)
            if (s.code == code) return true;
        return false;
    }
    // Hands out a copy, so a test can go through it while more callbacks arrive.
    std::vector<Seen> All() {
        std::lock_guard<std::mutex> g(mutex);
        return seen;
    }
};

class IntakeTest : public OpeningTest {
  protected:
    ZvReplDatastream OpenCallback(uint32_t flags, Callback* cb, const char* name = "FUT") {
        ZvReplDatastream h = NewStream();
        // Set before the open, because the callback asks for the stream's state through this
        // handle.
        cb->stream = h;
        // A fatal assertion returns without a value and would not compile in a function that
        // returns a handle, hence EXPECT.
        EXPECT_EQ(
            ZvReplOpenDatastream(h, m_conn, name, flags, Callback::Call, cb, nullptr, nullptr, 0),
            0u);
        return h;
    }
    // An online stream: opened and requested.
    ZvReplDatastream Online(Callback* cb) {
        // Flag 1 without 0x100 lets the stream request its data by itself, so pumping alone takes
        // it to the requested state.
        ZvReplDatastream h = OpenCallback(1, cb);
        EXPECT_TRUE(Pump([&] { return State(h) == ZvREPL_STATE_REQUESTED; }));
        return h;
    }
    static std::vector<uint8_t> Le32(uint32_t v) {
        // The lowest byte comes first: 0xA008 becomes 08 A0 00 00.
        return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    }
};

TEST_F(IntakeTest, ServerCloseReachesTheCallback) {
    // The same close is sent once as a message and once as a frame with extra fields, and both
    // have to look alike to the callback.
    for (bool frame : {false, true}) {
        Callback cb;
        ZvReplDatastream h = Online(&cb);
        zvexch::ServerSend close;
        close.type = 13;
        close.has_body = true;
        close.body = Le32(0xA008);
        close.redirect = "node2.other";
        close.frame = frame;
        close.frame_extras = frame;
        ASSERT_TRUE(m_server->Send(close));
        ASSERT_TRUE(Pump([&] { return cb.Has(ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER); })) << frame;
        const Seen s = cb.All().back();
        EXPECT_EQ(s.body, Le32(0xA008));
        EXPECT_EQ(s.size, 4u);
        EXPECT_EQ(s.redirect, "node2.other");
        EXPECT_TRUE(s.has_revs);
        EXPECT_EQ(s.revs, (std::vector<int64_t>{0, 0, 0}));
        // The callback runs while the stream still counts as requested; it reaches state 0 only
        // afterwards.
        EXPECT_EQ(s.state_during, ZvREPL_STATE_REQUESTED);
        EXPECT_EQ(State(h), 0u);
    }
}

TEST_F(IntakeTest, ReconnectClosesWithItsCode) {
    Callback cb;
    ZvReplDatastream h = Online(&cb);
    ASSERT_TRUE(m_server->Command("reconnect 00"));
    ASSERT_TRUE(Pump([&] { return cb.Has(ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER); }));
    // A reconnect arrives as the same notification as a close and differs by the code in its body.
    EXPECT_EQ(cb.All().back().body, Le32(0xA00B));
    EXPECT_FALSE(cb.All().back().has_revs == false);
    EXPECT_EQ(State(h), 0u);
}

TEST_F(IntakeTest, UnknownTypeAndOtherChannelsOrSenders) {
    Callback cb;
    ZvReplDatastream h = Online(&cb);
    const size_t before = cb.All().size();
    // Drops what opening the stream logged. Each poll below takes the log anew, so the text is
    // searched only in what was added since the last one.
    TakeLog();
    ASSERT_TRUE(m_server->Command("type 5"));
    ASSERT_TRUE(Pump([&] {
        return TakeLog().find("Unknown msg received from my channel;type 5;strm 0x") !=
               std::string::npos;
    }));
    // Another channel and another sender, as messages: no stream takes them,
    // and the intake still answers 1.
    for (const char* cmd : {"close 0 chan=999", "close 0 from=node7.impostor"}) {
        ASSERT_TRUE(m_server->Command(cmd));
        int answers = 0;
        Pump([&] {
            ZvMsg* msg = nullptr;
            ZvMQGetMsg(m_conn, &msg, 20);
            if (msg) {
                // The message is fetched and offered by hand because the answer of the intake is
                // what counts here. It still belongs to the test afterwards, which has to free it.
                answers += ZvReplProcessMessage(m_conn, msg);
                ZvMsgFreeMessage(msg);
            }
            return answers > 0;
        });
        EXPECT_EQ(answers, 1) << cmd;
    }
    // Neither the unknown type nor the foreign messages produced a callback, and the stream goes
    // on as before.
    EXPECT_EQ(cb.All().size(), before);
    EXPECT_EQ(State(h), ZvREPL_STATE_REQUESTED);
    // A message of another category: 0.
    CZvMsgPtr other;
    ZvMsgCreateMessage(other.Put());
    ZvMsgSetCategory(other, "Zv_Other");
    EXPECT_EQ(ZvReplProcessMessage(m_conn, other), 0);
    EXPECT_EQ(ZvReplProcessMessage(m_conn, nullptr), 0);
}

TEST_F(IntakeTest, FramesWithForeignFieldsReachTheStream) {
    Callback cb;
    ZvReplDatastream h = Online(&cb);
    ASSERT_TRUE(m_server->Command("counted extras"));
    ASSERT_TRUE(Pump([&] {
        // The counter is an inner field of the stream, so it is read under the stream's lock.
        CStreamLock lock(*h);
        return h->m_data_counter == 1;
    }));
    // A frame the walk refuses is dropped and counted.
    const uint64_t refused = nm_ZvReplClient::RefusedFrames();
    std::vector<uint8_t> bad = {0xFF, 0xFF, 0xFF, 0x7F};
    // The handler answers 0 for a frame it drops as well, so the counter is what shows the
    // refusal. It is compared with its earlier value because other frames may have been counted
    // before.
    EXPECT_EQ(ZvReplLLMsgHandler(m_conn, bad.data(), static_cast<uint32_t>(bad.size()), nullptr),
              0u);
    EXPECT_EQ(nm_ZvReplClient::RefusedFrames(), refused + 1);
}

TEST_F(IntakeTest, OnlyPingsDuringASnapshotRunIntoTheTimeout) {
    Callback cb;
    ZvReplDatastream h = Online(&cb);
    {
        CStreamLock lock(*h);
        h->m_recv_timeout = 200;  // the rest of the test takes longer
    }
    ASSERT_TRUE(Pump([&] {
        // Every poll sends another ping, so traffic never stops while the timeout runs. The stream
        // times out all the same, which shows that pings do not count as data.
        m_server->Command("ping");
        return cb.Has(ZvREPL_CLIENT_NOTIF_TIMEOUT);
    }));
    EXPECT_EQ(State(h), ZvREPL_STATE_ERROR);
}

TEST_F(IntakeTest, TwoStreamsOneConnection) {
    m_server->AddStream("OPT", MakeSchemeOf({{"Q", {"bid,d16.4"}}}), -1, Silent());
    Callback a, b;
    ZvReplDatastream ha = OpenCallback(1, &a);
    ZvReplDatastream hb = OpenCallback(1, &b, "OPT");
    ASSERT_TRUE(Pump([&] {
        return State(ha) == ZvREPL_STATE_REQUESTED && State(hb) == ZvREPL_STATE_REQUESTED;
    }));
    const auto channels = m_server->Channels();
    ASSERT_EQ(channels.size(), 2u);
    // Channels are numbered as the opens reach the server: close "OPT"'s.
    const auto& opt = channels[0].stream == "OPT" ? channels[0] : channels[1];
    ASSERT_EQ(opt.stream, "OPT");
    zvexch::ServerSend close;
    close.type = 13;
    // The close goes to one channel by its id. Both streams share the connection, so only the
    // channel tells them apart.
    ASSERT_TRUE(m_server->Send(close, opt.id));
    ASSERT_TRUE(Pump([&] { return b.Has(ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER); }));
    EXPECT_FALSE(a.Has(ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER));
    EXPECT_EQ(State(ha), ZvREPL_STATE_REQUESTED);
    EXPECT_EQ(State(hb), 0u);
}

uint32_t LaterTick() {
    // Unsigned addition wraps at 2^32, so the result is well defined even when the current count
    // is near its top.
    return plat::TickCount32() + 1000000;
}

// Any message, or none, runs the time checks of every stream of the connection.
TEST_F(IntakeTest, EveryOfferRunsEveryStreamsTimeChecks) {
    m_server->AddStream("OPT", MakeSchemeOf({{"Q", {"bid,d16.4"}}}), -1, Silent());
    Callback a, b;
    ZvReplDatastream ha = OpenCallback(1, &a);
    ZvReplDatastream hb = OpenCallback(1, &b, "OPT");
    ASSERT_TRUE(Pump([&] {
        return State(ha) == ZvREPL_STATE_REQUESTED && State(hb) == ZvREPL_STATE_REQUESTED;
    }));
    CZvMsgPtr other;
    ZvMsgCreateMessage(other.Put());
    ZvMsgSetCategory(other, "Zv_Other");
    nm_ZvReplClient::SetTickSource(LaterTick);
    // The message is not for the library and the answer is 0, yet this single call has to run the
    // checks of both streams. The later clock is in place only around it and goes back to the
    // normal one right after.
    EXPECT_EQ(ZvReplProcessMessage(m_conn, other), 0);
    nm_ZvReplClient::SetTickSource(nullptr);
    // There is no pumping between the call and these checks, so the timeouts must have been
    // reported from inside it.
    EXPECT_TRUE(a.Has(ZvREPL_CLIENT_NOTIF_TIMEOUT));
    EXPECT_TRUE(b.Has(ZvREPL_CLIENT_NOTIF_TIMEOUT));
    EXPECT_EQ(State(ha), ZvREPL_STATE_ERROR);
    EXPECT_EQ(State(hb), ZvREPL_STATE_ERROR);
}

TEST_F(IntakeTest, ClosingInsideOpenFailedPreventsTheErrorState) {
    Callback cb;
    // Has to be set before the open. It closes the stream while the library is still delivering
    // the failure.
    cb.then = [&](const Seen& s) {
        if (s.code == ZvREPL_CLIENT_NOTIF_OPEN_FAILED) ZvReplCloseDatastream(cb.stream);
    };
    ZvReplDatastream h = OpenCallback(0x101, &cb, "NOPE");
    ASSERT_TRUE(Pump([&] { return cb.Has(ZvREPL_CLIENT_NOTIF_OPEN_FAILED); }));
    // Leaves time for an error notification that might follow, so that the count of one below
    // means something.
    Pump([] { return false; }, 100);
    EXPECT_EQ(State(h), 0u);
    EXPECT_EQ(cb.All().size(), 1u);
}

TEST_F(IntakeTest, FourTablesThreeRevisionsFailTheScheme) {
    m_server->AddStream("FOUR", MakeScheme(4), -1, Silent());
    Callback cb;
    ZvReplDatastream h = NewStream();
    cb.stream = h;
    nm_ZvReplClient::CSchemePtr scheme(MakeScheme(4));
    const int64_t revs[] = {1, 2, 3};
    // The open itself succeeds although three revisions cannot fit four tables. The mismatch comes
    // out later, as an error notification with the code in its body.
    ASSERT_EQ(
        ZvReplOpenDatastream(h, m_conn, "FOUR", 1, Callback::Call, &cb, scheme.get(), revs, 3), 0u);
    ASSERT_TRUE(Pump([&] { return cb.Has(ZvREPL_CLIENT_NOTIF_ERROR); }));
    EXPECT_EQ(cb.All().back().body, Le32(zverr::REPL_INCORRECT_REVISION));
    EXPECT_EQ(State(h), ZvREPL_STATE_ERROR);
}

// Where the first REQUEST of a callback stream starts: the revisions given
// at open seed the storage only with a scheme of the caller's, a non-zero
// count and automatic requesting; a new life number on the server starts
// every table over; a stream left for the caller to request starts from
// what the request call gives.
TEST_F(IntakeTest, FirstRequestStartsFromTheRevisionsGivenAtOpen) {
    m_server->AddStream("REVS", MakeScheme(3), -1, Silent());      // life number 1
    m_server->AddStream("NEWLIFE", MakeScheme(3), 2, Silent());    // the server moved on
    struct Case {
        const char* service;
        uint32_t flags;
        bool own_scheme;
        uint32_t count;
        std::vector<int64_t> expected;
    };
    // The first case is the one that keeps 5, 6, 7. Each of the others changes one condition and
    // has to start from zeros.
    const Case cases[] = {
        {"REVS", 1, true, 3, {5, 6, 7}},
        {"REVS", 1, false, 3, {0, 0, 0}},    // the server's scheme: no seed
        {"REVS", 1, true, 0, {0, 0, 0}},     // no count
        {"REVS", 0x101, true, 3, {0, 0, 0}},  // the caller requests (without revisions)
        {"NEWLIFE", 1, true, 3, {0, 0, 0}},
    };
    const int64_t revs[] = {5, 6, 7};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " flags " + std::to_string(c.flags) +
                     (c.own_scheme ? " own scheme" : " server scheme") + " count " +
                     std::to_string(c.count));
        // Channels of the earlier cases are still listed, so the new one will stand at this index.
        const size_t before = m_server->Channels().size();
        Callback cb;
        ZvReplDatastream h = NewStream();
        cb.stream = h;
        nm_ZvReplClient::CSchemePtr scheme(MakeScheme(3));
        ASSERT_EQ(ZvReplOpenDatastream(h, m_conn, c.service, c.flags, Callback::Call, &cb,
                                       c.own_scheme ? scheme.get() : nullptr, revs, c.count),
                  0u);
        // With the 0x100 bit the stream stops once the scheme is set and waits for the request
        // made below; without it the stream goes on to the requested state alone.
        ASSERT_TRUE(Pump([&] { return State(h) == ((c.flags & 0x100) ? ZvREPL_STATE_SCHEME_SET
                                                                     : ZvREPL_STATE_REQUESTED); }));
        if (c.flags & 0x100) {
            ASSERT_EQ(ZvReplRequestDatastream(h, nullptr, 0), 0u);
        }
        // The client may count as requested before the server has handled the request, so the
        // server's own record is waited for.
        ASSERT_TRUE(m_server->WaitFor(
            [&](const auto& ch) { return ch.size() > before && ch[before].rounds == 1; }, kWait));
        const auto channels = m_server->Channels();
        ASSERT_FALSE(channels[before].events.empty());
        EXPECT_EQ(channels[before].events[0].type, 7u);
        EXPECT_EQ(channels[before].events[0].revisions, c.expected);
        EXPECT_EQ(ZvReplCloseDatastream(h), 0u);
    }
}

TEST_F(IntakeTest, ProbeProgram) {
    struct Case {
        const char* service;
        int exit_code;
        std::vector<std::string> lines;
    };
    const Case cases[] = {{"FUT", 0, {"notif 1 0x0", "notif 3 0x0"}},
                          {"NOPE", 1, {"notif 2 0xA00D"}}};
    for (const Case& c : cases) {
        std::string out;
        const int code = zvtest::RunProgram(
            {ZV_REPL_PROBE_PROGRAM, "APPNAME=probe;PORT=" + std::to_string(m_peer->Port()),
             c.service, "0x101", "-", "3"},
            &out, 20000);
        EXPECT_EQ(code, c.exit_code) << out;
        // The search goes on from the last match, so the lines have to appear in the order listed.
        // The line break is part of the search, so that 0x0 does not match the start of a longer
        // code.
        size_t at = 0;
        for (const std::string& line : c.lines) {
            at = out.find(line + "\n", at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << out;
        }
    }
    const auto channels = m_server->Channels();
    // The unknown service left no channel behind, so the only one belongs to the first run, and
    // its data was requested once.
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].rounds, 1u);
}

}  // namespace
}  // namespace zvrepltest
