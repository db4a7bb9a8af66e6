// The lines of a scheme's ini text: field lines, index lines, the other
// keys of an item's section, the life number, and the image reader.
#include "scheme/scheme_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scheme/scheme_log.h"
#include "scheme/scheme_objects.h"

using namespace NS_ZvSysScheme;

namespace {

// Holds the log texts of the current row or test. Collect is called without a user pointer, so it
// can only reach state at namespace scope.
std::vector<std::string> g_lines;

void Collect(int, const char* text) {
    g_lines.push_back(text);
}

class SchemeTextTest : public testing::Test {
  protected:
    // The tests also call this themselves before a table row, so it must work repeatedly: it drops
    // the collected lines and replaces the table, and nothing from an earlier row can affect the
    // next one.
    void SetUp() override {
        g_lines.clear();
        SetLogObserver(&Collect);
        // A field line with no source of its own takes this table's name as its source table,
        // which is why T appears in the expected texts.
        m_table = CZvRcPtr<ZvDBTableScheme>(new ZvDBTableScheme(ZV_SCHEME_ITEM_TABLE));
        m_table->SetName("T");
    }
    void TearDown() override { SetLogObserver(nullptr); }

    CZvRcPtr<ZvDBTableScheme> m_table;
};

struct FieldCase {
    std::string line;
    ZvErrCode rc;
    // For a failing row, null leaves the log unchecked, an empty text demands that nothing was
    // logged, and other text must be the single logged line. For an accepted row, null checks only
    // that one field was added.
    const char* expect;  // "name type size.precision source default", or the log line
};

TEST_F(SchemeTextTest, FieldLines) {
    const std::string long_default(128, 'v');
    // The limits: a default of 128 characters passes, its quotes not counted, and 129 fails. A
    // field name passes at 63 and fails at 64. An over-long source table refuses the line, while
    // an over-long source field is left empty and the field is still added.
    const FieldCase cases[] = {
        {"broker_code,c7", 0, "broker_code c7 7.0 T.broker_code ''"},
        {"coeff_go,d16.5", 0, "coeff_go d16.5 16.5 T.coeff_go ''"},
        {"replID,i8", 0, "replID i8 8.0 T.replID ''"},
        {"price,d16", 0, "price d16.0 16.0 T.price ''"},
        {"name,c20,,\"a,b\"", 0, "name c20 20.0 T.name 'a,b'"},
        {"name,c20,,a,b", 0, "name c20 20.0 T.name 'a,b'"},
        {"name,c20,,\"\"", 0, "name c20 20.0 T.name ''"},
        {"name,c20,orders.id.x", 0, "name c20 20.0 orders.id.x ''"},
        {"name,c20,.x,0", 0, "name c20 20.0 .x '0'"},
        {"name,cabc", 0, "name c0 0.0 T.name ''"},  // no number reads as 0
        {"name,c20,,\"" + long_default + "\"", 0, nullptr},
        {std::string(63, 'n') + ",i4", 0, nullptr},
        {"name,c20,orders." + std::string(65, 'f'), 0, "name c20 20.0 orders. ''"},
        {"name,c20,,\"", zverr::DB_INVALID_FIELD_DEFAULT_VALUE, ""},
        {"name,c20,,\"abc", zverr::DB_INVALID_FIELD_DEFAULT_VALUE, ""},
        {"name,c20,," + long_default + "v", zverr::COMMON_BUFFER_TOO_SMALL, ""},
        {"nocomma", zverr::DB_INVALID_TYPE, ""},
        {"name,a5", zverr::DB_WRONG_DB_SCHEME,
         "zverr 32778=0x800A - 'DB:INVALID_TYPE';Error in db field description;tbl-name "
         "\"T\",text \"name,a5\""},
        {"name,", zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"name,d4.5", zverr::DB_WRONG_DB_SCHEME, nullptr},
        {std::string(64, 'n') + ",i4", zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"name,c20,orders", zverr::DB_WRONG_DB_SCHEME,
         "zverr 32776=0x8008 - 'DB:WRONG_DB_SCHEME';Error in db field source "
         "description;tbl-name \"T\",text \"name,c20,orders\""},
        {"name,c20," + std::string(65, 't') + ".f", zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"name,c" + std::string(20, '1'), zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"name,c99999999999", zverr::DB_WRONG_DB_SCHEME, nullptr},
        {"name,c" + std::string(80, '0'), zverr::DB_WRONG_DB_SCHEME, nullptr},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.line);
        SetUp();
        ASSERT_EQ(AddFieldLine(*m_table, c.line), c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(m_table->FieldCount(), 0u);
            if (c.expect && *c.expect) {
                ASSERT_EQ(g_lines.size(), 1u);
                EXPECT_EQ(g_lines[0], c.expect);
            } else if (c.expect) {
                EXPECT_TRUE(g_lines.empty());
            }
            continue;
        }
        ASSERT_EQ(m_table->FieldCount(), 1u);
        const ZvDBField& f = *m_table->Field(0);
        if (c.expect) {
            // For coeff_go,d16.5 this builds "coeff_go d16.5 16.5 T.coeff_go ''": the type text,
            // then size 16 and precision 5, then source and default. A missing precision prints as
            // 0, so d16 gives 16.0.
            EXPECT_EQ(f.Name() + " " + f.TypeText() + " " + std::to_string(f.Size()) + "." +
                          std::to_string(f.Precision()) + " " + f.SourceTable() + "." +
                          f.SourceField() + " '" + f.DefaultValue() + "'",
                      c.expect);
        }
    }
    SetUp();
    // A duplicate needs two lines on one table, which the rows above can't show. The second id is
    // refused although its type differs, so the name alone decides.
    ASSERT_EQ(AddFieldLine(*m_table, "id,i4"), 0u);
    EXPECT_EQ(AddFieldLine(*m_table, "id,c4"), zverr::DB_WRONG_DB_SCHEME);
}

