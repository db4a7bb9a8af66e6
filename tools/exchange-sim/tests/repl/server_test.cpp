// The replication server in one process, over a recording link: channels it
// does not hold, channels it forgets, change sets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "client_messages.h"
#include "repl_server.h"
#include "zvsys/scheme_text.h"

namespace exchsimtest {
namespace {

// The server's address must match the one these tests put in their messages; the fixture sets it
// in the options.
constexpr const char* kServer = "N1.exchsim";
constexpr const char* kClient = "N1.probe";

// Builds a new scheme at every call, so the server's copy and the one a client sends are separate
// objects. The first three fields are 8 bytes each in both tables, which puts replAct at offset
// 16. T0 alone has sess_id, so the two tables have images of different sizes.
NS_ZvSysScheme::ZvDBScheme* TwoTables() {
    static const ZvSchemeImageKey t0[] = {{"field", "replID,i8"},  {"field", "replRev,i8"},
                                          {"field", "replAct,i8"}, {"field", "value,c16"},
                                          {"field", "sess_id,i4"}, {nullptr, nullptr}};
    static const ZvSchemeImageKey t1[] = {{"field", "replID,i8"},
                                          {"field", "replRev,i8"},
                                          {"field", "replAct,i8"},
                                          {"field", "value,c16"},
                                          {nullptr, nullptr}};
    static const ZvSchemeImageKey s[] = {{"table", "T0"}, {"table", "T1"}, {nullptr, nullptr}};
    static const ZvSchemeImageSection sections[] = {
        {"table:S:T0", t0}, {"table:S:T1", t1}, {"dbscheme:S", s}, {nullptr, nullptr}};
    // The function takes the address of the pointer, and the lists are ended by null entries, not
    // by a count.
    const ZvSchemeImageSection* image = sections;
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    EXPECT_EQ(ZvSchemeCreateSchemeFromStruct(&scheme, &image, "S"), 0u);
    return scheme;
}

// Per table of a DATA message: (index, rows).
std::vector<std::pair<uint32_t, uint32_t>> DataTables(ZvMsg* m) {
    const void* data = nullptr;
    uint64_t size = 0;
    std::vector<std::pair<uint32_t, uint32_t>> out;
    if (ZvMsgGetBinaryField(m, "Zv_Repl_DataInfo", &data, &size) != 0) return out;
    const auto* p = static_cast<const uint8_t*>(data);
    // A 12-byte head is followed by 17 bytes per table: the index in the first four, the row count
    // in the next four. With two tables the field is 46 bytes long and the entries start at 12 and
    // 29. The loop bound leaves out an incomplete entry at the end.
    for (uint64_t at = 12; at + 17 <= size; at += 17) {
        uint32_t index = 0, rows = 0;
        std::memcpy(&index, p + at, 4);
        std::memcpy(&rows, p + at + 4, 4);
        out.emplace_back(index, rows);
    }
    return out;
}

// One table of wide rows (3 KiB each).
NS_ZvSysScheme::ZvDBScheme* WideTable() {
    static const ZvSchemeImageKey t[] = {{"field", "replID,i8"},  {"field", "replRev,i8"},
                                         {"field", "replAct,i8"}, {"field", "text,c3000"},
                                         {"field", "pad,c72"},    {nullptr, nullptr}};
    static const ZvSchemeImageKey s[] = {{"table", "W"}, {nullptr, nullptr}};
    static const ZvSchemeImageSection sections[] = {
        {"table:S:W", t}, {"dbscheme:S", s}, {nullptr, nullptr}};
    const ZvSchemeImageSection* image = sections;
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    EXPECT_EQ(ZvSchemeCreateSchemeFromStruct(&scheme, &image, "S"), 0u);
    return scheme;
}

// A client that reads from the start gets the whole table at once. The server has to split it so
// that no message body passes 0x40000 bytes, and the pieces must still add up to every row.
TEST(ReplServerData, NoDataMessageCarriesMoreThan256KiBOfRows) {
    for (const uint32_t compress : {0u, 2u, 3u}) {
        SCOPED_TRACE(compress);
        zvexch::ReplServerOptions o;
        o.address = kServer;
        zvexch::ReplServer server(o);
        zvexch::StreamData d;
        d.compress = compress;
        server.AddStream("S", WideTable(), 5, d);
        // 400 rows of 3 KiB, every byte of them set: 1.2 MB of record data.
        std::vector<zvexch::RowChange> rows(400);
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i].id = static_cast<int64_t>(i + 1);
            // Apply refuses an image of any other size than the table's own, so the size is asked
            // for and not computed here.
            rows[i].image.assign(server.Stream("S")->Tables()[0]->StructSize(), 'x');
        }
        ASSERT_TRUE(server.Apply("S", rows));
        auto link = std::make_shared<RecordingLink>();
        // The order matters: the answer to OPEN carries the channel number, SET_SCHEME needs that
        // number, and the rows are sent when the type 7 post asks for them.
        server.Take(OpenRequest(kServer, kClient, "S"), true, link);
        ASSERT_EQ(TypeOf(link->sent.back().msg), 1u);
        const uint64_t id = ChannelOf(link->sent.back().msg);
        NS_ZvSysScheme::ZvDBScheme* scheme = WideTable();
        server.Take(SetSchemeRequest(kServer, kClient, id, scheme), true, link);
        // The request has been built and taken by now, and the test still owns the scheme it made,
        // so it frees it.
        ZvSchemeFreeScheme(scheme);
        // The list holds one starting revision per table of the scheme; this stream has one table,
        // and 0 asks for everything.
        server.Take(ChannelPost(kServer, kClient, 7, id, 1, {0}), false, link);
        uint32_t sent_rows = 0, messages = 0;
        for (const RecordingLink::Sent& sent : link->sent) {
            // Type 9 is DATA. The link has also recorded the answers to the two requests, which
            // carry no rows.
            if (TypeOf(sent.msg) != 9) continue;
            ++messages;
            for (const auto& [table, n] : DataTables(sent.msg)) sent_rows += n;
            uint64_t body = 0;
            ZvMsgGetBodySize(sent.msg, &body);
            // 0x40000 is 262144 bytes, the 256 KiB of the test's name.
            EXPECT_LE(body, 0x40000u);
        }
        EXPECT_EQ(sent_rows, 400u);
        // 400 rows at 84 a message need four full messages and a fifth for the remaining 64. The
        // same count is expected for every compress value, although rows of one repeated byte
        // would pack far smaller, so the split goes by the size before packing.
        EXPECT_GE(messages, 5u);  // 84 rows fit in one
    }
}

