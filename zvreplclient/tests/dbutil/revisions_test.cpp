// Revision queries and CLEAR_OLD_REV on SQLite: the statements the driver
// executed (its statement trace) and the rows that remain.
#include "dbutil/revisions.h"

#include <limits>

#include "dbutil_fixture.h"

namespace {

using dbutiltest::DbUtilTest;
using dbutiltest::LogLines;
using dbutiltest::Statements;
using nm_ZvReplClient::CTableSchemeHandle;

// Checks the next, smallest and largest revision of a table and the clearing of old revisions, by
// returned values, logged statements and remaining rows. SetUp builds three tables and opens two
// connections to the same database file, one of them with an ini that carries a query hint. Tests
// put rows into R with Fill, call the functions and then take the log. SetUp and Fill both empty
// the log as their last step, so what a test takes comes from its own calls.
class RevisionsTest : public DbUtilTest {
  protected:
    void SetUp() override {
        DbUtilTest::SetUp();
        // The ini has to exist before the hinted connection below is opened with it. Its condition
        // hides revisions of 5 and more from a query that uses the hint.
        std::ofstream("db.ini") << "[zvdb:hints]\nHINT2=WHERE \"replRev\" < 5\n";
        scheme = Scheme("s.ini", "S",
                        "[dbscheme:S]\ntable=R\ntable=E\ntable=J\n" +
                            dbutiltest::ReplicatedTable("S", "R") +
                            // A revision whose source has no table part; an id
                            // from another table.
                            "[table:S:E]\nfield=replID,i8\nfield=replRev,i8,.replRev\n"
                            "field=replAct,i8\n"
                            "[table:S:J]\nfield=replID,i8,Other.replID\nfield=replRev,i8\n"
                            "field=replAct,i8\n");
        conn = Connect(scheme, "t.db");
        hinted = Connect(scheme, "t.db", "db.ini");
        // Tables are addressed by their position among the table lines of the scheme: 0 is R, 1 is
        // E, 2 is J.
        r.Reset(Table(scheme, 0));
        LogLines::Take();
    }
    // Revisions first..last into R, one row each.
    void Fill(int64_t first, int64_t last) {
        // The recursive query counts inside SQLite, so a million rows need one statement. Fill(1,
        // 3) starts with 1, adds 2 and 3 and stops because 3 < 3 is false. Id and revision are
        // equal in each row and the mark is 0. The starting row is produced without a test, so
        // first should not exceed last.
        const std::string sql = "WITH RECURSIVE n(x) AS (SELECT " + std::to_string(first) +
                                " UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(last) +
                                ") INSERT INTO R (replID, replRev, replAct) SELECT x, x, 0 FROM n";
        ASSERT_EQ(ZvDBExecute(conn, sql.c_str()), 0u);
        LogLines::Take();
    }

    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    ZvDBConnection* conn = nullptr;
    ZvDBConnection* hinted = nullptr;
    CTableSchemeHandle r;
};

// The smallest revision reported for an empty table, so that it compares above any real clear
// revision.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST_F(RevisionsTest, EmptyAndFilledTables) {
    // None of the queries below should give a negative number, so a call that left the variable
    // alone would be noticed.
    int64_t value = -5;
    EXPECT_EQ(nm_ZvReplClient::GetNextTableRevision(conn, r.get(), &value), 0u);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(nm_ZvReplClient::GetMinTableRevision(conn, r.get(), &value), 0u);
    EXPECT_EQ(value, kMax);
    EXPECT_EQ(nm_ZvReplClient::GetMaxTableRevision(conn, r.get(), &value), 0u);
    // An empty table gives 0 here, just as a table whose largest revision is 0 would. The next
    // revision tells them apart: 0 for the empty table, 1 for the other.
    EXPECT_EQ(value, 0);

    Fill(1, 7);
    EXPECT_EQ(nm_ZvReplClient::GetNextTableRevision(conn, r.get(), &value), 0u);
    EXPECT_EQ(value, 8);
    EXPECT_EQ(nm_ZvReplClient::GetMinTableRevision(conn, r.get(), &value), 0u);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(nm_ZvReplClient::GetMaxTableRevision(conn, r.get(), &value), 0u);
    EXPECT_EQ(value, 7);
    // Hint 2 of the connection's ini follows the query after one blank.
    EXPECT_EQ(nm_ZvReplClient::GetMaxTableRevision(hinted, r.get(), &value), 0u);
    // Among revisions 1 to 7 the hint leaves 1 to 4, hence 4 and not 7.
    EXPECT_EQ(value, 4);
    // The next revision asks without the hint.
    EXPECT_EQ(nm_ZvReplClient::GetNextTableRevision(hinted, r.get(), &value), 0u);
    EXPECT_EQ(value, 8);

