// The table storage over the in-memory table library: rows posted as their
// data buffers into tables matched by name, revisions read back from the
// tables, clearing on a life-number change, purges, one library
// transaction per DATA message, and the library bound at the open.
#include "storage/tbl_storage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "storage/tbl_library.h"
#include "support/data_fixture.h"
#include "zvsys/ini.h"
#include "zvtblmem/tblmem.h"
#include "zvtest/scratch_dir.h"

namespace zvrepltest {
namespace {

using Image = std::vector<uint8_t>;

// Reads the n-th 8-byte word of a row; in the layout MakeRow writes, word 0 is the id, word 1 the
// revision and word 2 the mark. Going through memcpy puts no alignment demand on the row pointer.
int64_t Word(const void* row, int n) {
    int64_t v = 0;
    std::memcpy(&v, static_cast<const char*>(row) + 8 * n, 8);
    return v;
}

// Rows (by their data buffers) and notification codes of an ISAM stream.
struct RowSink {
    std::mutex mutex;
    // Must be set before the stream opens: Call copies this many bytes from each record and cannot
    // learn the size from its arguments. OpenTbl sets it.
    uint64_t row_size = 0;
    std::vector<std::pair<uint64_t, Image>> rows;  // table, bytes
    // Both lists grow together under the mutex, so values[i] belongs to codes[i].
    std::vector<uint32_t> codes;
    std::vector<uint32_t> values;