// One server with one stream, S, of two tables. Messages are handed to it with Take and its
// answers are recorded by the link, so nothing here depends on a router.
class ReplServerTest : public ::testing::Test {
  protected:
    // The options are a parameter so that derived fixtures can change the limits; the address is
    // set here in any case, since the messages are written for it.
    explicit ReplServerTest(zvexch::ReplServerOptions o = {}) {
        o.address = kServer;
        m_server = std::make_unique<zvexch::ReplServer>(o);
        zvexch::StreamData d;
        // Each table starts with rows 1 to 3 at revisions 1 to 3. Tests that expect a head of 3 or
        // delete those ids rely on this.
        d.rows = 3;
        m_server->AddStream("S", TwoTables(), 5, d);
    }

    // Opens a channel of `client` and, unless asked not to, sets the whole
    // scheme and requests it from the start (the channel is then online).
    uint64_t Open(const std::shared_ptr<RecordingLink>& link, const std::string& client = kClient,
                  bool online = true) {
        const size_t before = link->sent.size();
        m_server->Take(OpenRequest(kServer, client, "S"), true, link);
        // A channel counts as opened when exactly one answer came and it is of type 1. Anything
        // else gives 0, which the tests treat as a refusal.
        if (link->sent.size() != before + 1 || TypeOf(link->sent.back().msg) != 1) return 0;
        const uint64_t id = ChannelOf(link->sent.back().msg);
        // Such a channel exists but has no scheme set, so it gets no rows yet. Tests use it to ask
        // from revisions of their own.
        if (!online) return id;
        NS_ZvSysScheme::ZvDBScheme* scheme = TwoTables();
        m_server->Take(SetSchemeRequest(kServer, client, id, scheme), true, link);
        ZvSchemeFreeScheme(scheme);
        // Two zeros, one for each table. The rows are sent to the link within this call, so tests
        // that look for later messages clear the link or note its size first.
        m_server->Take(ChannelPost(kServer, client, 7, id, 1, {0, 0}), false, link);
        return id;
    }

