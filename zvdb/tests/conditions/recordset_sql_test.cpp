// The SQL text of a record set from a recordset scheme, as the test
// driver receives it.
#include <filesystem>
#include <fstream>

#include "driver/driver_fixture.h"
#include "zvdb/zvdb.h"
#include "zvsys/scheme_sql.h"
#include "zvsys/scheme_text.h"

namespace {

// Builds a recordset scheme of two fields from a temporary ini file, opens a connection on the
// test driver and checks which statement reaches it. SetUp keeps the scheme's own creation SQL in
// view, the base text for the expected statements. Sql() empties the recorded calls, creates a
// record set and cuts the statement out of the SQLStatementToRecordset entry.
class DBRecordsetSqlTest : public zvdbtest::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("zvdb-rs-" + std::to_string(getpid()) + ".ini"))
                                     .string();
        // The unnamed stream is destroyed at the end of this statement, so the text is on disk
        // before the scheme is read from it.
        std::ofstream(path) << "[rs]\nfield=A,i4,X.A\nfield=B,c10,Y.B\n";
        ASSERT_EQ(ZvSchemeCreateRecordsetSchemeFromIni2(path.c_str(), "rs", &rs), 0u);
        std::filesystem::remove(path);
        ASSERT_EQ(ZvDBOpenConnection(nullptr, "drv;;x", &conn), 0u);
        char text[512];
        uint32_t size = sizeof text;
        ASSERT_EQ(ZvDBGetRecordsetCreationSQL(rs, text, &size, nullptr), 0u);
        view = text;
    }
    // The connection's code lives in the driver library, so it is released before the base class
    // closes its handle on that library.
    void TearDown() override {
        ZvDBFreeConnection(conn);
        ZvSchemeFreeTableScheme(rs);
        DriverTest::TearDown();
    }
    // The statement the driver was given.
    std::string Sql(ZvDBWhere* where, ZvDBOrderBy* order) {
        drv->calls.clear();
        ZvDBRecordset* set = nullptr;
        EXPECT_EQ(ZvDBCreateRecordsetWithRecordsetScheme(&set, rs, conn, where, order), 0u);
        ZvDBFreeRecordset(set);
        // The prefix has 24 characters, and 25 also counts the closing bracket:
        // "SQLStatementToRecordset(abc)" has 28, so 3 are kept, "abc".
        for (const std::string& call : drv->calls)
            if (call.rfind("SQLStatementToRecordset(", 0) == 0)
                return call.substr(24, call.size() - 25);
        return "<none>";
    }

    NS_ZvSysScheme::ZvDBTableScheme* rs = nullptr;
    ZvDBConnection* conn = nullptr;
    std::string view;
};

TEST_F(DBRecordsetSqlTest, TextIsTheViewWithItsItemsHintsAndObjects) {
    ASSERT_EQ(view.back(), ' ');
    EXPECT_EQ(Sql(nullptr, nullptr), view);

    ZvDBWhere* where = nullptr;
    ZvDBOrderBy* order = nullptr;
    ASSERT_EQ(ZvDBCreateWhere("\"X\".\"A\">1", conn, &where), 0u);
    ASSERT_EQ(ZvDBCreateOrderBy("\"B\" DESC", conn, &order), 0u);
    // Hint 1 lands before WHERE and hint 4 at the very end.
    drv->hints[1] = "/*+ h1 */";
    drv->hints[4] = "LIMIT 5";
    EXPECT_EQ(Sql(where, order),
              view + " /*+ h1 */ WHERE (\"X\".\"A\">1) ORDER BY \"B\" DESC LIMIT 5");
    ASSERT_EQ(ZvSchemeSetCustomField(rs, "where", "\"Y\".\"B\"<>''"), 0u);
    EXPECT_EQ(Sql(where, nullptr), view + " /*+ h1 */ WHERE (\"Y\".\"B\"<>'') AND (\"X\".\"A\">1) LIMIT 5");
    // Without a caller's condition a second blank stays before the closing hint.
    EXPECT_EQ(Sql(nullptr, nullptr), view + " /*+ h1 */ WHERE (\"Y\".\"B\"<>'')  LIMIT 5");

    // Long items and hints arrive whole.
    const std::string item(5000, 'w'), hint(5000, 'h');
    ASSERT_EQ(ZvSchemeSetCustomField(rs, "where", item.c_str()), 0u);
    drv->hints[1] = hint;
    drv->hints[4] = hint;
    EXPECT_EQ(Sql(nullptr, nullptr), view + " " + hint + " WHERE (" + item + ")  " + hint);

    // The item "skip_deleted" is read and has no effect.
    ASSERT_EQ(ZvSchemeSetCustomField(rs, "skip_deleted", "1"), 0u);
    drv->hints.clear();
    EXPECT_EQ(Sql(where, nullptr), view + " WHERE (" + item + ") AND (\"X\".\"A\">1)");
    EXPECT_NE(Log().find("'skip_deleted'"), std::string::npos);

    ZvDBRecordset* set = nullptr;
    EXPECT_EQ(ZvDBCreateRecordsetWithRecordsetScheme(&set, rs, nullptr, nullptr, nullptr), 2u);
    EXPECT_EQ(ZvDBCreateRecordsetWithRecordsetScheme(nullptr, rs, conn, nullptr, nullptr), 2u);
    // A driver error while hints are read comes back unchanged as the result.
    drv->answers["GetHint"] = 0x8001;
    EXPECT_EQ(ZvDBCreateRecordsetWithRecordsetScheme(&set, rs, conn, nullptr, nullptr), 0x8001u);
    ZvDBFreeWhere(where);
    ZvDBFreeOrderBy(order);
}

}  // namespace
