// CTableWriter on SQLite: existence modes, deletion marks, tombstones in
// prepared-record mode, and what reaches the table file.
#include "dbutil/table_writer.h"

#include "dbutil_fixture.h"

namespace {

using dbutiltest::DbUtilTest;
using nm_ZvReplClient::CTableWriter;

// R: a replicated table with a unique index on the id. D: rows addressed by
// a unique revision only, so one id can have two rows.
const std::string kScheme = "[dbscheme:S]\ntable=R\ntable=D\n" +
                            dbutiltest::ReplicatedTable("S", "R") +
                            "[table:S:D]\nfield=replID,i8\nfield=replRev,i8\nfield=replAct,i8\n"
                            "field=v,c8\nindex=IDX_REV,unique,replRev\n";

class TableWriterTest : public DbUtilTest {
  protected:
    void SetUp() override {
        DbUtilTest::SetUp();
        scheme = Scheme("s.ini", "S", kScheme);
        conn = Connect(scheme, "t.db");
        ASSERT_EQ(r.Init(conn, 0, scheme), 0u);
        ASSERT_EQ(d.Init(conn, 1, nullptr), 0u);  // by the connection's scheme
    }
    std::string Rows(const char* table) {
        return Sqlite("t.db", std::string("select * from ") + table + " order by replRev");
    }

    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    ZvDBConnection* conn = nullptr;
    CTableWriter r, d;
};

TEST_F(TableWriterTest, ExistenceModesInsertUpdateOrRefuse) {
    auto row = DriverRecord(conn, scheme, 0);
    Fill(row.get(), 5, 1, 0,
         {"x", "-7", "9", "1.5", "first", "w1", "0a0b0c0d", "ff", "2026/01/02 03:04:05.006"});
    int64_t revision = 0;
    ASSERT_EQ(r.Write(row.get(), false, 0, &revision), 0u);
    EXPECT_EQ(revision, 1);
    Fill(row.get(), 5, 2, 0, {"y", "-8", "10", "2.5", "second"});
    ASSERT_EQ(r.Write(row.get(), false, 0, &revision), 0u);
    EXPECT_EQ(revision, 2);
    EXPECT_EQ(Sqlite("t.db", "select replID, replRev, fa, fi, fu, ff, fc, fw, fb from R"),
              "5|2|121|-8|10|2.5|second||\n");

    // Two rows of id 7: mode 1 inserted both without asking.
    auto dup = DriverRecord(conn, scheme, 1);
    Fill(dup.get(), 7, 1, 0, {"one"});
    ASSERT_EQ(d.Write(dup.get(), false, 1, nullptr), 0u);
    Fill(dup.get(), 7, 2, 0, {"two"});
    ASSERT_EQ(d.Write(dup.get(), false, 1, nullptr), 0u);
    const std::string two_rows = "7|1|0|one\n7|2|0|two\n";
    ASSERT_EQ(Rows("D"), two_rows);
    // Asking finds two rows; mode 3 is refused; neither writes.
    Fill(dup.get(), 7, 2, 0, {"changed"});
    EXPECT_EQ(d.Write(dup.get(), false, 0, nullptr), zverr::DB_DUPLICATE_KEYS);
    EXPECT_EQ(d.Write(dup.get(), false, 3, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(d.Write(dup.get(), true, 3, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(Rows("D"), two_rows);
    // Mode 2 updates without asking (asking would have failed).
    EXPECT_EQ(d.Write(dup.get(), false, 2, nullptr), 0u);
    EXPECT_EQ(Rows("D"), "7|1|0|one\n7|2|0|changed\n");

    EXPECT_EQ(r.Write(nullptr, false, 0, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    CTableWriter idle;
    EXPECT_EQ(idle.Write(row.get(), false, 0, nullptr), zverr::COMMON_NOT_INITIALIZED);
    EXPECT_EQ(idle.Init(nullptr, 0, scheme), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(r.Init(conn, 0, scheme), zverr::COMMON_ALREADY_INITIALIZED);
    EXPECT_EQ(r.Close(), 0u);
    EXPECT_EQ(r.Write(row.get(), false, 0, nullptr), zverr::COMMON_NOT_INITIALIZED);
}

TEST_F(TableWriterTest, DeletionMarksDeleteKnownRowsAndNullMarksAreRefused) {
    auto row = DriverRecord(conn, scheme, 0);
    Fill(row.get(), 1, 1, 0, {"a"});
    ASSERT_EQ(r.Write(row.get(), true, 0, nullptr), 0u);
    Fill(row.get(), 2, 2, 0, {"b"});
    ASSERT_EQ(r.Write(row.get(), true, 0, nullptr), 0u);

    Fill(row.get(), 1, 3, 1, {"a"});
    EXPECT_EQ(r.Write(row.get(), true, 0, nullptr), 0u);  // deleted
    Fill(row.get(), 9, 4, 9, {"z"});
    EXPECT_EQ(r.Write(row.get(), true, 0, nullptr), 0u);  // unknown: nothing
    EXPECT_EQ(Sqlite("t.db", "select replID, replRev from R"), "2|2\n");

    ASSERT_EQ(ZvRecordSetFieldNullByIndex(row.get(), 2), 0u);
    EXPECT_EQ(r.Write(row.get(), true, 1, nullptr), zverr::DB_FIELD_IS_NULL);
    EXPECT_EQ(Sqlite("t.db", "select replID, replRev from R"), "2|2\n");
}

TEST_F(TableWriterTest, PreparedModeWritesCopiesAndTombstonesChangeOnlyTheReplicationFields) {
    r.SetPreparedMode(true);
    auto row = MemoryRecord(scheme, 0);  // not a driver record: only copied
    Fill(row.get(), 4, 1, 0, {"q", "12", "13", "0.25", "kept", "wide"});
    ASSERT_EQ(r.Write(row.get(), false, 0, nullptr), 0u);
    Fill(row.get(), 4, 2, 0, {"r", "14", "15", "0.5", "updated", "wide"});
    ASSERT_EQ(r.Write(row.get(), false, 0, nullptr), 0u);
    const char* query = "select replID, replRev, replAct, fa, fi, fc, fw from R";  // fa: 114 is r
    EXPECT_EQ(Sqlite("t.db", query), "4|2|0|114|14|updated|wide\n");

    // A tombstone: the mark equals the id; the other fields are not written.
    Fill(row.get(), 4, 3, 4, {"s", "99"});
    ASSERT_EQ(r.Write(row.get(), false, 2, nullptr), 0u);
    EXPECT_EQ(Sqlite("t.db", query), "4|3|4|114|14|updated|wide\n");

    ASSERT_EQ(ZvRecordSetFieldNullByIndex(row.get(), 2), 0u);
    EXPECT_EQ(r.Write(row.get(), false, 2, nullptr), zverr::DB_FIELD_IS_NULL);
    EXPECT_EQ(Sqlite("t.db", query), "4|3|4|114|14|updated|wide\n");
}

// The look-up and deletion by id are prepared on first use and kept: a table
// changed under them by another process is read as it is now.
TEST_F(TableWriterTest, KeptLookUpsFollowTheTableWhenItsSchemaChanges) {
    auto row = DriverRecord(conn, scheme, 0);
    Fill(row.get(), 1, 1, 0, {"a"});
    ASSERT_EQ(r.Write(row.get(), true, 0, nullptr), 0u);
    ASSERT_EQ(Sqlite("t.db",
                     "ALTER TABLE R ADD COLUMN extra TEXT; DELETE FROM R; "
                     "INSERT INTO R (replID, replRev, replAct) VALUES (7, 5, 0)"),
              "");

    Fill(row.get(), 7, 6, 0, {"b"});
    ASSERT_EQ(r.Write(row.get(), true, 0, nullptr), 0u);  // found: updated
    Fill(row.get(), 1, 7, 0, {"c"});
    ASSERT_EQ(r.Write(row.get(), true, 0, nullptr), 0u);  // gone: inserted
    EXPECT_EQ(Rows("R").substr(0, 6), "7|6|0|");
    Fill(row.get(), 7, 8, 7, {"d"});
    ASSERT_EQ(r.Write(row.get(), true, 0, nullptr), 0u);  // found: deleted
    EXPECT_EQ(Sqlite("t.db", "select replID, replRev, fa from R"), "1|7|99\n");
}

}  // namespace
