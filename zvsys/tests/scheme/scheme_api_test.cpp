// The handle and accessor exports over a scheme built from ini text: items
// by kind, fields, indexes, custom attributes, copy-out rules, references.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scheme_test_util.h"
#include "zvsys/scheme.h"

namespace {

using namespace zvtest;
using NS_ZvSysScheme::ZvDBIndex;
using NS_ZvSysScheme::ZvDBScheme;
using NS_ZvSysScheme::ZvDBTableScheme;

// Runs the C-style accessors of a scheme, its tables, fields and indexes against known ini text,
// checking results and error codes. The fixture builds the Orders scheme afresh for each of its
// tests, and Table fetches one item from it as an owning pointer. Tables and indexes obtained from
// the accessors are references the caller must free, by a smart pointer or by hand. Many calls
// share a size argument that carries the buffer's capacity in and the needed size out, so tests
// set it again where the capacity matters. Tests that need unusual names or keys build small
// schemes of their own.
class SchemeApiTest : public testing::Test {
  protected:
    void SetUp() override {
        // rc starts as a failure, so a Build that never set it would be noticed. A failed ASSERT
        // in SetUp keeps gtest from running the test body, which could not work without the
        // scheme.
        ZvErrCode rc = 1;
        m_scheme = Build(kOrdersText, "Orders", &rc);
        ASSERT_EQ(rc, 0u);
        ASSERT_TRUE(m_scheme);
    }

    // The default kind finds tables and views alike. A failed lookup is recorded by EXPECT, and
    // the test goes on with whatever the pointer then holds, which is null if the call did not set
    // it.
    TablePtr Table(const char* name, uint32_t kind = ZV_SCHEME_ITEM_ALL) {
        ZvDBTableScheme* t = nullptr;
        EXPECT_EQ(ZvSchemeGetItemByName(m_scheme.get(), name, &t, kind), 0u) << name;
        return TablePtr(t);
    }

