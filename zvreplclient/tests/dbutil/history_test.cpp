// CTableWriterSet: writers for a scheme, and the history database named in
// the process ini.
#include "dbutil/table_writer_set.h"
#include "dbutil_fixture.h"

namespace {

using dbutiltest::DbUtilTest;
using dbutiltest::LogLines;
using nm_ZvReplClient::CTableWriterSet;

// Runs a CTableWriterSet against a SQLite table R in t.db and a history table R_hist in hist.db,
// then compares the files and the process log with expected text. The fixture puts the history
// scheme and connect string into the process ini section below; Init reads them, so a test changes
// a key or hist.ini before calling it. Rows then go through Write, which drives the set's
// transaction and its writer of table 0. When history cannot be set up, Init still succeeds and
// rows still reach R.
constexpr const char kSection[] = "options:db:FUT";

class HistoryTest : public DbUtilTest {
  protected:
    void SetUp() override {
        DbUtilTest::SetUp();
        scheme = Scheme("main.ini", "FUT",
                        "[dbscheme:FUT]\ntable=R\n" + dbutiltest::ReplicatedTable("FUT", "R"));
        conn = Connect(scheme, "t.db");
        WriteKey("histdbscheme", "|FILE|hist.ini|Hist");
        WriteKey("histdbconnect", "ZvDBSQLite3;;hist.db");
        HistoryScheme("t");
        LogLines::Take();
    }
    // The set works on the connection and scheme that the base TearDown frees, so it is cleared
    // first. The keys are dropped because the process ini outlives the test and would carry them
    // into the next one.
    void TearDown() override {
        set.Clear();
        WriteKey("histdbscheme", nullptr);
        WriteKey("histdbconnect", nullptr);
        DbUtilTest::TearDown();
    }
    static void WriteKey(const char* key, const char* value) {
        ASSERT_EQ(ZvIniCustWriteStr(ZV_INI_PROCESS, kSection, key, value), 0u);
    }
    // The relative path lands in the test's private folder, which the base SetUp has made current.
    // A second call overwrites the file, which is how a test swaps the ins_moment type.
    static void HistoryScheme(const char* moment_type) {
        std::ofstream("hist.ini") << "[dbscheme:Hist]\ntable=R_hist\n" +
                                         dbutiltest::HistoryTable("Hist", "R_hist", moment_type);
    }
    // Writes id/revision/mark through the set's writer of table 0, as the
    // storage does: a record of the stream copied into prepared records.
    void Write(int64_t id, int64_t revision, int64_t mark, const char* value) {
        ASSERT_EQ(set.SetPreparedMode(true), 0u);
        auto row = MemoryRecord(scheme, 0);
        // The five texts fill fa, fi, fu, ff and fc, so `value` ends up in fc, the column the
        // queries read; the later fields become null.
        Fill(row.get(), id, revision, mark, {"a", "1", "2", "0.5", value});
        ASSERT_EQ(set.BeginTransaction(), 0u);
        ASSERT_EQ(set.Writer(0)->Write(row.get(), true, 0, nullptr), 0u);
        ASSERT_EQ(set.Commit(), 0u);
    }

    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    ZvDBConnection* conn = nullptr;
    CTableWriterSet set;
};

TEST_F(HistoryTest, EveryWriteLeavesAHistoryRowAndIdsGoOnAfterAReopen) {
    ASSERT_EQ(set.Init("FUT", conn, scheme, true), 0u);
    ASSERT_TRUE(set.IsHistoryOn());
    EXPECT_NE(LogLines::Take().find(";ZvReplUtils;;Keep history;tbl-name R_hist\n"),
              std::string::npos);

    Write(1, 1, 0, "new");
    Write(1, 2, 0, "changed");
    Write(1, 3, 1, "deleted");
    Write(2, 4, 2, "never there");  // unknown id: only history
    EXPECT_EQ(Sqlite("t.db", "select count(*) from R"), "0\n");
    const char* query =
        "select hid, mode, replID, replRev, replAct, fc, typeof(ins_moment), "
        "ins_moment glob '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
        "[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]' from R_hist order by hid";
    // Each row starts with hid and mode: mode 1 is the insert of id 1, 2 its update, and 0 a row
    // with a non-zero mark, whether or not R held the id. The closing 1 is the glob result:
    // ins_moment is text down to milliseconds.
    const std::string four =
        "1|1|1|1|0|new|text|1\n2|2|1|2|0|changed|text|1\n"
        "3|0|1|3|1|deleted|text|1\n4|0|2|4|2|never there|text|1\n";
    EXPECT_EQ(Sqlite("hist.db", query), four);

    // A second Init opens the same history table and goes on from id 4.
    set.Clear();
    EXPECT_FALSE(set.IsInitialized());
    ASSERT_EQ(set.Init("FUT", conn, scheme, true), 0u);
    EXPECT_EQ(set.Init("FUT", conn, scheme, true), zverr::COMMON_ALREADY_INITIALIZED);
    Write(3, 5, 0, "after");
    EXPECT_EQ(Sqlite("hist.db", query), four + "5|1|3|5|0|after|text|1\n");
    EXPECT_EQ(Sqlite("t.db", "select replID, replRev, fc from R"), "3|5|after\n");
}

TEST_F(HistoryTest, AHistoryTableOfTheWrongTypeLeavesTheTableWithoutHistory) {
    HistoryScheme("d16.5");
    ASSERT_EQ(set.Init("FUT", conn, scheme, true), 0u);
    const std::string log = LogLines::Take();
    EXPECT_NE(log.find(";ZvReplUtils;error;zverr 32776=0x8008 - 'DB:WRONG_DB_SCHEME';Wrong history "
                       "table ins_moment field type d16.5,expected t;tbl-name R_hist\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Unable to keep table history;err 32776,tbl-idx 0\n"), std::string::npos)
        << log;
    EXPECT_FALSE(set.Writer(0)->KeepsHistory());
    Write(1, 1, 0, "plain");
    EXPECT_EQ(Sqlite("t.db", "select replID, fc from R"), "1|plain\n");
    EXPECT_EQ(Sqlite("hist.db", ".tables"), "");
}

TEST_F(HistoryTest, WithoutTheKeysTheSetWarnsOncePerInitAndWritesAlone) {
    WriteKey("histdbscheme", nullptr);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(set.Init("FUT", conn, scheme, true), 0u);
        EXPECT_FALSE(set.IsHistoryOn());
        const std::string log = LogLines::Take();
        const std::string warning =
            "Cannot get history db options from def ini;section options:db:FUT\n";
        const size_t at = log.find(warning);
        EXPECT_NE(at, std::string::npos) << log;
        // Searching on from at + 1 would find a second copy of the warning; Take empties the log,
        // so each round sees its own lines.
        EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << log;
        set.Clear();
    }
    // History not wanted: no warning at all; the transactions are no-ops.
    ASSERT_EQ(set.Init("FUT", conn, scheme, false), 0u);
    // histdbscheme is still absent here, so the silence shows that the false flag keeps Init from
    // asking for it.
    EXPECT_EQ(LogLines::Take().find("Cannot get"), std::string::npos);
    Write(1, 1, 0, "alone");
    EXPECT_EQ(Sqlite("t.db", "select replID, fc from R"), "1|alone\n");
    EXPECT_FALSE(std::filesystem::exists("hist.db"));
}

