// Conditions, row blocks and stored schemes of the database library, run on
// the SQLite driver.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "sqlite_fixture.h"
#include "zvsys/compose.h"

namespace {

using sqlitetest::SqliteTest;

// The section that describes table T of scheme s: the scheme name and the table name are parts of
// it.
const char kT[] = "table:s:T";

// Each test starts with an empty table T, open as t, whose fields F, G and H are a narrow text, an
// integer and a wide text. Row makes records that the fixture keeps and frees, Index hands out the
// indexes, and TextOf and Select show a condition as its SQL text and as the rows it picks.
class SqliteSqlTest : public SqliteTest {
  protected:
    // The base SetUp must come first, as it makes the folder that Open puts t.db in.
    void SetUp() override {
        SqliteTest::SetUp();
        // The order of the index lines fixes the positions for Index: 0 is fg, 1 is g, 2 is f and
        // 3 is h.
        scheme = sqlitetest::SchemeOf("s", {{"dbscheme:s", "table", "T"},
                                            {kT, "field", "F,c20"},
                                            {kT, "field", "G,i4"},
                                            {kT, "field", "H,w10"},
                                            {kT, "index", "fg,unique,F,G"},
                                            {kT, "index", "g,G"},
                                            {kT, "index", "f,F"},
                                            {kT, "index", "h,H"}});
        ASSERT_NE(scheme, nullptr);
        Open(scheme);
        table_scheme = Table(0);
        ASSERT_EQ(ZvDBCreateTable(conn, table_scheme), 0u);
        ASSERT_EQ(ZvDBOpenTable(conn, table_scheme, &t), 0u);
    }
    // Releases in the reverse order of SetUp: records before their table, the table before its
    // scheme, and last the connection and the whole scheme in the base class.
    void TearDown() override {
        for (ZvDBRecord* r : made) ZvDBFreeRecord(r);
        ZvDBCloseTable(t);
        ZvSchemeFreeTableScheme(table_scheme);
        SqliteTest::TearDown();
    }
    // The caller frees the index with ZvSchemeFreeIndex.
    NS_ZvSysScheme::ZvDBIndex* Index(uint32_t position) {
        NS_ZvSysScheme::ZvDBIndex* index = nullptr;
        EXPECT_EQ(ZvSchemeGetIndexByIndex(table_scheme, position, &index), 0u);
        return index;
    }
    // A record with F (or null), G (or null) and H.
    ZvDBRecord* Row(const char* f, const int32_t* g, const char16_t* h = u"") {
        ZvDBRecord* r = nullptr;
        EXPECT_EQ(ZvDBNewRecord(t, &r), 0u);
        if (f)
            ZvDBSetField(r, "F", f, std::strlen(f) + 1);
        else
            ZvDBSetFieldNull(r, "F");
        if (g)
            ZvDBSetField(r, "G", g, sizeof *g);
        else
            ZvDBSetFieldNull(r, "G");
        // The size is in bytes and counts the closing zero: u"it's" gives (4+1)*2 = 10.
        ZvDBSetField(r, "H", h, (std::char_traits<char16_t>::length(h) + 1) * 2);
        // The fixture owns the record, so a test can write Row(...) straight into a call and need
        // not free it.
        made.push_back(r);
        return r;
    }
    static std::string TextOf(ZvDBWhere* where) {
        char text[512] = {};
        uint64_t size = sizeof text;
        // The size goes in as the room for the text.
        EXPECT_EQ(where->WriteText(text, &size), 0u);
        return text;
    }
    // The F values of the rows the condition selects, in F order.
    std::string Select(ZvDBWhere* where) {
        ZvDBOrderBy* order = nullptr;
        // Sorted by F, so the expected string does not depend on the order in which SQLite finds
        // the rows.
        ZvDBCreateOrderBy("\"F\"", conn, &order);
        ZvDBRecordset* set = nullptr;
        std::string out;
        EXPECT_EQ(ZvDBTableToRecordset(t, where, order, &set), 0u);
        // When the query failed, set is still null and the result is an empty string. The size is
        // set anew in each round because the read may change it.
        while (set && ZvDBRecordsetFetchNext(set) == 0) {
            char f[32] = {};
            uint64_t size = sizeof f;
            ZvDBGetField(set, "F", f, &size);
            out += std::string(f) + ";";
        }
        ZvDBFreeRecordset(set);
        ZvDBFreeOrderBy(order);
        return out;
    }