    static void Call(ZvDBRecord* record, uint64_t index, ZvMsg* msg, void* user, uint64_t) {
        auto* self = static_cast<RowSink*>(user);
        std::lock_guard<std::mutex> g(self->mutex);
        // A null message marks a row call. The record pointer then addresses the row's data buffer
        // itself, so the bytes are copied directly, without field accessors.
        if (msg == nullptr) {
            const auto* p = reinterpret_cast<const uint8_t*>(record);
            self->rows.emplace_back(index, Image(p, p + self->row_size));
            return;
        }
        uint32_t code = 0, value = 0;
        ZvMsgGetType(msg, &code);
        const void* body = nullptr;
        uint64_t n = 0;
        // Only a 4-byte body counts as a value. A body of another size, or a failed read, records
        // 0, which keeps the two lists the same length.
        if (ZvMsgGetBody(msg, &body, &n) == 0 && n == 4) std::memcpy(&value, body, 4);
        self->codes.push_back(code);
        self->values.push_back(value);
    }
    bool Has(uint32_t code) {
        std::lock_guard<std::mutex> g(mutex);
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    // Returns the value of the first call with this code. The result is also 0 when the code never
    // came, so tests wait with Has before reading a value.
    uint32_t ValueOf(uint32_t code) {
        std::lock_guard<std::mutex> g(mutex);
        for (size_t i = 0; i < codes.size(); ++i)
            if (codes[i] == code) return values[i];
        return 0;
    }
};

// The committed rows of a stand-in table, in id order.
std::vector<Image> Rows(ZvTBLConnection c, const char* table) {
    uint64_t count = 0;
    EXPECT_EQ(ZvTBLMemRowCount(c, table, &count), 0u);
    std::vector<Image> out;
    for (uint64_t i = 0; i < count; ++i) {
        const void* row = nullptr;
        uint64_t size = 0;
        EXPECT_EQ(ZvTBLMemGetRow(c, table, i, &row, &size), 0u);
        // The bytes are copied out, so the returned images can still be compared after the stream
        // has posted or purged rows.
        out.emplace_back(static_cast<const uint8_t*>(row), static_cast<const uint8_t*>(row) + size);
    }
    return out;
}

// The library's record of calls as text, one call to a line, read through a 4096-byte buffer.
// Tests search it for a line or compare its beginning.
std::string Calls(ZvTBLConnection c) {
    char text[4096];
    ZvTBLMemCalls(c, text, sizeof text);
    return text;
}

// The structure size of the test tables' rows.
uint64_t RowSize() {
    // Worked out once, on first use, from table 0 of a one-table scheme. The table scheme is freed
    // by hand before CSchemePtr releases the scheme it was taken from.
    static const uint64_t size = [] {
        nm_ZvReplClient::CSchemePtr scheme(MakeScheme(1));
        NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
        ZvSchemeGetTableByIndex(scheme.get(), 0, &table);
        uint64_t n = 0;
        ZvRecordGetStructSize(table, &n);
        ZvSchemeFreeTableScheme(table);
        return n;
    }();
    return size;
}

// A row of the test tables: id, revision, mark and a 16-character value.
Image MakeRow(int64_t id, int64_t revision, int64_t mark = 0) {
    // The zero fill fixes each byte not set below, including the rest of the value after "old", so
    // a whole-row comparison of two images is exact.
    Image row(RowSize(), 0);
    std::memcpy(row.data(), &id, 8);
    std::memcpy(row.data() + 8, &revision, 8);
    std::memcpy(row.data() + 16, &mark, 8);
    std::memcpy(row.data() + 24, "old", 3);
    return row;
}

// The stream's tables T0..T2 held by the stand-in as T2, T0, T1; or T2
// missing; or T2 with rows of another layout.
enum class Held { kAll, kNoT2, kWiderT2 };
// With kAll the connection numbers T2 as 0, T0 as 1 and T1 as 2, while the stream numbers them T0,
// T1, T2. Storage that paired tables by index would therefore mix them up, and tests that open a
// table by index must use the connection's numbers.
NS_ZvSysScheme::ZvDBScheme* ReorderedScheme(Held held = Held::kAll) {
    std::vector<TableSpec> tables;
    if (held == Held::kAll) tables.push_back({"T2", {"value,c16"}});
    if (held == Held::kWiderT2) tables.push_back({"T2", {"value,c16", "extra,i8"}});
    tables.push_back({"T0", {"value,c16"}});
    tables.push_back({"T1", {"value,c16"}});
    return MakeSchemeOf(tables, 1, "Mem");
}

// Runs a stream from the test server into a ZvTBL connection. A test adds the server's stream,
// calls MakeConnection, then opens with OpenTbl, which hands m_tbl to the storage; results are
// read back from the connection with Rows and Calls.
class TblStorageTest : public DataTest {
  protected:
    void SetUp() override {
        const std::string ini = m_dir.Path("process.ini");
        // The temporary ofstream closes at the end of this statement, so the text is on disk
        // before ZvIniOpen reads it. The key names the library that the storage binds at the open.
        std::ofstream(ini) << "[options:zvrepl]\ntbl_library=ZvTblMem\n";
        ASSERT_EQ(ZvIniOpen(ini.c_str()), 0u);
        DataTest::SetUp();
    }
    void TearDown() override {
        DataTest::TearDown();
        // Freed after the base teardown, because the streams were given this handle. It is null
        // when a test made no connection or already freed its own.
        if (m_tbl) ZvTBLFreeConnection(m_tbl);
        ZvIniClose();
    }
    void MakeConnection(Held held = Held::kAll) {
        nm_ZvReplClient::CSchemePtr scheme(ReorderedScheme(held));
        // Overwrites m_tbl, so a test that loops has to free the previous connection and null the
        // member first.
        ASSERT_EQ(ZvTBLMemCreateConnection(scheme.get(), &m_tbl), 0u);
    }
    // The server's stream TBL: T0..T2 of `rows` rows each.
    void AddStream(uint32_t rows, int32_t life = -1, const char* name = "TBL") {
        zvexch::StreamData d;
        d.rows = rows;
        d.ack = true;
        m_server->AddStream(name, MakeScheme(3), life, d);
    }
    ZvReplDatastream OpenTbl(RowSink* sink, uint32_t flags = 1,
                             NS_ZvSysScheme::ZvDBScheme* scheme = nullptr,
                             const char* name = "TBL") {
        // Set before the open, as callbacks may start once the stream is open. The open is checked
        // with EXPECT because ASSERT macros cannot be used in a function that returns a value.
        sink->row_size = RowSize();
        ZvReplDatastream h = NewStream();
        EXPECT_EQ(ZvReplOpenDatastreamISAMConn(h, m_conn, name, flags, m_tbl, RowSink::Call, sink,
                                               scheme),
                  0u);
        return h;
    }
    // The server's live rows of a table, in id order.
    std::vector<Image> ServerRows(const char* table) {
        // The map sorts by id, and a later row with the same id replaces the earlier one, which
        // gives the same order as Rows.
        std::map<int64_t, Image> by_id;
        for (const zvexch::ReplRow* r : m_server->Table("TBL", table)->From(1))
            by_id[r->id] = r->image;
        std::vector<Image> out;
        for (auto& [id, image] : by_id) out.push_back(image);
        return out;
    }
    std::vector<int64_t> LastRequest() {
        // Takes the newest channel, so at least one must exist. The events are copied, then
        // searched from the end for the last one of type 7 or 6; with none, the result is empty.
        const std::vector<zvexch::ChannelEvent> events = m_server->Channels().back().events;
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->type == 7 || it->type == 6) return it->revisions;
        return {};
    }