    SchemePtr m_scheme;
};

TEST_F(SchemeApiTest, WholeSchemeAsBuilt) {
    // One dump fixes the order of items, fields and indexes as well as their values. Later tests
    // rely on it: open_orders stands between the two tables, price is field 2 of orders with a
    // source in quotes, and the custom key kind occurs twice, hot before cold.
    EXPECT_EQ(Describe(m_scheme.get()),
              "scheme Orders life 42\n"
              "table orders primary orders key 0\n"
              "  field 0 id i8 8.0 <- orders.id default ''\n"
              "  field 1 broker_code c7 7.0 <- orders.broker_code default ''\n"
              "  field 2 price d16.5 16.5 <- quotes.last default ''\n"
              "  field 3 note c20 20.0 <- orders.note default 'a,b'\n"
              "  field 4 placed t 0.0 <- orders.placed default ''\n"
              "  index IDX_orders_ID_U on orders unique: id asc\n"
              "  index IDX_orders_broker on orders: broker_code desc placed asc\n"
              "  custom kind=hot\n"
              "  custom kind=cold\n"
              "  custom store=disk\n"
              "view open_orders primary orders key 0\n"
              "  field 0 id i8 8.0 <- orders.id default ''\n"
              "  field 1 left u4 4.0 <- open_orders.left default ''\n"
              "table deals primary deals key 0\n"
              "  field 0 replID i8 8.0 <- deals.replID default ''\n"
              "  field 1 qty i4 4.0 <- deals.qty default ''\n"
              "  field 2 sum s18.2 18.2 <- deals.sum default ''\n"
              "  field 3 raw b16 16.0 <- deals.raw default ''\n"
              "  field 4 wide w10 10.0 <- deals.wide default ''\n"
              "  field 5 blob z100 100.0 <- deals.blob default ''\n"
              "  field 6 flag a 0.0 <- deals.flag default ''\n"
              "  field 7 rate f 0.0 <- deals.rate default ''\n"
              "  index IDX_deals_ID_U on deals unique: replID asc\n"
              "  index IDX_deals_qty on deals: qty asc sum desc\n"
              "  index IDX_deals_third on deals: flag asc\n");
}

TEST_F(SchemeApiTest, ItemsByKind) {
    ZvDBScheme* s = m_scheme.get();
    uint32_t count = 0;
    EXPECT_EQ(ZvSchemeGetTableCount(s, &count), 0u);
    EXPECT_EQ(count, 2u);  // views are not tables
    EXPECT_EQ(ZvSchemeGetItemCount(s, &count, ZV_SCHEME_ITEM_ALL), 0u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(ZvSchemeGetItemCount(s, &count, ZV_SCHEME_ITEM_VIEW), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(ZvSchemeGetItemCount(s, &count, 3), zverr::DB_NO_SUCH_ITEM);

    ZvDBTableScheme* t = nullptr;
    // An index counts within the kind asked for. Table 1 is deals because the view is skipped,
    // while item 1 of all kinds, fetched below, is open_orders.
    ASSERT_EQ(ZvSchemeGetTableByIndex(s, 1, &t), 0u);
    EXPECT_EQ(TextOf(ZvSchemeGetTableName, t), "deals");
    // t is reused for the next lookup, so its reference has to be released first.
    ZvSchemeFreeTableScheme(t);
    EXPECT_EQ(ZvSchemeGetTableByIndex(s, 2, &t), zverr::COMMON_WRONG_ARGUMENTS);
    ASSERT_EQ(ZvSchemeGetItemByIndex(s, 1, &t, ZV_SCHEME_ITEM_ALL), 0u);
    EXPECT_EQ(TextOf(ZvSchemeGetTableName, t), "open_orders");
    ZvSchemeFreeTableScheme(t);
    EXPECT_EQ(ZvSchemeGetItemByIndex(s, 1, &t, ZV_SCHEME_ITEM_VIEW), zverr::COMMON_WRONG_ARGUMENTS);
    // An unknown kind gives DB_NO_SUCH_ITEM here and in the count, but COMMON_WRONG_ARGUMENTS in
    // the lookup by name, as the last row of the table below shows.
    EXPECT_EQ(ZvSchemeGetItemByIndex(s, 0, &t, 3), zverr::DB_NO_SUCH_ITEM);

    // The error names the kind that was searched: a view looked up as a table gives
    // DB_NO_SUCH_TABLE, a table looked up as a view gives DB_NO_SUCH_VIEW. Names are
    // case-sensitive, so "DEALS" is not found, and an empty name is a wrong argument, not a
    // missing item.
    const struct {
        const char* name;
        uint32_t kind;
        ZvErrCode rc;
    } lookups[] = {
        {"deals", ZV_SCHEME_ITEM_TABLE, 0},
        {"open_orders", ZV_SCHEME_ITEM_TABLE, zverr::DB_NO_SUCH_TABLE},
        {"open_orders", ZV_SCHEME_ITEM_VIEW, 0},
        {"deals", ZV_SCHEME_ITEM_VIEW, zverr::DB_NO_SUCH_VIEW},
        {"open_orders", ZV_SCHEME_ITEM_ALL, 0},
        {"DEALS", ZV_SCHEME_ITEM_ALL, zverr::DB_NO_SUCH_ITEM},
        {"", ZV_SCHEME_ITEM_ALL, zverr::COMMON_WRONG_ARGUMENTS},
        {"deals", 3, zverr::COMMON_WRONG_ARGUMENTS},
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(std::string(l.name) + " " + std::to_string(l.kind));
        // Cleared in each round, so that the check below can tell whether the call handed out a
        // table. Freeing it afterwards is fine on failure too, as the free function accepts null.
        t = nullptr;
        EXPECT_EQ(ZvSchemeGetItemByName(s, l.name, &t, l.kind), l.rc);
        EXPECT_EQ(t != nullptr, l.rc == 0);
        ZvSchemeFreeTableScheme(t);
    }
    EXPECT_EQ(ZvSchemeGetTableByName(s, "open_orders", &t), zverr::DB_NO_SUCH_TABLE);
    EXPECT_EQ(ZvSchemeGetTableByName(s, nullptr, &t), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST_F(SchemeApiTest, Enumerations) {
    struct Seen {
        std::string names;
        // Counts down to the call that stops the walk. Starting at 2, the second call reaches 0
        // and returns 99; starting at -1, the count moves away from 0 and the walk runs to its
        // end.
        int stop_at = -1;
    };
    // The lambda captures nothing, so it can be passed as a plain function pointer; its state
    // travels through the user pointer.
    const auto collect = [](ZvDBTableScheme* t, void* user) {
        auto* seen = static_cast<Seen*>(user);
        seen->names += TextOf(ZvSchemeGetTableName, t) + " ";
        return --seen->stop_at == 0 ? 99 : 0;
    };
    Seen tables;
    EXPECT_EQ(ZvSchemeEnumTablesFromScheme(m_scheme.get(), collect, &tables), 0u);
    EXPECT_EQ(tables.names, "orders deals ");
    Seen all{"", 2};
    // A nonzero result of the callback ends the walk and becomes the result of the enumeration.
    // deals is therefore missing from the names.
    EXPECT_EQ(ZvSchemeEnumItemsFromScheme(m_scheme.get(), collect, &all, ZV_SCHEME_ITEM_ALL), 99u);
    EXPECT_EQ(all.names, "orders open_orders ");
    Seen views;
    EXPECT_EQ(ZvSchemeEnumItemsFromScheme(m_scheme.get(), collect, &views, ZV_SCHEME_ITEM_VIEW),
              0u);
    EXPECT_EQ(views.names, "open_orders ");
    EXPECT_EQ(ZvSchemeEnumItemsFromScheme(m_scheme.get(), collect, &views, 3),
              zverr::DB_NO_SUCH_ITEM);
    EXPECT_EQ(ZvSchemeEnumTablesFromScheme(m_scheme.get(), nullptr, nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
}

TEST_F(SchemeApiTest, FieldAccessors) {
    TablePtr orders = Table("orders");
    ZvDBTableScheme* t = orders.get();
    uint32_t number = 0;
    EXPECT_EQ(ZvSchemeGetFieldIndexByName(t, "price", &number), 0u);
    EXPECT_EQ(number, 2u);
    EXPECT_EQ(ZvSchemeGetFieldIndexByName(t, "Price", &number), zverr::DB_NO_SUCH_FIELD);

    ZvFieldInfo info{};
    ASSERT_EQ(ZvSchemeGetFieldInfoByName(t, "price", &info), 0u);
    EXPECT_EQ(info.field_number, 2);
    EXPECT_STREQ(info.type, "d16.5");
    // orders has five fields, 0 to 4, so 5 is the first number out of range.
    EXPECT_EQ(ZvSchemeGetFieldInfoByIndex(t, 5, &info), zverr::DB_NO_SUCH_FIELD);
    EXPECT_EQ(ZvSchemeGetFieldInfoByName(t, "nope", &info), zverr::DB_NO_SUCH_FIELD);
    EXPECT_EQ(ZvSchemeGetFieldInfoByIndex(t, 0, nullptr), zverr::COMMON_WRONG_ARGUMENTS);

    uint32_t size = 0;
    int32_t precision = 0;
    char letter = 0;
    ASSERT_EQ(ZvSchemeGetTypeSizeInfo(t, 2, &size, &precision, &letter), 0u);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(precision, 5);
    EXPECT_EQ(letter, 'd');
    EXPECT_EQ(ZvSchemeGetTypeSizeInfo(t, 9, &size, &precision, &letter), zverr::DB_NO_SUCH_FIELD);
    // Each out pointer is required, even precision for an i8 field.
    EXPECT_EQ(ZvSchemeGetTypeSizeInfo(t, 0, &size, nullptr, &letter),
              zverr::COMMON_WRONG_ARGUMENTS);

    // Storage sizes of the type letters.
    const uint64_t sizes[] = {8, 8, 2 + 8 + 1, 21, 10};
    for (uint32_t i = 0; i < 5; ++i) {
        uint64_t storage = 0;
        EXPECT_EQ(ZvSchemeGetFieldMaxSizeByIndex(t, i, &storage), 0u);
        EXPECT_EQ(storage, sizes[i]) << i;
    }
    uint64_t storage = 0;
    EXPECT_EQ(ZvSchemeGetFieldMaxSizeByIndex(t, 5, &storage), zverr::DB_NO_SUCH_FIELD);

    char text[64];
    uint32_t text_size = sizeof text;
    EXPECT_EQ(ZvSchemeGetFieldDefValueByName(t, "note", text, &text_size), 0u);
    EXPECT_STREQ(text, "a,b");
    EXPECT_EQ(ZvSchemeGetFieldDefValueByName(t, "nope", text, &text_size), zverr::DB_NO_SUCH_FIELD);
    // A number out of range is a wrong argument here, whereas the lookup by name above and the
    // source lookup below answer DB_NO_SUCH_FIELD.
    EXPECT_EQ(ZvSchemeGetFieldDefValueByIndex(t, 5, text, &text_size),
              zverr::COMMON_WRONG_ARGUMENTS);
    // The calls above may have changed the size, so the full capacity is set again.
    text_size = sizeof text;
    EXPECT_EQ(ZvSchemeGetFieldSource(t, 2, text, &text_size, 1), 0u);
    EXPECT_STREQ(text, "\"quotes\".\"last\"");
    // The size counts the terminator: 8 for the quoted table, 1 for the dot, 6 for the quoted
    // field and 1 more make 16.
    EXPECT_EQ(text_size, 16u);
    EXPECT_EQ(ZvSchemeGetFieldSource(t, 5, text, &text_size, 0), zverr::DB_NO_SUCH_FIELD);
}

// Each quoted part of a source is one whole SQL name: embedded quotes are
// doubled, dots stay inside, an empty part stays "".
TEST(SchemeFieldSource, QuotedPartsDoubleTheirQuotes) {
    ZvErrCode rc = 1;
    // The first field names no source and gets its own table and name, we"ird.t and a"b. The
    // second gives .x, a source whose table part is empty.
    SchemePtr s = Build(
        "[dbscheme:Q]\ntable=we\"ird.t\n[table:Q:we\"ird.t]\nfield=a\"b,i8\n"
        "field=c,i8,.x\n",
        "Q", &rc);
    ASSERT_EQ(rc, 0u);
    ZvDBTableScheme* t = nullptr;
    ASSERT_EQ(ZvSchemeGetTableByIndex(s.get(), 0, &t), 0u);
    TablePtr held(t);
    const struct {
        uint32_t field;
        int quoted;
        const char* text;
    } cases[] = {
        {0, 1, "\"we\"\"ird.t\".\"a\"\"b\""}, {0, 0, "we\"ird.t.a\"b"}, {1, 1, "\"\".\"x\""}};
    for (const auto& c : cases) {
        char text[64];
        uint32_t size = sizeof text;
        ASSERT_EQ(ZvSchemeGetFieldSource(t, c.field, text, &size, c.quoted), 0u);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(SchemeApiTest, PrimaryKeys) {
    // 77 is a marker that shows the call wrote its answer. A result of 0 alone does not tell a key
    // in field 0 from an item without a key, since both calls below succeed with 0.
    uint32_t number = 77;
    // "id" is field 0 in orders; the view has none.
    EXPECT_EQ(ZvSchemeGetPrimaryKey(Table("orders").get(), &number), 0u);
    EXPECT_EQ(number, 0u);
    number = 77;
    EXPECT_EQ(ZvSchemeGetPrimaryKey(Table("open_orders").get(), &number), 0u);
    EXPECT_EQ(number, 0u);

    ZvErrCode rc = 1;
    // Table b names a key that is not among its fields. The build still succeeds, and the error
    // appears when the key is asked for. In table a the key y is field 1.
    SchemePtr keyed = Build(
        "[dbscheme:K]\ntable=a\ntable=b\n"
        "[table:K:a]\nfield=x,i4\nfield=y,i4\nprimary_key=y\n"
        "[table:K:b]\nfield=x,i4\nprimary_key=z\n",
        "K", &rc);
    ASSERT_EQ(rc, 0u);
    ZvDBTableScheme* t = nullptr;
    ASSERT_EQ(ZvSchemeGetTableByName(keyed.get(), "a", &t), 0u);
    TablePtr a(t);
    EXPECT_EQ(ZvSchemeGetPrimaryKey(t, &number), 0u);
    EXPECT_EQ(number, 1u);
    ASSERT_EQ(ZvSchemeGetTableByName(keyed.get(), "b", &t), 0u);
    TablePtr b(t);
    EXPECT_EQ(ZvSchemeGetPrimaryKey(t, &number), zverr::DB_NO_SUCH_FIELD);
}

TEST_F(SchemeApiTest, IndexAccessors) {
    TablePtr deals = Table("deals");
    ZvDBIndex* index = nullptr;
    EXPECT_EQ(ZvSchemeGetIndexByIndex(deals.get(), 3, &index), zverr::DB_NO_SUCH_INDEX);
    ASSERT_EQ(ZvSchemeGetIndexByIndex(deals.get(), 1, &index), 0u);
    IndexPtr held(index);
    ZvIndexFieldInfo info{};
    // Index 1 of deals sorts by qty ascending, then sum descending, so its field 1 is sum and
    // order 1 means descending.
    ASSERT_EQ(ZvSchemeGetIndexFieldInfo(index, 1, &info), 0u);
    EXPECT_STREQ(info.name, "sum");
    EXPECT_EQ(info.order, 1);
    // A field number past the end of the index also gives DB_NO_SUCH_INDEX.
    EXPECT_EQ(ZvSchemeGetIndexFieldInfo(index, 2, &info), zverr::DB_NO_SUCH_INDEX);
    int32_t unique = 5;
    EXPECT_EQ(ZvSchemeGetIndexInfo(index, &unique), 0u);
    EXPECT_EQ(unique, 0);
}

TEST_F(SchemeApiTest, CustomAttributes) {
    TablePtr orders = Table("orders");
    ZvDBTableScheme* t = orders.get();
    char value[8];
    // The copy-out rules of this one export, case by case.
    const struct {
        const char* key;
        bool with_buffer;
        uint32_t given;
        ZvErrCode rc;
        uint32_t size_after;
    } cases[] = {
        {"kind", true, 8, 0, 4},  // the first of the repeated key
        {"kind", false, 8, zverr::COMMON_REAL_SIZE_RETURNED, 4},
        {"kind", true, 3, zverr::COMMON_BUFFER_TOO_SMALL, 4},
        {"kind", false, 3, zverr::COMMON_REAL_SIZE_RETURNED, 4},
        {"none", true, 8, zverr::DB_NO_SUCH_FIELD, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.given));
        uint32_t size = c.given;
        // A null buffer asks for the size, whatever size was given: "hot" and its terminator make
        // 4. With a buffer of 3 the call fails but still reports 4, and a missing key leaves the
        // size as it was.
        EXPECT_EQ(ZvSchemeGetCustomField(t, c.key, c.with_buffer ? value : nullptr, &size), c.rc);
        EXPECT_EQ(size, c.size_after);
        if (c.rc == 0) {
            EXPECT_STREQ(value, "hot");
        }
    }
    EXPECT_EQ(ZvSchemeGetCustomField(t, "kind", value, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeGetCustomField(t, nullptr, value, nullptr), zverr::COMMON_WRONG_ARGUMENTS);

    // Setting a repeated key replaces its first value and leaves the second, so kind=cold remains.
    EXPECT_EQ(ZvSchemeSetCustomField(t, "kind", "warm"), 0u);
    EXPECT_EQ(ZvSchemeSetCustomField(t, "added", "1"), 0u);
    std::string all;
    EXPECT_EQ(ZvSchemeEnumCustomFields(
                  t,
                  [](const char* k, const char* v, void* user) {
                      *static_cast<std::string*>(user) += std::string(k) + "=" + v + " ";
                      return 0;
                  },
                  &all),
              0u);
    // added was set last but comes first: the walk goes by key, and values under one key keep
    // their order.
    EXPECT_EQ(all, "added=1 kind=warm kind=cold store=disk ");
    const auto stop = [](const char*, const char*, void*) { return 5; };
    EXPECT_EQ(ZvSchemeEnumCustomFields(t, stop, nullptr), 5u);
}

TEST_F(SchemeApiTest, TextCopyOut) {
    ZvDBScheme* s = m_scheme.get();
    char name[16];
    memset(name, 'x', sizeof name);
    // "Orders" needs 7 bytes with its terminator, so 6 is one short. The x left in name[0] shows
    // that no partial text was copied.
    uint32_t size = 6;
    EXPECT_EQ(ZvSchemeGetSchemeName(s, name, &size), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(name[0], 'x');
    size = 100;
    // A null buffer counts as too small here, even with a size of 100, unlike the custom field
    // call with its COMMON_REAL_SIZE_RETURNED. The size it reports, 7, is then just enough for the
    // next call.
    EXPECT_EQ(ZvSchemeGetSchemeName(s, nullptr, &size), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(ZvSchemeGetSchemeName(s, name, &size), 0u);
    EXPECT_STREQ(name, "Orders");
    EXPECT_EQ(ZvSchemeGetSchemeName(s, name, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeGetSchemeName(nullptr, name, &size), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST_F(SchemeApiTest, ReferencesAndLifeNumber) {
    ZvDBScheme* second = nullptr;
    ASSERT_EQ(ZvDBMakeNewPtrScheme(m_scheme.get(), &second), 0u);
    // The new reference is the same pointer, not a copy of the scheme, so each of the two must be
    // released once.
    EXPECT_EQ(second, m_scheme.get());
    ZvDBTableScheme* t = nullptr;
    ASSERT_EQ(ZvSchemeGetTableByIndex(second, 0, &t), 0u);
    ZvDBTableScheme* t2 = nullptr;
    ASSERT_EQ(ZvDBMakeNewPtrTableScheme(t, &t2), 0u);
    // Both scheme references go before the table is read. The fixture's pointer is empty from here
    // on, so it frees nothing at the end of the test.
    m_scheme.reset();
    ZvSchemeFreeScheme(second);  // the table schemes outlive their scheme
    EXPECT_EQ(TextOf(ZvSchemeGetTableName, t2), "orders");
    ZvSchemeFreeTableScheme(t);
    ZvSchemeFreeTableScheme(t2);

    // A value that is not null, and is never dereferenced, shows that the call really writes null.
    // A null source is accepted; a null out pointer is not.
    ZvDBScheme* null_out = reinterpret_cast<ZvDBScheme*>(1);
    EXPECT_EQ(ZvDBMakeNewPtrScheme(nullptr, &null_out), 0u);
    EXPECT_EQ(null_out, nullptr);
    EXPECT_EQ(ZvDBMakeNewPtrScheme(nullptr, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeFreeScheme(nullptr), 0u);
    EXPECT_EQ(ZvSchemeFreeTableScheme(nullptr), 0u);
    EXPECT_EQ(ZvSchemeFreeIndex(nullptr), 0u);

    ZvErrCode rc = 1;
    // The fixture's scheme was given up above, so the life number needs a new one.
    SchemePtr s = Build(kOrdersText, "Orders", &rc);
    int32_t life = 0;
    // The life number is signed: -5 replaces the 42 from the text and is read back unchanged.
    EXPECT_EQ(ZvSchemeSetLifeNum(s.get(), -5), 0u);
    EXPECT_EQ(ZvSchemeGetLifeNum(s.get(), &life), 0u);
    EXPECT_EQ(life, -5);
    EXPECT_EQ(ZvSchemeGetLifeNum(s.get(), nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeSetLifeNum(nullptr, 1), zverr::COMMON_WRONG_ARGUMENTS);
}

}  // namespace