    // Each of the three pointers is left out once, each time with a different function.
    EXPECT_EQ(nm_ZvReplClient::GetNextTableRevision(nullptr, r.get(), &value),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(nm_ZvReplClient::GetMaxTableRevision(conn, nullptr, &value),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(nm_ZvReplClient::GetMinTableRevision(conn, r.get(), nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
}

// The slices start from the smallest revision present. With 1 as the smallest the first bound is 1
// + 500000 = 500001; the next would be 1000001, past the clear revision, so it is cut to 600000.
// The comparison is strict, so revision 600000 itself stays and 1000000 - 599999 = 400001 rows
// remain.
TEST_F(RevisionsTest, ClearOldRevDeletesInSlicesOfHalfAMillion) {
    Fill(1, 1000000);
    ASSERT_EQ(nm_ZvReplClient::ClearOldRevisions(conn, r.get(), 600000), 0u);
    const std::string log = LogLines::Take();
    EXPECT_NE(log.find(";ReplUtils;;CLEAR_OLD_REV table \"R\"; minRev 1; clearRev 600000;"
                       "deletion step 500000\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(Statements(log),
              (std::vector<std::string>{"DELETE FROM \"R\" WHERE \"R\".\"replRev\" < 500001",
                                        "DELETE FROM \"R\" WHERE \"R\".\"replRev\" < 600000"}));
    EXPECT_EQ(Sqlite("t.db", "select count(*), min(replRev) from R"), "400001|600000\n");
}

TEST_F(RevisionsTest, ClearOldRevBelowTheSmallestAndOnAnEmptyTable) {
    ASSERT_EQ(nm_ZvReplClient::ClearOldRevisions(conn, r.get(), 10), 0u);
    std::string log = LogLines::Take();
    EXPECT_NE(log.find("minRev 9223372036854775807; clearRev 10;"), std::string::npos) << log;
    // The smallest revision of the empty table is the largest 64-bit number, so there is no range
    // to delete and no DELETE is issued.
    EXPECT_TRUE(Statements(log).empty()) << log;

    Fill(10, 12);
    ASSERT_EQ(nm_ZvReplClient::ClearOldRevisions(conn, r.get(), 5), 0u);
    // With rows present one DELETE is issued even though the smallest revision, 10, is already
    // above 5. It matches nothing, and the three rows are still there for the next step.
    EXPECT_EQ(Statements(LogLines::Take()),
              std::vector<std::string>{"DELETE FROM \"R\" WHERE \"R\".\"replRev\" < 5"});
    // A clear revision past the largest deletes every row in one slice.
    ASSERT_EQ(nm_ZvReplClient::ClearOldRevisions(conn, r.get(), kMax), 0u);
    // The bound comes from the largest revision present, 12 + 1 = 13, and not from the clear
    // revision, so the slices need not run up to the largest 64-bit number.
    EXPECT_EQ(Statements(LogLines::Take()),
              std::vector<std::string>{"DELETE FROM \"R\" WHERE \"R\".\"replRev\" < 13"});
    EXPECT_EQ(Sqlite("t.db", "select count(*) from R"), "0\n");
}

// Table E is refused by every function because its revision has no table part. Table J is refused
// for the largest revision, since its id and revision come from different tables, while the next
// revision is still given for it.
TEST_F(RevisionsTest, SourcesWithoutATablePartOrFromTwoTablesFailBeforeAnySql) {
    CTableSchemeHandle e(Table(scheme, 1)), j(Table(scheme, 2));
    int64_t value = 0;
    EXPECT_EQ(nm_ZvReplClient::GetNextTableRevision(conn, e.get(), &value),
              zverr::DB_WRONG_DB_SCHEME);
    EXPECT_EQ(nm_ZvReplClient::GetMinTableRevision(conn, e.get(), &value),
              zverr::DB_WRONG_DB_SCHEME);
    EXPECT_EQ(nm_ZvReplClient::GetMaxTableRevision(conn, e.get(), &value),
              zverr::DB_WRONG_DB_SCHEME);
    EXPECT_EQ(nm_ZvReplClient::ClearOldRevisions(conn, e.get(), 5), zverr::DB_WRONG_DB_SCHEME);
    EXPECT_EQ(nm_ZvReplClient::GetMaxTableRevision(conn, j.get(), &value),
              zverr::DB_WRONG_DB_SCHEME);
    EXPECT_EQ(nm_ZvReplClient::GetNextTableRevision(conn, j.get(), &value), 0u);
    const std::string log = LogLines::Take();
    // The clearing writes its own log line with the range it works on. The line's absence shows
    // that the refusal comes before that point.
    EXPECT_EQ(log.find("CLEAR_OLD_REV"), std::string::npos) << log;
    EXPECT_TRUE(Statements(log).empty()) << log;
}

}  // namespace
