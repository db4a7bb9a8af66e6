// Nested transactions, hints and thresholds, over the test driver's
// connection: its Execute records the statements.
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/driver_fixture.h"
#include "zvdb/prv.h"
#include "zvdb/zvdb.h"

namespace {

// Tests the Prv functions beneath the exports. The transaction tests pass in their own depth and
// rolled-back flag, which the functions read and update, and use the connection only to see which
// statements reach the driver's Execute. The hint and threshold test needs no driver: it works on
// separate handles filled from a temporary ini file.
class DBPrvTest : public zvdbtest::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_EQ(ZvDBOpenConnection(nullptr, "drv;;x", &conn), 0u);
        drv->calls.clear();
    }
    void TearDown() override {
        ZvDBFreeConnection(conn);
        DriverTest::TearDown();
    }
    ZvDBConnection* conn = nullptr;
};

enum Op { kBegin, kCommit, kRollback };

struct Step {
    Op op;
    ZvErrCode code;
    // The depth expected after the step, not before it.
    uint32_t depth;
    const char* sql;  // the statement the step ran, "" for none
};

// Only the outermost begin and commit run SQL, while a rollback runs it at whatever depth it comes
// first. After an inner rollback the outer level is still open but spent: a commit closes it with
// an error, a new begin is refused and leaves the depth at 1, and a rollback closes it with 0 and
// no statement.
TEST_F(DBPrvTest, TransactionsNestAsTheRulesSay) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"rollback inside, commit outside",
         {{kBegin, 0, 1, "BEGIN TRANSACTION"},
          {kBegin, 0, 2, ""},
          {kRollback, 0, 1, "ROLLBACK TRANSACTION"},
          {kCommit, zverr::DB_COMMIT_AFTER_ROLLBACK, 0, ""},
          {kBegin, 0, 1, "BEGIN TRANSACTION"}}},
        {"begin after an inner rollback",
         {{kBegin, 0, 1, "BEGIN TRANSACTION"},
          {kBegin, 0, 2, ""},
          {kRollback, 0, 1, "ROLLBACK TRANSACTION"},
          {kBegin, zverr::DB_NESTED_TRANSACTION_AFTER_ROLLBACK, 1, ""},
          {kRollback, 0, 0, ""}}},
        {"nothing open",
         {{kCommit, zverr::DB_COMMIT_WITHOUT_TRANSACTION, 0, ""},
          {kRollback, zverr::DB_ROLLBACK_WITHOUT_TRANSACTION, 0, ""}}},
        {"inner commits run no SQL",
         {{kBegin, 0, 1, "BEGIN TRANSACTION"},
          {kBegin, 0, 2, ""},
          {kCommit, 0, 1, ""},
          {kCommit, 0, 0, "COMMIT TRANSACTION"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Depth and flag live across the steps of one case and start afresh for the next.
        uint32_t depth = 0;
        bool rolled_back = false;
        int i = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(i++);
            drv->calls.clear();
            ZvErrCode code = 0;
            if (s.op == kBegin) code = PrvBeginTransaction(conn, &depth, &rolled_back);
            if (s.op == kCommit) code = PrvCommit(conn, &depth, &rolled_back);
            if (s.op == kRollback) code = PrvRollback(conn, &depth, &rolled_back);
            EXPECT_EQ(code, s.code);
            EXPECT_EQ(depth, s.depth);
            EXPECT_EQ(Calls(), *s.sql ? "Execute(" + std::string(s.sql) + ");" : "");
        }
    }
}

TEST_F(DBPrvTest, FailedStatementsLeaveTheStateAsTheRulesSay) {
    uint32_t depth = 0;
    // Starts as true to show that a begin at depth 0 clears the flag even when its statement
    // fails.
    bool rolled_back = true;
    drv->answers["Execute"] = 0x8001;
    EXPECT_EQ(PrvBeginTransaction(conn, &depth, &rolled_back), 0x8001u);
    EXPECT_EQ(depth, 0u);
    EXPECT_FALSE(rolled_back);
    drv->answers.clear();
    ASSERT_EQ(PrvBeginTransaction(conn, &depth, &rolled_back), 0u);
    drv->answers["Execute"] = 0x8001;
    // A failed commit keeps the depth at 1, so the caller can still roll back. A failed rollback
    // passes on the code too but closes the level all the same.
    EXPECT_EQ(PrvCommit(conn, &depth, &rolled_back), 0x8001u);
    EXPECT_EQ(depth, 1u);
    EXPECT_EQ(PrvRollback(conn, &depth, &rolled_back), 0x8001u);
    EXPECT_EQ(depth, 0u);
    EXPECT_EQ(PrvBeginTransaction(nullptr, &depth, &rolled_back), 2u);
    EXPECT_EQ(PrvCommit(conn, nullptr, &rolled_back), 2u);
    EXPECT_EQ(PrvRollback(conn, &depth, nullptr), 2u);
}

