// DATA messages made by hand: what the client refuses and how.
#include <gtest/gtest.h>

#include "support/data_fixture.h"

namespace zvrepltest {
namespace {

using nm_ZvReplClient::CStreamLock;

// Encodes DATA with the server's own encoder, damages it if asked, and hands it straight to
// ZvReplProcessMessage, so the outcome can be checked at once without waiting for the network.
class DataErrors : public DataTest {
  public:
    void SetUp() override {
        DataTest::SetUp();
        zvexch::StreamData d;
        d.rows = 6;
        // Without this the server's own snapshot would mix with the handmade messages and move the
        // stream on from REQUESTED.
        d.silent = true;
        m_server->AddStream("ALL", MakeSchemeOf(AllTypes()), -1, d);
    }
    // A stream in state 30 whose server sends nothing by itself.
    ZvReplDatastream Requested(Sink* sink) {
        ZvReplDatastream h = OpenSink(1, sink, "ALL");
        EXPECT_TRUE(Pump([&] { return State(h) == ZvREPL_STATE_REQUESTED; }));
        return h;
    }
    // DATA of `rows` of table `t` for the stream, as the server would encode it.
    CZvMsgPtr Data(ZvReplDatastream h, uint32_t table, std::vector<int64_t> ids, uint32_t flags,
                   uint32_t compress = 0, bool nulls = false,
                   std::function<void(zvexch::EncodedData&)> tamper = nullptr) {
        const zvexch::ReplTable* t = m_server->Table("ALL", "T" + std::to_string(table));
        zvexch::TableCodec codec;
        codec.wire_index = table;
        codec.table = t;
        // Takes every field in the server's order, so byte offsets in the body can be worked out
        // from the table's definition.
        for (uint32_t f = 0; f < t->Fields().size(); ++f) codec.fields.push_back(f);
        zvexch::DataSpec spec;
        spec.flags = flags;
        spec.compress = compress;
        spec.nulls = nulls;
        zvexch::TableRun run;
        // Only a pointer to the local codec is kept, so the encoding has to happen before this
        // function returns.
        run.codec = &codec;
        // Rows go out in the table's order, not in the order of ids, and an id the table doesn't
        // have is left out without an error.
        for (const zvexch::ReplRow* r : t->From(0))
            if (std::find(ids.begin(), ids.end(), r->id) != ids.end()) run.rows.push_back(r);
        spec.runs.push_back(run);
        zvexch::EncodedData e = zvexch::EncodeData(spec);
        // Runs after encoding and before the message is built, so a case can make the header and
        // the body disagree.
        if (tamper) tamper(e);
        return DataMessage(h, e.info, e.has_nulls ? &e.nulls : nullptr, e.body);
    }
    // In the info block the declared decompressed size is at byte 4, the compression kind at byte
    // 8 and the first table number at byte 12; memcpy avoids relying on alignment.
    static void SetDeclared(zvexch::EncodedData& e, uint32_t size) {
        std::memcpy(e.info.data() + 4, &size, 4);
    }
    static void SetKind(zvexch::EncodedData& e, uint32_t kind) {
        std::memcpy(e.info.data() + 8, &kind, 4);
    }
};

// Gives each case a fresh stream, as an error leaves the stream in ERROR. A case passes when the
// code, the log line and the final state all match and no row got out.
TEST_F(DataErrors, RefusedMessages) {
    struct Case {
        const char* what;
        std::function<CZvMsgPtr(DataErrors*, ZvReplDatastream)> make;
        uint32_t error;
        const char* line;
    };
    const Case cases[] = {
        {"kind 0 one byte short",
         [](DataErrors* t, ZvReplDatastream h) {
             // Kind 0 is uncompressed, so the body's length must equal the declared size; here it
             // is one less.
             return t->Data(h, 1, {1, 2}, 0, 0, false, [](auto& e) { e.body.pop_back(); });
         },
         0xA004, "isn't equal to decompressedSize"},
        {"snappy with a wrong declared size",
         [](DataErrors* t, ZvReplDatastream h) {
             return t->Data(h, 1, {1, 2}, 0, 2, false, [](auto& e) {
                 uint32_t d;
                 std::memcpy(&d, e.info.data() + 4, 4);
                 // One byte too many is enough: the size found when unpacking must match the
                 // declared one exactly.
                 SetDeclared(e, d + 1);
             });
         },
         3, "Couldn't decompress"},
        {"lz4 with a wrong declared size",
         [](DataErrors* t, ZvReplDatastream h) {
             return t->Data(h, 1, {1, 2}, 0, 3, false, [](auto& e) { SetDeclared(e, 5000); });
         },
         3, "Couldn't decompress"},
        {"kind 7",
         [](DataErrors* t, ZvReplDatastream h) {
             return t->Data(h, 1, {1}, 0, 0, false, [](auto& e) { SetKind(e, 7); });
         },
         3, "Unknown compress (7)"},
        {"kind 1",
         [](DataErrors* t, ZvReplDatastream h) {
             return t->Data(h, 1, {1}, 0, 0, false, [](auto& e) { SetKind(e, 1); });
         },
         3, "Unknown compress (1)"},
        {"online data while requested",
         [](DataErrors* t, ZvReplDatastream h) { return t->Data(h, 1, {1}, 0x10); }, 0xA004,
         "Received DATA message with ONLINE flag not in ON_LINE state"},
        {"a declared size above 256 MiB",
         [](DataErrors* t, ZvReplDatastream h) {
             // 300 << 20 is 314,572,800, above the limit of 268,435,456.
             return t->Data(h, 1, {1}, 0, 3, false, [](auto& e) { SetDeclared(e, 300u << 20); });
         },
         3, "Couldn't decompress"},
        {"a wide text without its last unit 0",
         [](DataErrors* t, ZvReplDatastream h) {
             return t->Data(h, 0, {1}, 0, 0, false, [](auto& e) {
                 // T0: replID, replRev, replAct, name (c12): the wide text's length follows.
                 uint32_t name_len;
                 // The three 8-byte system fields fill bytes 0 to 23, so the length of name is at
                 // 24. With a name_len of 6 the wide text's length is at 24 + 4 + 6 = 34 and its
                 // text starts at 38.
                 std::memcpy(&name_len, e.body.data() + 24, 4);
                 const size_t wide = 24 + 4 + name_len;
                 uint32_t wide_len;
                 std::memcpy(&wide_len, e.body.data() + wide, 4);
                 // A nonzero last byte makes the last unit nonzero. The log names field 4 because
                 // the system fields are 0 to 2 and name is 3.
                 e.body[wide + 4 + wide_len - 1] = 0x41;
             });
         },
         0x1003, "Record parse failed;tbl 0;recNo 0;fld 4;"},
        {"a table outside the server's",
         [](DataErrors* t, ZvReplDatastream h) {
             return t->Data(h, 1, {1}, 0, 0, false, [](auto& e) {
                 // The server has only tables 0 to 2.
                 const uint32_t table = 9;
                 std::memcpy(e.info.data() + 12, &table, 4);
             });
         },
         0x1003, "Couldn't parse data info"},
    };
    for (const Case& c : cases) {
        Sink sink;
        ZvReplDatastream h = Requested(&sink);
        TakeLog();
        // A refused message still returns 1: it was the stream's to handle, and the failure is
        // told through the sink.
        EXPECT_EQ(ZvReplProcessMessage(m_conn, c.make(this, h)), 1) << c.what;
        const std::string log = TakeLog();
        char want[32];
        std::snprintf(want, sizeof want, "notif 8 0x%X", c.error);
        EXPECT_TRUE(sink.Has(want)) << c.what << "\n" << log;
        EXPECT_NE(log.find(c.line), std::string::npos) << c.what << "\n" << log;
        EXPECT_FALSE(sink.HasPrefix("row ")) << c.what;
        EXPECT_EQ(State(h), ZvREPL_STATE_ERROR) << c.what;
    }
}

TEST_F(DataErrors, NotReadyAndOutOfOrder) {
    Sink sink;
    ZvReplDatastream h = OpenSink(0x101, &sink, "ALL");
    ASSERT_TRUE(Pump([&] { return State(h) == ZvREPL_STATE_SCHEME_SET; }));
    TakeLog();
    // SCHEME_SET (25) precedes the request for data. The message is skipped, not treated as an
    // error, so the same stream can be used further down.
    ZvReplProcessMessage(m_conn, Data(h, 1, {1}, 0));
    EXPECT_NE(TakeLog().find("Stream not ready for receive DATA. Msg skipped;state 25;"),
              std::string::npos);
    EXPECT_EQ(State(h), ZvREPL_STATE_SCHEME_SET);
    // Online: a row below the expected revision reaches no callback.
    ASSERT_EQ(ZvReplRequestDatastream(h, nullptr, 0), 0u);
    // Flag 0x4 takes the stream online without help from the silent server, and row 3 moves table
    // 1's expected revision past that of row 2.
    ZvReplProcessMessage(m_conn, Data(h, 1, {3}, 0x4));
    ASSERT_EQ(State(h), ZvREPL_STATE_ONLINE);
    ASSERT_TRUE(sink.Has("row 1 3"));
    ZvReplProcessMessage(m_conn, Data(h, 1, {2}, 0x10));
    EXPECT_FALSE(sink.Has("row 1 2"));
    // An old row is dropped without harm to the stream.
    EXPECT_EQ(State(h), ZvREPL_STATE_ONLINE);
}

TEST_F(DataErrors, CallbackClosingMidMessageEndsItQuietly) {
    Sink sink;
    ZvReplDatastream h = Requested(&sink);
    sink.then = [&](const std::string& e) {
        // Closes the stream from inside its own callback, with rows 3 and 4 of the message still
        // to be delivered.
        if (e == "row 1 2") ZvReplCloseDatastream(h);
    };
    TakeLog();
    // Flag 0x8 asks for an ACK, so its absence below shows that the closed stream didn't confirm
    // the message.
    ZvReplProcessMessage(m_conn, Data(h, 1, {1, 2, 3, 4}, 0x8));
    EXPECT_TRUE(sink.Has("row 1 2"));
    EXPECT_FALSE(sink.Has("row 1 3"));
    EXPECT_FALSE(sink.HasPrefix("notif 8"));
    EXPECT_EQ(State(h), 0u);
    const auto channels = m_server->Channels();
    ASSERT_FALSE(channels.empty());
    for (const auto& e : channels.back().events) EXPECT_NE(e.type, 10u);  // no ACK
}

TEST_F(DataErrors, BusyStorageCommitsOnTheThirdAttempt) {
    ASSERT_EQ(ZvReplSetDBBusyRetryOpt(3, 1), 0u);
    CTestStorage* storage = NewStorage();
    storage->revisions = {0, 0, 0};
    // One answer for each row offered. Attempt 1 takes row 1 and is busy on row 2, attempt 2 is
    // busy on row 1, and attempt 3 finds the list used up and takes both.
    storage->record_answers = {0, zverr::DB_BUSY, zverr::DB_BUSY};
    ZvReplDatastream h = Open(1, storage, nullptr, "ALL");
    ASSERT_TRUE(Pump([&] { return State(h) == ZvREPL_STATE_REQUESTED; }));
    ZvReplProcessMessage(m_conn, Data(h, 1, {1, 2}, 0x8));
    const auto calls = storage->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Begin"), 3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Rollback"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Commit"), 1);
    // Each attempt is framed by DATA_BEGIN and DATA_END; a DATA_END with a
    // code says the rows since its DATA_BEGIN were undone, so a callback
    // that keeps only committed attempts takes each row once.
    std::vector<std::string> seen;
    // Keeps only rows (0), DATA_BEGIN (13) and DATA_END (14), with the result code added to each
    // DATA_END.
    for (const Notification& n : storage->Notifications())
        if (n.code == 0 || n.code == 13 || n.code == 14)
            seen.push_back(std::to_string(n.code) +
                           (n.code == 14 ? ":" + CTestStorage::Hex(n.value) : ""));
    const std::vector<std::string> expected = {"13", "0", "14:0x801A", "13",    "14:0x801A",
                                               "13", "0", "0",         "14:0x0"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(State(h), ZvREPL_STATE_REQUESTED);
    // The option takes no stream, so it is put back for the tests that follow.
    ASSERT_EQ(ZvReplSetDBBusyRetryOpt(1, 1), 0u);
    // One ACK, for the attempt that committed.
    auto acks = [](const auto& c) {
        return c.empty() ? 0
                         : std::count_if(c.back().events.begin(), c.back().events.end(),
                                         [](const auto& e) { return e.type == 10; });
    };
    // Waits for the first ACK to reach the server; the exact count is then checked separately.
    EXPECT_TRUE(m_server->WaitFor([&](const auto& c) { return acks(c) > 0; }, kWait));
    EXPECT_EQ(acks(m_server->Channels()), 1);
}

}  // namespace
}  // namespace zvrepltest
