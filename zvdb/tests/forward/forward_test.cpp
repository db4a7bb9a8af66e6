// The forwarding exports over the test driver: required arguments, the
// operation each reaches, and the free functions' results.
#include <functional>
#include <string>

#include "driver/driver_fixture.h"
#include "zvdb/zvdb.h"

namespace {

// Each test starts with an open connection, a table opened on it and a record set over that table,
// and with the call log emptied, so it sees just the driver calls it causes itself. Tests go in
// through the ZvDB exports and compare two things: the code that comes back and the driver's log,
// which Calls() gives as text with a semicolon after each entry. What the driver answers is set on
// the shared control block before the call. TearDown frees the set, the table and the connection
// in that order, then checks that the driver counts no live connection.
class DBForwardTest : public zvdbtest::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        // Each step needs the handle from the one before. A failed ASSERT leaves SetUp at once;
        // gtest then skips the test body but still runs TearDown, which is why the three handles
        // start as null.
        ASSERT_EQ(ZvDBOpenConnection(nullptr, "drv;;x", &conn), 0u);
        ASSERT_EQ(ZvDBOpenTableByName(conn, "t", &table), 0u);
        ASSERT_EQ(ZvDBTableToRecordset(table, nullptr, nullptr, &set), 0u);
        // Opening leaves entries in the log too, such as GetScheme and OpenTable, and the
        // null-argument test compares the whole log with an empty string.
        drv->calls.clear();
    }
    void TearDown() override {
        ZvDBFreeRecordset(set);
        ZvDBCloseTable(table);
        EXPECT_EQ(ZvDBFreeConnection(conn), 0u);
        EXPECT_EQ(drv->live_connections, 0);
        DriverTest::TearDown();
    }

    ZvDBConnection* conn = nullptr;
    ZvDBTable* table = nullptr;
    ZvDBRecordset* set = nullptr;
};