struct IndexCase {
    std::string line;
    ZvErrCode rc;
    // An accepted row must give a text, since it is compared with a std::string. A failing row
    // must log exactly one line even when this is null.
    const char* expect;  // "name unique: field order ...", or the log line
};

TEST_F(SchemeTextTest, IndexLines) {
    const std::string name64(64, 'i');
    // The unique flag is the second item, in upper or lower case. An order word applies to the
    // field before it, but in f1,DESC the upper-case word becomes a field of its own, and so does
    // the second desc in f1,desc,desc. One trailing comma after a field is accepted; an empty item
    // between fields or a blank last one is not.
    const IndexCase cases[] = {
        {"IDX_broker_money_params_ID_U,UNIQUE,replID", 0,
         "IDX_broker_money_params_ID_U 1: replID 0"},
        {"IDX_A,unique,f1,desc,f2", 0, "IDX_A 1: f1 1 f2 0"},
        {"IDX_A, UNIQUE , f1", 0, "IDX_A 1: f1 0"},
        {"IDX_A,f1,DESC", 0, "IDX_A 0: f1 0 DESC 0"},
        {"IDX_A,f1,asc,f2,desc,", 0, "IDX_A 0: f1 0 f2 1"},
        {"IDX_A,f1,desc,desc", 0, "IDX_A 0: f1 1 desc 0"},
        {"IDX_A,\tf1\t", 0, "IDX_A 0: f1 0"},
        {name64 + ",f1", 0, " 0: f1 0"},  // the over-long name is not kept
        {"IDX_A", zverr::COMMON_WRONG_ARGUMENTS, "wrong index: IDX_A"},
        {"", zverr::COMMON_WRONG_ARGUMENTS, "wrong index: "},
        {"IDX_A,", zverr::COMMON_WRONG_ARGUMENTS, "wrong index: IDX_A,"},
        {"IDX_A,unique", zverr::COMMON_WRONG_ARGUMENTS, "wrong index: IDX_A,unique"},
        {"IDX_A,f1,,f2", zverr::COMMON_WRONG_ARGUMENTS, "wrong index: IDX_A,f1,,f2"},
        {"IDX_A,f1, ", zverr::COMMON_WRONG_ARGUMENTS, "wrong index: IDX_A,f1, "},
        {"IDX_A," + name64, zverr::COMMON_WRONG_ARGUMENTS, nullptr},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.line);
        SetUp();
        ASSERT_EQ(AddIndexLine(*m_table, c.line), c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(m_table->IndexCount(), 0u);
            ASSERT_EQ(g_lines.size(), 1u);
            if (c.expect) {
                EXPECT_EQ(g_lines[0], c.expect);
            }
            continue;
        }
        ASSERT_EQ(m_table->IndexCount(), 1u);
        const ZvDBIndex& index = *m_table->Index(0);
        EXPECT_EQ(index.TableName(), "T");
        std::string text = index.Name() + " " + std::to_string(index.Unique()) + ":";
        for (const auto& f : index.Fields())
            text += " " + std::string(f.name) + " " + std::to_string(f.order);
        EXPECT_EQ(text, c.expect);
    }
    SetUp();
    // The row for this line checks just the code and the number of log lines. Here the whole text
    // is compared: it names BUFFER_TOO_SMALL although the call returns COMMON_WRONG_ARGUMENTS.
    EXPECT_EQ(AddIndexLine(*m_table, "IDX_A," + name64), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(g_lines.at(0), "zverr 7=0x7 - 'COMMON:BUFFER_TOO_SMALL';wrong field: " + name64 +
                                 "; index: IDX_A," + name64 + ";");
    SetUp();
    ASSERT_EQ(AddIndexLine(*m_table, "IDX,a"), 0u);
    EXPECT_EQ(AddIndexLine(*m_table, "IDX,b"), zverr::DB_WRONG_DB_SCHEME);
}

