// Table and field names holding double quotes and dots reach SQL as whole
// quoted names in every operation of the utilities.
#include "dbutil/insert_or_update.h"
#include "dbutil/revisions.h"
#include "dbutil/table_writer_set.h"
#include "dbutil_fixture.h"

namespace {

using dbutiltest::DbUtilTest;
using dbutiltest::LogLines;
using dbutiltest::Statements;
using nm_ZvReplClient::CTableSchemeHandle;

// Takes one table whose name and id field both hold a double quote and a dot through a writer set
// with history, the insert-or-update routine, the revision queries and the deletion by revision.
// The steps share one database file and each starts from the rows the step before left, so their
// order matters. Results are read back with SQL that doubles each inner quote and keeps the dot
// inside the quoted name. The list of database objects taken right after connecting is compared
// again at the end, so a name cut at its dot or quote that made another object would show.
TEST_F(DbUtilTest, QuotesAndDotsInNamesStayInsideTheirNames) {
    const std::string table = "we\"ird.t";
    NS_ZvSysScheme::ZvDBScheme* scheme =
        Scheme("s.ini", "W",
               "[dbscheme:W]\ntable=" + table + "\n[table:W:" + table +
                   "]\nfield=re\"pl.ID,i8\nfield=replRev,i8\nfield=replAct,i8\nfield=a\"b,c10\n"
                   "index=IDX_W_ID,unique,re\"pl.ID\nindex=IDX_W_REV,unique,replRev\n");
    ASSERT_TRUE(scheme);
    std::ofstream("hist.ini") << "[dbscheme:H]\ntable=h\"ist.t\n[table:H:h\"ist.t]\n"
                                 "field=h\"id,i8\nfield=mode,u1\nfield=ins_moment,t\n"
                                 "field=re\"pl.ID,i8\nfield=replRev,i8\nfield=replAct,i8\n"
                                 "field=a\"b,c10\n";
    // Both options must be in place before the writer set is initialised for W, since its history
    // is expected to be on straight after Init.
    ASSERT_EQ(ZvIniCustWriteStr(ZV_INI_PROCESS, "options:db:W", "histdbscheme", "|FILE|hist.ini|H"),
              0u);
    ASSERT_EQ(
        ZvIniCustWriteStr(ZV_INI_PROCESS, "options:db:W", "histdbconnect", "ZvDBSQLite3;;hist.db"),
        0u);
    ZvDBConnection* conn = Connect(scheme, "t.db");
    const std::string objects =
        Sqlite("t.db", "select type, name from sqlite_master order by name");
    EXPECT_EQ(objects, "index|IDX_W_ID\nindex|IDX_W_REV\ntable|we\"ird.t\n");

    // The writers, with history.
    {
        nm_ZvReplClient::CTableWriterSet set;
        ASSERT_EQ(set.Init("W", conn, scheme, true), 0u);
        ASSERT_TRUE(set.IsHistoryOn());
        ASSERT_EQ(set.SetPreparedMode(true), 0u);
        auto row = MemoryRecord(scheme, 0);
        // Each row is id, revision, deletion mark. In turn they insert id 1, update it, insert id
        // 2, store a mark on id 2 and delete id 1. The history modes checked below follow from
        // that: 1, 2, 1, 2, 0.
        const int64_t rows[][3] = {{1, 1, 0}, {1, 2, 0}, {2, 3, 0}, {2, 4, 2}, {1, 5, 1}};
        for (const auto& r : rows) {
            Fill(row.get(), r[0], r[1], r[2], {"it's"});
            // The second argument decides what a non-zero mark does. It is false just for the row
            // marked 2, which therefore stays as a row with its mark; the row marked 1 is written
            // with true and disappears.
            ASSERT_EQ(set.Writer(0)->Write(row.get(), r[2] != 2, 0, nullptr), 0u) << r[1];
        }
        set.Clear();
    }
    EXPECT_EQ(Sqlite("t.db", "select * from \"we\"\"ird.t\""), "2|4|2|it's\n");
    EXPECT_EQ(Sqlite("hist.db", "select \"h\"\"id\", mode, \"re\"\"pl.ID\" from \"h\"\"ist.t\""),
              "1|1|1\n2|2|1\n3|1|2\n4|2|2\n5|0|1\n");
    // The look-up and the deletion by id are prepared once, the id a parameter.
    EXPECT_EQ(Statements(LogLines::Take()),
              (std::vector<std::string>{
                  "SELECT count(*) FROM \"we\"\"ird.t\" WHERE \"we\"\"ird.t\".\"re\"\"pl.ID\" = ?",
                  "DELETE FROM \"we\"\"ird.t\" WHERE \"we\"\"ird.t\".\"re\"\"pl.ID\" = ?"}));

    // The insert-or-update routine.
    auto row = MemoryRecord(scheme, 0);
    auto insert = DriverRecord(conn, scheme, 0);
    // The record has to be prepared before it can serve as the insert argument. It is prepared
    // once and used for two inserts, id 9 here and id 10 further down.
    ASSERT_EQ(ZvDBPrepareRecordForInsert(insert.get()), 0u);
    Fill(row.get(), 9, 7, 0, {"nine"});
    ASSERT_EQ(nm_ZvReplClient::InsertOrUpdatePreparedRecord(conn, row.get(), insert.get(), nullptr,
                                                            nullptr, nullptr, true, 0),
              0u);
    // The mark is non-zero and deletion is switched on, so this removes the row just inserted. No
    // insert happens, which is why the call can do without an insert record.
    Fill(row.get(), 9, 8, 9);
    ASSERT_EQ(nm_ZvReplClient::InsertOrUpdatePreparedRecord(conn, row.get(), nullptr, nullptr,
                                                            nullptr, nullptr, true, 0),
              0u);
    EXPECT_EQ(Sqlite("t.db", "select * from \"we\"\"ird.t\""), "2|4|2|it's\n");

    // The revision queries.
    CTableSchemeHandle t(Table(scheme, 0));
    Fill(row.get(), 10, 20, 0, {"ten"});
    ASSERT_EQ(nm_ZvReplClient::InsertOrUpdatePreparedRecord(conn, row.get(), insert.get(), nullptr,
                                                            nullptr, nullptr, false, 1),
              0u);
    int64_t value = 0;
    EXPECT_EQ(nm_ZvReplClient::GetNextTableRevision(conn, t.get(), &value), 0u);
    // The largest revision is now 20, from the row with id 10, and the next one is one more.
    EXPECT_EQ(value, 21);
    EXPECT_EQ(nm_ZvReplClient::GetMinTableRevision(conn, t.get(), &value), 0u);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(nm_ZvReplClient::GetMaxTableRevision(conn, t.get(), &value), 0u);
    EXPECT_EQ(value, 20);
    // Empties the log so that the statements taken after the clearing are its own.
    LogLines::Take();
    // Revisions 4 and 20 are in the table. Only 4 lies below 10, and 4 + 500000 is past 10, so one
    // statement covers the whole range.
    EXPECT_EQ(nm_ZvReplClient::ClearOldRevisions(conn, t.get(), 10), 0u);
    EXPECT_EQ(Statements(LogLines::Take()),
              std::vector<std::string>{
                  "DELETE FROM \"we\"\"ird.t\" WHERE \"we\"\"ird.t\".\"replRev\" < 10"});
    EXPECT_EQ(Sqlite("t.db", "select * from \"we\"\"ird.t\""), "10|20|0|ten\n");

    EXPECT_EQ(Sqlite("t.db", ".tables"), "we\"ird.t\n");
    EXPECT_EQ(Sqlite("t.db", "select type, name from sqlite_master order by name"), objects);
    // These options were written at process level and not in a file of this test, so they are
    // written back as null once the work is done.
    ASSERT_EQ(ZvIniCustWriteStr(ZV_INI_PROCESS, "options:db:W", "histdbscheme", nullptr), 0u);
    ASSERT_EQ(ZvIniCustWriteStr(ZV_INI_PROCESS, "options:db:W", "histdbconnect", nullptr), 0u);
}

}  // namespace