    zvtest::ScratchDir m_dir;
    ZvTBLConnection m_tbl = nullptr;
};

TEST_F(TblStorageTest, PostsTheServersRowsAndResumesFromTheTables) {
    AddStream(5);
    MakeConnection();
    RowSink sink;
    ZvReplDatastream h = OpenTbl(&sink);
    ASSERT_TRUE(Pump([&] { return sink.Has(ZvREPL_CLIENT_NOTIF_ONLINE); }));
    for (const char* t : {"T0", "T1", "T2"}) EXPECT_EQ(Rows(m_tbl, t), ServerRows(t)) << t;
    // The callback got each row's data buffer, as posted.
    {
        std::lock_guard<std::mutex> g(sink.mutex);
        ASSERT_EQ(sink.rows.size(), 15u);
        // The callback's index is the stream's table number: 0 stands for T0, although the
        // connection holds T2 at 0. The table is therefore looked up by a name built from that
        // number.
        EXPECT_EQ(sink.rows[0].second,
                  Rows(m_tbl, ("T" + std::to_string(sink.rows[0].first)).c_str())[0]);
    }
    EXPECT_EQ(ZvTBLMemHandleCount(m_tbl), 2u);  // ours and the storage's
    EXPECT_EQ(ZvTBLMemOpenTableCount(m_tbl), 3u);

    // Online changes are posted; a purge clears the marked rows of its table.
    ASSERT_TRUE(m_server->Change("TBL", 1, "delete", 2));
    ASSERT_TRUE(m_server->Change("TBL", 2, "insert", 9));
    // The insert takes T2 from 5 rows to 6. T1 stays at 5 because the deleted row remains, marked,
    // until a purge.
    ASSERT_TRUE(
        Pump([&] { return Rows(m_tbl, "T2").size() == 6 && Rows(m_tbl, "T1").size() == 5; }));
    // Rows are in id order from id 1, so position 1 is the deleted id 2.
    const Image tombstone = Rows(m_tbl, "T1")[1];
    EXPECT_EQ(Word(tombstone.data(), 2), 2);
    // A purge takes marked rows with a revision below the one given, so one past the tombstone's
    // own revision is just enough to include it.
    const int64_t purge = Word(tombstone.data(), 1) + 1;
    ASSERT_TRUE(m_server->Send(zvexch::ReplServer::ClearDeletedMessage({{1, purge}})));
    ASSERT_TRUE(Pump([&] { return sink.Has(ZvREPL_CLIENT_NOTIF_CLEAR_DELETED); }));
    EXPECT_NE(Calls(m_tbl).find("clear T1 " + std::to_string(purge) + " 1"), std::string::npos);
    EXPECT_EQ(Rows(m_tbl, "T1").size(), 4u);

    // A new stream starts each table at its latest revision + 1.
    ZvReplCloseDatastream(h);
    EXPECT_EQ(ZvTBLMemOpenTableCount(m_tbl), 0u);
    ZvReplFreeDatastream(h);
    // The list still holds the handle freed above; emptying it keeps that handle from being used
    // again.
    m_streams.clear();
    EXPECT_EQ(ZvTBLMemHandleCount(m_tbl), 1u);
    // The purged tombstone's revision still counts as T1's latest.
    std::vector<int64_t> expected;
    for (const char* t : {"T0", "T1", "T2"})
        expected.push_back(m_server->Table("TBL", t)->Head() + 1);
    RowSink again;
    OpenTbl(&again);
    ASSERT_TRUE(Pump([&] { return again.Has(ZvREPL_CLIENT_NOTIF_ONLINE); }));
    EXPECT_EQ(LastRequest(), expected);
    std::lock_guard<std::mutex> g(again.mutex);
    // Each table was asked for from one past its latest revision, so the server has no rows to
    // send again.
    EXPECT_TRUE(again.rows.empty());
}

// A stream table the connection lacks, or holds with rows of another size
// (which the library would read past), fails the scheme setting.
TEST_F(TblStorageTest, AStreamTableTheConnectionLacksOrShapesOtherwiseFailsTheScheme) {
    struct Case {
        Held held;
        ZvErrCode code;
        const char* line;
    };
    // T2 is the stream's last table, so T0 and T1 have already been opened when either case fails.
    // In the second case the extra i8 field accounts for the difference between 44 and 52 bytes.
    const Case cases[] = {
        {Held::kNoT2, zverr::DB_NO_SUCH_TABLE, nullptr},
        {Held::kWiderT2, zverr::DB_WRONG_DB_SCHEME,
         "Table layout differs from the storage's;tbl 'T2';row size 44, stored 52;"},
    };
    AddStream(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        MakeConnection(c.held);
        RowSink sink;
        // Discards what was logged so far, so that the later TakeLog holds only this case's lines.
        TakeLog();
        ZvReplDatastream h = OpenTbl(&sink);
        ASSERT_TRUE(Pump([&] { return sink.Has(ZvREPL_CLIENT_NOTIF_ERROR); }));
        EXPECT_EQ(sink.ValueOf(ZvREPL_CLIENT_NOTIF_ERROR), c.code);
        EXPECT_FALSE(sink.Has(ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET));
        const std::string log = TakeLog();
        if (c.line) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        }
        ASSERT_TRUE(Pump([&] { return State(h) == ZvREPL_STATE_ERROR; }));
        // The tables opened before the failing one close with the stream.
        ZvReplCloseDatastream(h);
        EXPECT_EQ(ZvTBLMemOpenTableCount(m_tbl), 0u);
        ZvTBLFreeConnection(m_tbl);
        m_tbl = nullptr;
    }
}

TEST_F(TblStorageTest, ALifeNumberChangeClearsTheTablesUnlessKept) {
    for (const uint32_t flags : {1u, 1u | ZvREPL_OPEN_KEEP_DATABASE}) {
        SCOPED_TRACE(flags);
        const bool keep = flags & ZvREPL_OPEN_KEEP_DATABASE;
        // The server's streams outlast an iteration, so each pass needs a name of its own.
        const char* name = keep ? "KEPT" : "CLEARED";
        AddStream(3, 2, name);
        MakeConnection();
        ZvTBLTable table = nullptr;
        ASSERT_EQ(ZvTBLOpenTableByIndex(m_tbl, 1, &table), 0u);  // T0
        // Id 99 is outside the stream's three rows, so no posted row can replace it: whether it
        // survives depends only on the clearing.
        const Image old = MakeRow(99, 1);
        ASSERT_EQ(ZvTBLPostPrepared(table, old.data()), 0u);
        ASSERT_EQ(ZvTBLCloseTable(table), 0u);
        // The desired scheme carries life number 1 and the stream has 2, which makes the open see
        // a change.
        nm_ZvReplClient::CSchemePtr desired(MakeScheme(3, 1));
        RowSink sink;
        OpenTbl(&sink, flags, desired.get(), name);
        ASSERT_TRUE(Pump([&] { return sink.Has(ZvREPL_CLIENT_NOTIF_ONLINE); }));
        const std::vector<Image> t0 = Rows(m_tbl, "T0");
        const std::string calls = Calls(m_tbl);
        EXPECT_EQ(std::find(t0.begin(), t0.end(), old) != t0.end(), keep) << calls;
        if (keep) {
            EXPECT_EQ(calls.find("truncate"), std::string::npos);
            EXPECT_FALSE(sink.Has(12));
            EXPECT_EQ(ZvTBLMemSaveCount(m_tbl), 0u);
        } else {
            // rfind with position 0 tests for a prefix. The truncates must come first, in the
            // stream's table order rather than the connection's, followed by one save.
            EXPECT_EQ(calls.rfind("truncate T0\ntruncate T1\ntruncate T2\nsave\n", 0), 0u) << calls;
            EXPECT_EQ(ZvTBLMemSaveCount(m_tbl), 1u);
            std::lock_guard<std::mutex> g(sink.mutex);
            const auto twelve = std::find(sink.codes.begin(), sink.codes.end(), 12u);
            const auto sixteen = std::find(sink.codes.begin(), sink.codes.end(),
                                           ZvREPL_CLIENT_NOTIF_LIFE_NUM_CHANGED);
            // This fails when 12 is absent, since its iterator is then the end. It would pass with
            // only the life-number code absent, which the next check rules out.
            EXPECT_TRUE(twelve < sixteen);
            EXPECT_NE(sixteen, sink.codes.end());
        }
        // The streams go before the connection they were opened on, and the list is emptied so the
        // next pass starts with none.
        for (ZvReplDatastream s : m_streams) ZvReplFreeDatastream(s);
        m_streams.clear();
        ZvTBLFreeConnection(m_tbl);
        m_tbl = nullptr;
    }
}

TEST_F(TblStorageTest, AFailedPostLeavesNoneOfItsMessagesRows) {
    AddStream(4);
    MakeConnection();
    // The failure strikes after at least one row has been posted, so the empty tables below show
    // that earlier rows of the same message were undone too.
    ASSERT_EQ(ZvTBLMemFailPost(m_tbl, 3, zverr::DB_NOT_SUPPORTED_BY_DRIVER), 0u);
    RowSink sink;
    ZvReplDatastream h = OpenTbl(&sink);
    ASSERT_TRUE(Pump([&] { return sink.Has(ZvREPL_CLIENT_NOTIF_ERROR); }));
    EXPECT_EQ(sink.ValueOf(ZvREPL_CLIENT_NOTIF_ERROR), zverr::DB_NOT_SUPPORTED_BY_DRIVER);
    for (const char* t : {"T0", "T1", "T2"}) EXPECT_TRUE(Rows(m_tbl, t).empty()) << t;
    EXPECT_NE(Calls(m_tbl).find("rollback"), std::string::npos);
    // No commit at all means that the failing message was the first one, so there are no rows from
    // an earlier message to expect.
    EXPECT_EQ(Calls(m_tbl).find("commit"), std::string::npos);
    ASSERT_TRUE(Pump([&] { return State(h) == ZvREPL_STATE_ERROR; }));
}

// The storage's own steps, against the stand-in without a stream.
TEST_F(TblStorageTest, TablesRevisionsAndPurgesOfTheStorage) {
    MakeConnection();
    const nm_ZvReplClientTools::TblApi* api = nullptr;
    ASSERT_EQ(nm_ZvReplClientTools::BindTblLibrary(&api), 0u);
    // The user pointer is null and RowSink::Call dereferences it, so none of the steps below may
    // lead to a callback. The storage is given up with Release, not delete.
    auto* s = new nm_ZvReplClientTools::CZvTblStorage(*api, RowSink::Call, nullptr, 1);
    nm_ZvReplClient::CSchemePtr scheme(MakeScheme(2));
    EXPECT_EQ(s->PrepareScheme(scheme.get()), zverr::DB_NOT_CONNECTED);
    EXPECT_EQ(s->CheckConnected(), zverr::DB_NOT_CONNECTED);
    ASSERT_EQ(s->SetConnection(m_tbl), 0u);
    ZvTBLTable t1 = nullptr;
    ASSERT_EQ(ZvTBLOpenTableByIndex(m_tbl, 2, &t1), 0u);  // T1
    ASSERT_EQ(ZvTBLPostPrepared(t1, MakeRow(1, 41).data()), 0u);
    // The second row is marked and has the lower revision, so it can be purged without touching
    // the row at 41.
    ASSERT_EQ(ZvTBLPostPrepared(t1, MakeRow(2, 12, 2).data()), 0u);

    ASSERT_EQ(s->PrepareScheme(scheme.get()), 0u);
    EXPECT_EQ(s->PrepareScheme(scheme.get()), zverr::COMMON_ALREADY_INITIALIZED);
    ASSERT_EQ(s->InitRevisions(scheme.get(), nullptr, 0), 0u);
    // T0 is empty and starts at 0; T1 starts one past its highest revision, 41 + 1 = 42.
    EXPECT_EQ(s->Revisions(), (std::vector<int64_t>{0, 42}));
    // Index 2 is beyond the two-table scheme, and is refused even though the connection does hold
    // a T2.
    EXPECT_EQ(s->ClearDeleted(scheme.get(), 2, 5), zverr::DB_NO_SUCH_TABLE);
    EXPECT_EQ(s->ClearDeleted(scheme.get(), 1, 20), 0u);
    // The whole record is this one call: the two direct posts above are not listed in it.
    EXPECT_EQ(Calls(m_tbl), "clear T1 20 1");
    EXPECT_EQ(Rows(m_tbl, "T1").size(), 1u);  // the marked row below 20 went
    // Starts at 7 so that the 0 checked below must have been written by ReadState.
    uint32_t size = 7;
    EXPECT_EQ(s->ReadState(nullptr, &size), 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(s->GetDBConnection(nullptr), zverr::COMMON_NOT_IMPLEMENTED);
    // Transactions are the library's.
    EXPECT_EQ(s->DbCommit(), zverr::DB_COMMIT_WITHOUT_TRANSACTION);
    EXPECT_EQ(s->OnClose(0), 0u);
    EXPECT_EQ(ZvTBLMemOpenTableCount(m_tbl), 1u);  // ours
    // OnClose ends the prepared state, so the call that was refused as a repeat above succeeds now
    // and opens the tables again.
    EXPECT_EQ(s->PrepareScheme(scheme.get()), 0u);
    // With the test's own table closed first, the count can reach 0 only if Release closes the two
    // that were reopened.
    ASSERT_EQ(ZvTBLCloseTable(t1), 0u);
    s->Release();
    EXPECT_EQ(ZvTBLMemOpenTableCount(m_tbl), 0u);
    EXPECT_EQ(ZvTBLMemHandleCount(m_tbl), 1u);
}

// A library that is not there, or lacks an entry: the open fails before the
// stream changes, and the handle serves another storage afterwards.
TEST_F(TblStorageTest, AMissingLibraryFailsTheOpenOnly) {
    struct Case {
        const char* library;
        const char* line;
    };
    // The first library cannot be loaded; the second loads but lacks an entry. Both give the same
    // error code, so only the log line tells them apart.
    const Case cases[] = {
        {"ZvTblNone", "Cannot load table storage library 'ZvTblNone': "},
        {"ZvSys",
         "Cannot load table storage library 'ZvSys': no entry "
         "'ZvTBLDuplicateConnectionHandle'"},
    };
    AddStream(1);
    MakeConnection();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        ASSERT_EQ(ZvIniCustWriteStr(ZV_INI_PROCESS, "options:zvrepl", "tbl_library", c.library),
                  0u);
        TakeLog();
        ZvReplDatastream h = NewStream();
        EXPECT_EQ(ZvReplOpenDatastreamISAMConn(h, m_conn, "TBL", 1, m_tbl, RowSink::Call, nullptr,
                                               nullptr),
                  zverr::COMMON_NOT_SUPPORTED);
        EXPECT_NE(TakeLog().find(c.line), std::string::npos);
        EXPECT_EQ(State(h), ZvREPL_STATE_CLOSED);
        // Just the test's own handle is left, so the failed open kept no duplicate.
        EXPECT_EQ(ZvTBLMemHandleCount(m_tbl), 1u);
        Sink sink;
        ASSERT_EQ(ZvReplOpenDatastream(h, m_conn, "TBL", 1, Sink::Call, &sink, nullptr, nullptr, 0),
                  0u);
        ASSERT_TRUE(Pump([&] { return sink.Has("notif 5 0x0"); }));
        // Closed before the loop-local sink goes out of scope, since the stream holds its address
        // as the callback's user pointer.
        ZvReplCloseDatastream(h);
    }
}

}  // namespace
}  // namespace zvrepltest