TEST_F(HistoryTest, BadHistorySettingsAreWarningsWithTheConnectStringMasked) {
    WriteKey("histdbscheme", "|FILE|../hist.ini|Hist");
    ASSERT_EQ(set.Init("FUT", conn, scheme, true), 0u);
    EXPECT_NE(LogLines::Take().find(";;warning;Cannot create history db scheme;err "),
              std::string::npos);
    set.Clear();
    WriteKey("histdbscheme", "|FILE|hist.ini|Hist");
    // The folder `missing` does not exist, so SQLite cannot create the file; the password is there
    // to show that the log gets *** in its place.
    WriteKey("histdbconnect", "ZvDBSQLite3;;missing/hist.db;PASSWORD=s");
    ASSERT_EQ(set.Init("FUT", conn, scheme, true), 0u);
    const std::string log = LogLines::Take();
    EXPECT_NE(log.find(";;warning;Cannot open history db conn;err 32768,conn-str "
                       "ZvDBSQLite3;;missing/hist.db;PASSWORD=***\n"),
              std::string::npos)
        << log;
    EXPECT_FALSE(set.IsHistoryOn());
    set.Clear();

    // A set that is not initialised.
    EXPECT_EQ(set.SetPreparedMode(true), zverr::COMMON_NOT_INITIALIZED);
    // A null connection is refused even with history off, and the failed Init leaves no writer
    // behind.
    EXPECT_EQ(set.Init("FUT", nullptr, scheme, false), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_FALSE(set.IsInitialized());
    EXPECT_EQ(set.Writer(0), nullptr);
}

}  // namespace
