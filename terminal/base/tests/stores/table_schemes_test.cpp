// The stores' table schemes, asked of a stream's scheme once: the table
// given is the one of the scheme asked about, a later scheme in its place
// (a reopened stream's) included, and a missing table gives none each time.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/stores/store_rows.h"
#include "ext/schemes/fut_sess_contents.h"
#include "zvsys/scheme.h"

namespace {

struct Scheme {
    NS_ZvSysScheme::ZvDBScheme* p = nullptr;
    Scheme() { CreateFutSessContentsScheme(&p); }
    ~Scheme() { ZvSchemeFreeScheme(p); }
    // The scheme's own table of `index`.
    NS_ZvSysScheme::ZvDBTableScheme* Table(uint32_t index) const {
        NS_ZvSysScheme::ZvDBTableScheme* t = nullptr;
        ZvSchemeGetTableByIndex(p, index, &t);
        ZvSchemeFreeTableScheme(t);  // the scheme keeps it
        return t;
    }
};

TEST(TableSchemesTest, GivesTheTablesOfTheSchemeAskedAbout) {
    stores::table_schemes tables;
    auto first = std::make_unique<Scheme>();
    ASSERT_NE(first->p, nullptr);
    NS_ZvSysScheme::ZvDBTableScheme* const first_table = first->Table(1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(tables.Get(first->p, 0), first->Table(0));
        EXPECT_EQ(tables.Get(first->p, 1), first_table);
        EXPECT_EQ(tables.Get(first->p, 7), nullptr);
        EXPECT_EQ(tables.Get(nullptr, 0), nullptr);
    }
    // The stream reopens: its scheme goes and others come, one perhaps where
    // the first one was.
    first.reset();
    std::vector<std::unique_ptr<Scheme>> later;
    for (int i = 0; i < 8; ++i) {
        later.push_back(std::make_unique<Scheme>());
        const Scheme& s = *later.back();
        EXPECT_NE(s.Table(1), first_table);
        EXPECT_EQ(tables.Get(s.p, 1), s.Table(1));
        EXPECT_EQ(tables.Get(s.p, 0), s.Table(0));
    }
}

}  // namespace
