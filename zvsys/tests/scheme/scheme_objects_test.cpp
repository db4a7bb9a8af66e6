// The scheme objects from the inside: the field's type rules, the add and
// check rules with their log lines, the open-object counters, the text
// copier, and handles shared between threads.
#include "scheme/scheme_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scheme/copy_out.h"
#include "scheme/scheme_log.h"
#include "zvsys/scheme.h"

using namespace NS_ZvSysScheme;

namespace {

// Collects the family's log lines for one test.
class SchemeLogTest : public testing::Test {
  protected:
    // The collected lines live in a static, so they outlast each test. They are emptied before the
    // observer is set, or a test would compare lines left by the one before it.
    void SetUp() override {
        Lines().clear();
        SetLogObserver(&Collect);
    }
    // Without this, tests outside the fixture would go on adding to the static list.
    void TearDown() override { SetLogObserver(nullptr); }

    // The observer is a plain function with no context argument, so the list it fills has to be
    // static rather than a member of the fixture.
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    // Each line gets a line feed, so one comparison with the expected text checks the wording, the
    // number and the order of the lines, and an extra line fails it too.
    static std::string AllLines() {
        std::lock_guard<std::mutex> guard(Mutex());
        std::string all;
        for (const auto& line : Lines()) all += line + "\n";
        return all;
    }

