// Every field type through the SQLite driver: stored as the mapping says,
// read back equal, and converted on request.
#include <cstring>

#include "sqlite_fixture.h"
#include "zvsys/convert.h"
#include "zvdb/zvdb.h"

namespace {

using sqlitetest::SqliteTest;

// The table is called all, which is an SQL keyword, so the statements below write it in double
// quotes.
const char kTable[] = "table:v:all";

class SqliteValuesTest : public SqliteTest {
  protected:
    // Base set-up runs first, then the table is created before it is opened. The table scheme is
    // freed only after both calls that use it. A failed ASSERT leaves SetUp early; the test body
    // is then skipped, but TearDown still runs.
    void SetUp() override {
        SqliteTest::SetUp();
        scheme = sqlitetest::SchemeOf(
            "v", {{"dbscheme:v", "table", "all"},      {kTable, "field", "id,u8"},
                  {kTable, "field", "a,a"},            {kTable, "field", "i1,i1"},
                  {kTable, "field", "i2,i2"},          {kTable, "field", "i4,i4"},
                  {kTable, "field", "i8,i8"},          {kTable, "field", "u1,u1"},
                  {kTable, "field", "u2,u2"},          {kTable, "field", "u4,u4"},
                  {kTable, "field", "f,f"},            {kTable, "field", "c,c20"},
                  {kTable, "field", "w,w10"},          {kTable, "field", "b,b4"},
                  {kTable, "field", "z,z8"},           {kTable, "field", "t,t"},
                  {kTable, "field", "d,d16.5"},        {kTable, "field", "n,i4"},
                  {kTable, "index", "pk,unique,id"}});
        ASSERT_NE(scheme, nullptr);
        Open(scheme);
        NS_ZvSysScheme::ZvDBTableScheme* table = Table(0);
        ASSERT_EQ(ZvDBCreateTable(conn, table), 0u) << zvtest::GetCapturedLog();
        ASSERT_EQ(ZvDBOpenTable(conn, table, &t), 0u);
        ZvSchemeFreeTableScheme(table);
    }
    void TearDown() override {
        // t is still null when SetUp stopped before the open. The table is closed before the base
        // class tears down.
        if (t) ZvDBCloseTable(t);
        SqliteTest::TearDown();
    }
    // A record filled with one value of every type; id as given.
    ZvDBRecord* FullRecord(uint64_t id, const ZvTIME& time) {
        // The caller frees the returned record. Checks here are EXPECT, since ASSERT works only in
        // functions returning void.
        ZvDBRecord* r = nullptr;
        EXPECT_EQ(ZvDBNewRecord(t, &r), 0u);
        const char a = 'Q';
        const int8_t i1 = -5;
        // Too wide for one signed byte, which the narrowing test relies on.
        const int16_t i2 = -300;
        const int32_t i4 = -70000;
        const int64_t i8 = -5000000000LL;
        // The unsigned values lie above the signed maximum of their width, so a signed reading
        // would show: 250 would come back as -6 and 65000 as -536.
        const uint8_t u1 = 250;
        const uint16_t u2 = 65000;
        const uint32_t u4 = 4000000000u;
        const double f = 2.5;
        // Four UTF-16 units and a terminator, 10 bytes. The quote character checks that text
        // reaches the database intact, as do the quote, semicolon and dashes in c.
        const char16_t w[] = u"\u0416x'\u00e9";
        // The leading zero byte shows that a binary value is not cut at its first zero.
        const unsigned char b[4] = {0x00, 0xFF, 0x10, 0x7F};
        // The first four bytes hold the length 3, low byte first, and the three data bytes follow.
        // Only the data is stored: the query below expects ABCDEF.
        const unsigned char z[7] = {3, 0, 0, 0, 0xAB, 0xCD, 0xEF};
        EXPECT_EQ(ZvDBSetField(r, "id", &id, sizeof id), 0u);
        EXPECT_EQ(ZvDBSetField(r, "a", &a, 1), 0u);
        EXPECT_EQ(ZvDBSetField(r, "i1", &i1, 1), 0u);
        EXPECT_EQ(ZvDBSetField(r, "i2", &i2, 2), 0u);
        EXPECT_EQ(ZvDBSetField(r, "i4", &i4, 4), 0u);
        EXPECT_EQ(ZvDBSetField(r, "i8", &i8, 8), 0u);
        EXPECT_EQ(ZvDBSetField(r, "u1", &u1, 1), 0u);
        EXPECT_EQ(ZvDBSetField(r, "u2", &u2, 2), 0u);
        EXPECT_EQ(ZvDBSetField(r, "u4", &u4, 4), 0u);
        EXPECT_EQ(ZvDBSetField(r, "f", &f, 8), 0u);
        EXPECT_EQ(ZvDBSetField(r, "c", "O'Brien; --", 12), 0u);
        EXPECT_EQ(ZvDBSetField(r, "w", w, sizeof w), 0u);
        EXPECT_EQ(ZvDBSetField(r, "b", b, 4), 0u);
        EXPECT_EQ(ZvDBSetField(r, "z", z, sizeof z), 0u);
        EXPECT_EQ(ZvDBSetField(r, "t", &time, sizeof time), 0u);
        unsigned char d[16] = {};
        uint64_t size = sizeof d;
        int32_t is_null = 0;
        // The text has exactly five digits after the point, the scale of d16.5, so nothing needs
        // rounding.
        EXPECT_EQ(ZvStrToZvType(d, &size, &is_null, "d16.5", 16, 5, "-1234.56789", 0), 0u);
        EXPECT_EQ(ZvDBSetField(r, "d", d, size), 0u);
        EXPECT_EQ(ZvDBSetFieldNull(r, "n"), 0u);
        return r;
    }
    // The record's whole row with null flags, to compare two records.
    static std::string Image(ZvDBRecord* r) {
        // Each field becomes index:code/null/bytes|, so the -5 in i1 gives "2:0/0/", the byte FB
        // and "|". With the return code included, a read that fails in only one of the records
        // shows as a difference. Zero bytes are kept because the string is built with a length.
        // Fields are expected to fit the 64 bytes.
        std::string image;
        uint64_t count = 0;
        ZvDBGetFieldsCount(r, &count);
        for (uint32_t i = 0; i < count; ++i) {
            char buffer[64] = {};
            // Set again for each field, because the call replaces the capacity with the value's
            // length.
            uint64_t size = sizeof buffer;
            int is_null = 0;
            const ZvErrCode rc = ZvDBGetFieldByIndexEx(r, i, buffer, &size, &is_null);
            image += std::to_string(i) + ":" + std::to_string(rc) + "/" + std::to_string(is_null) +
                     "/" + std::string(buffer, size) + "|";
        }
        return image;
    }