TEST(DBPrvHints, HintsAndThresholdsFromIni) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("zvdb-prv-" + std::to_string(getpid()) + ".ini"))
                                 .string();
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before it is opened as an ini.
    std::ofstream(path) << "[zvdb:hints]\nHINT1=/*+ one */\nHINT4=" << std::string(300, 'x')
                        << "\n[zvdb:options]\nexec_total_threshold=-1\n"
                           "exec_per_record_threshold=250\n";
    ZvIniHandle ini = 0;
    ASSERT_EQ(ZvIniCustOpen(&ini, path.c_str()), 0u);

    ZvDBHints* hints = nullptr;
    ASSERT_EQ(PrvCreateHintsHandle(&hints), 0u);
    char text[512];
    uint64_t size = sizeof text;
    // Before a load no hint can be set, though reading one already works and gives an empty text:
    // size 1, for the terminator alone.
    EXPECT_EQ(PrvSetHint(hints, 1, "h"), zverr::DB_NO_SUCH_ITEM);
    EXPECT_EQ(PrvGetHint(hints, 0, text, &size), 0u);
    EXPECT_EQ(size, 1u);
    ASSERT_EQ(PrvLoadHintsFromIni(hints, ini), 0u);
    size = sizeof text;
    EXPECT_EQ(PrvGetHint(hints, 1, text, &size), 0u);
    EXPECT_STREQ(text, "/*+ one */");
    size = sizeof text;
    EXPECT_EQ(PrvGetHint(hints, 4, text, &size), 0u);
    // The 300 characters in the file are cut to 255, and the terminator makes 256.
    EXPECT_EQ(size, 256u);  // 255 characters at most
    size = sizeof text;
    EXPECT_EQ(PrvGetHint(hints, 7, text, &size), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(size, 1u);
    // With too little room the call fails but puts the size needed into size. The first hint has
    // 10 characters, so 11 is asked for below.
    size = 0;
    EXPECT_EQ(PrvGetHint(hints, 7, text, &size), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 1u);
    size = 5;
    EXPECT_EQ(PrvGetHint(hints, 1, text, &size), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 11u);
    // The file has no HINT2, yet after the load it can be set. Number 5 cannot, while reading an
    // unknown number such as 7 just gives an empty text.
    EXPECT_EQ(PrvSetHint(hints, 2, "/*+ two */"), 0u);
    size = sizeof text;
    EXPECT_EQ(PrvGetHint(hints, 2, text, &size), 0u);
    EXPECT_STREQ(text, "/*+ two */");
    EXPECT_EQ(PrvSetHint(hints, 5, "x"), zverr::DB_NO_SUCH_ITEM);
    EXPECT_EQ(PrvFreeHintsHandle(hints), 0u);

    ZvDBThresholds* thresholds = nullptr;
    ASSERT_EQ(PrvCreateThresholdsHandle(&thresholds), 0u);
    // Not 0, so the check below proves that the call wrote the default.
    uint64_t value = 9;
    EXPECT_EQ(PrvGetThresholdValue(thresholds, 0, &value), 0u);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(PrvLoadThresholdsFromIni(thresholds, ini), 0u);
    EXPECT_EQ(PrvGetThresholdValue(thresholds, 0, &value), 0u);
    // The -1 in the file becomes the largest unsigned 64-bit value.
    EXPECT_EQ(value, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(PrvGetThresholdValue(thresholds, 1, &value), 0u);
    EXPECT_EQ(value, 250u);
    // Only 0 and 1 are read with success here; unlike a hint, an unknown threshold is an error.
    EXPECT_EQ(PrvGetThresholdValue(thresholds, 2, &value), zverr::DB_NO_SUCH_ITEM);
    EXPECT_EQ(PrvFreeThresholdsHandle(thresholds), 0u);
    ZvIniCustClose(ini);
    std::filesystem::remove(path);
}

}  // namespace