// A function with several required arguments has several entries, each dropping a different one.
// ZvDBCheckTableExistence has three, so a lost check on its output pointer cannot hide behind the
// check on its connection. A zero ini handle counts as missing in the two load functions, just as
// a null pointer does.
TEST_F(DBForwardTest, NullRequiredArgumentsAnswerTwoWithoutADriverCall) {
    int32_t flag = 0;
    uint64_t value = 0;
    char buffer[8];
    ZvDBTable* t = nullptr;
    ZvDBConnection* dup = nullptr;
    ZvDBWhere* w = nullptr;
    ZvDBOrderBy* o = nullptr;
    ZvDBSet* s = nullptr;
    ZvDBRecordset* rs = nullptr;
    ZvDBRecord* r = nullptr;
    NS_ZvSysScheme::ZvDBTableScheme* ts = nullptr;
    NS_ZvSysScheme::ZvDBScheme* sc = nullptr;
    // Fills the untyped parameters with something that is not null. It does not point at a real
    // object of the kind the function wants, so an entry using it must be refused before anything
    // reads through it.
    void* p = &value;
    // The plus sign turns the lambda, which captures nothing, into a plain function pointer.
    auto cb = +[](ZvDBRecord*, void*) -> ZvErrCode { return 0; };
    // The lambdas hold references to the locals above and run in the loop below, while those
    // locals still exist. A new entry needs no other change, as the loop takes its bounds from the
    // array.
    const std::function<ZvErrCode()> calls[] = {
        [&] { return ZvDBBeginTransaction(nullptr); },
        [&] { return ZvDBCommit(nullptr); },
        [&] { return ZvDBRollback(nullptr); },
        [&] { return ZvDBCreateTable(nullptr, nullptr); },
        [&] { return ZvDBDeleteTable(nullptr, nullptr); },
        [&] { return ZvDBCheckTableExistence(nullptr, "t", &flag); },
        [&] { return ZvDBCheckTableExistence(conn, nullptr, &flag); },
        [&] { return ZvDBCheckTableExistence(conn, "t", nullptr); },
        [&] { return ZvDBOpenTable(nullptr, nullptr, &t); },
        [&] { return ZvDBOpenTable(conn, nullptr, nullptr); },
        [&] { return ZvDBOpenTableByName(nullptr, "t", &t); },
        [&] { return ZvDBOpenTableByIndex(nullptr, 0, &t); },
        [&] { return ZvDBCloseTable(nullptr); },
        [&] { return ZvDBTruncateTable(nullptr); },
        [&] { return ZvDBDeleteRecords(nullptr, nullptr); },
        [&] { return ZvDBUpdateRecords(nullptr, p, p, p); },
        [&] { return ZvDBUpdateRecords(table, nullptr, p, p); },
        [&] { return ZvDBGetRecordForUpdate(nullptr, table, p); },
        [&] { return ZvDBGetRecordForUpdate(p, nullptr, p); },
        [&] { return ZvDBTableToRecordset(nullptr, nullptr, nullptr, &rs); },
        [&] { return ZvDBTableToRecordset(table, nullptr, nullptr, nullptr); },
        [&] { return ZvDBNewRecord(nullptr, &r); },
        [&] { return ZvDBNewRecord(table, nullptr); },
        [&] { return ZvDBGetSchemeFromTable(nullptr, &ts); },
        [&] { return ZvDBGetSchemeFromTable(table, nullptr); },
        [&] { return ZvDBCreateWhere("x", nullptr, &w); },
        [&] { return ZvDBCreateWhere("x", conn, nullptr); },
        [&] { return ZvDBCreateOrderBy("x", nullptr, &o); },
        [&] { return ZvDBCreateOrderBy("x", conn, nullptr); },
        [&] { return ZvDBCreateSet("x", nullptr, &s); },
        [&] { return ZvDBCreateSet("x", conn, nullptr); },
        [&] { return ZvDBFreeWhere(nullptr); },
        [&] { return ZvDBFreeOrderBy(nullptr); },
        [&] { return ZvDBFreeSet(nullptr); },
        [&] { return ZvDBSQLStatementToRecordset(nullptr, "s", &rs, nullptr); },
        [&] { return ZvDBSQLStatementToRecordset(conn, nullptr, &rs, nullptr); },
        [&] { return ZvDBSQLStatementToRecordset(conn, "s", nullptr, nullptr); },
        [&] { return ZvDBSQLStatement2EnumEx(nullptr, "s", cb, p); },
        [&] { return ZvDBSQLStatement2EnumEx(conn, nullptr, cb, p); },
        [&] { return ZvDBSQLStatement2EnumEx(conn, "s", nullptr, p); },
        [&] { return ZvDBSQLStatement2Enum(nullptr, "s", cb); },
        [&] { return ZvDBSQLStatement2Enum(conn, nullptr, cb); },
        [&] { return ZvDBSQLStatement2Enum(conn, "s", nullptr); },
        [&] { return ZvDBJoinedTablesToRecordset(nullptr, p, p, p, p, p); },
        [&] { return ZvDBJoinedTablesToRecordset(conn, nullptr, p, p, p, p); },
        [&] { return ZvDBJoinedTablesToRecordset(conn, p, p, p, p, nullptr); },
        [&] { return ZvDBExecute(nullptr, "s"); },
        [&] { return ZvDBExecute(conn, nullptr); },
        [&] { return ZvDBGetSchemeFromConnection(nullptr, &sc); },
        [&] { return ZvDBGetSchemeFromConnection(conn, nullptr); },
        [&] { return ZvDBGetHint(nullptr, 1, buffer, &value); },
        [&] { return ZvDBGetHint(conn, 1, nullptr, &value); },
        [&] { return ZvDBGetHint(conn, 1, buffer, nullptr); },
        [&] { return ZvDBSetHint(nullptr, 1, "h"); },
        [&] { return ZvDBSetHint(conn, 1, nullptr); },
        [&] { return ZvDBLoadHintsFromIni(nullptr, ZV_INI_PROCESS); },
        [&] { return ZvDBLoadHintsFromIni(conn, 0); },
        [&] { return ZvDBGetThreshold(nullptr, 0, &value); },
        [&] { return ZvDBGetThreshold(conn, 0, nullptr); },
        [&] { return ZvDBLoadThresholdsFromIni(nullptr, ZV_INI_PROCESS); },
        [&] { return ZvDBLoadThresholdsFromIni(conn, 0); },
        [&] { return ZvDBCreatePreparedQuery(nullptr, p, conn, p, p); },
        [&] { return ZvDBCreatePreparedQuery(p, p, nullptr, p, p); },
        [&] { return ZvDBCreatePreparedQuery(p, p, conn, nullptr, p); },
        [&] { return ZvDBCreatePreparedQuery(p, nullptr, conn, p, p); },
        [&] { return ZvDBCreatePreparedQuery(p, p, conn, p, nullptr); },
        [&] { return ZvDBExecutePreparedQuery(nullptr, p, p, p); },
        [&] { return ZvDBExecutePreparedQuery(reinterpret_cast<ZvDBPreparedQuery*>(p), p, nullptr, p); },
        [&] { return ZvDBExecutePreparedQueryNonQuery(nullptr, p, p, p); },
        [&] { return ZvDBFreePreparedQuery(nullptr); },
        [&] { return ZvDBRecordsetFetchNext(nullptr); },
        [&] { return ZvDBGetRecordFromRecordset(nullptr, &r); },
        [&] { return ZvDBGetRecordFromRecordset(set, nullptr); },
        [&] { return ZvDBGetSchemeFromRecordset(nullptr, &ts); },
        [&] { return ZvDBGetSchemeFromRecordset(set, nullptr); },
        [&] { return ZvDBFreeRecordset(nullptr); },
        [&] { return ZvDBInsertRecord(nullptr); },
        [&] { return ZvDBUpdateRecord(nullptr); },
        [&] { return ZvDBDeleteRecord(nullptr); },
        [&] { return ZvDBPrepareRecordForInsert(nullptr); },
        [&] { return ZvDBPrepareRecordForUpdate(nullptr); },
        [&] { return ZvDBPrepareRecordForUpdateEx(nullptr); },
        [&] { return ZvDBDuplicateConnectionHandle(nullptr, &dup); },
        [&] { return ZvDBDuplicateConnectionHandle(conn, nullptr); },
        [&] { return ZvDBFreeConnection(nullptr); },
        [&] { return ZvDBDisconnect(nullptr); },
        [&] { return ZvDBCloseConnection(nullptr); },
        [&] { return ZvDBConnect(nullptr, nullptr, ";"); },
        [&] { return ZvDBConnect(conn, nullptr, nullptr); },
        [&] { return ZvDBExecuteIniSection(nullptr, ZV_INI_PROCESS, "s", 0); },
        [&] { return ZvDBExecuteIniSection(conn, ZV_INI_PROCESS, nullptr, 0); },
    };
    // Counts from 0, so a failure trace gives the entry's position in the array.
    int i = 0;
    for (const auto& call : calls) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(call(), zverr::COMMON_WRONG_ARGUMENTS);
        // The log is not cleared between entries. One stray driver call therefore fails its own
        // entry and those after it, and the first failure names the culprit.
        EXPECT_EQ(Calls(), "");
    }
}

