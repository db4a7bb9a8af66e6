// Streams through the database storages into SQLite against the stand-in
// server: snapshot, online changes, resume from the database, CLEAR_DELETED,
// a new life number, and the storages' refusals.
#include <filesystem>
#include <fstream>

#include "db_stream_fixture.h"
#include "storage/db_storage.h"
#include "support/child_process.h"
#include "zvsys/ini.h"

namespace {

using dbstortest::DbStreamTest;
using dbstortest::Sqlite;
using zvrepltest::Sink;

// Most tests wait for this event before they look at the tables, since the snapshot must be stored
// by then.
constexpr char kOnline[] = "notif 5 0x0";

// Deletions keep their marked rows, or with 0x800 remove them.
struct DeleteCase {
    uint32_t flags;
    bool tombstones;
};

class DbStreamDeletes : public DbStreamTest, public ::testing::WithParamInterface<DeleteCase> {};

// Runs once with marked rows kept and once with them removed. The same four changes are made both
// times, and only the expected content of the tables differs.
TEST_P(DbStreamDeletes, SnapshotAndOnlineChangesLandInTheTables) {
    Sink sink;
    ZvReplDatastream h = OpenDb(GetParam().flags, &sink);
    ASSERT_TRUE(PumpFor(sink, kOnline)) << TakeLog();
    ExpectTablesMatch(false);
    EXPECT_EQ(Sqlite(m_file, "select name from ZvReplDbSchemeV2"), "FUT\n");
    EXPECT_EQ(sink.Count("row 0 1"), 1u);  // rows reach the callback too

    // The snapshot holds 40 rows a table, so 41 is a new id while 3, 5 and 7 are ids it already
    // stored.
    ASSERT_TRUE(m_server->Change("FUT", 0, "update", 3));
    ASSERT_TRUE(m_server->Change("FUT", 1, "delete", 5));
    ASSERT_TRUE(m_server->Change("FUT", 2, "insert", 41));
    ASSERT_TRUE(m_server->Change("FUT", 0, "delete", 7));
    // Changes arrive some time after the server made them, so all three tables are compared again
    // and again until they agree. The check after it repeats the comparison to name the table that
    // differs if the wait ran out.
    EXPECT_TRUE(Pump([&] { return TablesMatch(GetParam().tombstones); }));
    ExpectTablesMatch(GetParam().tombstones);
    EXPECT_EQ(Sqlite(m_file, "select count(*) from T1 where replID=5"),
              GetParam().tombstones ? "1\n" : "0\n");
    Finish(h);
}

// 0x801 is flag 1 together with 0x800.
INSTANTIATE_TEST_SUITE_P(Marks, DbStreamDeletes,
                         ::testing::Values(DeleteCase{1, true}, DeleteCase{0x801, false}));

// Opens the same database three times: to fill it, to catch up after a pause, and with an outdated
// state blob. In the last two the server's view of the REQUEST is compared with the revisions read
// from the tables.
TEST_F(DbStreamTest, ReopenedStreamResumesFromTheDatabase) {
    Sink first;
    ZvReplDatastream h = OpenDb(1, &first);
    ASSERT_TRUE(PumpFor(first, kOnline)) << TakeLog();
    ASSERT_TRUE(m_server->Change("FUT", 1, "update", 2));
    ASSERT_TRUE(Pump([&] { return TablesMatch(true); }));
    Finish(h);
    // The size goes in as the room of the buffer and comes back as the length of the blob, which
    // is the length saved again further down.
    uint32_t old_size = 4096;
    std::vector<char> old_blob(old_size);
    ASSERT_EQ(ZvReplReadStateBlobFromDB2(m_connect.c_str(), "ZvReplDbSchemeV2", "FUT",
                                         old_blob.data(), &old_size),
              0u);

    // Changes while no client is there arrive after the resume.
    for (uint32_t t = 0; t < 3; ++t) ASSERT_TRUE(m_server->Change("FUT", t, "update", 9));
    ASSERT_TRUE(m_server->Change("FUT", 2, "delete", 10));
    // Read while no stream is open, so it is exactly what the next open finds. A largest replRev
    // of 40, for instance, must lead to a request from 41.
    const std::vector<int64_t> before = DbNextRevisions();
    Sink second;
    h = OpenDb(1, &second);
    ASSERT_TRUE(PumpFor(second, kOnline)) << TakeLog();
    EXPECT_EQ(LastRequest(), before);
    EXPECT_FALSE(second.HasPrefix("row 0 1"));  // nothing sent twice
    ExpectTablesMatch(true);
    Finish(h);

    // A state blob older than the tables: the tables' revisions hold, one
    // warning per table.
    void* conn = nullptr;
    ZvErrCode rc = 0;
    ASSERT_NE(conn = dbstortest::OpenConnection(m_connect, &rc), nullptr);
    // This puts back the blob taken before the last changes, so the state is now behind the rows
    // in the tables.
    ASSERT_EQ(ZvReplSaveStateBlobToDB(conn, "ZvReplDbSchemeV2", "FUT", old_blob.data(), old_size),
              0u);
    dbstortest::FreeConnection(conn);
    const std::vector<int64_t> now = DbNextRevisions();
    // Earlier log text is taken out here so that the count below covers the third open only.
    TakeLog();
    Sink third;
    h = OpenDb(1, &third);
    ASSERT_TRUE(PumpFor(third, kOnline));
    EXPECT_EQ(LastRequest(), now);
    const std::string log = TakeLog();
    size_t warnings = 0;
    // The search restarts one character after each match; without that step it would find the same
    // place forever.
    for (size_t at = 0; (at = log.find("is bigger than supplied rev", at)) != std::string::npos;
         ++at)
        ++warnings;
    EXPECT_EQ(warnings, 3u) << log;
    ExpectTablesMatch(true);
}

// Of 40 rows with revisions 1 to 40, those below 21 go, which leaves 20 rows starting at 21. The
// command names table 1 only, so T0 must keep all 40.
TEST_F(DbStreamTest, ClearDeletedRemovesTheRowsBelowItsRevision) {
    Sink sink;
    ZvReplDatastream h = OpenDb(1, &sink);
    ASSERT_TRUE(PumpFor(sink, kOnline)) << TakeLog();
    ASSERT_TRUE(m_server->Command("cleardeleted 1 21"));
    // The value sent with code 15 is left open: 0x0 is waited for, and failing that a 15 already
    // received with another value will do.
    ASSERT_TRUE(PumpFor(sink, "notif 15 0x0") || sink.HasPrefix("notif 15")) << TakeLog();
    EXPECT_EQ(Sqlite(m_file, "select count(*), min(replRev) from T1"), "20|21\n");
    EXPECT_EQ(Sqlite(m_file, "select count(*) from T0"), "40\n");
    Finish(h);
}

TEST_F(DbStreamTest, NewLifeNumberRecreatesTheTables) {
    Sink first;
    ZvReplDatastream h = OpenDb(1, &first);
    ASSERT_TRUE(PumpFor(first, kOnline)) << TakeLog();
    Finish(h);

    // The new life has 15 rows instead of 40, so a row count alone tells whether rows of the
    // former life are left.
    StartServer(2, 15);
    Sink second;
    h = OpenDb(1, &second);
    ASSERT_TRUE(PumpFor(second, kOnline)) << TakeLog();
    EXPECT_TRUE(second.Has("notif 12 0x0"));
    EXPECT_TRUE(second.Has("notif 16 0x0"));
    // Revisions of the former life say nothing about the new one, so each table is asked for from
    // 0.
    EXPECT_EQ(LastRequest(), (std::vector<int64_t>{0, 0, 0}));
    EXPECT_EQ(Sqlite(m_file, "select count(*) from T0"), "15\n");
    ExpectTablesMatch(true);
    EXPECT_EQ(Sqlite(m_file, "select name from ZvReplDbSchemeV2"), "FUT\n");
    Finish(h);
}

TEST_F(DbStreamTest, RevisionsBelowTheDatabaseFailTheRequest) {
    Sink first;
    ZvReplDatastream h = OpenDb(1, &first);
    ASSERT_TRUE(PumpFor(first, kOnline)) << TakeLog();
    Finish(h);
    TakeLog();

    // Revision 1 lies below what the tables already hold after a snapshot of 40 rows.
    const int64_t low[] = {1, 1, 1};
    Sink second;
    h = NewStream();
    // The open itself succeeds, because the revisions are compared with the database later; the
    // refusal comes as a notification and a log line.
    ASSERT_EQ(ZvReplOpenDatastreamDBWithRevisions(h, m_conn, "FUT", 1, m_connect.c_str(),
                                                  Sink::Call, &second, nullptr, low, 3),
              0u);
    ASSERT_TRUE(PumpFor(second, "notif 10 0x3")) << TakeLog();
    EXPECT_NE(TakeLog().find("Rev adjust failed, new rev less than current one;"),
              std::string::npos);
}

TEST_F(DbStreamTest, StreamExportsOnADatabaseStorage) {
    Sink sink;
    // Without the automatic request the stream waits after its opening, which gives the test time
    // to try the calls in that state.
    ZvReplDatastream h = OpenDb(1 | ZvREPL_OPEN_NO_AUTO_REQUEST, &sink);
    ASSERT_TRUE(PumpFor(sink, "notif 3 0x0")) << TakeLog();
    int64_t next = -1;
    // No next revision can be had before the request is made, and the plain request call is
    // refused for a stream on a database storage; ZvReplRequestDatastreamDB is the one that
    // carries it on.
    EXPECT_EQ(ZvReplClientGetNextRevision(h, 0, &next), zverr::COMMON_INVALID_OBJECT_STATE);
    EXPECT_EQ(ZvReplRequestDatastream(h, nullptr, 0), zverr::REPL_WRONG_STATE);
    ASSERT_EQ(ZvReplRequestDatastreamDB(h), 0u);
    ASSERT_TRUE(PumpFor(sink, kOnline)) << TakeLog();
    EXPECT_EQ(ZvReplClientGetNextRevision(h, 2, &next), 0u);
    EXPECT_EQ(next, DbNextRevisions()[2]);
    // Tables are numbered 0 to 2, so 3 is the first index out of range.
    EXPECT_EQ(ZvReplClientGetNextRevision(h, 3, &next), zverr::DB_NO_SUCH_TABLE);

    // The caller's handle is its own: freed while the stream goes on.
    void* conn = nullptr;
    ASSERT_EQ(ZvReplGetDBConnection(h, &conn), 0u);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(dbstortest::Execute(conn, "SELECT 1"), 0u);
    dbstortest::FreeConnection(conn);
    // A change stored after the handle was freed shows that the stream's own connection is still
    // open.
    ASSERT_TRUE(m_server->Change("FUT", 0, "insert", 77));
    EXPECT_TRUE(Pump([&] { return TablesMatch(true); }));
}

// Bad arguments are refused at once and leave the stream closed, so the same handle can be opened
// again below. A database that cannot be opened is reported later, through the callback.
TEST_F(DbStreamTest, RefusalsAndMaskedConnectionString) {
    ZvReplDatastream h = NewStream();
    EXPECT_EQ(ZvReplOpenDatastreamDB(h, m_conn, "FUT", 1, m_connect.c_str(), nullptr, nullptr,
                                     nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvReplOpenDatastreamDBConn(h, m_conn, "FUT", 1, nullptr, Sink::Call, nullptr,
                                         nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(State(h), ZvREPL_STATE_CLOSED);

    TakeLog();
    Sink sink;
    // The folder does not exist, so SQLite cannot create the file. The password is there only to
    // be looked for in the log.
    const std::string bad = "ZvDBSQLite3;;/no/such/dir/r.db;PASSWORD=secret";
    ASSERT_EQ(ZvReplOpenDatastreamDB(h, m_conn, "FUT", 1, bad.c_str(), Sink::Call, &sink, nullptr),
              0u);
    // Any code is accepted after the 8 except 0x0, which the next check rules out.
    ASSERT_TRUE(Pump([&] { return sink.HasPrefix("notif 8 "); }));
    EXPECT_FALSE(sink.Has("notif 8 0x0"));
    const std::string log = TakeLog();
    EXPECT_NE(log.find("PASSWORD=***"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

TEST_F(DbStreamTest, ConnectionStorageWorksOnADuplicateOfTheCallersConnection) {
    ZvErrCode rc = 0;
    void* conn = dbstortest::OpenConnection(m_connect, &rc);
    ASSERT_NE(conn, nullptr) << rc;
    // The tables are the caller's to make: a first stream with the string
    // storage creates them.
    Sink first;
    ZvReplDatastream h = OpenDb(1, &first);
    ASSERT_TRUE(PumpFor(first, kOnline)) << TakeLog();
    Finish(h);
    // Made while no stream is open, so the connection storage has something to fetch when it
    // resumes.
    ASSERT_TRUE(m_server->Change("FUT", 0, "update", 1));

    const std::vector<int64_t> before = DbNextRevisions();
    Sink sink;
    h = NewStream();
    ASSERT_EQ(ZvReplOpenDatastreamDBConn(h, m_conn, "FUT", 1, conn, Sink::Call, &sink, nullptr),
              0u);
    dbstortest::FreeConnection(conn);  // the storage holds its own reference
    ASSERT_TRUE(PumpFor(sink, kOnline)) << TakeLog();
    EXPECT_EQ(LastRequest(), before);
    ExpectTablesMatch(true);
}

// With flag 0x40000 and "options:db:FUT" every change also lands in the
// history database. A new life number met with another scheme of the
// program's own drops the history tables, which then hold the new rows only.
TEST_F(DbStreamTest, HistoryFollowsTheStreamAndANewLifeWithAnotherSchemeDropsIt) {
    // The server's tables get the extra field, as does the program's first scheme; the second open
    // then uses a scheme without it.
    StartServer(1, 40, true);
    const std::string ini = m_dir.Path("process.ini");
    const std::string hist_ini = m_dir.Path("hist.ini");
    const std::string hist_db = m_dir.Path("hist.db");
    // This temporary stream closes with the statement, so the file is complete when ZvIniOpen
    // reads it. The stream for the history scheme has a name and needs its explicit close below.
    std::ofstream(ini) << "[options:db:FUT]\nhistdbscheme=|FILE|" << hist_ini
                       << "|Hist\nhistdbconnect=ZvDBSQLite3;;" << hist_db << "\n";
    std::ofstream hist(hist_ini);
    hist << "[dbscheme:Hist]\ntable=T0_hist\ntable=T1_hist\ntable=T2_hist\n";
    for (const char* t : {"T0_hist", "T1_hist", "T2_hist"})
        hist << "[table:Hist:" << t
             << "]\nfield=hid,i8\nfield=mode,u1\nfield=ins_moment,t\nfield=replID,i8\n"
                "field=replRev,i8\nfield=replAct,i8\nfield=value,c16\nfield=extra,i4\n";
    hist.close();
    ASSERT_EQ(ZvIniOpen(ini.c_str()), 0u);
    // A failed ASSERT returns from the test early, and the destructor closes the ini on that way
    // out too, so that its settings do not reach later tests.
    struct IniCloser {
        ~IniCloser() { ZvIniClose(); }
    } closer;
    // The flags are 1 with 0x40000. The scheme stays the caller's and is freed as soon as the open
    // returns, so each call needs a newly made one.
    auto open = [&](Sink* sink, NS_ZvSysScheme::ZvDBScheme* scheme) {
        ZvReplDatastream h = NewStream();
        EXPECT_EQ(ZvReplOpenDatastreamDB(h, m_conn, "FUT", 0x40001, m_connect.c_str(), Sink::Call,
                                         sink, scheme),
                  0u);
        ZvSchemeFreeScheme(scheme);
        return h;
    };

    Sink first;
    ZvReplDatastream h = open(&first, dbstortest::FutScheme(1, true));
    ASSERT_TRUE(PumpFor(first, kOnline)) << TakeLog();
    // A single line in the answer means that the snapshot's 40 rows all came in under mode 1 and
    // nothing else was written.
    EXPECT_EQ(Sqlite(hist_db, "select mode, count(*) from T0_hist group by mode"), "1|40\n");
    ASSERT_TRUE(m_server->Change("FUT", 0, "update", 3));
    ASSERT_TRUE(m_server->Change("FUT", 0, "delete", 4));
    // The history adds a row for each change instead of replacing one: 40 from the snapshot, one
    // for the update and one for the deletion make 42.
    ASSERT_TRUE(Pump([&] { return Sqlite(hist_db, "select count(*) from T0_hist") == "42\n"; },
                     5000));
    // The hid values continue after the snapshot's 40. The deletion is recorded with mode 2 like
    // the update, since it too changes a row that exists.
    EXPECT_EQ(Sqlite(hist_db, "select replID, mode from T0_hist where hid > 40 order by hid"),
              "3|2\n4|2\n");
    Finish(h);

    StartServer(2, 15, true);
    Sink second;
    h = open(&second, dbstortest::FutScheme(1, false));
    ASSERT_TRUE(PumpFor(second, kOnline)) << TakeLog();
    EXPECT_TRUE(second.Has("notif 16 0x0"));
    // Had the old history been kept, its 42 rows would be counted here as well.
    EXPECT_EQ(Sqlite(hist_db, "select mode, count(*) from T0_hist group by mode"), "1|15\n");
    EXPECT_EQ(Sqlite(m_file, "select count(*) from T1"), "15\n");
    Finish(h);
}

// A RECONNECT that invalidates the database: the connection storage
// notifies 12 first; a callback that closes the stream then keeps every
// table as it was, else the tables are emptied.
class ConnStorageClear : public DbStreamTest, public ::testing::WithParamInterface<bool> {};

// The tables are first made and filled through the string storage, since the connection storage
// expects to find them. Both cases then run the same reconnect and differ only in what the
// callback does.
TEST_P(ConnStorageClear, NotifiesTwelveBeforeEmptyingTheTables) {
    const bool close_on_twelve = GetParam();
    Sink maker;
    ZvReplDatastream h = OpenDb(1, &maker);
    ASSERT_TRUE(PumpFor(maker, kOnline)) << TakeLog();
    Finish(h);

    ZvErrCode rc = 0;
    void* conn = dbstortest::OpenConnection(m_connect, &rc);
    ASSERT_NE(conn, nullptr) << rc;
    Sink sink;
    h = NewStream();
    sink.stream = h;
    // The close happens inside the notification, while the tables are still full; this is what
    // makes 40 rows the expected count in that case.
    sink.then = [&](const std::string& event) {
        if (close_on_twelve && event == "notif 12 0x0") ZvReplCloseDatastream(h);
    };
    ASSERT_EQ(ZvReplOpenDatastreamDBConn(h, m_conn, "FUT", 1, conn, Sink::Call, &sink, nullptr),
              0u);
    dbstortest::FreeConnection(conn);
    ASSERT_TRUE(PumpFor(sink, kOnline)) << TakeLog();
    ASSERT_TRUE(m_server->Command("reconnect 01"));
    // The stream leaves ONLINE in both cases, either closed by the callback or on its way to a new
    // start.
    ASSERT_TRUE(Pump([&] { return State(h) != ZvREPL_STATE_ONLINE; }));
    EXPECT_TRUE(sink.Has("notif 12 0x0"));
    for (const char* t : {"T0", "T1", "T2"})
        EXPECT_EQ(Sqlite(m_file, std::string("select count(*) from ") + t),
                  close_on_twelve ? "40\n" : "0\n");
}

INSTANTIATE_TEST_SUITE_P(Callback, ConnStorageClear, ::testing::Bool());

// Another process holds the write lock past the driver's busy time-out
// while changes arrive: with retries the stream runs the DATA message again
// and commits it once the lock goes, each row once; without, the message
// fails with DB:BUSY.
class BusyDatabase : public DbStreamTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(BusyDatabase, DataIsRetriedUntilTheLockGoes) {
    const uint32_t retries = GetParam();
    const std::string ini = m_dir.Path("process.ini");
    // The lock is held for about 0.6 s, well past this time-out. The ini must be open before the
    // stream makes its connection.
    std::ofstream(ini) << "[ZvDBSQLite3]\nbusy_timeout=100\n";
    ASSERT_EQ(ZvIniOpen(ini.c_str()), 0u);
    // The retry setting outlives the stream, so it is put back to a single try on every way out of
    // the test, including the early return below.
    struct Restore {
        ~Restore() {
            ZvReplSetDBBusyRetryOpt(1, 1);
            ZvIniClose();
        }
    } restore;
    ASSERT_EQ(ZvReplSetDBBusyRetryOpt(retries, 200), 0u);
    Sink sink;
    ZvReplDatastream h = OpenDb(1, &sink);
    ASSERT_TRUE(PumpFor(sink, kOnline)) << TakeLog();

    // The lock is taken when the mark file appears (its output is buffered).
    // Its own commit waits while the stream's retries read.
    const std::string mark = m_dir.Path("locked");
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write. The mark is
    // touched only after that, so its existence proves that the lock is held.
    zvrepltest::ChildProcess locker({"/usr/bin/sqlite3", m_file, ".timeout 30000", "BEGIN IMMEDIATE;",
                                     ".shell touch " + mark, ".shell sleep 0.6", "COMMIT;"});
    ASSERT_TRUE(Pump([&] { return std::filesystem::exists(mark); }));
    ASSERT_TRUE(m_server->Change("FUT", 0, "update", 5));
    // With a single try the first busy answer is final: the stream reports 0x801A and stops in
    // ERROR. The rest of the test is for the case with retries.
    if (retries == 1) {
        EXPECT_TRUE(PumpFor(sink, "notif 8 0x801A")) << TakeLog();
        EXPECT_EQ(State(h), ZvREPL_STATE_ERROR);
        return;
    }
    ASSERT_TRUE(m_server->Change("FUT", 2, "insert", 99));
    EXPECT_TRUE(Pump([&] { return sink.Count("notif 14 0x0") >= 2; }));
    // Exit status 0 shows that the other process committed too, so neither side lost its work to
    // the other.
    EXPECT_EQ(locker.Wait(), 0);
    EXPECT_TRUE(Pump([&] { return TablesMatch(true); }));
    ExpectTablesMatch(true);
    EXPECT_EQ(State(h), ZvREPL_STATE_ONLINE);
    EXPECT_EQ(sink.Count("row 0 5"), 2u);  // the snapshot's and the update's, once each
}

INSTANTIATE_TEST_SUITE_P(Retries, BusyDatabase, ::testing::Values(5u, 1u));

// Without a state, the storage is made anew: the tables are dropped and
// created, or with 0x400 (a scheme of the program's own) only the blob is
// deleted and the tables' rows carry the stream on.
class KeepDatabase : public DbStreamTest, public ::testing::WithParamInterface<uint32_t> {};

// The state blob is deleted while the tables keep their rows, and the stream is opened again with
// a scheme that matches them. With 0x401 the request continues from the revisions held and row 1
// is not sent again; with 0x1 it starts from 0 and the snapshot comes anew.
TEST_P(KeepDatabase, CreateStorageWithoutAState) {
    const uint32_t flags = GetParam();
    Sink first;
    ZvReplDatastream h = OpenDb(1, &first);
    ASSERT_TRUE(PumpFor(first, kOnline)) << TakeLog();
    Finish(h);
    ASSERT_EQ(ZvReplDeleteStateBlobFromDB2(m_connect.c_str(), "ZvReplDbSchemeV2", "FUT"), 0u);
    // Taken before the second open, which drops the tables in one of the two cases.
    const std::vector<int64_t> held = DbNextRevisions();

    Sink second;
    h = NewStream();
    NS_ZvSysScheme::ZvDBScheme* scheme = dbstortest::FutScheme(1);
    ASSERT_EQ(ZvReplOpenDatastreamDB(h, m_conn, "FUT", flags, m_connect.c_str(), Sink::Call,
                                     &second, scheme),
              0u);
    ZvSchemeFreeScheme(scheme);
    ASSERT_TRUE(PumpFor(second, kOnline)) << TakeLog();
    const bool kept = (flags & ZvREPL_OPEN_KEEP_DATABASE) != 0;
    const std::vector<int64_t> zeros = {0, 0, 0};
    EXPECT_EQ(LastRequest(), kept ? held : zeros);
    EXPECT_EQ(second.HasPrefix("row 0 1"), !kept);
    ExpectTablesMatch(true);
    // Both ways must end with a newly saved state under the stream's name.
    EXPECT_EQ(Sqlite(m_file, "select name from ZvReplDbSchemeV2"), "FUT\n");
}

INSTANTIATE_TEST_SUITE_P(Flags, KeepDatabase, ::testing::Values(0x1u, 0x401u));

// A name is cut only where its first "_SNAPSHOT" is also its end. In "A_SNAPSHOT_SNAPSHOT" the
// first one ends at character 10 of 19, so the name stays whole, while a name that is nothing but
// the suffix becomes empty.
TEST(StateBlobName, AFinalSnapshotSuffixIsCut) {
    const std::pair<const char*, const char*> cases[] = {
        {"VALMO_FUTINFO_REPL_SNAPSHOT", "VALMO_FUTINFO_REPL"},
        {"VALMO_FUTINFO_REPL", "VALMO_FUTINFO_REPL"},
        {"A_SNAPSHOT_B", "A_SNAPSHOT_B"},
        {"A_SNAPSHOT_SNAPSHOT", "A_SNAPSHOT_SNAPSHOT"},  // the first one does not end it
        {"_SNAPSHOT", ""},
    };
    for (const auto& [name, blob] : cases)
        EXPECT_EQ(nm_ZvReplClientTools::StateBlobName(name), blob) << name;
}

}  // namespace
