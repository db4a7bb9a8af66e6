// The storage rows: their text and numbering, the walk's stop, the round
// trip through the database library's road (the Int* functions), and the
// schemes of the storage tables.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "scheme_test_util.h"
#include "zvsys/scheme.h"
#include "zvsys/scheme_block.h"
#include "zvsys/scheme_text.h"

namespace {

using namespace zvtest;
using NS_ZvSysScheme::ZvDBScheme;
using NS_ZvSysScheme::ZvDBTableScheme;

// One stored line as the save callback receives it. The strings are copies, so a row stays valid
// after the callback returns and can be fed to Rebuild later.
struct Row {
    uint32_t id;
    std::string section, key, value;
};

struct Rows {
    std::vector<Row> rows;
    size_t fail_at = 0;  // 1-based; 0 never

    // Static because CbkSaveToDb takes a plain function; the Rows object comes back through user.
    // The row is stored before the count is compared, so with fail_at 3 the third row is kept and
    // its call returns the error. The count is at least 1 by then, so fail_at 0 never matches.
    static ZvErrCode Add(void* user, uint32_t id, const char* section, const char* key,
                         const char* value) {
        auto* self = static_cast<Rows*>(user);
        self->rows.push_back({id, section, key, value});
        return self->rows.size() == self->fail_at ? zverr::DB_DRIVER_ERROR : 0;
    }
    std::string Text() const {
        std::string text;
        for (const Row& r : rows)
            text += std::to_string(r.id) + " [" + r.section + "] " + r.key + "=" + r.value + "\n";
        return text;
    }
};

// Ids go up by 10 across all items. View b has no primary key, and 100 is left out between its
// primary_table row at 90 and k1 at 110. Omitted parts come out filled in: i4 as i4.0, a missing
// source as a.id, a missing index order as asc. The default 7 of price is not stored, and k1 comes
// before k2 although the text has them the other way round.
TEST(SchemeRows, TextAndNumbering) {
    SchemePtr s = Build(
        "[dbscheme:S]\ntable=a\nview=b\ntable=c\n"
        "[table:S:a]\nfield=id,i4\nfield=price,d16.5,q.last,7\nindex=I,UNIQUE,id,price,desc\n"
        "primary_key=id\n"
        "[view:S:b]\nfield=x,c8\nk2=2\nk1=1\n"
        "[table:S:c]\nfield=t,t\nprimary_key=t\nz=26\n",
        "S");
    ASSERT_TRUE(s);
    Rows rows;
    ASSERT_EQ(CbkSaveToDb(s.get(), &rows, Rows::Add), 0u);
    EXPECT_EQ(rows.Text(),
              "10 [dbscheme:S] table=a\n"
              "20 [table:S:a] field=id,i4.0,a.id\n"
              "30 [table:S:a] field=price,d16.5,q.last\n"
              "40 [table:S:a] index=I,UNIQUE,id, asc, price, desc\n"
              "50 [table:S:a] primary_table=a\n"
              "60 [table:S:a] primary_key=id\n"
              // The primary_key row keeps the counter; the next item moves on.
              "70 [dbscheme:S] view=b\n"
              "80 [view:S:b] field=x,c8.0,b.x\n"
              "90 [view:S:b] primary_table=b\n"
              "110 [view:S:b] k1=1\n"
              "120 [view:S:b] k2=2\n"
              "130 [dbscheme:S] table=c\n"
              "140 [table:S:c] field=t,t0.0,c.t\n"
              "150 [table:S:c] primary_table=c\n"
              "160 [table:S:c] primary_key=t\n"
              "170 [table:S:c] z=26\n");
    // insert gives false in second for an id seen before. Rebuild keys its map by id, where a
    // repeat would replace the earlier row.
    std::set<uint32_t> ids;
    for (const Row& r : rows.rows) EXPECT_TRUE(ids.insert(r.id).second) << r.id;
}

TEST(SchemeRows, TheFirstFailureStopsTheWalk) {
    SchemePtr s = Build(kOrdersText, "Orders");
    Rows rows;
    rows.fail_at = 3;
    EXPECT_EQ(CbkSaveToDb(s.get(), &rows, Rows::Add), zverr::DB_DRIVER_ERROR);
    EXPECT_EQ(rows.rows.size(), 3u);
    EXPECT_EQ(CbkSaveToDb(nullptr, &rows, Rows::Add), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(CbkSaveToDb(s.get(), &rows, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
}

// What the database library does with stored rows: each "table"/"view" row
// of the scheme section makes an item, fed the rows of its section.
SchemePtr Rebuild(const std::string& name, const std::vector<Row>& rows) {
    // Gives the rows back in id order whatever order they arrive in. It holds pointers into rows,
    // which must outlive it.
    std::map<uint32_t, const Row*> by_id;
    for (const Row& r : rows) by_id[r.id] = &r;
    ZvDBScheme* s = IntCreateScheme(name.c_str());
    SchemePtr held(s);
    for (const auto& [id, item] : by_id) {
        if (item->section != "dbscheme:" + name) continue;
        // Any key but table makes a view, so the scheme section may hold only those two kinds of
        // row.
        const uint32_t kind = item->key == "table" ? ZV_SCHEME_ITEM_TABLE : ZV_SCHEME_ITEM_VIEW;
        // t gives up its handle at the end of each turn, after IntAddTable, while the scheme goes
        // on using the item.
        TablePtr t(IntCreateTableScheme(item->value.c_str(), kind));
        // The row table=orders of scheme Orders leads to the section table:Orders:orders.
        const std::string section = item->key + ":" + name + ":" + item->value;
        for (const auto& [row_id, line] : by_id) {
            if (line->section != section) continue;
            EXPECT_EQ(
                IntAddTextCbk(section.c_str(), line->key.c_str(), line->value.c_str(), t.get()), 0)
                << line->key << "=" << line->value;
        }
        EXPECT_EQ(IntAddTable(s, t.get()), 0u);
    }
    EXPECT_EQ(IntCheckScheme(s), 0u);
    return held;
}

TEST(SchemeRows, RoundTripLosesOnlyDefaultsAndLifeNumber) {
    SchemePtr s = Build(kOrdersText, "Orders");
    ASSERT_TRUE(s);
    Rows rows;
    ASSERT_EQ(CbkSaveToDb(s.get(), &rows, Rows::Add), 0u);
    SchemePtr back = Rebuild("Orders", rows.rows);
    // The rows carry neither part, so lifenumber 42 and the default of note are gone after the
    // rebuild. Saving the rebuilt scheme must then repeat the first rows exactly, ids included.
    EXPECT_EQ(Describe(back.get(), kSkipLife | kSkipDefaults),
              Describe(s.get(), kSkipLife | kSkipDefaults));
    Rows again;
    ASSERT_EQ(CbkSaveToDb(back.get(), &again, Rows::Add), 0u);
    EXPECT_EQ(again.Text(), rows.Text());
}

TEST(SchemeRows, StorageTableSchemes) {
    ZvDBScheme* out = nullptr;
    ASSERT_EQ(ZvSchemeGetSchemeScheme(&out, "Stored", "schemes"), 0u);
    SchemePtr first(out);
    EXPECT_EQ(Describe(out, kSkipDefaults),
              "scheme Stored life 0\n"
              "table schemes primary schemes key 0\n"
              "  field 0 id u4 4.0 <- schemes.id\n"
              "  field 1 name c64 64.0 <- schemes.name\n"
              "  field 2 section c64 64.0 <- schemes.section\n"
              "  field 3 key c64 64.0 <- schemes.key\n"
              "  field 4 value c1024 1024.0 <- schemes.value\n");
    // out can be reused because first already owns the earlier scheme.
    ASSERT_EQ(ZvSchemeGetSchemeSchemeV2(&out, "Repl", "streams"), 0u);
    SchemePtr second(out);
    EXPECT_EQ(Describe(out, kSkipDefaults),
              "scheme Repl life 0\n"
              "table streams primary streams key 0\n"
              "  field 0 name c64 64.0 <- streams.name\n"
              "  field 1 value b65535 65535.0 <- streams.value\n");
    EXPECT_EQ(ZvSchemeGetSchemeScheme(nullptr, "S", "t"), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeGetSchemeScheme(&out, nullptr, "t"), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeGetSchemeSchemeV2(&out, "S", nullptr), zverr::COMMON_WRONG_ARGUMENTS);
}

}  // namespace