    std::unique_ptr<zvexch::ReplServer> m_server;
};

// A client may outlive the server's memory of its channel, for instance after being dropped.
// Answering its post with CLOSE tells it to open again instead of waiting for data that will not
// come.
TEST_F(ReplServerTest, APostOnAChannelNotHeldIsAnsweredWithCloseA004) {
    auto link = std::make_shared<RecordingLink>();
    struct Case {
        uint32_t type;
        bool answered;
    };
    // Type 13 is CLOSE itself and gets no answer: the client has already let go of the channel,
    // and a CLOSE for a CLOSE could go back and forth.
    for (const Case c :
         {Case{7, true}, Case{6, true}, Case{10, true}, Case{11, true}, Case{13, false}}) {
        SCOPED_TRACE(c.type);
        link->sent.clear();
        CZvMsgPtr post = c.type == 13 ? ClosePost(kServer, kClient, 0x999)
                                      : ChannelPost(kServer, kClient, c.type, 0x999, 4, {0, 0});
        // The post counts as handled even though no channel has that number.
        EXPECT_TRUE(m_server->Take(post, false, link));
        ASSERT_EQ(link->sent.size(), c.answered ? 1u : 0u);
        if (!c.answered) continue;
        ZvMsg* close = link->sent[0].msg;
        EXPECT_EQ(TypeOf(close), 13u);
        EXPECT_EQ(ChannelOf(close), 0x999u);
        EXPECT_EQ(BodyU32(close), 0xA004u);
        const char* to = nullptr;
        ZvMsgGetAddrTo(close, &to);
        EXPECT_STREQ(to, kClient);
    }
    // The posts must not leave a channel behind for the number they named.
    EXPECT_EQ(m_server->ChannelCount(), 0u);
}

// Knowing a channel's number is not enough to use it: the sender's address has to be that of the
// client that opened it.
TEST_F(ReplServerTest, AnotherSendersPostLeavesTheChannelAsItWas) {
    auto owner = std::make_shared<RecordingLink>();
    auto other = std::make_shared<RecordingLink>();
    const uint64_t id = Open(owner);
    ASSERT_NE(id, 0u);
    // The other client's REQUEST and CLOSE on the owner's channel: it is
    // told that it holds no such channel, and the owner's channel stays.
    m_server->Take(ChannelPost(kServer, "N1.other", 7, id, 9, {0, 0}), false, other);
    m_server->Take(ClosePost(kServer, "N1.other", id), false, other);
    // Two posts but one answer: it is for the REQUEST, since a CLOSE on a channel not held is not
    // answered.
    ASSERT_EQ(other->sent.size(), 1u);
    EXPECT_EQ(BodyU32(other->sent[0].msg), 0xA004u);
    ASSERT_EQ(m_server->Channels().size(), 1u);
    // The one round is from Open. Had the other client's REQUEST been taken, this would be 2.
    EXPECT_EQ(m_server->Channels()[0].rounds, 1u);
    const size_t before = owner->sent.size();
    // A changed row still reaches the owner as one new message, so the channel is not just listed
    // but working.
    ASSERT_TRUE(m_server->Change("S", 1, "update", 2));
    EXPECT_EQ(owner->sent.size(), before + 1);
}

