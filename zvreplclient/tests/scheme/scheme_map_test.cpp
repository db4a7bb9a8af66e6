/*
 * Checks how a sub scheme is mapped onto a main scheme and how rows are then copied between their
 * layouts. MapSchemes gives, for each sub table, the main table's index and a list holding the
 * main field index for each sub field. MakeCopyPlan turns one such list into byte ranges, joining
 * neighbours where it can, and CopyRow applies them to a raw row. The tests cover the number of
 * ranges, the refusals with their log lines, and equality with a plain copy of each field.
 */
#include "scheme/scheme_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "state/scheme_ptr.h"
#include "support/test_scheme.h"
#include "zvsys/record.h"
#include "zvsys/types.h"
#include "zvtest/log_capture.h"

namespace zvrepltest {
namespace {

using nm_ZvReplClient::CopyPlan;
using nm_ZvReplClient::CSchemePtr;

// Holds a table taken from a scheme and frees it at the end of the scope, also when an ASSERT
// leaves the test early.
struct Table {
    NS_ZvSysScheme::ZvDBTableScheme* p = nullptr;
    Table(NS_ZvSysScheme::ZvDBScheme* s, uint32_t i) { ZvSchemeGetTableByIndex(s, i, &p); }
    ~Table() { ZvSchemeFreeTableScheme(p); }
};

const std::vector<std::string> kMain = {"a,i4", "b,c7", "c,d16.4", "d,f", "e,i8", "f,w5", "g,z9"};

TEST(SchemeMap, MapsAndPlans) {
    struct Case {
        const char* what;
        std::vector<std::string> sub;
        // Number of ranges in the copy plan. Leaving out trailing fields keeps all earlier offsets
        // equal, so one range is enough; a reordered sub scheme needs one for the system fields
        // and one for each of e, a and d, which makes 4.
        size_t entries;  // 0: the mapping fails
        // Text the log must contain when the mapping fails. It may be null only where entries is
        // not 0, because the search below runs just for failures.
        const char* line;
    };
    const Case cases[] = {
        {"last two fields left out", {"a,i4", "b,c7", "c,d16.4", "d,f", "e,i8"}, 1, nullptr},
        {"fields reordered",
         {"e,i8", "a,i4", "d,f"},
         4,
         nullptr},  // replID..replAct run, then one each
        {"z against b of the same size", {"g,b9"}, 2, nullptr},
        {"precision differs",
         {"c,d16.2"},
         0,
         "Type mismatch for field 'c' in table 'T'; main scheme fld type d16.4; sub scheme fld "
         "type d16.2"},
        {"c against w", {"f,c5"}, 0, "Type mismatch for field 'f' in table 'T'"},
        {"missing field", {"x,i4"}, 0, "There is no field 'x' in main scheme table 'T'"},
    };
    CSchemePtr main(MakeSchemeOf({{"T", kMain}}));
    for (const Case& c : cases) {
        CSchemePtr sub(MakeSchemeOf({{"T", c.sub}}));
        std::vector<std::vector<uint32_t>> fields;
        std::vector<uint32_t> tables;
        zvtest::CaptureLog();
        const ZvErrCode rc =
            nm_ZvReplClient::MapSchemes(main.get(), sub.get(), &fields, &tables, 1);
        const std::string log = zvtest::GetCapturedLog();
        if (c.entries == 0) {
            EXPECT_EQ(rc, zverr::DB_WRONG_DB_SCHEME) << c.what;
            EXPECT_NE(log.find(c.line), std::string::npos) << c.what << "\n" << log;
            // A refused mapping gives nothing to plan from, so the case ends here.
            continue;
        }
        ASSERT_EQ(rc, 0u) << c.what << log;
        EXPECT_EQ(tables, (std::vector<uint32_t>{0}));
        Table mt(main.get(), 0), st(sub.get(), 0);
        CopyPlan plan;
        ASSERT_EQ(nm_ZvReplClient::MakeCopyPlan(mt.p, st.p, fields[0], &plan), 0u);
        EXPECT_EQ(plan.size(), c.entries) << c.what;
    }
}

TEST(SchemeMap, MissingTable) {
    CSchemePtr main(MakeSchemeOf({{"T", kMain}}));
    // T alone would map; the one unknown table U is enough to fail the whole call.
    CSchemePtr sub(MakeSchemeOf({{"T", {"a,i4"}}, {"U", {"a,i4"}}}));
    std::vector<std::vector<uint32_t>> fields;
    std::vector<uint32_t> tables;
    zvtest::CaptureLog();
    EXPECT_EQ(nm_ZvReplClient::MapSchemes(main.get(), sub.get(), &fields, &tables, 1),
              zverr::DB_WRONG_DB_SCHEME);
    EXPECT_NE(zvtest::GetCapturedLog().find("Table 'U' is absent in main scheme"),
              std::string::npos);
}

// A planned copy gives the row a field-by-field copy gives.
TEST(SchemeMap, PlannedCopyEqualsFieldByFieldCopy) {
    CSchemePtr main(MakeSchemeOf({{"T", kMain}}));
    const std::vector<std::vector<std::string>> subs = {
        {"a,i4", "b,c7", "c,d16.4"}, {"g,z9", "a,i4", "e,i8", "f,w5"}, {"d,f", "e,i8", "f,w5"}};
    // A fixed seed gives the same rows on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const auto& s : subs) {
        CSchemePtr sub(MakeSchemeOf({{"T", s}}));
        std::vector<std::vector<uint32_t>> fields;
        std::vector<uint32_t> tables;
        ASSERT_EQ(nm_ZvReplClient::MapSchemes(main.get(), sub.get(), &fields, &tables, 1), 0u);
        Table mt(main.get(), 0), st(sub.get(), 0);
        CopyPlan plan;
        ASSERT_EQ(nm_ZvReplClient::MakeCopyPlan(mt.p, st.p, fields[0], &plan), 0u);
        std::vector<uint32_t> main_off, sub_off;
        ASSERT_EQ(nm_ZvReplClient::FieldOffsets(mt.p, &main_off), 0u);
        ASSERT_EQ(nm_ZvReplClient::FieldOffsets(st.p, &sub_off), 0u);
        uint64_t main_size = 0, sub_size = 0;
        ZvRecordGetStructSize(mt.p, &main_size);
        ZvRecordGetStructSize(st.p, &sub_size);
        for (int round = 0; round < 20; ++round) {
            std::vector<uint8_t> row(main_size);
            // Random bytes fill the padding too. The values need not be valid for their types,
            // since both copies move bytes without reading them.
            for (uint8_t& b : row) b = static_cast<uint8_t>(random());
            std::vector<uint8_t> planned(sub_size, 0), expected(sub_size, 0);
            nm_ZvReplClient::CopyRow(planned.data(), row.data(), plan);
            for (size_t h = 0; h < fields[0].size(); ++h) {
                // h counts sub fields and l is the matching main field. With the sub scheme that
                // starts with g, h = 3 gives l = 9, because g is the seventh listed field after
                // three system ones.
                const uint32_t l = fields[0][h];
                // The last field has no successor, so the row size bounds it.
                const uint32_t end = l + 1 < main_off.size() ? main_off[l + 1] : main_size;
                // The field's own bytes (without padding before the next one).
                uint32_t size = 0;
                int32_t precision = 0;
                char letter = 0;
                ZvSchemeGetTypeSizeInfo(mt.p, l, &size, &precision, &letter);
                uint64_t stored = 0, align = 0;
                ZvSysTypeGetSizeAndAlign(letter, size, static_cast<uint32_t>(precision), &stored,
                                         &align);
                // Guards the copy below: a stored size reaching into the next field would make the
                // expected row wrong.
                ASSERT_LE(main_off[l] + stored, end);
                std::memcpy(expected.data() + sub_off[h], row.data() + main_off[l], stored);
            }
            // Bytes between fields (padding) may differ; the fields may not.
            for (size_t h = 0; h < fields[0].size(); ++h) {
                const uint32_t next = h + 1 < sub_off.size() ? sub_off[h + 1] : sub_size;
                uint32_t size = 0;
                int32_t precision = 0;
                char letter = 0;
                ZvSchemeGetTypeSizeInfo(st.p, static_cast<uint32_t>(h), &size, &precision, &letter);
                uint64_t stored = 0, align = 0;
                ZvSysTypeGetSizeAndAlign(letter, size, static_cast<uint32_t>(precision), &stored,
                                         &align);
                ASSERT_LE(sub_off[h] + stored, next);
                // Compares only the stored size at the sub offset. A plan range that spans several
                // fields also carries the padding between them, which the expected row leaves at
                // zero.
                EXPECT_EQ(0, std::memcmp(planned.data() + sub_off[h], expected.data() + sub_off[h],
                                         stored))
                    << "field " << h;
            }
        }
    }
}

}  // namespace
}  // namespace zvrepltest