// The calls build up one table with no reset between them, so the counts at the end cover the
// whole sequence. The built-in keys match without regard to case.
TEST_F(SchemeTextTest, SectionKeys) {
    EXPECT_EQ(AddTableText(*m_table, "FIELD", "id,i4"), 0u);
    EXPECT_EQ(AddTableText(*m_table, "Index", "IDX,id"), 0u);
    EXPECT_EQ(AddTableText(*m_table, "primary_key", ""), 0u);  // ignored
    EXPECT_EQ(m_table->PrimaryKey(), "");
    EXPECT_EQ(AddTableText(*m_table, "Primary_Key", "id"), 0u);
    EXPECT_EQ(AddTableText(*m_table, "primary_key", std::string(64, 'k').c_str()),
              zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(m_table->PrimaryKey(), "id");
    EXPECT_EQ(AddTableText(*m_table, "primary_table", ""), 0u);  // stored empty
    EXPECT_EQ(m_table->PrimaryTable(), "");
    EXPECT_EQ(AddTableText(*m_table, "PRIMARY_TABLE", std::string(64, 't').c_str()),
              zverr::COMMON_BUFFER_TOO_SMALL);
    // A key with no built-in meaning is kept as a custom pair. Repeats are not merged: both stay,
    // and FindCustom returns the first, a.
    EXPECT_EQ(AddTableText(*m_table, "Store", "a"), 0u);
    EXPECT_EQ(AddTableText(*m_table, "Store", "b"), 0u);
    EXPECT_EQ(AddTableText(*m_table, nullptr, "x"), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(m_table->FieldCount(), 1u);
    EXPECT_EQ(m_table->IndexCount(), 1u);
    ASSERT_EQ(m_table->Custom().size(), 2u);
    EXPECT_EQ(*m_table->FindCustom("Store"), "a");
}

TEST(SchemeLifeNumber, Text) {
    // Values wrap at 32 bits: 4294967295 is 2^32 - 1 and comes back as -1, while 4294967296 no
    // longer fits and is refused. A leading space is skipped, but a trailing one is an error.
    // Empty text reads as 0, yet text of spaces alone is refused.
    const struct {
        const char* text;
        ZvErrCode rc;
        int32_t value;
    } cases[] = {
        {"", 0, 0},
        {"12", 0, 12},
        {" 7", 0, 7},
        {"4294967295", 0, -1},
        {"-1", 0, -1},
        {"+3", 0, 3},
        {"12x", zverr::COMMON_WRONG_ARGUMENTS, 0},
        {"12 ", zverr::COMMON_WRONG_ARGUMENTS, 0},
        {"4294967296", zverr::COMMON_WRONG_ARGUMENTS, 0},
        {"99999999999999999999999", zverr::COMMON_WRONG_ARGUMENTS, 0},
        {"x", zverr::COMMON_WRONG_ARGUMENTS, 0},
        {"-", zverr::COMMON_WRONG_ARGUMENTS, 0},
        {"  ", zverr::COMMON_WRONG_ARGUMENTS, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at a number no row expects, so a successful parse that wrote nothing would show.
        int32_t value = 1234;
        ASSERT_EQ(ParseLifeNumber(c.text, &value), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(SchemeImageReader, SectionsByNameWithoutCase) {
    // Key and section lists end at an entry of null pointers. The null value of b is not the end,
    // since its key is set, and it reaches the callback as empty text.
    const ZvSchemeImageKey first[] = {{"a", "1"}, {"b", nullptr}, {nullptr, nullptr}};
    const ZvSchemeImageKey second[] = {{"c", "3"}, {nullptr, nullptr}};
    const ZvSchemeImageSection image[] = {
        {"Table:S:T", first}, {"table:s:t", second}, {"empty", nullptr}, {nullptr, nullptr}};
    EnumTextItemsFromStrings reader(image);
    std::string seen;
    const auto collect = [](const char* section, const char* key, const char* value, void* user) {
        *static_cast<std::string*>(user) += std::string(section) + " " + key + "=" + value + ";";
        return 0;
    };
    EXPECT_EQ(reader.Enumerate("TABLE:s:T", collect, &seen), 0u);
    EXPECT_EQ(seen, "TABLE:s:T a=1;TABLE:s:T b=;");  // the first match, named as asked
    EXPECT_EQ(reader.Enumerate("missing", collect, &seen), 0u);
    // Neither an unknown section nor one with a null key list is an error.
    EXPECT_EQ(reader.Enumerate("empty", collect, &seen), 0u);
    const auto stop = [](const char*, const char*, const char*, void*) { return 77; };
    // A nonzero result from the callback becomes the result of Enumerate.
    EXPECT_EQ(reader.Enumerate("table:s:t", stop, nullptr), 77u);
}

}  // namespace