TEST_F(ReplServerTest, ADroppedClientGetsALastCloseA004OnEachChannel) {
    auto stuck = std::make_shared<RecordingLink>();
    auto other = std::make_shared<RecordingLink>();
    const uint64_t first = Open(stuck, "N1.stuck");
    // The second channel is left without a scheme, to show that dropping a client does not depend
    // on how far a channel has come.
    const uint64_t second = Open(stuck, "N1.stuck", false);
    const uint64_t kept = Open(other, "N1.other");
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_NE(kept, 0u);
    stuck->sent.clear();
    other->sent.clear();
    // One entry per channel, not per client, so the same text comes twice.
    EXPECT_EQ(m_server->DropClient("N1.stuck"),
              (std::vector<std::string>{"N1.stuck on S", "N1.stuck on S"}));
    ASSERT_EQ(stuck->sent.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(stuck->sent[i].last);  // ahead of what still waits
        EXPECT_EQ(TypeOf(stuck->sent[i].msg), 13u);
        EXPECT_EQ(BodyU32(stuck->sent[i].msg), 0xA004u);
        // The channels are closed in the order they were opened.
        EXPECT_EQ(ChannelOf(stuck->sent[i].msg), i == 0 ? first : second);
    }
    // The drop goes by client address, so another client's channel on the same stream hears
    // nothing of it.
    EXPECT_TRUE(other->sent.empty());
    ASSERT_EQ(m_server->Channels().size(), 1u);
    EXPECT_EQ(m_server->Channels()[0].id, kept);
    EXPECT_TRUE(m_server->DropClient("N1.stuck").empty());  // nothing left to drop
}

// Repeats the whole life of a channel 100000 times. A record kept for each closed channel would
// show in the counts at the end.
TEST_F(ReplServerTest, NoClosedChannelIsHeldAfterManyOpensClosesAndPings) {
    auto link = std::make_shared<RecordingLink>();
    link->limit = 4;
    for (int i = 0; i < 100000; ++i) {
        m_server->Take(OpenRequest(kServer, kClient, "S"), true, link);
        const uint64_t id = ChannelOf(link->sent.back().msg);
        link->sent.pop_back();
        m_server->Take(ChannelPost(kServer, kClient, 11, id, 0), false, link);
        // The two ways a channel can end take turns: the client's own CLOSE on even rounds and the
        // server closing everything on odd ones.
        if (i % 2 == 0)
            m_server->Take(ClosePost(kServer, kClient, id), false, link);
        else
            m_server->CloseAll(0);
        // A late post on the closed channel is answered but must not bring the channel back.
        m_server->Take(ChannelPost(kServer, kClient, 11, id, 0), false, link);  // closed now
    }
    EXPECT_EQ(m_server->ChannelCount(), 0u);
    EXPECT_EQ(m_server->Channels().size(), 0u);
}

// Changes applied together must arrive together, so that a client does not see one table changed
// and another not yet.
TEST_F(ReplServerTest, AChangeSetLeavesAsOneDataMessagePerChannel) {
    auto a = std::make_shared<RecordingLink>();
    auto b = std::make_shared<RecordingLink>();
    ASSERT_NE(Open(a, "N1.a"), 0u);
    ASSERT_NE(Open(b, "N1.b"), 0u);
    a->sent.clear();
    b->sent.clear();
    const zvexch::ReplTable* t0 = m_server->Table("S", "T0");
    const zvexch::ReplTable* t1 = m_server->Table("S", "T1");
    std::vector<uint8_t> i0(t0->StructSize()), i1(t1->StructSize());
    // Each change gives the table's index, whether it is a deletion, the row's id and its image. A
    // deletion has no image of its own.
    std::vector<zvexch::RowChange> set = {{0, false, 10, i0, {}},
                                          {1, false, 11, i1, {}},
                                          {0, true, 2, {}, {}},
                                          {0, false, 12, i0, {}}};
    ASSERT_TRUE(m_server->Apply("S", set));
    for (auto* link : {a.get(), b.get()}) {
        ASSERT_EQ(link->sent.size(), 1u);
        EXPECT_EQ(TypeOf(link->sent[0].msg), 9u);
        // Within the message the changes are grouped by table: T0 has three rows, 10, the deletion
        // of 2, and 12, although the change to T1 stood between them in the set.
        EXPECT_EQ(DataTables(link->sent[0].msg),
                  (std::vector<std::pair<uint32_t, uint32_t>>{{0, 3}, {1, 1}}));
    }
    // A deleted row is no longer live but stays as a tombstone with a full-size image, so that
    // clients can be sent the deletion.
    EXPECT_FALSE(t0->IsLive(2));
    EXPECT_EQ(t0->Find(2)->image.size(), t0->StructSize());
    int64_t act = 0;
    // Offset 16 is replAct, after the 8 bytes each of replID and replRev.
    std::memcpy(&act, t0->Find(2)->image.data() + 16, 8);
    EXPECT_EQ(act, 2);  // a deletion's replAct is its replID
}

