// Building schemes from ini text: the scheme section's rules, the checks
// after the build, ini files (process, named, by handle), record-set
// schemes and writing the life number back.
#include <gtest/gtest.h>

#include <string>

#include "ini/ini_test_util.h"
#include "scheme_test_util.h"
#include "zvsys/ini.h"
#include "zvsys/scheme.h"
#include "zvsys/scheme_text.h"

namespace {

using namespace zvtest;
using NS_ZvSysScheme::ZvDBScheme;
using NS_ZvSysScheme::ZvDBTableScheme;

// One ini text and the answer expected from building scheme "S" from it.
struct BuildCase {
    const char* what;
    std::string text;
    ZvErrCode rc;
    const char* described;  // the built scheme, when given
};

TEST(SchemeFromText, SchemeSectionRules) {
    // The cases put this section last when they add field or index lines, so that those lines fall
    // into t1.
    const std::string t1 = "[table:S:t1]\nfield=id,i4\n";
    // Section names and keys match without regard to case. The last life number wins, and an empty
    // one resets it: 5 followed by nothing gives 0. A bad line is not skipped but ends the build
    // with its own error code. A 64-character item name still finds its section, yet the built
    // table has an empty name.
    const BuildCase cases[] = {
        {"no item line", "[dbscheme:S]\nlifenumber=3\n" + t1, zverr::DB_EMPTY_SCHEME, nullptr},
        {"no scheme section", t1, zverr::DB_EMPTY_SCHEME, nullptr},
        {"keys by case", "[DBSCHEME:s]\nTABLE=t1\nLifeNumber=9\nlifenumber=4\nother=x\n" + t1, 0,
         "scheme S life 4\ntable t1\n  field 0 id i4 4.0\n"},
        {"life number with text after it", "[dbscheme:S]\ntable=t1\nlifenumber=12x\n" + t1,
         zverr::COMMON_WRONG_ARGUMENTS, nullptr},
        {"empty life number", "[dbscheme:S]\nlifenumber=5\nlifenumber=\ntable=t1\n" + t1, 0,
         "scheme S life 0\ntable t1\n  field 0 id i4 4.0\n"},
        {"item named twice", "[dbscheme:S]\ntable=t1\nview=t1\n" + t1 + "[view:S:t1]\nfield=x,i4\n",
         zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"item without fields", "[dbscheme:S]\ntable=t1\ntable=t2\n" + t1 + "[table:S:t2]\nx=1\n",
         zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"item section missing", "[dbscheme:S]\ntable=t2\n" + t1, zverr::DB_WRONG_DB_SCHEME,
         nullptr},
        {"index over an unknown field", "[dbscheme:S]\ntable=t1\n" + t1 + "index=IDX,nope\n",
         zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"bad field line ends the build", "[dbscheme:S]\ntable=t1\n" + t1 + "field=x,a5\n",
         zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"bad default ends the build", "[dbscheme:S]\ntable=t1\n" + t1 + "field=x,c2,,\"\n",
         zverr::DB_INVALID_FIELD_DEFAULT_VALUE, nullptr},
        {"view section is view:", "[dbscheme:S]\nView=v\n[view:S:v]\nfield=id,i4\n", 0,
         "scheme S life 0\nview v\n  field 0 id i4 4.0\n"},
        {"over-long item name",
         "[dbscheme:S]\ntable=" + std::string(64, 'n') + "\n[table:S:" + std::string(64, 'n') +
             "]\nfield=id,i4\n",
         0, "scheme S life 0\ntable \n  field 0 id i4 4.0\n"},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.what);
        ZvErrCode rc = 1;
        SchemePtr s = Build(c.text, "S", &rc);
        EXPECT_EQ(rc, c.rc);
        // A scheme is handed out exactly when the build succeeds, with no half-built one on
        // failure.
        EXPECT_EQ(s != nullptr, c.rc == 0);
        if (c.described) {
            EXPECT_EQ(Describe(s.get(), kSkipSources | kSkipDefaults | kSkipPrimary | kSkipCustom),
                      c.described);
        }
    }
}

