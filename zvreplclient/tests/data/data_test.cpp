// DATA messages from the stand-in exchange to the callback storage.
#include <gtest/gtest.h>

#include "scheme/scheme_map.h"
#include "support/data_fixture.h"
#include "zvsys/types.h"

namespace zvrepltest {
namespace {

using nm_ZvReplClient::CStreamLock;

// Gives the number of bytes a field takes in a row image, from its type letter and dimensions. The
// call also yields the alignment, which isn't needed here.
uint64_t StoredSize(const zvexch::FieldShape& s) {
    uint64_t size = 0, align = 0;
    ZvSysTypeGetSizeAndAlign(s.letter, s.n, static_cast<uint32_t>(s.m), &size, &align);
    return size;
}

TEST_F(DataTest, SnapshotThenOnlineChanges) {
    zvexch::StreamData d;
    d.rows = 10000;
    m_server->AddStream("ALL", MakeSchemeOf(AllTypes()), -1, d);
    Sink sink;
    ZvReplDatastream h = OpenSink(0x101, &sink, "ALL");
    // Options 0x101 leave the request to the caller, so it is made from inside the notification
    // callback, with null revisions for a full snapshot.
    sink.then = [&](const std::string& e) {
        if (e == "notif 3 0x0") ZvReplRequestDatastream(h, nullptr, 0);
    };
    ASSERT_TRUE(Pump([&] { return sink.Has("notif 5 0x0"); }, 20000));
    std::vector<std::string> events;
    {
        // Copies the events under the lock, so the long check below doesn't hold up the callback.
        std::lock_guard<std::mutex> g(sink.mutex);
        events = sink.events;
    }
    // Every row once, in order, inside its message's 13 and 14.
    size_t rows[3] = {};
    // Ids start at 1 in each table, so 0 stands for "none yet". Requiring last_id + 1 catches a
    // lost, repeated or misplaced row, which the totals alone could miss.
    int64_t last_id[3] = {};
    bool inside = false;
    size_t eofs = 0;
    for (const std::string& e : events) {
        if (e == "notif 13 0x0") inside = true;
        if (e == "notif 14 0x0") inside = false;
        if (e.rfind("notif 17 0x0", 0) == 0) ++eofs;
        if (e.rfind("row ", 0) == 0) {
            EXPECT_TRUE(inside) << e;
            // An event reads "row 1 42": the table digit is at position 4 and the id starts at 6.
            // This holds only for table numbers of one digit.
            const int t = e[4] - '0';
            const int64_t id = std::stoll(e.substr(6));
            EXPECT_EQ(id, last_id[t] + 1) << e;
            last_id[t] = id;
            ++rows[t];
        }
    }
    EXPECT_EQ(rows[0], 10000u);
    EXPECT_EQ(rows[1], 10000u);
    EXPECT_EQ(rows[2], 10000u);
    // One end-of-data notification for each of the three tables.
    EXPECT_EQ(eofs, 3u);
    EXPECT_EQ(sink.Count("notif 5 0x0"), 1u);
    EXPECT_EQ(State(h), ZvREPL_STATE_ONLINE);

    // Changes arrive as rows; a delete with its mark.
    const size_t before = sink.rows.size();
    ASSERT_TRUE(m_server->Change("ALL", 1, "insert", 20001));
    ASSERT_TRUE(m_server->Change("ALL", 1, "update", 5));
    ASSERT_TRUE(m_server->Change("ALL", 2, "delete", 7));
    ASSERT_TRUE(Pump([&] {
        std::lock_guard<std::mutex> g(sink.mutex);
        return sink.rows.size() == before + 3;
    }));
    std::lock_guard<std::mutex> g(sink.mutex);
    EXPECT_EQ(sink.rows[before].id, 20001);
    EXPECT_EQ(sink.rows[before + 1].id, 5);
    // The snapshot used revisions 1 to 10000 of this table and the insert took 10001, so the
    // update gets 10002. Revisions are counted per table.
    EXPECT_EQ(sink.rows[before + 1].rev, 10002);
    EXPECT_EQ(sink.rows[before + 2].id, 7);
    // A delete arrives as a row whose mark is nonzero, here the id of the deleted row.
    EXPECT_EQ(sink.rows[before + 2].mark, 7);
}

TEST_F(DataTest, ACounterGapStartsANewRound) {
    zvexch::StreamData d;
    d.rows = 3;
    d.ack = true;
    m_server->AddStream("ALL", MakeSchemeOf(AllTypes()), -1, d);
    Sink sink;
    ZvReplDatastream h = OpenSink(1, &sink, "ALL");
    ASSERT_TRUE(Pump([&] { return sink.Has("notif 5 0x0"); }));
    // The server skips a counter value, but the client can notice only when the next counted
    // message comes, hence the change that follows.
    ASSERT_TRUE(m_server->Gap());
    ASSERT_TRUE(m_server->Change("ALL", 0, "insert", 50));
    // The client's side of the new round needs the connection pumped.
    ASSERT_TRUE(Pump([&] {
        const auto c = m_server->Channels();
        return !c.empty() && c.back().rounds == 2;
    }));
    // The row sent with the wrong counter must not be lost: it has to arrive once the new round
    // has brought the stream back online.
    ASSERT_TRUE(Pump([&] { return State(h) == ZvREPL_STATE_ONLINE && sink.Has("row 0 50"); }));
    // The messages asked for ACKs: the server has them.
    const auto events = m_server->Channels().back().events;
    EXPECT_TRUE(
        std::any_of(events.begin(), events.end(), [](const auto& e) { return e.type == 10; }));
}

TEST_F(DataTest, SnapshotOnlyStreamClosesOnComplete) {
    zvexch::StreamData d;
    d.rows = 5;
    m_server->AddStream("ALL", MakeSchemeOf(AllTypes()), -1, d);
    Sink sink;
    ZvReplDatastream h = OpenSink(0, &sink, "ALL");
    // Options 0 ask for a snapshot without changes, so the client closes the stream itself when
    // the data is complete; nothing here calls close.
    const bool closed = Pump([&] { return sink.Has("notif 11 0x0"); });
    ASSERT_TRUE(closed);
    EXPECT_EQ(State(h), 0u);
    // The server learns of the close later than the client, so this waits. The tests run left to
    // right, and events.back() is reached only for a channel that exists and has closed.
    EXPECT_TRUE(m_server->WaitFor(
        [](const auto& c) { return !c.empty() && c[0].closed && c[0].events.back().reason == 0; },
        kWait));
}

// Every protocol, compression, raw copy and null-flag form gives the same rows.
TEST_F(DataTest, EveryFormGivesTheSameRows) {
    // One way of sending the same data. frame is set only for kind 2 with null flags, so that both
    // body layouts of that kind get tried.
    struct Form {
        uint32_t version, compress;
        bool raw, nulls, frame;
    };
    // Raw copy is tried with version 14 only. That gives 6 forms each for versions 12 and 13 and
    // 12 for version 14, 24 in all.
    std::vector<Form> forms;
    for (uint32_t v : {12u, 13u, 14u})
        for (uint32_t c : {0u, 2u, 3u})
            for (bool raw : {false, true})
                for (bool nulls : {false, true})
                    if (!raw || v == 14) forms.push_back({v, c, raw, nulls, c == 2 && nulls});
    // The server's tables have extra fields, and T1's are in another order.
    const std::vector<TableSpec> server = {
        {"T0",
         {"extra,i4", "name,c12", "wide,w6", "raw,b5", "blob,z9", "ch,a", "i1,i1", "u2,u2", "i4,i4",
          "u8,u8", "at,t", "px,d16.4", "qty,s9.0", "dbl,f", "tail,c3"}},
        {"T1", {"tag,c4", "px,d12.2", "qty,i4"}},
        {"T2", {}}};
    for (const Form& f : forms) {
        SCOPED_TRACE(testing::Message() << "v" << f.version << " kind " << f.compress << " raw "
                                        << f.raw << " nulls " << f.nulls << " frame " << f.frame);
        // The protocol version belongs to the server, so each form starts from a server of its
        // version and adds the stream again.
        UseServer(f.version);
        zvexch::StreamData d;
        d.rows = 40;
        d.compress = f.compress;
        d.raw_copy = f.raw;
        d.nulls = f.nulls;
        d.frame = f.frame;
        m_server->AddStream("ALL", MakeSchemeOf(server), -1, d);
        // The client wants fewer fields than the server has, and in its own order, so each row
        // must be rearranged by field name.
        nm_ZvReplClient::CSchemePtr desired(MakeSchemeOf(AllTypes()));
        Sink sink;
        OpenSink(1, &sink, "ALL", desired.get());
        ASSERT_TRUE(Pump([&] { return sink.Has("notif 5 0x0"); }, 5000));
        // Compare with the server's rows: every desired field's bytes at its
        // offset in the client's row against the same field of the server's row.
        std::lock_guard<std::mutex> g(sink.mutex);
        // 40 rows in each of three tables. The assertion also keeps the loop from passing on an
        // empty list.
        ASSERT_EQ(sink.rows.size(), 120u);
        for (const Row& r : sink.rows) {
            NS_ZvSysScheme::ZvDBTableScheme* client_table = nullptr;
            ZvSchemeGetTableByIndex(desired.get(), static_cast<uint32_t>(r.table), &client_table);
            std::vector<uint32_t> offsets;
            // Offsets come from the client's table, as they differ from the server's wherever
            // fields were added or reordered.
            ASSERT_EQ(nm_ZvReplClient::FieldOffsets(client_table, &offsets), 0u);
            char name[64] = {};
            uint32_t size = sizeof name;
            ZvSchemeGetTableName(client_table, name, &size);
            const zvexch::ReplTable* t = m_server->Table("ALL", name);
            ASSERT_NE(t, nullptr);
            const zvexch::ReplRow* row = nullptr;
            for (const zvexch::ReplRow* x : t->From(0))
                if (x->id == r.id) row = x;
            ASSERT_NE(row, nullptr);
            for (uint32_t cf = 0; cf < offsets.size(); ++cf) {
                ZvFieldInfo info;
                ZvSchemeGetFieldInfoByIndex(client_table, cf, &info);
                // Finds the server's field by name, because cf and sf number different layouts.
                // Not finding it stops the test before Fields()[sf] is read.
                uint32_t sf = 0;
                while (sf < t->Fields().size() && t->FieldName(sf) != info.name) ++sf;
                ASSERT_LT(sf, t->Fields().size());
                // For a null only the flag counts; the bytes behind it are not compared.
                if (f.nulls && row->nulls[sf]) {
                    EXPECT_EQ(r.nulls[cf], 1) << name << "." << info.name << " id " << r.id;
                    continue;
                }
                EXPECT_EQ(r.nulls[cf], 0) << name << "." << info.name << " id " << r.id;
                const uint64_t n = StoredSize(t->Fields()[sf]);
                // Compares just the field's own bytes, so padding between fields can't cause a
                // false mismatch.
                EXPECT_EQ(0, std::memcmp(r.image.data() + offsets[cf],
                                         row->image.data() + t->Fields()[sf].offset, n))
                    << name << "." << info.name << " id " << r.id;
            }
            // ZvSchemeGetTableByIndex gave out a table scheme for this row, and it is released
            // here after its last use.
            ZvSchemeFreeTableScheme(client_table);
        }
    }
}

}  // namespace
}  // namespace zvrepltest
