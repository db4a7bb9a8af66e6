// Comparing schemes with each option, the subset test with its log lines,
// and copies that outlive their sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvtest/log_capture.h"
#include "scheme_test_util.h"
#include "zvsys/scheme.h"
#include "zvsys/scheme_block.h"

namespace {

using namespace zvtest;
using NS_ZvSysScheme::ZvDBScheme;
using NS_ZvSysScheme::ZvDBTableScheme;

// The cases below edit this text by exact match, so rewording a line here can leave an edit
// without its target.
const std::string kBase =
    "[dbscheme:S]\ntable=t1\nview=v1\nlifenumber=3\n"
    "[table:S:t1]\nfield=id,i4\nfield=price,d16.5\nindex=IDX_ID,unique,id\nindex=IDX_P,price,desc\n"
    "store=disk\n"
    "[view:S:v1]\nfield=id,i4,t1.id\nfield=name,c20\n";

// Changes the first match only. A piece that is not found fails the test, since a case run on
// unchanged text would prove nothing.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The same text under another scheme name.
std::string Renamed(std::string text, const std::string& name) {
    // The search resumes at the replaced spot, so the new name must not begin with "S": "table:S2"
    // would match "table:S" again and the loop would not end. With "T" each replacement removes
    // one match.
    for (const char* prefix : {"dbscheme:", "table:", "view:"}) {
        const std::string from = std::string(prefix) + "S";
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), prefix + name);
    }
    return text;
}

TEST(SchemeCompare, OptionsTable) {
    // Each entry sets at most one bit. The table below shows their effect: 0x01 also compares
    // indexes, 0x02 leaves out the life number, 0x04 also compares custom attributes, 0x08
    // compares both indexes and attributes, and 0x10 leaves out the scheme name.
    constexpr uint32_t kOptions[] = {0, 0x01, 0x02, 0x04, 0x08, 0x10};
    // Under every option tried, items are matched by position and their fields by name, size and
    // precision. Index names, sources, defaults, primary keys and the difference between table and
    // view do not count. The case "an index more" also loses store=disk, because its index line
    // takes that line's place, and so differs under 0x04 as well.
    struct Case {
        const char* what;
        std::string text;
        const char* name;
        // Read from the left in the order of kOptions: "001000" means equal under 0x02 alone, and
        // "101101" means different under 0x01 and 0x08.
        const char* equal;  // one digit per entry of kOptions
    } const cases[] = {
        {"the same text", kBase, "S", "111111"},
        {"life number", Replace(kBase, "lifenumber=3", "lifenumber=4"), "S", "001000"},
        {"an index's sort order", Replace(kBase, "price,desc", "price"), "S", "101101"},
        {"an index's unique flag", Replace(kBase, "IDX_ID,unique,id", "IDX_ID,id"), "S", "101101"},
        {"only an index's name", Replace(kBase, "IDX_P", "IDX_Q"), "S", "111111"},
        {"an index more", Replace(kBase, "store=disk", "index=IDX_X,id"), "S", "101001"},
        {"a custom attribute", Replace(kBase, "store=disk", "store=tape"), "S", "111001"},
        {"a scheme name", Renamed(kBase, "T"), "T", "000001"},
        {"a field's size", Replace(kBase, "name,c20", "name,c21"), "S", "000000"},
        {"a field's precision", Replace(kBase, "d16.5", "d16.4"), "S", "000000"},
        {"a field's name", Replace(kBase, "name,c20", "Name,c20"), "S", "000000"},
        {"sources, defaults and primary keys",
         Replace(kBase, "field=name,c20", "field=name,c20,x.y,\"z\"\nprimary_key=name"), "S",
         "111111"},
        {"a view listed as table",
         Replace(Replace(kBase, "view=v1", "table=v1"), "[view:", "[table:"), "S", "111111"},
        {"items in another order", Replace(kBase, "table=t1\nview=v1", "view=v1\ntable=t1"), "S",
         "000000"},
        {"an item less", Replace(kBase, "view=v1\n", ""), "S", "000000"},
    };
    SchemePtr base = Build(kBase, "S");
    ASSERT_TRUE(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZvErrCode rc = 1;
        SchemePtr other = Build(c.text, c.name, &rc);
        ASSERT_EQ(rc, 0u);
        // Collects the six answers into one string, so a failure shows the whole row and not just
        // the first wrong option.
        std::string equal;
        for (uint32_t options : kOptions)
            equal += std::to_string(ZvSchemeEqualSchemesEx(base.get(), other.get(), options));
        EXPECT_EQ(equal, c.equal);
        // Symmetric, and the short form is options 0.
        EXPECT_EQ(ZvSchemeEqualSchemesEx(other.get(), base.get(), 0x08), equal[4] - '0');
        // Subtracting '0' turns the digit back into the number 0 or 1 that the function returns.
        EXPECT_EQ(ZvSchemeEqualSchemes(base.get(), other.get()), equal[0] - '0');
    }
    // Two null schemes are equal, but a null scheme and a real one are not, even with all five
    // option bits set.
    EXPECT_EQ(ZvSchemeEqualSchemes(nullptr, nullptr), 1);
    EXPECT_EQ(ZvSchemeEqualSchemes(base.get(), nullptr), 0);
    EXPECT_EQ(ZvSchemeEqualSchemesEx(nullptr, base.get(), 0x1F), 0);
}