TEST_F(ReplServerTest, AChangeSetThatCannotBeMadeAppliesNothing) {
    auto a = std::make_shared<RecordingLink>();
    ASSERT_NE(Open(a), 0u);
    a->sent.clear();
    zvexch::ReplStream* s = m_server->Stream("S");
    // A log-only table takes new rows but no deletions, which the fourth set tries.
    s->Tables()[1]->SetLogOnly(true);
    const std::vector<uint8_t> good(s->Tables()[0]->StructSize()), short_image(3);
    // The first change of every set would succeed by itself and the second fails. A server that
    // applied changes one at a time would leave the first behind.
    const std::vector<std::vector<zvexch::RowChange>> sets = {
        {{0, false, 20, good, {}}, {0, false, 21, short_image, {}}},  // an image of another size
        {{0, false, 20, good, {}}, {0, true, 99, {}, {}}},            // no such row
        {{0, true, 1, {}, {}}, {0, true, 1, {}, {}}},                 // deleted twice
        {{0, false, 20, good, {}}, {1, true, 1, {}, {}}},             // a log's row
        {{0, false, 20, good, {}}, {2, false, 1, good, {}}},          // no such table
    };
    for (const auto& set : sets) {
        EXPECT_FALSE(m_server->Apply("S", set));
        // Both tables stay at revision 3, where the three starting rows left them, so a refused
        // set does not use up a revision either.
        EXPECT_EQ(s->Tables()[0]->Head(), 3);
        EXPECT_EQ(s->Tables()[1]->Head(), 3);
    }
    // An unknown stream is refused even when there is nothing to apply.
    EXPECT_FALSE(m_server->Apply("T", {}));
    // The open channel has heard nothing of the refused sets.
    EXPECT_TRUE(a->sent.empty());
}