  private:
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    // The first argument is dropped, so tests compare text alone. The text is copied into a
    // string, so the pointer need not outlive the call. The lock is there because a line may be
    // logged from another thread.
    static void Collect(int, const char* text) {
        std::lock_guard<std::mutex> guard(Mutex());
        Lines().push_back(text);
    }
};

// A refused creation is reported with the field's name, but the helper still returns. Callers pass
// the result's get() straight on. That handle dies at the end of the statement, so whoever takes
// the field must keep a hold of its own.
CZvRcPtr<ZvDBField> MakeField(const char* name, const char* type, uint32_t size,
                              int32_t precision = 0) {
    CZvRcPtr<ZvDBField> field;
    EXPECT_EQ(ZvDBField::Create("T", name, type, size, precision, &field), 0u) << name;
    return field;
}

// One row: what Create is given, the code it must return, and the type text on success. Refused
// rows have no text, and the loop leaves before reading it.
struct TypeCase {
    const char* type;
    uint32_t size;
    int32_t precision;
    ZvErrCode rc;
    const char* text;
};

// The first letter picks the rule and whatever follows it in the type is dropped: "c20" with size
// 7 becomes "c7", and "t99" with size 0 becomes "t". Types "a", "f" and "t" are accepted here with
// size 0, and "a" with size 5 is refused. For "i", size 3 is refused and 8 accepted.
TEST(SchemeField, TypeRules) {
    const TypeCase cases[] = {
        {"a", 5, 0, zverr::DB_INVALID_TYPE, nullptr},
        {"a", 0, 0, 0, "a"},
        {"f", 0, 0, 0, "f"},
        {"t99", 0, 0, 0, "t"},
        {"d", 16, 5, 0, "d16.5"},
        {"s4.1", 18, 2, 0, "s18.2"},  // the text is rebuilt from letter, size, precision
        {"d", 0, 0, zverr::DB_INVALID_TYPE, nullptr},
        {"d", 5, 6, zverr::DB_INVALID_TYPE, nullptr},    // precision above the size
        {"c", 10, -1, zverr::DB_INVALID_TYPE, nullptr},  // compared without sign
        {"i", 3, 0, zverr::DB_INVALID_TYPE, nullptr},
        {"i", 8, 0, 0, "i8"},
        {"u", 1, 0, 0, "u1"},
        {"c", 0, 0, 0, "c0"},
        {"c20", 7, 0, 0, "c7"},
        {"b", 65535, 0, 0, "b65535"},
        {"w", 10, 0, 0, "w10"},
        {"z", 100, 0, 0, "z100"},
        {"I", 4, 0, zverr::DB_INVALID_TYPE, nullptr},
        {"x", 1, 0, zverr::DB_INVALID_TYPE, nullptr},
        {"", 0, 0, zverr::DB_INVALID_TYPE, nullptr},
        {nullptr, 0, 0, zverr::DB_INVALID_TYPE, nullptr},
    };
    for (const TypeCase& c : cases) {
        // A std::string cannot be built from a null pointer, so the row with a null type gets a
        // printable name.
        SCOPED_TRACE(std::string(c.type ? c.type : "(null)") + " " + std::to_string(c.size));
        // A fresh handle for each row, so that the emptiness check below speaks of this row and
        // not of a field left by an earlier one.
        CZvRcPtr<ZvDBField> field;
        // A wrong code ends the test here, because the lines below would otherwise read through an
        // empty handle.
        ASSERT_EQ(ZvDBField::Create("T", "f", c.type, c.size, c.precision, &field), c.rc);
        if (c.rc != 0) {
            EXPECT_FALSE(field);
            continue;
        }
        EXPECT_EQ(field->TypeText(), c.text);
        EXPECT_EQ(field->Size(), c.size);
        EXPECT_EQ(field->Precision(), c.precision);
    }
}

TEST(SchemeField, NamesAndInitialSource) {
    // Both strings are at their limit: 63 characters for a field name and 64 for a table name. One
    // more "x" on either is refused, and the two together at full length are accepted below.
    const std::string name63(63, 'n'), table64(64, 't');
    CZvRcPtr<ZvDBField> field;
    EXPECT_EQ(ZvDBField::Create("T", (name63 + "x").c_str(), "c", 1, 0, &field),
              zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(ZvDBField::Create((table64 + "x").c_str(), "f", "c", 1, 0, &field),
              zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(ZvDBField::Create(nullptr, "f", "c", 1, 0, &field), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvDBField::Create("T", nullptr, "c", 1, 0, &field), zverr::COMMON_WRONG_ARGUMENTS);
    ASSERT_EQ(ZvDBField::Create(table64.c_str(), name63.c_str(), "c", 1, 0, &field), 0u);
    EXPECT_EQ(field->SourceTable(), table64);
    EXPECT_EQ(field->SourceField(), name63);
    EXPECT_EQ(field->DefaultValue(), "");
}

TEST_F(SchemeLogTest, FieldsAndIndexesAreUniquePerTable) {
    CZvRcPtr<ZvDBTableScheme> table(new ZvDBTableScheme(ZV_SCHEME_ITEM_TABLE));
    ASSERT_EQ(table->SetName("orders"), 0u);
    // The primary table was not set by the test: it follows from SetName.
    EXPECT_EQ(table->PrimaryTable(), "orders");
    EXPECT_EQ(table->AddField(MakeField("id", "i", 4).get()), 0u);
    EXPECT_EQ(table->AddField(MakeField("ID", "i", 4).get()), 0u);  // case matters
    // The name alone decides. This field has type "c" and not "i", and is refused all the same.
    EXPECT_EQ(table->AddField(MakeField("id", "c", 4).get()), zverr::DB_WRONG_DB_SCHEME);
    EXPECT_EQ(table->FieldCount(), 2u);
    // The start value 9 is no valid position here, so the 1 must come from FindField. Positions
    // count from zero in the order of adding: "id" is 0 and "ID" is 1.
    uint32_t number = 9;
    EXPECT_TRUE(table->FindField("ID", &number));
    EXPECT_EQ(number, 1u);

    // Two separate objects with one name, so the refusal of the second rests on the name and not
    // on the same pointer being added twice.
    CZvRcPtr<ZvDBIndex> a(new ZvDBIndex), b(new ZvDBIndex);
    a->SetName("IDX");
    b->SetName("IDX");
    EXPECT_EQ(table->AddIndex(a.get()), 0u);
    EXPECT_EQ(table->AddIndex(b.get()), zverr::DB_WRONG_DB_SCHEME);
    EXPECT_EQ(table->IndexCount(), 1u);
    EXPECT_EQ(AllLines(),
              "Duplicated field name \"id\";tbl-name \"orders\"\n"
              "Duplicated index \"IDX\";tbl-name \"orders\"\n");

    // A table scheme's own name stops at 63 characters, one less than the table name a field
    // accepts. Neither refused call disturbs the name already set.
    EXPECT_EQ(table->SetName(std::string(64, 'x').c_str()), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(table->SetName(nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(table->Name(), "orders");
}

TEST_F(SchemeLogTest, TableAndSchemeChecks) {
    CZvRcPtr<ZvDBTableScheme> table(new ZvDBTableScheme(ZV_SCHEME_ITEM_TABLE));
    table->SetName("T");
    EXPECT_EQ(table->Check(), zverr::DB_WRONG_DB_SCHEME);
    table->AddField(MakeField("id", "i", 4).get());
    CZvRcPtr<ZvDBIndex> index(new ZvDBIndex);
    index->SetName("IDX");
    index->AddField("id", 0);
    // The index takes a field name that the table lacks. Nothing compares the two until Check
    // runs.
    index->AddField("missing", 1);
    table->AddIndex(index.get());
    EXPECT_EQ(table->CheckNotEmpty(), 0u);  // the index fields are not its concern
    EXPECT_EQ(table->Check(), zverr::DB_NO_SUCH_FIELD);

    CZvRcPtr<ZvDBScheme> scheme(new ZvDBScheme("S"));
    EXPECT_EQ(scheme->Check(), zverr::DB_EMPTY_SCHEME);
    ASSERT_EQ(scheme->AddItem(table.get()), 0u);
    // The table's own check gives DB_NO_SUCH_FIELD, but the scheme reports any such failure here
    // as DB_WRONG_DB_SCHEME. The cause is left to the log.
    EXPECT_EQ(scheme->Check(), zverr::DB_WRONG_DB_SCHEME);
    // Three lines for five checks: the empty table, the table's missing index field, and that same
    // field again when the scheme checks its table. CheckNotEmpty and the check of the empty
    // scheme log nothing.
    EXPECT_EQ(AllLines(),
              "zverr 32776=0x8008 - 'DB:WRONG_DB_SCHEME';Empty table scheme;tbl-name \"T\"\n"
              "zverr 32770=0x8002 - 'DB:NO_SUCH_FIELD';Cannot get table field info;tbl-name "
              "\"T\",index \"IDX\",field name \"missing\"\n"
              "zverr 32770=0x8002 - 'DB:NO_SUCH_FIELD';Cannot get table field info;tbl-name "
              "\"T\",index \"IDX\",field name \"missing\"\n");
}

TEST_F(SchemeLogTest, ItemsOfAScheme) {
    CZvRcPtr<ZvDBScheme> scheme(new ZvDBScheme("S"));
    // The returned handle lives to the end of the calling statement, so an accepted item stays
    // alive afterwards through the scheme's own hold.
    const auto item = [](const char* name, uint32_t kind) {
        CZvRcPtr<ZvDBTableScheme> t(new ZvDBTableScheme(kind));
        t->SetName(name);
        return t;
    };
    EXPECT_EQ(scheme->AddItem(item("t1", ZV_SCHEME_ITEM_TABLE).get()), 0u);
    EXPECT_EQ(scheme->AddItem(item("v1", ZV_SCHEME_ITEM_VIEW).get()), 0u);
    EXPECT_EQ(scheme->AddItem(item("t2", ZV_SCHEME_ITEM_TABLE).get()), 0u);
    // Names are shared by all kinds: a view cannot be called "t1" while a table is.
    EXPECT_EQ(scheme->AddItem(item("t1", ZV_SCHEME_ITEM_VIEW).get()), zverr::DB_WRONG_DB_SCHEME);
    EXPECT_EQ(scheme->AddItem(item("r", ZV_SCHEME_ITEM_RECORDSET).get()),
              zverr::DB_WRONG_ITEM_TYPE);
    // The refused kind keeps its name taken.
    EXPECT_EQ(scheme->AddItem(item("r", ZV_SCHEME_ITEM_TABLE).get()), zverr::DB_WRONG_DB_SCHEME);
    // Three items were accepted: t1, v1 and t2. The refused "r" is not counted although its name
    // is taken.
    EXPECT_EQ(scheme->ItemCount(ZV_SCHEME_ITEM_ALL), 3u);
    EXPECT_EQ(scheme->ItemCount(ZV_SCHEME_ITEM_TABLE), 2u);
    EXPECT_EQ(scheme->ItemCount(ZV_SCHEME_ITEM_VIEW), 1u);
    // The index counts within the kind asked for. "t2" was added third, but it is table number 1,
    // and "v1" is view number 0. An index past the last of its kind gives null.
    EXPECT_EQ(scheme->Item(1, ZV_SCHEME_ITEM_TABLE)->Name(), "t2");
    EXPECT_EQ(scheme->Item(0, ZV_SCHEME_ITEM_VIEW)->Name(), "v1");
    EXPECT_EQ(scheme->Item(2, ZV_SCHEME_ITEM_TABLE), nullptr);
    // The refusal of the recordset kind leaves no line; the two duplicates do.
    EXPECT_EQ(AllLines(),
              "Duplicated item name \"t1\";sch-name \"S\"\n"
              "Duplicated item name \"r\";sch-name \"S\"\n");

    // A name over 63 characters is not kept.
    CZvRcPtr<ZvDBScheme> unnamed(new ZvDBScheme(std::string(64, 's').c_str()));
    EXPECT_EQ(unnamed->Name(), "");
}

TEST(SchemeCustom, KeyOrderAndRepeatedKeys) {
    CZvRcPtr<ZvDBTableScheme> table(new ZvDBTableScheme(ZV_SCHEME_ITEM_TABLE));
    table->AddCustom("b", "1");
    table->AddCustom("a", "2");
    table->AddCustom("b", "3");
    table->AddCustom("B", "4");  // upper case sorts first by bytes
    table->SetCustom("b", "5");  // the first entry of the key
    table->SetCustom("c", "6");
    std::string all;
    // Equal keys keep the order they were added in, so "b" gives 1 and then 3. SetCustom turns the
    // first into 5 and adds "c", which was not there yet.
    for (const auto& [k, v] : table->Custom()) all += k + "=" + v + " ";
    EXPECT_EQ(all, "B=4 a=2 b=5 b=3 c=6 ");
    EXPECT_EQ(*table->FindCustom("b"), "5");
    EXPECT_EQ(table->FindCustom("d"), nullptr);
}

TEST_F(SchemeLogTest, OpenCountersFollowEveryObject) {
    // The counters cover the whole process, so the test compares differences and does not expect
    // zero at the start.
    const OpenCounts before = OpenHandleCounts();
    {
        CZvRcPtr<ZvDBScheme> scheme(new ZvDBScheme("S"));
        CZvRcPtr<ZvDBTableScheme> table(new ZvDBTableScheme(ZV_SCHEME_ITEM_TABLE));
        table->SetName("T");
        table->AddField(MakeField("a", "i", 4).get());
        table->AddField(MakeField("b", "i", 4).get());
        scheme->AddItem(table.get());
        CZvRcPtr<ZvDBScheme> copy(new ZvDBScheme(*scheme));
        CZvRcPtr<ZvDBTableScheme> table_copy(new ZvDBTableScheme(*table));
        CZvRcPtr<ZvDBField> field_copy(new ZvDBField(*table->Field(0)));
        const OpenCounts during = OpenHandleCounts();
        // Copies are shallow. The two schemes share one table object, and the copied table shares
        // both fields. That leaves 2 schemes, 2 tables (the original and its direct copy) and 3
        // fields (a, b and the direct copy of a).
        EXPECT_EQ(during.schemes - before.schemes, 2);
        EXPECT_EQ(during.tables - before.tables, 2);
        EXPECT_EQ(during.fields - before.fields, 3);
    }
    // Read after the inner block has ended, when every handle declared in it has been released.
    const OpenCounts after = OpenHandleCounts();
    EXPECT_EQ(after.schemes, before.schemes);
    EXPECT_EQ(after.tables, before.tables);
    EXPECT_EQ(after.fields, before.fields);

    Lines().clear();
    CheckOpenedSchemeHandles();
    EXPECT_EQ(AllLines(), "Opened db handles " + std::to_string(after.schemes) +
                              ", opened table handles " + std::to_string(after.tables) +
                              ", opened fld handles " + std::to_string(after.fields) + "\n");
}

// One call: given is the size passed in, size_after what the same variable must hold afterwards,
// and with_buffer false passes a null buffer.
struct CopyCase {
    const char* source;
    int64_t max;
    uint64_t given;
    bool with_buffer;
    ZvErrCode rc;
    uint64_t size_after;
};

// "abc" needs 4 bytes with its terminator. A size of 3, or a null buffer whatever the size, gives
// COMMON_BUFFER_TOO_SMALL and stores the needed 4. A max of -1 sets no limit. A max of 3 ends
// before the terminator, so the string is refused and the size stays 10.
TEST(SchemeCopyOut, CopyStringOut) {
    const CopyCase cases[] = {
        {"abc", -1, 4, true, 0, 4},
        {"abc", -1, 3, true, zverr::COMMON_BUFFER_TOO_SMALL, 4},
        {"abc", -1, 100, false, zverr::COMMON_BUFFER_TOO_SMALL, 4},
        {"abc", 4, 10, true, 0, 4},  // ends within four characters
        {"abc", 3, 10, true, zverr::COMMON_BAD_STRING, 10},
        {"abc", 0, 10, true, zverr::COMMON_BAD_STRING, 10},
        {"abc", -2, 10, true, zverr::COMMON_BAD_STRING, 10},
        {"", -1, 1, true, 0, 1},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " max " + std::to_string(c.max));
        char buffer[16];
        // The filling makes a copy without its terminator compare unequal. Rows with a buffer
        // state at most 10 bytes, which fits in these 16.
        std::memset(buffer, 'x', sizeof buffer);
        uint64_t size = c.given;
        EXPECT_EQ(ZvCopyStringOut(c.with_buffer ? buffer : nullptr, c.source, &size, c.max), c.rc);
        EXPECT_EQ(size, c.size_after);
        if (c.rc == 0) {
            EXPECT_STREQ(buffer, c.source);
        }
    }
    uint64_t size = 4;
    EXPECT_EQ(ZvCopyStringOut(nullptr, nullptr, &size, -1), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvCopyStringOut(nullptr, "a", nullptr, -1), zverr::COMMON_WRONG_ARGUMENTS);
}

// Handles of one scheme taken, read and released on several threads, and
// the life number changed meanwhile: the counts and counters stay right.
TEST(SchemeThreads, SharedHandles) {
    const OpenCounts before = OpenHandleCounts();
    // A bare pointer, because this first reference is given back by hand below while the threads
    // are still at work.
    auto* scheme = new ZvDBScheme("S");
    {
        // The block drops the local table handle, so during the threads the table is held by the
        // scheme and by the handles they take.
        CZvRcPtr<ZvDBTableScheme> table(new ZvDBTableScheme(ZV_SCHEME_ITEM_TABLE));
        table->SetName("T");
        table->AddField(MakeField("id", "i", 8).get());
        scheme->AddItem(table.get());
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        ZvDBScheme* own = nullptr;
        // The reference is taken here and not inside the thread. Otherwise the release after the
        // loop could destroy the scheme before a slow thread had got hold of it.
        ZvDBMakeNewPtrScheme(scheme, &own);
        // Captured by value, since both variables change or end with the loop's pass while the
        // thread runs on.
        threads.emplace_back([own, t] {
            for (int i = 0; i < 2000; ++i) {
                ZvDBTableScheme* table = nullptr;
                ZvSchemeGetTableByIndex(own, 0, &table);
                ZvFieldInfo info;
                ZvSchemeGetFieldInfoByIndex(table, 0, &info);
                // Each thread writes its own range, up to 31999 for thread 3. The value read back
                // is not compared, as another thread may have written in between.
                ZvSchemeSetLifeNum(own, t * 10000 + i);
                int32_t life;
                ZvSchemeGetLifeNum(own, &life);
                // Creates and drops a field in each pass, 8000 over the four threads, so a lost
                // update of the field counter would show at the end.
                CZvRcPtr<ZvDBField> field;
                ZvDBField::Create("T", "f", "c", 4, 0, &field);
                ZvSchemeFreeTableScheme(table);
            }
            ZvSchemeFreeScheme(own);
        });
    }
    ZvSchemeFreeScheme(scheme);
    // The counters can be compared only after the joins: until then a thread may still hold the
    // scheme, and the last release may happen on any of them.
    for (auto& thread : threads) thread.join();
    const OpenCounts after = OpenHandleCounts();
    EXPECT_EQ(after.schemes, before.schemes);
    EXPECT_EQ(after.tables, before.tables);
    EXPECT_EQ(after.fields, before.fields);
}

}  // namespace