    NS_ZvSysScheme::ZvDBTableScheme* table_scheme = nullptr;
    ZvDBTable* t = nullptr;
    std::vector<ZvDBRecord*> made;
};

// Pins the SQL that the library makes from index columns and record values. The lambdas run later,
// in the loop, which is why they hold the indexes and numbers by reference.
TEST_F(SqliteSqlTest, ConditionTextsAreExactAndSafe) {
    const int32_t one = 1, five = 5, nine = 9;
    NS_ZvSysScheme::ZvDBIndex* fg = Index(0);
    NS_ZvSysScheme::ZvDBIndex* g = Index(1);
    NS_ZvSysScheme::ZvDBIndex* f = Index(2);
    NS_ZvSysScheme::ZvDBIndex* h = Index(3);
    const struct {
        const char* name;
        std::function<ZvErrCode(ZvDBWhere**)> make;
        const char* text;
    } cases[] = {
        {"equal with a null",
         [&](ZvDBWhere** w) {
             // The quote in the value is doubled. The null becomes IS NULL, because in SQL a
             // comparison with = NULL is never true.
             return ZvDBCreateWhereByEqualIndex(fg, Row("O'Brien", nullptr), conn, w);
         },
         "(\"T\".\"F\"='O''Brien') AND (\"T\".\"G\" IS NULL)"},
        {"integer equal bounds",
         [&](ZvDBWhere** w) {
             // Equal integer bounds shrink to one comparison. F differs between the two records
             // without any effect, since index g covers G alone. The number stands in quotes, and
             // SQLite converts it for a comparison with an INTEGER column.
             return ZvDBCreateWhereByIndex(g, Row("a", &five), Row("b", &five), conn, w);
         },
         "(\"T\".\"G\"='5')"},
        {"integer range",
         [&](ZvDBWhere** w) {
             // The first record gives the upper bound and the second the lower one: 9 and 1 become
             // G>=1 and G<=9. Swapped arguments would select nothing.
             return ZvDBCreateWhereByIndex(g, Row("a", &nine), Row("b", &one), conn, w);
         },
         "(\"T\".\"G\">='1' AND \"T\".\"G\"<='9')"},
        {"text equal bounds",
         [&](ZvDBWhere** w) {
             // Unlike integers, equal text bounds keep both comparisons.
             return ZvDBCreateWhereByIndex(f, Row("a", &one), Row("a", &one), conn, w);
         },
         "(\"T\".\"F\">='a' AND \"T\".\"F\"<='a')"},
        {"upper only",
         [&](ZvDBWhere** w) {
             // With an index of two columns each column is bounded on its own. This is not the
             // order of the pair: F='a' with G=10 sorts before ('m', 9) but does not meet the
             // condition.
             return ZvDBCreateWhereByIndex(fg, Row("m", &nine), nullptr, conn, w);
         },
         "(\"T\".\"F\"<='m') AND (\"T\".\"G\"<='9')"},
        {"lower only",
         [&](ZvDBWhere** w) { return ZvDBCreateWhereByIndex(g, nullptr, Row("m", &one), conn, w); },
         "(\"T\".\"G\">='1')"},
        {"extra text",
         [&](ZvDBWhere** w) {
             // The extra text is joined by AND as it stands, in parentheses of its own, so an OR
             // inside it could not loosen the first part.
             return ZvDBCreateWhereByIndexEx(g, nullptr, Row("m", &one), conn, "\"F\"<>'x'", w);
         },
         "(\"T\".\"G\">='1') AND (\"F\"<>'x')"},
        {"no extra text",
         [&](ZvDBWhere** w) {
             // A null extra text adds nothing, not even an empty pair of parentheses.
             return ZvDBCreateWhereByIndexEx(g, nullptr, Row("m", &one), conn, nullptr, w);
         },
         "(\"T\".\"G\">='1')"},
        {"wide text with a quote",
         [&](ZvDBWhere** w) {
             // The wide text is quoted by the same rule as the narrow one: it's becomes 'it''s'. F
             // and G of the record play no part, as index h covers H alone.
             return ZvDBCreateWhereByEqualIndex(h, Row("m", &one, u"it's"), conn, w);
         },
         "(\"T\".\"H\"='it''s')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZvDBWhere* where = nullptr;
        ASSERT_EQ(c.make(&where), 0u) << zvtest::GetCapturedLog();
        EXPECT_EQ(TextOf(where), c.text);
        ZvDBFreeWhere(where);
    }
    ZvDBWhere* where = nullptr;
    // With neither bound there is no condition to make, and without a place for the result there
    // is nowhere to put it; both calls are refused with code 2.
    EXPECT_EQ(ZvDBCreateWhereByIndex(g, nullptr, nullptr, conn, &where), 2u);
    EXPECT_EQ(ZvDBCreateWhereByEqualIndex(g, Row("a", &one), conn, nullptr), 2u);
    for (auto* i : {fg, g, f, h}) ZvSchemeFreeIndex(i);
}

// Checks by the rows found, not by the text, that quoting neither changes a value nor lets it end
// the statement.
TEST_F(SqliteSqlTest, QuotedValuesSelectExactlyTheirRows) {
    const int32_t one = 1;
    // The last value is two single quotes. In SQL it takes six: each of the two doubled, and one
    // on either side.
    const char* values[] = {"O'Brien", "x');DELETE \"T\";--", "plain", "''"};
    // These rows share G and H, so F alone tells them apart in the first loop, and H finds them
    // together afterwards.
    for (const char* v : values) ASSERT_EQ(ZvDBInsertRecord(Row(v, &one, u"a'b")), 0u);
    // Its H is the others' a'b without the quote; it would be found too if the quote were lost on
    // the way.
    ASSERT_EQ(ZvDBInsertRecord(Row("other", &one, u"ab")), 0u);
    NS_ZvSysScheme::ZvDBIndex* fg = Index(0);
    NS_ZvSysScheme::ZvDBIndex* h = Index(3);
    for (const char* v : values) {
        SCOPED_TRACE(v);
        ZvDBWhere* where = nullptr;
        ASSERT_EQ(ZvDBCreateWhereByEqualIndex(fg, Row(v, &one), conn, &where), 0u);
        EXPECT_EQ(Select(where), std::string(v) + ";");
        ZvDBFreeWhere(where);
    }
    ZvDBWhere* where = nullptr;
    // The F of "z" matches no row but does not matter, because index h looks at H alone.
    ASSERT_EQ(ZvDBCreateWhereByEqualIndex(h, Row("z", &one, u"a'b"), conn, &where), 0u);
    // In byte order: the single quote, then O, p and x. The row "other" is left out.
    EXPECT_EQ(Select(where), "'';O'Brien;plain;x');DELETE \"T\";--;");
    ZvDBFreeWhere(where);
    // Four values and "other": the DELETE inside the second value never ran.
    EXPECT_EQ(Query("select count(*) from \"T\""), "5\n");
    ZvSchemeFreeIndex(fg);
    ZvSchemeFreeIndex(h);
}

TEST_F(SqliteSqlTest, RecordsetSchemesReadTheirView) {
    const int32_t values[] = {3, 1, 2};
    // Inserted out of order, so that the order seen below must come from ORDER BY. The reference
    // lets Row take the address of the number.
    for (const int32_t& g : values) {
        const std::string f = "f" + std::to_string(g);
        ASSERT_EQ(ZvDBInsertRecord(Row(f.c_str(), &g)), 0u);
    }
    // Each field line gives the name in the recordset, its type and the column it comes from. The
    // stream is a temporary and closes at the end of this statement, so the file is complete
    // before it is read.
    std::ofstream("rs.ini") << "[rs]\nfield=F,c20,T.F\nfield=G,i4,T.G\nwhere=\"T\".\"G\" > 1\n";
    NS_ZvSysScheme::ZvDBTableScheme* rs = nullptr;
    ASSERT_EQ(ZvSchemeCreateRecordsetSchemeFromIni2("rs.ini", "rs", &rs), 0u);
    ZvDBWhere* where = nullptr;
    ZvDBOrderBy* order = nullptr;
    // No row has the F value f9, so this condition drops nothing. It shows that the caller's
    // condition and the scheme's own are applied together: f1 goes because of the scheme's G > 1.
    ASSERT_EQ(ZvDBCreateWhere("\"T\".\"F\" <> 'f9'", conn, &where), 0u);
    ASSERT_EQ(ZvDBCreateOrderBy("\"T\".\"G\" DESC", conn, &order), 0u);
    ZvDBRecordset* set = nullptr;
    ASSERT_EQ(ZvDBCreateRecordsetWithRecordsetScheme(&set, rs, conn, where, order), 0u)
        << zvtest::GetCapturedLog();
    std::string seen;
    while (ZvDBRecordsetFetchNext(set) == 0) {
        char f[32] = {};
        uint64_t size = sizeof f;
        int32_t g = 0;
        ZvDBGetField(set, "F", f, &size);
        ZvDBGetFieldINT32(set, "G", &g);
        seen += std::string(f) + "=" + std::to_string(g) + ";";
    }
    // G descending over what is left: 3, then 2.
    EXPECT_EQ(seen, "f3=3;f2=2;");
    ZvDBFreeRecordset(set);
    ZvDBFreeWhere(where);
    ZvDBFreeOrderBy(order);
    ZvSchemeFreeTableScheme(rs);

    // The connection's scheme names its tables.
    ZvDBTable* by_name = nullptr;
    // A second handle to T, opened while t is still open on it; the name is looked up in the
    // scheme that conn was opened with.
    ASSERT_EQ(ZvDBOpenTableByName(conn, "T", &by_name), 0u);
    EXPECT_EQ(ZvDBTruncateTable(by_name), 0u);
    ZvDBCloseTable(by_name);
    EXPECT_EQ(Query("select count(*) from \"T\""), "0\n");
}

// A prepared query binds its parameters from a record's fields and reads its
// rows through one set that it hands out again; a set still held when the
// query runs again ends there, and a statement kept across a change of its
// table's schema reads the table as it is now.
TEST_F(SqliteSqlTest, PreparedQueriesBindRecordsAndHandTheirRowSetOutAgain) {
    const int32_t one = 1, two = 2;
    ASSERT_EQ(ZvDBInsertRecord(Row("a", &one)), 0u);
    ASSERT_EQ(ZvDBInsertRecord(Row("b", &two)), 0u);
    // Two shapes apart from table T: P describes the record that supplies the parameter, one
    // integer, and R the rows that come back, one text.
    NS_ZvSysScheme::ZvDBScheme* shapes =
        sqlitetest::SchemeOf("p", {{"dbscheme:p", "table", "P"},
                                   {"dbscheme:p", "table", "R"},
                                   {"table:p:P", "field", "G,i4"},
                                   {"table:p:R", "field", "F,c20"}});
    NS_ZvSysScheme::ZvDBTableScheme *params = nullptr, *rows = nullptr;
    ASSERT_EQ(ZvSchemeGetTableByIndex(shapes, 0, &params), 0u);
    ASSERT_EQ(ZvSchemeGetTableByIndex(shapes, 1, &rows), 0u);
    ZvDBRecord* at_least = nullptr;
    // A record made from a scheme alone, with no table behind it. Its fields fill the question
    // marks.
    ASSERT_EQ(ZvRecordCreateInMemory(&at_least, params), 0u);

    char sql[] = "SELECT \"F\" FROM \"T\" WHERE \"G\" >= ? ORDER BY \"F\"";
    ZvDBPreparedQuery* query = nullptr;
    EXPECT_EQ(ZvDBCreatePreparedQuery(sql, params, conn, &query, rows),
              zverr::COMMON_WRONG_ARGUMENTS);  // the second and fourth are reserved
    ASSERT_EQ(ZvDBCreatePreparedQuery(sql, nullptr, conn, &query, nullptr), 0u);
    // Field 0 of the record goes to the first question mark.
    auto set_g = [&](int32_t g) { ASSERT_EQ(ZvDBSetFieldByIndex(at_least, 0, &g, sizeof g), 0u); };
    // Runs the query with G >= g and joins the F values. With held the caller gets the set and
    // must free it; without it the set is freed here.
    auto run = [&](int32_t g, ZvDBRecordset** held) {
        set_g(g);
        ZvDBRecordset* set = nullptr;
        std::string out;
        EXPECT_EQ(ZvDBExecutePreparedQuery(query, at_least, &set, rows), 0u);
        while (set && ZvDBRecordsetFetchNext(set) == 0) {
            char f[32] = {};
            uint64_t size = sizeof f;
            EXPECT_EQ(ZvDBGetFieldByIndex(set, 0, f, &size), 0u);
            out += std::string(f) + ";";
        }
        if (held)
            *held = set;
        else
            ZvDBFreeRecordset(set);
        return out;
    };
    ZvDBRecordset *first = nullptr, *second = nullptr;
    EXPECT_EQ(run(1, &first), "a;b;");
    ZvDBFreeRecordset(first);
    EXPECT_EQ(run(2, &second), "b;");
    EXPECT_EQ(second, first);  // the same set, handed out again
    // Held across the next run: it ends, and the run reads through a new one.
    EXPECT_EQ(run(1, nullptr), "a;b;");
    EXPECT_EQ(ZvDBRecordsetFetchNext(second), zverr::DB_EOF);
    ZvDBFreeRecordset(second);

    ASSERT_EQ(ZvDBExecute(conn, "ALTER TABLE \"T\" ADD COLUMN x INTEGER"), 0u);
    // H is not given and stays null; the query reads F and G alone.
    ASSERT_EQ(ZvDBExecute(conn, "INSERT INTO \"T\" (\"F\", \"G\", x) VALUES ('c', 3, 0)"), 0u);
    // The statement was prepared before the column was added, and it must find the new row c with
    // G=3 beside b.
    EXPECT_EQ(run(2, nullptr), "b;c;");

    // Changes, and parameters that do not fit the statement.
    char remove[] = "DELETE FROM \"T\" WHERE \"G\" >= ?";
    ZvDBPreparedQuery* deletion = nullptr;
    ASSERT_EQ(ZvDBCreatePreparedQuery(remove, nullptr, conn, &deletion, nullptr), 0u);
    uint64_t changed = 0;
    set_g(2);
    EXPECT_EQ(ZvDBExecutePreparedQueryNonQuery(deletion, at_least, &changed, nullptr), 0u);
    // Rows b and c have G of 2 or more, so two are deleted and a stays.
    EXPECT_EQ(changed, 2u);
    // The statement has a question mark, and with no record there is nothing to bind to it, so the
    // call is refused.
    EXPECT_EQ(ZvDBExecutePreparedQueryNonQuery(deletion, nullptr, nullptr, nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(Query("select \"F\" from \"T\""), "a\n");
    char two_statements[] = "SELECT 1; SELECT 2";
    ZvDBPreparedQuery* refused = nullptr;
    // A prepared query holds a single statement; text after the first one is refused rather than
    // ignored.
    EXPECT_EQ(ZvDBCreatePreparedQuery(two_statements, nullptr, conn, &refused, nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);

    // The queries belong to conn, so they are freed before TearDown closes it.
    ZvDBFreePreparedQuery(deletion);
    ZvDBFreePreparedQuery(query);
    ZvDBFreeRecord(at_least);
    ZvSchemeFreeTableScheme(params);
    ZvSchemeFreeTableScheme(rows);
    ZvSchemeFreeScheme(shapes);
}

TEST_F(SqliteSqlTest, RowBlocksParseIntoTheTable) {
    // The buffer and the state through the library's C functions only.
    alignas(CZvComposeBuffer) unsigned char block_bytes[sizeof(CZvComposeBuffer)];
    // The bytes are raw storage with the right alignment. No constructor runs, so ZvMsgInitCompose
    // must come before any other use, and ZvMsgFreeCompose gives back what the buffer holds.
    auto& block = *reinterpret_cast<CZvComposeBuffer*>(block_bytes);
    ASSERT_EQ(ZvMsgInitCompose(&block), 0u);
    for (int32_t i = 0; i < 1000; ++i) {
        const std::string f = "row" + std::to_string(i);
        const char16_t h[] = u"w";
        // The types follow the fields of T in order, F as c20, G as i4 and H as w10; the parser
        // has to read the block by the same layout.
        ASSERT_EQ(ZvMsgCompose(&block, "c20i4w10", f.c_str(), i, h), 0u);
    }
    alignas(CZvParseState) unsigned char state_bytes[sizeof(CZvParseState)];
    auto& state = *reinterpret_cast<CZvParseState*>(state_bytes);
    // The state is given the block's data, so the block is freed after the rows have been read
    // from it.
    ASSERT_EQ(ZvMsgInitParse(&state, block.data, block.length), 0u);
    ASSERT_EQ(ZvDBBeginTransaction(conn), 0u);  // one write of the file, not a thousand
    // The result is kept and checked after the commit and the free, so that a failed parse leaves
    // neither an open transaction nor the block behind.
    const ZvErrCode parsed = ZvDBParseToTable(t, &state);
    EXPECT_EQ(ZvDBCommit(conn), 0u);
    ZvMsgFreeCompose(&block);
    ASSERT_EQ(parsed, 0u) << zvtest::GetCapturedLog();
    // The numbers 0 to 999 add up to 999*1000/2 = 499500. F is compared as text, where row999 is
    // the greatest.
    EXPECT_EQ(Query("select count(*), sum(\"G\"), max(\"F\") from \"T\""), "1000|499500|row999\n");
    // A used-up state calls nothing.
    int calls = 0;
    // Would count a call and then return a code other than 0. The parse returning 0 with calls
    // still 0 shows that it was not called.
    auto count = +[](ZvDBRecord**, void* user) -> ZvErrCode {
        ++*static_cast<int*>(user);
        return 1;
    };
    auto done = +[](ZvDBRecord*, void*) -> ZvErrCode { return 0; };
    EXPECT_EQ(ZvDBParseToCallback(count, done, table_scheme, &state, &calls), 0u);
    EXPECT_EQ(calls, 0);
    // A missing callback is refused even though the state has no rows left.
    EXPECT_EQ(ZvDBParseToCallback(nullptr, done, table_scheme, &state, &calls), 2u);
}

// The store's name becomes a quoted table name and the scheme's name a value, so each holds the
// characters that its kind of quoting has to deal with.
TEST_F(SqliteSqlTest, StoredSchemesSaveReadAndDelete) {
    const char* store = "stored \"schemes\"";
    const char* name = "it's; DROP TABLE \"T\"";
    EXPECT_EQ(ZvDBDeleteSchemeFromDatabase2(conn, store, name), 0u);  // no table yet
    ASSERT_EQ(ZvDBSaveSchemeToDatabaseEx2(scheme, conn, store, name), 0u)
        << zvtest::GetCapturedLog();
    const std::string rows = Query("select count(*) from \"stored \"\"schemes\"\"\"");
    // Saving under the same name again must replace the rows, not add to them: the count stays as
    // it was.
    ASSERT_EQ(ZvDBSaveSchemeToDatabaseEx2(scheme, conn, store, name), 0u);
    EXPECT_EQ(Query("select count(*) from \"stored \"\"schemes\"\"\""), rows);
    // A second name in the same store, used below for the changed rows.
    ASSERT_EQ(ZvDBSaveSchemeToDatabaseEx2(scheme, conn, store, "other"), 0u);

    NS_ZvSysScheme::ZvDBScheme* read = nullptr;
    ASSERT_EQ(ZvDBCreateSchemeFromDatabase2(&read, conn, store, name), 0u)
        << zvtest::GetCapturedLog();
    // The flag makes the comparison cover the indexes too.
    EXPECT_TRUE(ZvSchemeEqualSchemesEx(read, scheme, ZV_SCHEME_EQ_INDEXES));
    ZvSchemeFreeScheme(read);
    // An unknown name in a store that exists and a store that does not exist give different codes,
    // so a caller can tell them apart.
    EXPECT_EQ(ZvDBCreateSchemeFromDatabase2(&read, conn, store, "never"), zverr::DB_EOF);
    EXPECT_EQ(ZvDBCreateSchemeFromDatabase2(&read, conn, "nostore", name), zverr::DB_NO_SUCH_TABLE);
    // A name of 64 characters is too long and is refused.
    EXPECT_EQ(ZvDBSaveSchemeToDatabaseEx2(scheme, conn, store, std::string(64, 'n').c_str()),
              zverr::COMMON_WRONG_ARGUMENTS);

    // Keys read without regard to case, their sections named by the key as
    // read; other keys of the scheme's section dropped.
    ASSERT_EQ(ZvDBExecute(conn,
                          "UPDATE \"stored \"\"schemes\"\"\" SET \"key\"='TABLE' "
                          "WHERE \"key\"='table' AND \"name\"='other';"
                          "UPDATE \"stored \"\"schemes\"\"\" SET \"section\"='TABLE:s:T' "
                          "WHERE \"section\"='table:s:T' AND \"name\"='other';"
                          "INSERT INTO \"stored \"\"schemes\"\"\" VALUES "
                          "(99,'other','dbscheme:s','comment','x')"),
              0u);
    ASSERT_EQ(ZvDBCreateSchemeFromDatabase2(&read, conn, store, "other"), 0u)
        << zvtest::GetCapturedLog();
    EXPECT_TRUE(ZvSchemeEqualSchemesEx(read, scheme, ZV_SCHEME_EQ_INDEXES));
    ZvSchemeFreeScheme(read);
    // The scheme has just been freed; the pointer is cleared before the next call, which is
    // expected to fail.
    read = nullptr;
    // "7x" starts with a digit but is not a number. The read must refuse it instead of taking the
    // 7.
    ASSERT_EQ(ZvDBExecute(conn,
                          "UPDATE \"stored \"\"schemes\"\"\" SET \"value\"='7x' "
                          "WHERE \"key\"='lifenum' AND \"name\"='other'"),
              0u);
    EXPECT_EQ(ZvDBCreateSchemeFromDatabase2(&read, conn, store, "other"),
              zverr::COMMON_WRONG_ARGUMENTS);

    EXPECT_EQ(ZvDBDeleteSchemeFromDatabase2(conn, store, name), 0u);
    // The other delete function, on the second name. After both deletes the store table is still
    // there, but empty.
    EXPECT_EQ(ZvDBDeleteSchemeFromDatabase3(conn, store, "other"), 0u);
    EXPECT_EQ(Query("select count(*) from \"stored \"\"schemes\"\"\""), "0\n");
    EXPECT_EQ(Query("select count(*) from \"T\""), "0\n");  // the table stays
}

}  // namespace