// Shows for each export that it makes one driver call, with the right argument where one is noted,
// and hands the driver's code back unchanged.
TEST_F(DBForwardTest, OperationsReachTheDriverWithItsCodes) {
    const struct {
        std::function<ZvErrCode()> call;
        // The operation's key in drv->answers, also used as the trace label.
        const char* op;
        // The entry the call must leave in the log. It differs from op where the driver notes an
        // argument: Execute is the key, Execute(DELETE) the entry.
        const char* noted;
    } cases[] = {
        {[&] { return ZvDBBeginTransaction(conn); }, "BeginTransaction", "BeginTransaction"},
        {[&] { return ZvDBCommit(conn); }, "Commit", "Commit"},
        {[&] { return ZvDBRollback(conn); }, "Rollback", "Rollback"},
        {[&] { return ZvDBExecute(conn, "DELETE"); }, "Execute", "Execute(DELETE)"},
        {[&] { return ZvDBTruncateTable(table); }, "Truncate", "Truncate"},
        {[&] { return ZvDBDeleteRecords(table, nullptr); }, "DeleteRecords", "DeleteRecords"},
        {[&] { return ZvDBInsertRecord(set); }, "Insert", "Insert"},
        {[&] { return ZvDBUpdateRecord(set); }, "Update", "Update"},
        {[&] { return ZvDBDeleteRecord(set); }, "Delete", "Delete"},
        {[&] { return ZvDBPrepareRecordForInsert(set); }, "PrepareForInsert", "PrepareForInsert"},
        {[&] { return ZvDBPrepareRecordForUpdate(set); }, "PrepareForUpdate", "PrepareForUpdate"},
        {[&] { return ZvDBPrepareRecordForUpdateEx(set); }, "PrepareForUpdateEx",
         "PrepareForUpdateEx"},
        {[&] { return ZvDBSetHint(conn, 3, "h"); }, "SetHint", "SetHint(3,h)"},
        {[&] {
             // The output must not be null or the call would be refused before it reached the
             // driver. The value itself is not checked, as this test is about the code.
             uint64_t v = 0;
             return ZvDBGetThreshold(conn, 1, &v);
         },
         "GetThreshold", "GetThreshold(1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        drv->calls.clear();
        // Gives each operation a code of its own, so an export wired to the wrong operation cannot
        // pass by luck. The right side is evaluated first in C++17, so with an empty map
        // BeginTransaction gets 0x8000, Commit 0x8001 and GetThreshold, the fourteenth, 0x800D.
        drv->answers[c.op] = 0x8000 + static_cast<ZvErrCode>(drv->answers.size());
        EXPECT_EQ(c.call(), drv->answers[c.op]);
        // The whole log is compared, so an extra driver call fails the case as surely as a missing
        // one.
        EXPECT_EQ(Calls(), std::string(c.noted) + ";");
    }
}

// The record is a second view of the set and not a copy of a row. A pointer taken once, before the
// first fetch, reads 1 after one fetch and 2 after the next.
TEST_F(DBForwardTest, RecordFromRecordsetIsTheSetItself) {
    ZvDBRecord* record = nullptr;
    ASSERT_EQ(ZvDBGetRecordFromRecordset(set, &record), 0u);
    EXPECT_EQ(record, static_cast<ZvDBRecord*>(set));
    int32_t v = 0;
    // The set stands before its first row until the first fetch. The values expected from here on
    // are the control block's default rows 1, 2 and 3.
    ASSERT_EQ(ZvDBRecordsetFetchNext(set), 0u);
    EXPECT_EQ(ZvDBGetFieldByIndexINT32(record, 0, &v), 0u);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(ZvDBRecordsetFetchNext(set), 0u);
    EXPECT_EQ(ZvDBGetFieldINT32(record, "v", &v), 0u);
    EXPECT_EQ(v, 2);
    // Freeing the record leaves the set alive.
    EXPECT_EQ(ZvDBFreeRecord(record), 0u);
    // The set keeps its place as well: the third fetch gives 3, and the fourth answers DB_EOF
    // because there are just three rows.
    ASSERT_EQ(ZvDBRecordsetFetchNext(set), 0u);
    EXPECT_EQ(ZvDBGetFieldByIndexINT32(set, 0, &v), 0u);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(ZvDBRecordsetFetchNext(set), zverr::DB_EOF);
    NS_ZvSysScheme::ZvDBTableScheme* scheme = nullptr;
    EXPECT_EQ(ZvDBGetSchemeFromRecordset(set, &scheme), 0u);
    // The scheme belongs to the caller, who frees it apart from the set.
    ZvSchemeFreeTableScheme(scheme);
}

TEST_F(DBForwardTest, FreeFunctionsAnswerZeroWhateverReleaseReports) {
    // A value other than zero, so a free function that passed on the driver's report would answer
    // -7 and fail below. It stays in force for the table and set that TearDown frees.
    drv->release_report = -7;
    ZvDBWhere* where = nullptr;
    ZvDBOrderBy* order = nullptr;
    ZvDBSet* list = nullptr;
    ZvDBTable* other = nullptr;
    ZvDBRecordset* rows = nullptr;
    ZvDBPreparedQuery* query = nullptr;
    ASSERT_EQ(ZvDBCreateWhere(nullptr, conn, &where), 0u);  // a null text still reaches it
    ASSERT_EQ(ZvDBCreateOrderBy("id", conn, &order), 0u);
    ASSERT_EQ(ZvDBCreateSet("a=1", conn, &list), 0u);
    ASSERT_EQ(ZvDBOpenTableByIndex(conn, 0, &other), 0u);
    ASSERT_EQ(ZvDBSQLStatementToRecordset(conn, "SELECT 1", &rows, nullptr), 0u);
    ASSERT_EQ(ZvDBCreatePreparedQuery(&query, nullptr, conn, conn, nullptr), 0u);
    // The entries come in call order. Opening by index takes two driver calls: the scheme is asked
    // first, and index 0 becomes the table name rows that OpenTable then gets.
    EXPECT_EQ(Calls(),
              "CreateWhere(null);CreateOrderBy(id);CreateSet(a=1);GetScheme;OpenTable(rows);"
              "SQLStatementToRecordset(SELECT 1);CreatePreparedQuery;");
    drv->calls.clear();
    EXPECT_EQ(ZvDBFreeWhere(where), 0u);
    EXPECT_EQ(ZvDBFreeOrderBy(order), 0u);
    EXPECT_EQ(ZvDBFreeSet(list), 0u);
    EXPECT_EQ(ZvDBCloseTable(other), 0u);
    EXPECT_EQ(ZvDBFreeRecordset(rows), 0u);
    EXPECT_EQ(ZvDBFreePreparedQuery(query), 0u);
    // Six handles freed and six entries: each free reaches the driver's Release once and makes no
    // other call.
    EXPECT_EQ(Calls(), "Release;Release;Release;Release;Release;Release;");
}

// The caller's callback gets the address of the cell that holds it.
ZvErrCode g_rows_seen = 0;
// ZvDBSQLStatement2Enum takes no user argument, so user is the address of a variable holding the
// callback, and reading through it must give CountRow back. With no pointer of its own to count
// through, the function uses a global. Its 0 lets the walk go on to the next row.
ZvErrCode CountRow(ZvDBRecord*, void* user) {
    ++g_rows_seen;
    EXPECT_EQ(*static_cast<ZvDBEnumCallback*>(user), &CountRow);
    return 0;
}

TEST_F(DBForwardTest, EnumPassesTheCallbackCellAsUserData) {
    // The count is global and would carry over if the tests were repeated in one process.
    g_rows_seen = 0;
    EXPECT_EQ(ZvDBSQLStatement2Enum(conn, "SELECT v", CountRow), 0u);
    EXPECT_EQ(g_rows_seen, 3u);
    int user = 0;
    // Any code but 0 from the callback ends the walk and becomes the result. The driver has three
    // rows, yet user ends at 1 and the call answers 0x8009. The Ex form hands over the caller's
    // own pointer, here the address of user.
    auto stop = +[](ZvDBRecord*, void* u) -> ZvErrCode {
        ++*static_cast<int*>(u);
        return 0x8009;
    };
    EXPECT_EQ(ZvDBSQLStatement2EnumEx(conn, "SELECT v", stop, &user), 0x8009u);
    EXPECT_EQ(user, 1);
}

}  // namespace