    ZvDBTable* t = nullptr;
};

TEST_F(SqliteValuesTest, EveryTypeRoundTripsAndIsStoredAsMapped) {
    const ZvTIME time{2014, 5, 6, 10, 20, 30, 0, 45};
    // The largest 64-bit id has the same bits as -1. SQLite integers are signed, so the raw query
    // shows -1 while the driver reads the original value back.
    ZvDBRecord* written = FullRecord(18446744073709551615ull, time);
    ASSERT_EQ(ZvDBInsertRecord(written), 0u) << zvtest::GetCapturedLog();

    ZvDBRecordset* set = nullptr;
    ASSERT_EQ(ZvDBTableToRecordset(t, nullptr, nullptr, &set), 0u);
    ASSERT_EQ(ZvDBRecordsetFetchNext(set), 0u) << zvtest::GetCapturedLog();
    // A recordset can be read like a record and stands for its current row, so the comparison
    // comes before the next fetch.
    EXPECT_EQ(Image(set), Image(written));
    EXPECT_EQ(ZvDBRecordsetFetchNext(set), zverr::DB_EOF);
    ZvDBFreeRecordset(set);

    // The character field is stored as a number: 'Q' appears as 81. The wide text comes out as
    // UTF-8, and the final 45 of the time as .045.
    EXPECT_EQ(Query("select id, a, i1, i2, i4, i8, u1, u2, u4, f, c, w, hex(b), hex(z), t, d, "
                    "n is null from \"all\""),
              "-1|81|-5|-300|-70000|-5000000000|250|65000|4000000000|2.5|O'Brien; --|"
              "\xD0\x96x'\xC3\xA9|00FF107F|ABCDEF|2014-05-06 10:20:30.045|-1234.56789|1\n");
    EXPECT_EQ(Query("select typeof(id), typeof(f), typeof(c), typeof(b), typeof(t) from \"all\""),
              "integer|real|text|blob|text\n");

    // Update and delete address the row by its unique index.
    const int32_t i4 = 17;
    ASSERT_EQ(ZvDBSetField(written, "i4", &i4, 4), 0u);
    EXPECT_EQ(ZvDBUpdateRecord(written), 0u);
    EXPECT_EQ(Query("select i4 from \"all\""), "17\n");
    EXPECT_EQ(ZvDBDeleteRecord(written), 0u);
    EXPECT_EQ(Query("select count(*) from \"all\""), "0\n");
    ZvDBFreeRecord(written);
}

TEST_F(SqliteValuesTest, TimesCompareAsTextAndConditionsSelectRows) {
    for (uint64_t id = 1; id <= 3; ++id) {
        // Ids 1, 2 and 3 get January 9, 18 and 27, two before the limit used below and one after
        // it.
        const ZvTIME time{2020, 1, static_cast<uint8_t>(id * 9), 8, 0, 0, 0, 0};
        ZvDBRecord* r = FullRecord(id, time);
        ASSERT_EQ(ZvDBInsertRecord(r), 0u);
        ZvDBFreeRecord(r);
    }
    ZvDBWhere* where = nullptr;
    ZvDBOrderBy* order = nullptr;
    // Stored times have zero-padded parts from year down to milliseconds, so text order is time
    // order.
    ASSERT_EQ(ZvDBCreateWhere("\"t\" < '2020-01-20 00:00:00'", conn, &where), 0u);
    ASSERT_EQ(ZvDBCreateOrderBy("\"id\" DESC", conn, &order), 0u);
    ZvDBRecordset* set = nullptr;
    ASSERT_EQ(ZvDBTableToRecordset(t, where, order, &set), 0u);
    std::string ids;
    // Any non-zero code ends the loop, not just the end of data; the check on ids catches an early
    // stop.
    while (ZvDBRecordsetFetchNext(set) == 0) {
        uint64_t id = 0;
        ZvDBGetFieldUINT64(set, "id", &id);
        ids += std::to_string(id) + ",";
    }
    EXPECT_EQ(ids, "2,1,");
    ZvDBFreeRecordset(set);
    EXPECT_EQ(ZvDBDeleteRecords(t, where), 0u);
    EXPECT_EQ(Query("select id from \"all\""), "3\n");
    ZvDBFreeWhere(where);
    // A condition with a second statement is refused.
    ASSERT_EQ(ZvDBCreateWhere("1=1; DROP TABLE \"all\"", conn, &where), 0u);
    // Creating the condition succeeds; the refusal comes when it is used. The truncate that
    // follows then shows that the table still exists.
    EXPECT_EQ(ZvDBDeleteRecords(t, where), zverr::COMMON_WRONG_ARGUMENTS);
    ZvDBFreeWhere(where);
    ZvDBFreeOrderBy(order);
    EXPECT_EQ(ZvDBTruncateTable(t), 0u);
    EXPECT_EQ(Query("select count(*) from \"all\""), "0\n");
}

TEST_F(SqliteValuesTest, FieldsConvertBetweenWidthsTextAndTime) {
    const ZvTIME time{2021, 12, 31, 23, 59, 58, 0, 7};
    ZvDBRecord* r = FullRecord(42, time);
    ASSERT_EQ(ZvDBInsertRecord(r), 0u);
    ZvDBFreeRecord(r);
    ZvDBRecordset* set = nullptr;
    // Columns are addressed by their place in the select list: id is 0, i2 is 1, t is 2, c is 3
    // and n is 4.
    ASSERT_EQ(ZvDBSQLStatementToRecordset(conn, "SELECT id, i2, t, c, n FROM \"all\"", &set, nullptr),
              0u);
    ASSERT_EQ(ZvDBRecordsetFetchNext(set), 0u);
    uint32_t id = 0;
    EXPECT_EQ(ZvDBGetFieldByIndexWithoutSchemeUINT32(set, 0, &id), 0u);
    EXPECT_EQ(id, 42u);
    int8_t narrow = 0;
    EXPECT_EQ(ZvDBGetFieldByIndexWithoutSchemeINT8(set, 1, &narrow), 0u);
    // Narrowing keeps the low byte and reports success: -300 is FED4 in 16 bits, and D4 is -44.
    EXPECT_EQ(narrow, static_cast<int8_t>(-300));
    ZvTIME read{};
    EXPECT_EQ(ZvDBGetFieldByIndexWithoutSchemeZvTIME(set, 2, &read), 0u);
    EXPECT_EQ(std::memcmp(&read, &time, sizeof time), 0);
    char text[32] = {};
    uint64_t size = sizeof text;
    EXPECT_EQ(ZvDBGetFieldByIndexWithoutScheme(set, 1, text, &size, "c", 31, 0), 0u);
    EXPECT_STREQ(text, "-300");
    size = 2;
    EXPECT_EQ(ZvDBGetFieldByIndexWithoutScheme(set, 3, text, &size, "c", 31, 0),
              zverr::COMMON_BUFFER_TOO_SMALL);
    // On a short buffer, size returns the space needed: 11 characters and the terminator.
    EXPECT_EQ(size, 12u);
    int is_null = 0;
    // The failed call left 12 in size, so the full capacity is restored.
    size = sizeof text;
    EXPECT_EQ(ZvDBGetFieldByIndexWithoutSchemeEx(set, 4, text, &size, &is_null, "i4", 4, 0), 0u);
    EXPECT_EQ(is_null, 1);
    // Index 9 lies past the five selected columns.
    EXPECT_EQ(ZvDBGetFieldByIndexWithoutScheme(set, 9, text, &size, "i4", 4, 0),
              zverr::DB_NO_SUCH_FIELD);
    ZvDBFreeRecordset(set);
}

}  // namespace
