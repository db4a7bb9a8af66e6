// The SQLite driver through the database library's exports: the file,
// tables from schemes, transactions, statements and names from outside.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>

#include "sqlite_fixture.h"
#include "zvdb/zvdb.h"

namespace {

using sqlitetest::Line;
using sqlitetest::SqliteTest;

// The guaranteed-delivery store's scheme.
NS_ZvSysScheme::ZvDBScheme* GrntScheme() {
    // SchemeOf opens a new section whenever the section name differs from the line before, so the
    // lines of one section must stay next to each other. The order of the four "table" lines gives
    // the positions that Table(i) takes: 0 is grnt_db_ver, 3 is grnt_msg_dup.
    return sqlitetest::SchemeOf(
        "Zv_grnt",
        {{"dbscheme:Zv_grnt", "table", "grnt_db_ver"},
         {"dbscheme:Zv_grnt", "table", "grnt_msg"},
         {"dbscheme:Zv_grnt", "table", "grnt_msg_block"},
         {"dbscheme:Zv_grnt", "table", "grnt_msg_dup"},
         {"table:Zv_grnt:grnt_db_ver", "field", "ver,u4"},
         {"table:Zv_grnt:grnt_msg", "field", "grnt_id,u8"},
         {"table:Zv_grnt:grnt_msg", "field", "msg_state,u1"},
         {"table:Zv_grnt:grnt_msg", "field", "addr_from,c255"},
         {"table:Zv_grnt:grnt_msg", "field", "addr_to,c255"},
         {"table:Zv_grnt:grnt_msg", "field", "block_size,u4"},
         {"table:Zv_grnt:grnt_msg", "field", "expire_moment,t"},
         {"table:Zv_grnt:grnt_msg", "field", "repeat_period,u4"},
         {"table:Zv_grnt:grnt_msg", "field", "msg_flags,u4"},
         {"table:Zv_grnt:grnt_msg", "field", "llmsg_flags,u4"},
         {"table:Zv_grnt:grnt_msg", "index", "IDX_grnt_msg_PK,unique,grnt_id"},
         {"table:Zv_grnt:grnt_msg", "index", "IDX_grnt_msg_expmom,expire_moment"},
         {"table:Zv_grnt:grnt_msg_block", "field", "grnt_id,u8"},
         {"table:Zv_grnt:grnt_msg_block", "field", "part_num,u4"},
         {"table:Zv_grnt:grnt_msg_block", "field", "block_part,b4096"},
         {"table:Zv_grnt:grnt_msg_block", "index", "IDX_grnt_msg_block_PK,unique,grnt_id,part_num"},
         {"table:Zv_grnt:grnt_msg_dup", "field", "grnt_id,u8"},
         {"table:Zv_grnt:grnt_msg_dup", "field", "expire_moment,t"},
         {"table:Zv_grnt:grnt_msg_dup", "index", "IDX_grnt_msg_dup_PK,unique,grnt_id"}});
}

// The relative names work because SetUp has moved the process into a private folder, so t.db here
// is the file Open has just made.
TEST_F(SqliteTest, DatabaseFileIsMadeOwnerOnlyAndAMissingFolderFails) {
    Open();
    struct stat st {};
    ASSERT_EQ(stat("t.db", &st), 0);
    // The mask leaves the permission bits and drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ZvDBConnection* other = nullptr;
    // What was logged since SetUp is taken out and dropped, and a new capture starts, so that the
    // search below looks at the log of the failing open.
    zvtest::GetCapturedLog();
    zvtest::CaptureLog();
    // Nobody has made the folder "missing": the open must fail rather than create it, and the log
    // must name the path so that a user can find the mistake.
    EXPECT_EQ(ZvDBOpenConnection(nullptr, "ZvDBSQLite3;;missing/t.db", &other), zverr::DB_OPEN_ERROR);
    EXPECT_NE(zvtest::GetCapturedLog().find("'missing/t.db'"), std::string::npos);

    // A file others may read keeps its mode, with a warning.
    const int fd = ::open("shared.db", O_CREAT | O_WRONLY, 0644);
    // The umask takes bits away from the mode given to open, so chmod sets it again. With a umask
    // of 077 the file would otherwise be 0600, and others could not read it.
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::chmod("shared.db", 0644);
    zvtest::CaptureLog();
    // The file is still empty, zero bytes long, which SQLite takes as a new database, so the open
    // succeeds.
    ASSERT_EQ(ZvDBOpenConnection(nullptr, "ZvDBSQLite3;;shared.db", &other), 0u);
    EXPECT_NE(zvtest::GetCapturedLog().find("'shared.db' may be read by other users"),
              std::string::npos);
    ZvDBFreeConnection(other);
    ASSERT_EQ(stat("shared.db", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // The capture was ended by the check of the warning; it is started again because TearDown ends
    // one.
    zvtest::CaptureLog();
}

TEST_F(SqliteTest, SchemeTablesAreCreatedWithTheirIndexes) {
    scheme = GrntScheme();
    Open(scheme);
    // Starts at 1 so that the expected 0 must have been written by the call.
    int32_t exists = 1;
    ASSERT_EQ(ZvDBCheckTableExistence(conn, "grnt_db_ver", &exists), 0u);
    EXPECT_EQ(exists, 0);
    // One round for each table line of GrntScheme. Table gives out a handle that the caller frees.
    for (uint32_t i = 0; i < 4; ++i) {
        NS_ZvSysScheme::ZvDBTableScheme* table = Table(i);
        EXPECT_EQ(ZvDBCreateTable(conn, table), 0u) << zvtest::GetCapturedLog();
        ZvSchemeFreeTableScheme(table);
    }
    ASSERT_EQ(ZvDBCheckTableExistence(conn, "grnt_db_ver", &exists), 0u);
    EXPECT_EQ(exists, 1);
    // .schema is a command of the sqlite3 program, not SQL. It runs in a second process while conn
    // is still open, so it shows what has reached the file.
    const std::string schema = Query(".schema");
    // The fragments are looked for one by one, so the test does not fix the text between them. IF
    // NOT EXISTS is put in by the sqlite3 program when it prints a table whose name is quoted. The
    // last three check the storage of u8, t and b fields.
    for (const char* name : {"TABLE IF NOT EXISTS \"grnt_msg\" (", "UNIQUE INDEX", "\"IDX_grnt_msg_PK\"",
                             "\"IDX_grnt_msg_expmom\"", "\"grnt_msg_dup\" (",
                             "\"IDX_grnt_msg_block_PK\"", "\"grnt_id\" INTEGER",
                             "\"expire_moment\" TEXT", "\"block_part\" BLOB"})
        EXPECT_NE(schema.find(name), std::string::npos) << name << "\n" << schema;

    // The version row as the store writes and reads it: a query without a
    // table scheme, its column read as "u4".
    ASSERT_EQ(ZvDBExecute(conn, "insert into \"grnt_db_ver\" values (12)"), 0u);
    ZvDBRecordset* set = nullptr;
    ASSERT_EQ(ZvDBSQLStatementToRecordset(conn, "select \"ver\" from \"grnt_db_ver\"", &set, nullptr),
              0u);
    ASSERT_EQ(ZvDBRecordsetFetchNext(set), 0u);
    uint32_t ver = 0;
    // The size goes in as the room in the buffer, here the 4 bytes of a "u4".
    uint64_t size = sizeof ver;
    EXPECT_EQ(ZvDBGetFieldByIndexWithoutScheme(set, 0, &ver, &size, "u4", 4, 0), 0u);
    EXPECT_EQ(ver, 12u);
    EXPECT_EQ(ZvDBGetFieldByIndexWithoutSchemeUINT32(set, 0, &ver), 0u);
    // The table holds the one row inserted above, so the second fetch finds the end.
    EXPECT_EQ(ZvDBRecordsetFetchNext(set), zverr::DB_EOF);
    ZvDBFreeRecordset(set);

    // Dropping goes with the table.
    NS_ZvSysScheme::ZvDBTableScheme* table = Table(0);
    // Position 0 is grnt_db_ver, the table whose existence is checked next.
    EXPECT_EQ(ZvDBDeleteTable(conn, table), 0u);
    ZvSchemeFreeTableScheme(table);
    ASSERT_EQ(ZvDBCheckTableExistence(conn, "grnt_db_ver", &exists), 0u);
    EXPECT_EQ(exists, 0);
}

// The table name holds a double quote, a semicolon and a comment mark, and the values hold single
// quotes. The table victim is the witness: if a name or value broke out of its quotes, the DROP
// TABLE in it could run, and victim would be gone from the list at the end.
TEST_F(SqliteTest, NamesAndValuesFromOutsideChangeNothingElse) {
    const char* name = "we\"ird;DROP TABLE victim; --";
    // The strings built for the section names are temporaries. They live until the end of this
    // whole statement, which is long enough because SchemeOf runs within it; storing the lines in
    // a variable first would leave dangling pointers.
    scheme = sqlitetest::SchemeOf(
        "inj", {{"dbscheme:inj", "table", name},
                {(std::string("table:inj:") + name).c_str(), "field", "k,i4"},
                {(std::string("table:inj:") + name).c_str(), "field", "v,c64"},
                {(std::string("table:inj:") + name).c_str(), "index", "pk,unique,k"}});
    ASSERT_NE(scheme, nullptr);
    Open(scheme);
    ASSERT_EQ(ZvDBExecute(conn, "CREATE TABLE victim (x)"), 0u);
    NS_ZvSysScheme::ZvDBTableScheme* table = Table(0);
    ASSERT_EQ(ZvDBCreateTable(conn, table), 0u) << zvtest::GetCapturedLog();
    ZvDBTable* t = nullptr;
    ASSERT_EQ(ZvDBOpenTable(conn, table, &t), 0u);
    // The scheme handle is given back here, while the writes below go on through the open table t.
    ZvSchemeFreeTableScheme(table);
    const char* values[] = {"it's", "a'); DROP TABLE victim; --", "\"q\";"};
    ZvDBRecord* r = nullptr;
    ASSERT_EQ(ZvDBNewRecord(t, &r), 0u);
    for (int32_t k = 0; k < 3; ++k) {
        ASSERT_EQ(ZvDBSetField(r, "k", &k, sizeof k), 0u);
        // The size counts the closing zero: "it's" is passed with 5 bytes.
        ASSERT_EQ(ZvDBSetField(r, "v", values[k], std::strlen(values[k]) + 1), 0u);
        ASSERT_EQ(ZvDBInsertRecord(r), 0u) << zvtest::GetCapturedLog();
    }
    // Update and delete by the unique index.
    int32_t k = 1;
    ASSERT_EQ(ZvDBSetField(r, "k", &k, sizeof k), 0u);
    // Four bytes are the three characters of x'y and the closing zero. The record now holds k=1,
    // and the unique index on k picks the row to change.
    ASSERT_EQ(ZvDBSetField(r, "v", "x'y", 4), 0u);
    EXPECT_EQ(ZvDBUpdateRecord(r), 0u);
    k = 2;
    // Just k is set again. The record's v is still x'y while the stored row holds "q"; so the
    // delete succeeds by the key alone.
    ASSERT_EQ(ZvDBSetField(r, "k", &k, sizeof k), 0u);
    EXPECT_EQ(ZvDBDeleteRecord(r), 0u);
    // The row with k=2 is already gone, and a delete that finds nothing must say so instead of
    // returning 0.
    EXPECT_EQ(ZvDBDeleteRecord(r), zverr::DB_NO_RECORD);
    ZvDBFreeRecord(r);
    ZvDBCloseTable(t);

    // SQLite orders names by their bytes, so victim comes before the name that starts with w.
    EXPECT_EQ(Query("select name from sqlite_master where type='table' order by name"),
              "victim\n" + std::string(name) + "\n");
    // In SQL a double quote inside a quoted name is written twice, so we"ird becomes we""ird. Rows
    // 0 and 1 remain, row 1 with its new text.
    EXPECT_EQ(Query("select k, v from \"we\"\"ird;DROP TABLE victim; --\" order by k"),
              "0|it's\n1|x'y\n");
}

TEST_F(SqliteTest, TransactionsNestAndRollBack) {
    Open();
    ASSERT_EQ(ZvDBExecute(conn, "CREATE TABLE n (x INTEGER)"), 0u);
    ASSERT_EQ(ZvDBBeginTransaction(conn), 0u);
    ASSERT_EQ(ZvDBExecute(conn, "INSERT INTO n VALUES (1)"), 0u);
    // A second begin inside the open transaction adds a level. The rollback ends the inner one,
    // and the commit of the outer one then reports that it came after a rollback; both rows, 1 and
    // 2, are gone.
    ASSERT_EQ(ZvDBBeginTransaction(conn), 0u);
    ASSERT_EQ(ZvDBExecute(conn, "INSERT INTO n VALUES (2)"), 0u);
    EXPECT_EQ(ZvDBRollback(conn), 0u);
    EXPECT_EQ(ZvDBCommit(conn), zverr::DB_COMMIT_AFTER_ROLLBACK);
    // The count is taken by another process, which sees committed rows and nothing of an open
    // transaction.
    EXPECT_EQ(Query("select count(*) from n"), "0\n");
    // A new transaction after the failed commit must work normally, with no trace of the earlier
    // rollback.
    ASSERT_EQ(ZvDBBeginTransaction(conn), 0u);
    ASSERT_EQ(ZvDBExecute(conn, "INSERT INTO n VALUES (3)"), 0u);
    ASSERT_EQ(ZvDBCommit(conn), 0u);
    // The commit before this one closed the last level, so there is nothing left to commit.
    EXPECT_EQ(ZvDBCommit(conn), zverr::DB_COMMIT_WITHOUT_TRANSACTION);
    EXPECT_EQ(Query("select x from n"), "3\n");
    // A statement SQLite rejects comes back as a DB code.
    EXPECT_EQ(ZvDBExecute(conn, "INSERT INTO nothere VALUES (1)"), zverr::DB_DRIVER_ERROR);
}

TEST_F(SqliteTest, StatementRowsEnumerateAndConditionsFilter) {
    Open();
    // One call runs both statements, the table and its rows, separated by a semicolon.
    ASSERT_EQ(ZvDBExecute(conn, "CREATE TABLE e (x INTEGER, s TEXT);"
                                "INSERT INTO e VALUES (1,'a'),(2,'b'),(3,'c')"),
              0u);
    // Carries the results out of the row callback, which has no captures and gets this through its
    // user pointer.
    struct Seen {
        int64_t sum = 0;
        std::string text;
    } seen;
    // The plus sign turns the lambda into a plain function pointer, which is possible as long as
    // it captures nothing.
    auto row = +[](ZvDBRecord* r, void* user) -> ZvErrCode {
        auto* s = static_cast<Seen*>(user);
        int64_t x = 0;
        if (ZvErrCode rc = ZvDBGetFieldINT64(r, "x", &x)) return rc;
        char text[8] = {};
        // Set afresh for each row, since the read takes the room from it and may write the length
        // back.
        uint64_t size = sizeof text;
        if (ZvErrCode rc = ZvDBGetFieldByIndex(r, 1, text, &size)) return rc;
        s->sum += x;
        s->text += text;
        return 0;
    };
    // ORDER BY fixes the order of the calls, so the texts join to "abc"; the sum is 1+2+3.
    ASSERT_EQ(ZvDBSQLStatement2EnumEx(conn, "SELECT x, s FROM e ORDER BY x", row, &seen), 0u);
    EXPECT_EQ(seen.sum, 6);
    EXPECT_EQ(seen.text, "abc");

    ZvDBRecordset* set = nullptr;
    ASSERT_EQ(ZvDBSQLStatementToRecordset(conn, "SELECT count(*) FROM e", &set, nullptr), 0u);
    ASSERT_EQ(ZvDBRecordsetFetchNext(set), 0u);
    int64_t count = 0;
    // The column of count(*) has no plain name, so it is read by its position.
    EXPECT_EQ(ZvDBGetFieldByIndexINT64(set, 0, &count), 0u);
    EXPECT_EQ(count, 3);
    ZvDBFreeRecordset(set);
}

TEST_F(SqliteTest, TwoProcessesWritingOneFileWaitForEachOther) {
    Open();
    ASSERT_EQ(ZvDBExecute(conn, "CREATE TABLE w (p INTEGER, i INTEGER)"), 0u);
    // An SQLite connection must not be carried over a fork, so it is closed first and each process
    // opens its own. The null pointer keeps TearDown from freeing it again.
    ZvDBFreeConnection(conn);
    conn = nullptr;
    auto write = [](int p) -> ZvErrCode {
        ZvDBConnection* c = nullptr;
        if (ZvErrCode rc = ZvDBOpenConnection(nullptr, "ZvDBSQLite3;;t.db", &c)) return rc;
        ZvErrCode rc = 0;
        for (int i = 0; i < 60 && rc == 0; ++i) {
            // Each of the 60 rounds is its own transaction, so the two processes keep competing
            // for the file's lock. The first error, such as a busy file, skips the rest of the
            // round and ends the loop.
            rc = ZvDBBeginTransaction(c);
            const std::string sql = "INSERT INTO w VALUES (" + std::to_string(p) + "," +
                                    std::to_string(i) + ")";
            if (rc == 0) rc = ZvDBExecute(c, sql.c_str());
            if (rc == 0) rc = ZvDBExecute(c, "SELECT count(*) FROM w");
            if (rc == 0) rc = ZvDBCommit(c);
        }
        ZvDBFreeConnection(c);
        return rc;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit leaves the child at once. Returning would run the rest of the test and TearDown in it
    // too, which removes the folder while the parent still writes there.
    if (child == 0) _exit(write(2) == 0 ? 0 : 1);
    // The parent writes before it waits for the child, so that both write at the same time.
    EXPECT_EQ(write(1), 0u);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // No insert may be lost on either side: 60 rows for process 1 and 60 for process 2.
    EXPECT_EQ(Query("select p, count(*) from w group by p"), "1|60\n2|60\n");
}

}  // namespace