TEST(SchemeFromText, NameAndArguments) {
    // The 64-character name is enough to find both sections, but the finished scheme has an empty
    // name. The block reader, by contrast, refuses a name of that length.
    Image image("[dbscheme:" + std::string(64, 's') + "]\ntable=t\n[table:" + std::string(64, 's') +
                ":t]\nfield=id,i4\n");
    ZvDBScheme* out = nullptr;
    ASSERT_EQ(ZvSchemeCreateSchemeFromStruct(&out, image.get(), std::string(64, 's').c_str()), 0u);
    SchemePtr held(out);
    EXPECT_EQ(Describe(out, kSkipSources | kSkipDefaults),
              "scheme  life 0\ntable t primary t key 0\n"
              "  field 0 id i4 4.0\n");  // the name is not kept
    EXPECT_EQ(ZvSchemeCreateSchemeFromStruct(nullptr, image.get(), "S"),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeCreateSchemeFromStruct(&out, nullptr, "S"), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeCreateSchemeFromStruct(&out, image.get(), nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
}

class SchemeIniTest : public IniTest {
  protected:
    // The process ini outlives a single test, so it is closed here until none is open. Otherwise
    // FromIniFiles, which expects INI_NOT_STARTED before its own open, would depend on which test
    // ran before it. The base class cleans up afterwards.
    void TearDown() override {
        while (ZvIniIsOpened()) ZvIniClose();
        IniTest::TearDown();
    }
};

// The ini engine cleans what it reads: blanks around keys and values and
// comments go, so a hand-written file reads as the image does.
const char kIniFile[] =
    "; the orders scheme\n"
    "[dbscheme:Orders]\n"
    "table=orders   // the main table\n"
    "lifenumber=17\n"
    "[table:Orders:orders]\n"
    "field=id,i8\n"
    "field=price,d16.5,quotes.last\n"
    "index=IDX_ID, UNIQUE, id\n"
    "primary_key=id\n"
    "[orders_query]\n"
    "field=id,i8,orders.id\n"
    "field=last,d16.5,quotes.last\n";

// Shared by the roads from a file name, a handle and the process ini, which must build the same
// scheme. The field id has no source in the file and so gets orders.id.
const char kOrdersDescribed[] =
    "scheme Orders life 17\n"
    "table orders primary orders key 0\n"
    "  field 0 id i8 8.0 <- orders.id default ''\n"
    "  field 1 price d16.5 16.5 <- quotes.last default ''\n"
    "  index IDX_ID on orders unique: id asc\n";

TEST_F(SchemeIniTest, FromIniFiles) {
    const std::string path = PathOf("schemes.ini");
    WriteFile(path, kIniFile);

    ZvDBScheme* out = nullptr;
    ASSERT_EQ(ZvSchemeCreateSchemeFromIni2(&out, path.c_str(), "Orders"), 0u);
    SchemePtr from_file(out);
    EXPECT_EQ(Describe(out), kOrdersDescribed);

    const ZvIniHandle handle = OpenWith("again.ini", kIniFile);
    ASSERT_EQ(ZvSchemeCreateSchemeFromIni3(&out, handle, "Orders"), 0u);
    SchemePtr from_handle(out);
    EXPECT_EQ(Describe(out), kOrdersDescribed);

    // The variable still holds the scheme owned by from_handle, so it is cleared to let the check
    // below see whether the failing call stored anything.
    out = nullptr;
    // Has to run before ZvIniOpen below, because it tests the process ini while none is open.
    EXPECT_EQ(ZvSchemeCreateSchemeFromIni(&out, "Orders"), zverr::INI_NOT_STARTED);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(ZvIniOpen(path.c_str()), 0u);
    ASSERT_EQ(ZvSchemeCreateSchemeFromIni(&out, "Orders"), 0u);
    SchemePtr from_process(out);
    EXPECT_EQ(Describe(out), kOrdersDescribed);
    // ZV_INI_PROCESS is accepted in place of a handle and means the process ini, which is open by
    // now.
    ASSERT_EQ(ZvSchemeCreateSchemeFromIni3(&out, ZV_INI_PROCESS, "Orders"), 0u);
    SchemePtr from_process_handle(out);

    // The ini is open but has no such scheme section, so the answer is DB_EMPTY_SCHEME and not an
    // ini error.
    EXPECT_EQ(ZvSchemeCreateSchemeFromIni(&out, "Nothing"), zverr::DB_EMPTY_SCHEME);
    EXPECT_EQ(ZvSchemeCreateSchemeFromIni3(&out, 12345, "Orders"), zverr::INI_INVALID_INI_HANDLE);
    EXPECT_NE(ZvSchemeCreateSchemeFromIni2(&out, PathOf("missing.ini").c_str(), "Orders"), 0u);
}

TEST_F(SchemeIniTest, RecordsetSchemes) {
    const std::string path = PathOf("schemes.ini");
    WriteFile(path, kIniFile);
    ZvDBTableScheme* t = nullptr;
    // A record set is read from a section named in full by the caller, without a "table:" or
    // "view:" prefix.
    ASSERT_EQ(ZvSchemeCreateRecordsetSchemeFromIni2(path.c_str(), "orders_query", &t), 0u);
    TablePtr query(t);
    EXPECT_EQ(DescribeTable(t, kSkipNone),
              "orders_query primary orders_query key 0\n"
              "  field 0 id i8 8.0 <- orders.id default ''\n"
              "  field 1 last d16.5 16.5 <- quotes.last default ''\n");
    // A record set is no item of a scheme.
    ZvDBScheme* s = IntCreateScheme("S");
    // The refused table remains with query, and freeing the scheme below does not affect it.
    EXPECT_EQ(IntAddTable(s, t), zverr::DB_WRONG_ITEM_TYPE);
    ZvSchemeFreeScheme(s);

    // A section that is not there counts as a record set without fields and gives
    // DB_WRONG_DB_SCHEME, where a scheme in the same position gives DB_EMPTY_SCHEME.
    EXPECT_EQ(ZvSchemeCreateRecordsetSchemeFromIni2(path.c_str(), "missing", &t),
              zverr::DB_WRONG_DB_SCHEME);
    ASSERT_EQ(ZvIniOpen(path.c_str()), 0u);
    // Exactly this section name, the ini's lookup ignoring case.
    ASSERT_EQ(ZvSchemeCreateRecordsetSchemeFromIni("ORDERS_QUERY", &t), 0u);
    TablePtr upper(t);
    // The table takes its name from the argument as spelled by the caller, not from the section
    // header in the file.
    EXPECT_EQ(TextOf(ZvSchemeGetTableName, t), "ORDERS_QUERY");
    EXPECT_EQ(ZvSchemeCreateRecordsetSchemeFromIni(nullptr, &t), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST_F(SchemeIniTest, LifeNumberWrittenBack) {
    const std::string path = PathOf("schemes.ini");
    WriteFile(path, kIniFile);
    ZvDBScheme* out = nullptr;
    ASSERT_EQ(ZvSchemeCreateSchemeFromIni2(&out, path.c_str(), "Orders"), 0u);
    SchemePtr scheme(out);

    ASSERT_EQ(ZvSchemeSetLifeNumToIni2(path.c_str(), out, -2), 0u);
    const ZvIniHandle h = OpenWith("schemes.ini", ReadFile(path));
    // The life number is written as unsigned 32-bit text: -2 becomes 4294967296 - 2 = 4294967294.
    // Reading it back gives -2 again, so negative numbers survive the file.
    EXPECT_EQ(GetStr(h, "dbscheme:Orders", "lifenumber"), "4294967294");
    ASSERT_EQ(ZvSchemeCreateSchemeFromIni2(&out, path.c_str(), "Orders"), 0u);
    SchemePtr again(out);
    int32_t life = 0;
    ZvSchemeGetLifeNum(out, &life);
    EXPECT_EQ(life, -2);
    ZvSchemeGetLifeNum(scheme.get(), &life);
    EXPECT_EQ(life, 17);  // the scheme in memory is left as it was

    // Opened only after the file has been updated; from here on the number is set and read through
    // the process ini.
    ASSERT_EQ(ZvIniOpen(path.c_str()), 0u);
    // The scheme supplies the name of the section to change, and the number comes from the
    // argument, not from the scheme, which still says 17.
    ASSERT_EQ(ZvSchemeSetLifeNumToIni(scheme.get(), 18), 0u);
    ASSERT_EQ(ZvSchemeCreateSchemeFromIni(&out, "Orders"), 0u);
    SchemePtr third(out);
    ZvSchemeGetLifeNum(out, &life);
    EXPECT_EQ(life, 18);
    EXPECT_EQ(ZvSchemeSetLifeNumToIni(nullptr, 1), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeSetLifeNumToIni2(path.c_str(), nullptr, 1), zverr::COMMON_WRONG_ARGUMENTS);
}

// The database library's road: rows of an item's section through the
// callback, items added and checked.
TEST(SchemeInternals, RebuildThroughIntFunctions) {
    ZvDBScheme* s = IntCreateScheme("S");
    ASSERT_NE(s, nullptr);
    ZvDBTableScheme* t = IntCreateTableScheme("t", ZV_SCHEME_ITEM_TABLE);
    ASSERT_NE(t, nullptr);
    // A scheme without items is refused as empty before anything else could be checked.
    EXPECT_EQ(IntCheckScheme(s), zverr::DB_EMPTY_SCHEME);
    EXPECT_EQ(IntAddTextCbk("table:S:t", "field", "id,i4", t), 0);
    // The index names x before that field exists. The callback accepts it, because index fields
    // are only looked up by IntCheckScheme, so rows may arrive in any order.
    EXPECT_EQ(IntAddTextCbk("table:S:t", "index", "IDX,x", t), 0);
    // The callback returns a plain int, 0 to go on or an error code, hence the casts. A repeated
    // field is refused at once and not left to the later check.
    EXPECT_EQ(IntAddTextCbk("table:S:t", "field", "id,i4", t),
              static_cast<int>(zverr::DB_WRONG_DB_SCHEME));
    // The last argument is the table being filled, so the callback cannot work without it.
    EXPECT_EQ(IntAddTextCbk("table:S:t", "field", "x", nullptr),
              static_cast<int>(zverr::COMMON_WRONG_ARGUMENTS));
    EXPECT_EQ(IntAddTable(s, t), 0u);
    // The name "t" is already taken in the scheme, even though it is the very same table.
    EXPECT_EQ(IntAddTable(s, t), zverr::DB_WRONG_DB_SCHEME);
    EXPECT_EQ(IntCheckScheme(s), zverr::DB_WRONG_DB_SCHEME);  // IDX names no field
    // The table is changed through t after it was added, and the next check of the scheme passes.
    // The scheme therefore refers to this table and does not hold a separate copy.
    EXPECT_EQ(IntAddTextCbk("table:S:t", "field", "x,c4", t), 0);
    EXPECT_EQ(IntCheckScheme(s), 0u);
    // Gives up only the caller's hold on the table; the scheme keeps its own, as the description
    // below shows.
    ZvSchemeFreeTableScheme(t);
    EXPECT_EQ(Describe(s, kSkipSources | kSkipDefaults),
              "scheme S life 0\ntable t primary t key 0\n"
              "  field 0 id i4 4.0\n  field 1 x c4 4.0\n"
              "  index IDX on t: x asc\n");
    ZvSchemeFreeScheme(s);
}

}  // namespace