TEST(SchemeCompare, BlockRoundTripIsEqualWithIndexesAndAttributes) {
    SchemePtr base = Build(kBase, "S");
    std::vector<char> block(4096);
    // On the way in, size is the buffer's capacity; on the way out, it is the block's length,
    // which is what the reader is given.
    uint64_t size = block.size();
    ASSERT_EQ(ZvSchemeSaveSchemeToBlock2(base.get(), block.data(), &size, ZV_SCHEME_BLOCK_CUSTOM),
              0u);
    ZvDBScheme* read = nullptr;
    ASSERT_EQ(ZvSchemeCreateSchemeFromBlock(block.data(), size, &read), 0u);
    SchemePtr back(read);
    EXPECT_EQ(ZvSchemeEqualSchemesEx(base.get(), read, 0x08), 1);
    // The previous save left the shorter block length here, so the full capacity has to be
    // restored before saving again.
    size = block.size();
    ASSERT_EQ(ZvSchemeSaveSchemeToBlock(base.get(), block.data(), &size), 0u);
    ASSERT_EQ(ZvSchemeCreateSchemeFromBlock(block.data(), size, &read), 0u);
    SchemePtr without_custom(read);
    // The short form saves no custom attributes. Indexes therefore still match under 0x01, while
    // 0x08 notices that store=disk is gone.
    EXPECT_EQ(ZvSchemeEqualSchemesEx(base.get(), read, 0x01), 1);
    EXPECT_EQ(ZvSchemeEqualSchemesEx(base.get(), read, 0x08), 0);
}

const std::string kServer =
    "[dbscheme:S]\ntable=t1\nview=v1\ntable=t2\nlifenumber=9\n"
    "[table:S:t1]\nfield=id,i4\nfield=price,d16.5,quotes.last,\"1.5\"\nfield=qty,i8\n"
    "index=IDX_ID,unique,id\nprimary_key=id\nstore=disk\n"
    "[view:S:v1]\nfield=id,i4,t1.id\nfield=name,c20,,anon\n"
    "[table:S:t2]\nfield=x,c4\n";

TEST(SchemeSubset, ResultHoldsTheClientsFieldsAsTheServerHasThem) {
    SchemePtr server = Build(kServer, "S");
    // The client lists items and fields in another order, with another life number and an index
    // the server does not have. None of that prevents it from being a subset.
    SchemePtr client = Build(
        "[dbscheme:S]\nview=v1\ntable=t1\nlifenumber=4\n"
        "[view:S:v1]\nfield=name,c20\n"
        "[table:S:t1]\nfield=qty,i8\nfield=price,d16.5\nindex=IDX_Q,qty\n",
        "S");
    ASSERT_TRUE(server && client);
    ZvDBScheme* out = nullptr;
    ASSERT_EQ(ZvDBIsSchemeSubset(server.get(), client.get(), &out), 1);
    SchemePtr result(out);
    // Items and fields follow the client's order, while sources and defaults come from the server:
    // price gets quotes.last and 1.5, name gets anon. No index or primary key is carried over, and
    // the life number is 0, neither 9 nor 4.
    EXPECT_EQ(Describe(out),
              "scheme S life 0\n"
              "view v1 primary v1 key 0\n"
              "  field 0 name c20 20.0 <- v1.name default 'anon'\n"
              "table t1 primary t1 key 0\n"
              "  field 0 qty i8 8.0 <- t1.qty default ''\n"
              "  field 1 price d16.5 16.5 <- quotes.last default '1.5'\n");
}