// A table that forgets old rows keeps a floor, the lowest revision from which a reader can still
// continue without a gap. A reader that asks from below it has missed something and must be told.
TEST_F(ReplServerTest, BoundedTablesForgetTheirOldestAndTellAReaderFromBelow) {
    zvexch::ReplStream* s = m_server->Stream("S");
    zvexch::ReplTable& t0 = *s->Tables()[0];
    zvexch::ReplTable& t1 = *s->Tables()[1];
    t0.SetMaxTombstones(2);
    t1.SetLogOnly(true);
    t1.SetMaxRows(4);
    // Rows 1-3 (revisions 1-3) of each; five more log rows push the three
    // and the first new one out; three deletions purge the first tombstone.
    const std::vector<uint8_t> image(t1.StructSize());
    // Rows 10 to 14 take revisions 4 to 8 of T1. With four rows kept, revisions 5 to 8 remain, so
    // row 10, at revision 4, is gone and the floor is 5.
    for (int64_t id = 10; id < 15; ++id)
        ASSERT_TRUE(m_server->Apply("S", {{1, false, id, image, {}}}));
    for (int64_t id = 1; id <= 3; ++id) ASSERT_TRUE(m_server->Apply("S", {{0, true, id, {}, {}}}));
    EXPECT_EQ(t1.From(0).size(), 4u);
    EXPECT_EQ(t1.Find(10), nullptr);
    EXPECT_EQ(t1.Floor(), 5);
    // The deletions of 1, 2 and 3 take revisions 4, 5 and 6 of T0, which counts apart from T1. Two
    // tombstones are kept, so the one at revision 4 goes and the floor is 5 here as well.
    EXPECT_EQ(t0.Find(1), nullptr);
    EXPECT_EQ(t0.From(1).size(), 2u);  // the tombstones of 2 and 3
    EXPECT_EQ(t0.Floor(), 5);

    // A reader from below the floors is told what is gone and gets the
    // live rows; one from the floors gets what lies above them.
    struct Case {
        std::vector<int64_t> from;
        bool told;
        std::vector<std::pair<uint32_t, uint32_t>> tables;
    };
    // From 2 the reader gets T1's four live rows and nothing of T0, whose rows are all deleted.
    // From 5 it gets the tombstones at 5 and 6 and T1's rows at 5 to 8: the revision asked for is
    // itself included.
    const Case cases[] = {{{2, 2}, true, {{1, 4}}}, {{5, 5}, false, {{0, 2}, {1, 4}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from[0]);
        auto link = std::make_shared<RecordingLink>();
        // Opened without the request from the start, since this test sends its own with the
        // revisions of the case.
        const uint64_t id = Open(link, kClient, false);
        ASSERT_NE(id, 0u);
        NS_ZvSysScheme::ZvDBScheme* scheme = TwoTables();
        m_server->Take(SetSchemeRequest(kServer, kClient, id, scheme), true, link);
        ZvSchemeFreeScheme(scheme);
        link->sent.clear();
        m_server->Take(ChannelPost(kServer, kClient, 7, id, 1, c.from), false, link);
        bool told = false;
        std::vector<std::pair<uint32_t, uint32_t>> tables;
        for (const auto& sent : link->sent) {
            // Type 14 is CLEAR_DELETED, which carries the floors.
            if (TypeOf(sent.msg) == 14) told = true;
            if (TypeOf(sent.msg) != 9) continue;
            for (const auto& t : DataTables(sent.msg))
                if (t.second > 0) tables.push_back(t);
        }
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(tables, c.tables);
    }
}

class LimitedServerTest : public ReplServerTest {
  protected:
    // Static, because it is called to make the base class's argument before the object exists.
    static zvexch::ReplServerOptions Two() {
        zvexch::ReplServerOptions o;
        o.max_channels = 2;
        return o;
    }
    LimitedServerTest() : ReplServerTest(Two()) {}
};

TEST_F(LimitedServerTest, AnOpenBeyondTheChannelLimitIsRefused) {
    auto link = std::make_shared<RecordingLink>();
    const uint64_t first = Open(link, kClient, false);
    ASSERT_NE(Open(link, kClient, false), 0u);
    // 0 means that the answer was not of type 1. The refusal is an answer of type 2 with code
    // 0xA005, so the client learns the reason.
    EXPECT_EQ(Open(link, kClient, false), 0u);
    EXPECT_EQ(TypeOf(link->sent.back().msg), 2u);
    EXPECT_EQ(BodyU32(link->sent.back().msg), 0xA005u);
    // Closing one channel frees its place at once: the limit counts open channels, not channels
    // opened so far.
    m_server->Take(ClosePost(kServer, kClient, first), false, link);
    EXPECT_NE(Open(link, kClient, false), 0u);
}

}  // namespace
}  // namespace exchsimtest

