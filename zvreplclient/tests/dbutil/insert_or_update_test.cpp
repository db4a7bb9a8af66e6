// The insert-or-update routine for custom storages on SQLite: existence
// modes, prepared records, tombstones and deletion marks.
#include "dbutil/insert_or_update.h"

#include "dbutil_fixture.h"

namespace {

using dbutiltest::DbUtilTest;
using nm_ZvReplClient::CRecordHandle;
using nm_ZvReplClient::InsertOrUpdatePreparedRecord;

// Calls InsertOrUpdatePreparedRecord on real SQLite tables and reads them back with sqlite3. Table
// R has unique indexes on id and revision and is written from a memory row through two driver
// records, one for inserts and one for updates, which SetUp must prepare before Put uses them.
// Table D is unique by revision alone, so one id can hold two rows, which separates the mode that
// looks the id up from those that trust the caller.
class InsertOrUpdateTest : public DbUtilTest {
  protected:
    void SetUp() override {
        DbUtilTest::SetUp();
        scheme = Scheme("s.ini", "S",
                        "[dbscheme:S]\ntable=R\ntable=D\n" + dbutiltest::ReplicatedTable("S", "R") +
                            "[table:S:D]\nfield=replID,i8\nfield=replRev,i8\nfield=replAct,i8\n"
                            "field=v,c8\nindex=IDX_D_REV,unique,replRev\n");
        conn = Connect(scheme, "t.db");
        insert = DriverRecord(conn, scheme, 0);
        update = DriverRecord(conn, scheme, 0);
        ASSERT_EQ(ZvDBPrepareRecordForInsert(insert.get()), 0u);
        ASSERT_EQ(ZvDBPrepareRecordForUpdate(update.get()), 0u);
        row = MemoryRecord(scheme, 0);
    }
    ZvErrCode Put(bool deletion_aware, uint32_t mode, int64_t* revision = nullptr,
                  char* name = nullptr) {
        return InsertOrUpdatePreparedRecord(conn, row.get(), insert.get(), update.get(), revision,
                                            name, deletion_aware, mode);
    }

    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    ZvDBConnection* conn = nullptr;
    CRecordHandle insert, update, row;
};

TEST_F(InsertOrUpdateTest, PreparedRecordsTombstonesAndDeletionMarks) {
    const char* query = "select replID, replRev, replAct, fi, fc from R order by replID";
    Fill(row.get(), 3, 1, 0, {"a", "10", "1", "0.5", "live"});
    int64_t revision = 0;
    char name[nm_ZvReplClient::kTableNameRoom] = "?";
    ASSERT_EQ(Put(false, 0, &revision, name), 0u);
    EXPECT_EQ(revision, 1);
    EXPECT_STREQ(name, "R");
    Fill(row.get(), 3, 2, 0, {"a", "20", "1", "0.5", "again"});
    ASSERT_EQ(Put(false, 0), 0u);
    EXPECT_EQ(Sqlite("t.db", query), "3|2|0|20|again\n");

    // A tombstone through the update record: fields 0 to 2 only.
    Fill(row.get(), 3, 3, 3, {"b", "30", "2", "1.5", "gone"});
    ASSERT_EQ(Put(false, 0), 0u);
    // Revision 3 and mark 3 are stored, while fi stays 20 and fc stays "again" although the row
    // carried 30 and "gone".
    EXPECT_EQ(Sqlite("t.db", query), "3|3|3|20|again\n");
    // A null mark is refused, even in mode 2, where no lookup is made.
    ASSERT_EQ(ZvRecordSetFieldNullByIndex(row.get(), 2), 0u);
    EXPECT_EQ(Put(false, 2), zverr::COMMON_WRONG_ARGUMENTS);

    // Deletion-aware: a zero mark updates through the update record, a
    // non-zero one deletes a known row and ignores an unknown one.
    Fill(row.get(), 3, 4, 0, {"c", "40"});
    ASSERT_EQ(Put(true, 0), 0u);
    // Fill made the fields after the second text null, so the empty last column shows that a live
    // update rewrites fc too, unlike the tombstone above.
    EXPECT_EQ(Sqlite("t.db", query), "3|4|0|40|\n");
    Fill(row.get(), 8, 5, 1);
    ASSERT_EQ(Put(true, 0), 0u);
    Fill(row.get(), 3, 6, 1);
    ASSERT_EQ(Put(true, 0), 0u);
    EXPECT_EQ(Sqlite("t.db", query), "");

    EXPECT_EQ(InsertOrUpdatePreparedRecord(conn, nullptr, insert.get(), update.get(), nullptr,
                                           nullptr, false, 0),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(InsertOrUpdatePreparedRecord(nullptr, row.get(), nullptr, nullptr, nullptr, nullptr,
                                           false, 0),
              zverr::COMMON_WRONG_ARGUMENTS);
}

TEST_F(InsertOrUpdateTest, ModesOtherThanZeroAskNothingAndDriverRecordsWriteThemselves) {
    // D: one id may have two rows, so asking would fail with duplicate keys.
    auto d = DriverRecord(conn, scheme, 1);
    // With no prepared records passed, the driver record d is both the source and the writer.
    const auto put = [&](uint32_t mode) {
        return InsertOrUpdatePreparedRecord(conn, d.get(), nullptr, nullptr, nullptr, nullptr,
                                            false, mode);
    };
    Fill(d.get(), 7, 1, 0, {"one"});
    ASSERT_EQ(put(1), 0u);
    Fill(d.get(), 7, 2, 0, {"two"});
    ASSERT_EQ(put(1), 0u);
    Fill(d.get(), 7, 2, 0, {"three"});
    // Mode 0 looks for id 7, finds the rows of revisions 1 and 2 and fails; the same record then
    // goes through in mode 2, which takes the row as existing.
    EXPECT_EQ(put(0), zverr::DB_DUPLICATE_KEYS);
    EXPECT_EQ(put(2), 0u);
    Fill(d.get(), 7, 1, 0, {"four"});
    // 3 has bit 1 set, as 2 does, so it updates; 1 lacks it and inserted. Each update lands on the
    // row of its own revision: "four" at 1, "three" at 2.
    EXPECT_EQ(put(3), 0u);  // bit 1: existing
    EXPECT_EQ(Sqlite("t.db", "select * from D order by replRev"), "7|1|0|four\n7|2|0|three\n");
}

}  // namespace