TEST(SchemeSubset, MismatchesAreLoggedAndGiveZero) {
    SchemePtr server = Build(kServer, "S");
    struct Case {
        const char* what;
        std::string client;
        const char* name;
        // A field mismatch logs two lines, first the field and then its table, while an unknown
        // table or another scheme name logs one.
        const char* lines;
    } const cases[] = {
        {"a field of another size", "[dbscheme:S]\ntable=t1\n[table:S:t1]\nfield=price,d16.4\n",
         "S",
         ";Scheme;error;Field 'price' not  not found in table 't1'\n"
         ";Scheme;error;Table 't1' not found in server scheme 'S'\n"},
        {"a field the server lacks",
         "[dbscheme:S]\ntable=t2\n[table:S:t2]\nfield=x,c4\nfield=y,c4\n", "S",
         ";Scheme;error;Field 'y' not  not found in table 't2'\n"
         ";Scheme;error;Table 't2' not found in server scheme 'S'\n"},
        {"an item the server lacks", "[dbscheme:S]\ntable=t9\n[table:S:t9]\nfield=x,c4\n", "S",
         ";Scheme;error;Table 't9' not found in server scheme 'S'\n"},
        {"another scheme name", "[dbscheme:C]\ntable=t2\n[table:C:t2]\nfield=x,c4\n", "C",
         ";Scheme;error;Scheme names are different: 'S' vs 'C'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemePtr client = Build(c.client, c.name);
        ASSERT_TRUE(client);
        ZvDBScheme* out = nullptr;
        // Capturing starts after both schemes are built, right before the call whose lines are
        // compared.
        CaptureLog();
        EXPECT_EQ(ZvDBIsSchemeSubset(server.get(), client.get(), &out), 0);
        EXPECT_EQ(GetCapturedLog(), c.lines);
        // The caller gets no partial result, even when the mismatch is found in a later field, as
        // with y after x.
        EXPECT_EQ(out, nullptr);
    }
    ZvDBScheme* out = nullptr;
    // The server would be a subset of itself, so the 0 here comes from the null result pointer.
    // The function returns 1 or 0 and no error code, so bad arguments look like a mismatch.
    EXPECT_EQ(ZvDBIsSchemeSubset(server.get(), server.get(), nullptr), 0);
    EXPECT_EQ(ZvDBIsSchemeSubset(nullptr, server.get(), &out), 0);
    EXPECT_EQ(ZvDBIsSchemeSubset(server.get(), nullptr, &out), 0);
}

TEST(SchemeCopy, CopiesOutliveTheirSources) {
    // Released from its smart pointer because the source is freed by hand midway, before the
    // copies are examined.
    ZvDBScheme* source = Build(kServer, "S").release();
    const std::string described = Describe(source);
    ZvDBScheme* copy = nullptr;
    ZvDBScheme* renumbered = nullptr;
    ASSERT_EQ(ZvSchemeCopyScheme(source, &copy), 0u);
    ASSERT_EQ(ZvSchemeCopySchemeWithNewLifeNum(source, &renumbered, -7), 0u);
    SchemePtr held_copy(copy), held_renumbered(renumbered);

    ZvDBTableScheme* t1 = nullptr;
    // The table obtained by name is the caller's to free, separately from the scheme it came from.
    ASSERT_EQ(ZvSchemeGetTableByName(source, "t1", &t1), 0u);
    ZvDBTableScheme* table_copy = nullptr;
    ASSERT_EQ(ZvSchemeCopyTableScheme(t1, &table_copy), 0u);
    TablePtr held_table(table_copy);
    // Taken now, because t1 is freed on the next line and can no longer be described afterwards.
    const std::string t1_described = DescribeTable(t1, kSkipNone);
    ZvSchemeFreeTableScheme(t1);
    ZvSchemeFreeScheme(source);

    // The source and t1 are gone by this point, so a copy that still pointed into them would read
    // freed memory.
    EXPECT_EQ(Describe(copy), described);
    // The life number is the one intended difference between the two copies, so it is skipped here
    // and checked by itself below.
    EXPECT_EQ(Describe(renumbered, kSkipLife), Describe(copy, kSkipLife));
    int32_t life = 0;
    ZvSchemeGetLifeNum(renumbered, &life);
    EXPECT_EQ(life, -7);
    ZvSchemeGetLifeNum(copy, &life);
    EXPECT_EQ(life, 9);
    EXPECT_EQ(DescribeTable(table_copy, kSkipNone), t1_described);
    // The copy of a table is a table: it can join a scheme.
    ZvDBScheme* scheme = IntCreateScheme("N");
    // Joining a scheme does not take the table from the caller: held_table still frees table_copy
    // after the scheme has been freed.
    EXPECT_EQ(IntAddTable(scheme, table_copy), 0u);
    ZvSchemeFreeScheme(scheme);

    EXPECT_EQ(ZvSchemeCopyScheme(nullptr, &copy), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeCopyScheme(copy, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeCopySchemeWithNewLifeNum(nullptr, &copy, 1), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeCopyTableScheme(nullptr, &table_copy), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeCopyTableScheme(table_copy, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
}

}  // namespace