namespace exchsimtest {
namespace {

// Short limits, in milliseconds, so that a silent client is found in about a second and a half.
// The ping interval is far below the silent limit, as a reader must get the chance to answer
// before it is given up.
class SilentChannelTest : public ReplServerTest {
  protected:
    static zvexch::ReplServerOptions Options() {
        zvexch::ReplServerOptions o;
        o.ping_interval = 100;
        o.silent_limit = 1500;
        return o;
    }
    SilentChannelTest() : ReplServerTest(Options()) {}
};

// Both clients open the same way; after that one keeps posting and the other says nothing. Just
// the silent one may be dropped.
TEST_F(SilentChannelTest, AReaderNotHeardFromIsClosedWithA004AndForgotten) {
    auto alive = std::make_shared<RecordingLink>();
    auto dead = std::make_shared<RecordingLink>();
    const uint64_t kept = Open(alive, "N1.alive");
    const uint64_t gone = Open(dead, "N1.dead");
    ASSERT_NE(kept, 0u);
    ASSERT_NE(gone, 0u);
    std::vector<std::string> dropped;
    // A deadline, so that a server that drops nobody fails the test instead of hanging it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (dropped.empty() && std::chrono::steady_clock::now() < until) {
        // Posted about every 50 ms, well within the limit of 1500, so this channel keeps counting
        // as heard from.
        m_server->Take(ChannelPost(kServer, "N1.alive", 11, kept, 1), false, alive);
        // Silent channels are found and closed inside this call, so the server has to be given it
        // regularly; the names of the dropped are added to the list.
        m_server->PingDue(&dropped);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(dropped, (std::vector<std::string>{"N1.dead on S"}));
    ASSERT_FALSE(dead->sent.empty());
    EXPECT_EQ(TypeOf(dead->sent.back().msg), 13u);
    EXPECT_EQ(BodyU32(dead->sent.back().msg), 0xA004u);
    ASSERT_EQ(m_server->Channels().size(), 1u);
    EXPECT_EQ(m_server->Channels()[0].id, kept);
    // The silenced stream's reader gets no PING meanwhile.
    m_server->Silence("S", 60000);
    alive->sent.clear();
    m_server->PingDue();
    // Longer than the ping interval of 100, so without the silence the second PingDue would have a
    // PING to send.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    m_server->PingDue();
    EXPECT_TRUE(alive->sent.empty());
}

TEST_F(ReplServerTest, StreamTargetedSendsReachEveryChannelOfTheStreamAndItsAlias) {
    ASSERT_TRUE(m_server->AddAlias("S_SNAP", "S"));
    EXPECT_FALSE(m_server->AddAlias("S_SNAP", "S"));  // taken
    EXPECT_FALSE(m_server->AddAlias("X_SNAP", "X"));  // no such stream
    EXPECT_TRUE(m_server->IsAliasOf("S_SNAP", "S"));
    auto a = std::make_shared<RecordingLink>();
    auto b = std::make_shared<RecordingLink>();
    ASSERT_NE(Open(a, "N1.a"), 0u);
    // Opened by hand and not through Open, which asks for S by name. No scheme is set on it, which
    // matters for the counts below.
    m_server->Take(OpenRequest(kServer, "N1.b", "S_SNAP"), true, b);
    ASSERT_EQ(TypeOf(b->sent.back().msg), 1u);  // the alias opens as the stream
    // Tombstones past the bound raise the floor: CLEAR_DELETED tells it.
    zvexch::ReplTable& t0 = *m_server->Stream("S")->Tables()[0];
    t0.SetMaxTombstones(2);
    EXPECT_EQ(m_server->ClearDeleted("S"), 0u);  // nothing purged yet
    // Deleting the three starting rows takes revisions 4, 5 and 6. With two tombstones kept, the
    // one at 4 is purged and the floor rises above 0.
    for (int64_t id = 1; id <= 3; ++id) ASSERT_TRUE(m_server->Change("S", 0, "delete", id));
    ASSERT_GT(t0.Floor(), 0);
    a->sent.clear();
    EXPECT_EQ(m_server->ClearDeleted("S"), 1u);  // b's channel has no scheme set
    ASSERT_EQ(a->sent.size(), 1u);
    ZvMsg* clear = a->sent[0].msg;
    EXPECT_EQ(TypeOf(clear), 14u);
    const void* body = nullptr;
    uint64_t size = 0;
    ZvMsgGetBody(clear, &body, &size);
    // A 4-byte count and then 12 bytes per table: a 4-byte index and an 8-byte floor. One table
    // makes 16, so T1, from which nothing was purged, is not listed.
    ASSERT_EQ(size, 16u);
    // The table index starts as 9 so that the 0 expected below can only have come from the
    // message.
    uint32_t count = 0, table = 9;
    int64_t floor = 0;
    std::memcpy(&count, body, 4);
    std::memcpy(&table, static_cast<const uint8_t*>(body) + 4, 4);
    std::memcpy(&floor, static_cast<const uint8_t*>(body) + 8, 8);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(table, 0u);
    EXPECT_EQ(floor, t0.Floor());
    // A gap and a CLOSE reach both channels; the CLOSE ends them.
    EXPECT_EQ(m_server->Gap("S"), 2u);
    EXPECT_EQ(m_server->Gap("T"), 0u);
    zvexch::ServerSend close;
    close.type = 13;
    // Sent by stream name, the CLOSE goes to the channel opened under the alias too.
    EXPECT_EQ(m_server->Send(close, std::string("S")), 2u);
    EXPECT_EQ(m_server->OpenChannels(), 0u);
    // The same send again finds nobody, so a channel closed this way is no longer reached by its
    // stream's name.
    EXPECT_EQ(m_server->Send(close, std::string("S")), 0u);
}

}  // namespace
}  // namespace exchsimtest
