// The SQL text of table schemes: the exact statements, copy-out, the type
// converter, and SQLite running them: every type letter, unique and plain
// indexes, record-set queries, and names that try to break out of quotes.
#include "zvsys/scheme_sql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "zvtest/log_capture.h"
#include "scheme_test_util.h"
#include "zvsys/scheme.h"

namespace {

using namespace zvtest;
using NS_ZvSysScheme::ZvDBTableScheme;

using SqlGetter = ZvErrCode (*)(ZvDBTableScheme*, char*, uint32_t*, void*);

// Runs one getter with a buffer large enough for the texts of these tests and no converter. A
// failure gives an empty string; callers that expect one pass rc to see the code.
std::string Sql(SqlGetter get, ZvDBTableScheme* t, ZvErrCode* rc = nullptr) {
    std::vector<char> buffer(8192);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    const ZvErrCode result = get(t, buffer.data(), &size, nullptr);
    if (rc) *rc = result;
    if (result != 0) return {};
    // On success size counts the terminating zero: DROP TABLE "orders" has 19 characters and gives
    // 20.
    EXPECT_EQ(size, std::strlen(buffer.data()) + 1);
    return buffer.data();
}

// ZvDBGetTableCreationSQL takes a converter as its last parameter, not a void pointer, so it does
// not fit SqlGetter itself. This wrapper has the right signature and drops the fourth argument.
ZvErrCode CreateNoConverter(ZvDBTableScheme* t, char* buffer, uint32_t* size, void*) {
    return ZvDBGetTableCreationSQL(t, buffer, size, nullptr);
}

// SQLite's column types, as a database driver for SQLite would give them.
class SqliteTypes final : public IZvDBTypeConverter {
  public:
    // Only the first letter of the type text picks the column type; the numbers come in separately
    // as size and precision. So d16.5 becomes NUMERIC(16,5) and w10 becomes VARCHAR(10), while the
    // integer, real, date and blob types drop their size.
    ZvErrCode Convert(const char* type, uint32_t size, int32_t precision, char* column,
                      uint32_t column_size) override {
        // Counts one call per converted column, which lets a test check that no field is converted
        // twice or left out.
        ++calls;
        switch (type[0]) {
            case 'c':
            case 'w':
                std::snprintf(column, column_size, "VARCHAR(%u)", size);
                break;
            case 'd':
            case 's':
                std::snprintf(column, column_size, "NUMERIC(%u,%d)", size, precision);
                break;
            case 'i':
            case 'u':
            case 'a':
                std::snprintf(column, column_size, "INTEGER");
                break;
            case 'f':
                std::snprintf(column, column_size, "REAL");
                break;
            case 't':
                std::snprintf(column, column_size, "DATETIME");
                break;
            default:  // b, z
                std::snprintf(column, column_size, "BLOB");
                break;
        }
        return 0;
    }
    int calls = 0;
};

class FailingTypes final : public IZvDBTypeConverter {
  public:
    // Fails on the letter d alone. In the orders table that is price, the third field, so the
    // error comes after two columns have already been converted.
    ZvErrCode Convert(const char* type, uint32_t, int32_t, char* column, uint32_t) override {
        if (type[0] == 'd') return zverr::DB_NOT_SUPPORTED_BY_DRIVER;
        std::strcpy(column, "X");
        return 0;
    }
};

// Looks among tables and views alike and returns an owned handle, which the caller's TablePtr
// frees.
TablePtr Item(NS_ZvSysScheme::ZvDBScheme* s, const char* name) {
    ZvDBTableScheme* t = nullptr;
    EXPECT_EQ(ZvSchemeGetItemByName(s, name, &t, ZV_SCHEME_ITEM_ALL), 0u) << name;
    return TablePtr(t);
}

TEST(SchemeSql, StatementTexts) {
    SchemePtr s = Build(kOrdersText, "Orders");
    ASSERT_TRUE(s);
    TablePtr orders = Item(s.get(), "orders");
    TablePtr view = Item(s.get(), "open_orders");
    // With no converter the type text is written as the scheme text has it, so i8 stays i8 and
    // does not become the i8.0 form of the storage rows. Each index is a statement of its own, and
    // placed, given without an order, gets asc. The primary key adds no clause to the statement.
    EXPECT_EQ(Sql(CreateNoConverter, orders.get()),
              "CREATE TABLE \"orders\" (\"id\" i8,\"broker_code\" c7,\"price\" d16.5,"
              "\"note\" c20,\"placed\" t);"
              "CREATE UNIQUE INDEX \"IDX_orders_ID_U\" on \"orders\" (\"id\" asc);"
              "CREATE INDEX \"IDX_orders_broker\" on \"orders\" (\"broker_code\" desc, "
              "\"placed\" asc);");
    // Without indexes the text ends right after the columns.
    EXPECT_EQ(Sql(CreateNoConverter, view.get()),
              "CREATE TABLE \"open_orders\" (\"id\" i8,\"left\" u4);");
    // Unlike the creation text, this one ends without a semicolon.
    EXPECT_EQ(Sql(ZvDBGetTableDeleteSQL, orders.get()), "DROP TABLE \"orders\"");
    // The field id names orders.id as its source; left names none and is read from the item's own
    // table. Both tables go into FROM, and the text ends with a space after the last one.
    EXPECT_EQ(Sql(ZvDBGetRecordsetCreationSQL, view.get()),
              "SELECT \"orders\".\"id\", \"open_orders\".\"left\" FROM \"open_orders\", "
              "\"orders\" ");
}

// B is the source of two fields but stands once in FROM. Byte order puts capitals first: A is 65,
// B is 66, a is 97. The SELECT list keeps the order of the fields, and q itself is missing from
// FROM because every field has a source elsewhere.
TEST(SchemeSql, RecordsetQueryListsSourcesOnceInByteOrder) {
    ZvDBTableScheme* t = IntCreateTableScheme("q", ZV_SCHEME_ITEM_RECORDSET);
    TablePtr query(t);
    for (const char* line : {"x,i4,B.x", "y,c2,A.y", "z,c2,B.zz", "w,c2,a.w"})
        ASSERT_EQ(IntAddTextCbk("q", "field", line, t), 0) << line;
    EXPECT_EQ(
        Sql(ZvDBGetRecordsetCreationSQL, t),
        "SELECT \"B\".\"x\", \"A\".\"y\", \"B\".\"zz\", \"a\".\"w\" FROM \"A\", \"B\", \"a\" ");
}

TEST(SchemeSql, CopyOutAndArguments) {
    SchemePtr s = Build(kOrdersText, "Orders");
    TablePtr orders = Item(s.get(), "orders");
    const std::string text = "DROP TABLE \"orders\"";
    // 19 characters and the terminating zero, so 20.
    const uint32_t need = static_cast<uint32_t>(text.size() + 1);
    char buffer[64];
    uint32_t size = 0;
    EXPECT_EQ(ZvDBGetTableDeleteSQL(orders.get(), buffer, nullptr, nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
    // size is both input and output. A null buffer counts as too small even with 1000 given, and
    // the needed size is written back, so a caller can ask for the size first and allocate
    // afterwards.
    size = 1000;
    EXPECT_EQ(ZvDBGetTableDeleteSQL(orders.get(), nullptr, &size, nullptr),
              zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, need);
    // 19 bytes would hold the characters but not the terminating zero, so this must fail too.
    size = need - 1;
    EXPECT_EQ(ZvDBGetTableDeleteSQL(orders.get(), buffer, &size, nullptr),
              zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, need);
    size = need;
    EXPECT_EQ(ZvDBGetTableDeleteSQL(orders.get(), buffer, &size, nullptr), 0u);
    EXPECT_EQ(buffer, text);
    // A null table must be refused by each getter. size is set anew on every turn because a call
    // may change it.
    for (SqlGetter get : {CreateNoConverter, ZvDBGetTableDeleteSQL, ZvDBGetRecordsetCreationSQL}) {
        size = sizeof buffer;
        EXPECT_EQ(get(nullptr, buffer, &size, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    }
}

TEST(SchemeSql, ConverterGivesTheColumnTypes) {
    SchemePtr s = Build(kOrdersText, "Orders");
    TablePtr view = Item(s.get(), "open_orders");
    SqliteTypes types;
    char buffer[256];
    uint32_t size = sizeof buffer;
    ASSERT_EQ(ZvDBGetTableCreationSQL(view.get(), buffer, &size, &types), 0u);
    EXPECT_STREQ(buffer, "CREATE TABLE \"open_orders\" (\"id\" INTEGER,\"left\" INTEGER);");
    // One call for each of the two fields, id and left.
    EXPECT_EQ(types.calls, 2);

    TablePtr orders = Item(s.get(), "orders");
    FailingTypes failing;
    // Capturing has to start before the failing call, or its log line would be missed.
    CaptureLog();
    // The successful call above left the length of its text in size, so the full capacity must be
    // restored.
    size = sizeof buffer;
    // The converter's own code must come back unchanged, and the log must carry the same number.
    EXPECT_EQ(ZvDBGetTableCreationSQL(orders.get(), buffer, &size, &failing),
              zverr::DB_NOT_SUPPORTED_BY_DRIVER);
    EXPECT_NE(GetCapturedLog().find(";Scheme;error;zverr " +
                                    std::to_string(zverr::DB_NOT_SUPPORTED_BY_DRIVER)),
              std::string::npos);
}

// ---- in SQLite

class SqliteDb {
  public:
    // An in-memory database belongs to its connection, so each SqliteDb starts empty and leaves
    // nothing behind for the next test.
    SqliteDb() { EXPECT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK); }
    ~SqliteDb() { sqlite3_close(m_db); }

    // Runs the statements; the error text, or empty.
    std::string Exec(const std::string& sql) {
        char* error = nullptr;
        const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
        // The message is copied before sqlite3_free releases it. A failure without a message still
        // gives a text, so it can't be mistaken for success.
        std::string text = rc == SQLITE_OK ? "" : (error ? error : "error");
        sqlite3_free(error);
        return text;
    }
    // Every row of a query, its columns joined by '|', rows by '\n'.
    std::string Rows(const std::string& sql) {
        std::string out;
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        // stmt stays null when the statement does not compile; the loop is then skipped and
        // sqlite3_finalize does nothing.
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (i) out += '|';
                // SQLite returns a null pointer for an SQL NULL, which is written as an empty
                // column.
                const unsigned char* v = sqlite3_column_text(stmt, i);
                out += v ? reinterpret_cast<const char*>(v) : "";
            }
            out += '\n';
        }
        sqlite3_finalize(stmt);
        return out;
    }
    // Columns (name type) and indexes (name unique: columns) of a table.
    std::string Describe(const std::string& table) {
        std::string out = Rows("SELECT name, type FROM pragma_table_info(" + Literal(table) + ")");
        // Origin c keeps the indexes made by CREATE INDEX and leaves out those SQLite makes itself
        // for constraints. Sorting by name makes the text independent of the order of creation.
        const std::string indexes = Rows("SELECT name, \"unique\" FROM pragma_index_list(" +
                                         Literal(table) + ") WHERE origin = 'c' ORDER BY name");
        size_t start = 0;
        while (start < indexes.size()) {
            // Rows ends each row with a line feed, so one is found for every start inside the
            // text.
            const size_t end = indexes.find('\n', start);
            const std::string row = indexes.substr(start, end - start);
            start = end + 1;
            // The unique flag comes after the last bar, so searching from the end works even for a
            // name that holds a bar itself. IDX_orders_ID_U|1 gives the name IDX_orders_ID_U.
            const std::string name = row.substr(0, row.rfind('|'));
            out += "index " + row + ":";
            // index_xinfo also lists the columns SQLite appends to find the table row; key = 1
            // keeps the indexed ones. The desc column is 1 for descending.
            const std::string cols = Rows("SELECT name, desc FROM pragma_index_xinfo(" +
                                          Literal(name) + ") WHERE key = 1 ORDER BY seqno");
            // Puts the columns on one line, each followed by a space: broker_code|1 and placed|0
            // become "broker_code|1 placed|0 ". That is where the space at the end of the expected
            // index lines comes from.
            for (char c : cols) out += c == '\n' ? ' ' : c;
            out += '\n';
        }
        return out;
    }
    static std::string Literal(const std::string& text) {
        std::string out = "'";
        for (char c : text) {
            if (c == '\'') out += '\'';
            out += c;
        }
        return out + "'";
    }

  private:
    sqlite3* m_db = nullptr;
};

// Like Sql, but passes a converter on; a null one keeps the type texts of the scheme.
std::string Creation(ZvDBTableScheme* t, IZvDBTypeConverter* types, ZvErrCode* rc = nullptr) {
    char buffer[4096];
    uint32_t size = sizeof buffer;
    const ZvErrCode result = ZvDBGetTableCreationSQL(t, buffer, &size, types);
    if (rc) *rc = result;
    return result == 0 ? buffer : "";
}

TEST(SchemeSqlInSqlite, EveryTypeLetterAndIndexKind) {
    SchemePtr s = Build(kOrdersText, "Orders");
    ASSERT_TRUE(s);
    SqliteTypes types;
    SqliteDb db;
    // The view is created as a table as well, since its record-set query reads the column left
    // from open_orders.
    for (const char* name : {"orders", "open_orders", "deals"}) {
        TablePtr t = Item(s.get(), name);
        EXPECT_EQ(db.Exec(Creation(t.get(), &types)), "") << name;
    }
    EXPECT_EQ(db.Describe("orders"),
              "id|INTEGER\nbroker_code|VARCHAR(7)\nprice|NUMERIC(16,5)\nnote|VARCHAR(20)\n"
              "placed|DATETIME\n"
              "index IDX_orders_ID_U|1:id|0 \n"
              "index IDX_orders_broker|0:broker_code|1 placed|0 \n");
    EXPECT_EQ(db.Describe("deals"),
              "replID|INTEGER\nqty|INTEGER\nsum|NUMERIC(18,2)\nraw|BLOB\nwide|VARCHAR(10)\n"
              "blob|BLOB\nflag|INTEGER\nrate|REAL\n"
              "index IDX_deals_ID_U|1:replID|0 \n"
              "index IDX_deals_qty|0:qty|0 sum|1 \n"
              "index IDX_deals_third|0:flag|0 \n");
    // The unique index holds.
    EXPECT_EQ(db.Exec("INSERT INTO deals (replID) VALUES (1)"), "");
    // The same replID again breaks IDX_deals_ID_U, so an error text must come back.
    EXPECT_NE(db.Exec("INSERT INTO deals (replID) VALUES (1)"), "");

    // The query of a record set over the tables just made.
    TablePtr view = Item(s.get(), "open_orders");
    EXPECT_EQ(db.Exec("INSERT INTO orders (id) VALUES (5); INSERT INTO open_orders VALUES (5, 2)"),
              "");
    // The query has no join condition, so it pairs every row of one table with every row of the
    // other. One row in each gives a single result: id 5 from orders, left 2 from open_orders.
    EXPECT_EQ(db.Rows(Sql(ZvDBGetRecordsetCreationSQL, view.get())), "5|2\n");

    TablePtr deals = Item(s.get(), "deals");
    EXPECT_EQ(db.Exec(Sql(ZvDBGetTableDeleteSQL, deals.get())), "");
    // tbl_name is the owning table for indexes too, so an empty result shows that the three
    // indexes of deals went with it.
    EXPECT_EQ(db.Rows("SELECT name FROM sqlite_master WHERE tbl_name = 'deals'"), "");

    // Type texts without a decimal point are SQLite column types as they stand.
    EXPECT_EQ(db.Exec(Creation(view.get(), nullptr).replace(14, 11, "plain")), "");
    EXPECT_EQ(db.Describe("plain"), "id|i8\nleft|u4\n");
}

// Names from outside: quotes and semicolons stay inside their quoted
// identifiers, so the statements make exactly the objects they name.
TEST(SchemeSqlInSqlite, HostileNamesMakeHarmlessSql) {
    const std::string table = "t\"; DROP TABLE victim; --";
    const std::string text = "[dbscheme:S]\ntable=" + table + "\n[table:S:" + table +
                             "]\n"
                             "field=a\"b;c,i4\n"
                             "field=\"\";DELETE FROM victim,c10,victim\".\"x;y\n"
                             "index=i\"); DROP TABLE victim;--,unique,a\"b;c,desc\n";
    SchemePtr s = Build(text, "S");
    ASSERT_TRUE(s);
    TablePtr t = Item(s.get(), table.c_str());
    SqliteTypes types;
    SqliteDb db;
    // The victim table and its one row are the witness: both must still be there after every
    // statement below.
    ASSERT_EQ(db.Exec("CREATE TABLE victim (x); INSERT INTO victim VALUES (1)"), "");
    const std::string create = Creation(t.get(), &types);
    // Each quote inside a name is doubled and the whole name is then quoted. The second field
    // begins with two quotes, which become four, and the enclosing one makes five.
    EXPECT_EQ(create,
              "CREATE TABLE \"t\"\"; DROP TABLE victim; --\" (\"a\"\"b;c\" INTEGER,"
              "\"\"\"\"\";DELETE FROM victim\" VARCHAR(10));"
              "CREATE UNIQUE INDEX \"i\"\"); DROP TABLE victim;--\" on "
              "\"t\"\"; DROP TABLE victim; --\" (\"a\"\"b;c\" desc);");
    EXPECT_EQ(db.Exec(create), "");
    EXPECT_EQ(db.Rows("SELECT type, name FROM sqlite_master ORDER BY type, name"),
              "index|i\"); DROP TABLE victim;--\n"
              "table|t\"; DROP TABLE victim; --\n"
              "table|victim\n");
    EXPECT_EQ(db.Describe(table),
              "a\"b;c|INTEGER\n\"\";DELETE FROM victim|VARCHAR(10)\n"
              "index i\"); DROP TABLE victim;--|1:a\"b;c|1 \n");
    // The query reads the source "victim"."x;y": a column that does not
    // exist, so it fails instead of doing anything else.
    const std::string query = Sql(ZvDBGetRecordsetCreationSQL, t.get());
    // The source victim"."x;y is split at its dot into the table victim" and the column "x;y, and
    // each part is quoted by itself.
    EXPECT_EQ(query,
              "SELECT \"t\"\"; DROP TABLE victim; --\".\"a\"\"b;c\", "
              "\"victim\"\"\".\"\"\"x;y\" FROM \"t\"\"; DROP TABLE victim; --\", "
              "\"victim\"\"\" ");
    EXPECT_NE(db.Exec(query), "");
    // Dropping the table takes its index along, so victim is the one name left.
    EXPECT_EQ(db.Exec(Sql(ZvDBGetTableDeleteSQL, t.get())), "");
    EXPECT_EQ(db.Rows("SELECT name FROM sqlite_master ORDER BY name"), "victim\n");
    EXPECT_EQ(db.Rows("SELECT x FROM victim"), "1\n");
}

TEST(SchemeSql, NamesThatCannotBeQuotedAreRefused) {
    // The strings with hex escapes are split in two because d is a hex digit: written together,
    // \x01d would be read as one escape.
    struct Case {
        const char* what;
        const char* table;
        const char* field;
        const char* source;
    } const cases[] = {
        {"line feed in a table name", "t\nDROP", "id,i4", nullptr},
        {"control character in a field name", "t",
         "i\x01"
         "d,i4",
         nullptr},
        {"delete character in a field name", "t",
         "i\x7F"
         "d,i4",
         nullptr},
        {"empty source table", "t", "id,i4,.x", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZvDBTableScheme* t = IntCreateTableScheme(c.table, ZV_SCHEME_ITEM_TABLE);
        TablePtr held(t);
        // Taking in the field succeeds for every case; the refusal comes later, when a name has to
        // be written into a statement.
        ASSERT_EQ(IntAddTextCbk("x", "field", c.field, t), 0);
        ZvErrCode create = 0, drop = 0, query = 0;
        Creation(t, nullptr, &create);
        Sql(ZvDBGetTableDeleteSQL, t, &drop);
        Sql(ZvDBGetRecordsetCreationSQL, t, &query);
        const bool bad_table = std::strchr(c.table, '\n') != nullptr;
        const bool bad_field = std::strpbrk(c.field, "\x01\x7F") != nullptr;
        // Each statement fails only over names it writes. Creation uses the table and field names,
        // so the empty source table does not trouble it; the drop uses the table name alone; the
        // query also needs the sources and fails in all cases.
        EXPECT_EQ(create, bad_table || bad_field ? zverr::COMMON_BAD_STRING : 0u);
        EXPECT_EQ(drop, bad_table ? zverr::COMMON_BAD_STRING : 0u);
        EXPECT_EQ(query, zverr::COMMON_BAD_STRING);
    }
    // An index whose name was too long to keep has no name to write.
    ZvDBTableScheme* t = IntCreateTableScheme("t", ZV_SCHEME_ITEM_TABLE);
    TablePtr held(t);
    ASSERT_EQ(IntAddTextCbk("x", "field", "id,i4", t), 0);
    // Adding the index with a name of 64 characters still returns 0, so the error shows up only
    // when the creation text is made.
    ASSERT_EQ(IntAddTextCbk("x", "index", (std::string(64, 'i') + ",id").c_str(), t), 0);
    ZvErrCode rc = 0;
    Creation(t, nullptr, &rc);
    EXPECT_EQ(rc, zverr::COMMON_BAD_STRING);
}

}  // namespace
