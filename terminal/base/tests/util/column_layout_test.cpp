/*
 * Checks that a column layout keeps its entries when resized or copied, and that a packed decimal
 * converts to a double. Items() flattens a layout into plain structs with a defaulted comparison,
 * so one expectation covers order, visibility, width and caption of the whole layout. The tests
 * hold no shared state and can run in any order.
 */
#include "base/column_layout.h"

#include <gtest/gtest.h>

#include "base/to_double.h"

namespace {

struct Item {
    int order, visible, width;
    std::string caption;
    bool operator==(const Item&) const = default;
};

std::vector<Item> Items(const CColumnLayout& l) {
    std::vector<Item> out;
    for (int i = 0; i < l.count; ++i)
        out.push_back({l.items[i].order, l.items[i].visible, l.items[i].width, l.items[i].caption});
    return out;
}

TEST(ColumnLayout, SizingKeepsWhatThereIsAndNumbersANewLayout) {
    EXPECT_EQ(Items(CColumnLayout(5)),
              (std::vector<Item>{
                  {0, 1, -1, ""}, {1, 1, -1, ""}, {2, 1, -1, ""}, {3, 1, -1, ""}, {4, 1, -1, ""}}));
    for (int empty : {0, -3}) {
        CColumnLayout l(empty);
        EXPECT_FALSE(l.HasItems());
        EXPECT_EQ(l.count, 0);
        EXPECT_EQ(l.applied, 0);
    }

    CColumnLayout l(3);
    l.items[0] = {2, 0, 40, "Code"};
    l.items[2] = {0, 1, 75, "Price"};
    // The address is kept to show that a SetSize to the current count leaves the array itself in
    // place, not just equal contents.
    const ColumnLayoutItem* before = l.items.get();
    l.SetSize(3);
    EXPECT_EQ(l.items.get(), before);
    // Entries added by growing get order 0, unlike a newly built layout, where order equals the
    // index: here items 3 and 4 both read {0, 1, -1, ""}.
    l.SetSize(5);
    EXPECT_EQ(Items(l), (std::vector<Item>{{2, 0, 40, "Code"},
                                           {1, 1, -1, ""},
                                           {0, 1, 75, "Price"},
                                           {0, 1, -1, ""},
                                           {0, 1, -1, ""}}));
    l.SetSize(2);
    EXPECT_EQ(Items(l), (std::vector<Item>{{2, 0, 40, "Code"}, {1, 1, -1, ""}}));
    l.SetSize(0);
    EXPECT_FALSE(l.HasItems());
    EXPECT_EQ(l.count, 0);
}

TEST(ColumnLayout, CopyTakesAppliedAndTheItemsThereAre) {
    CColumnLayout target(2);
    target.items[1].width = 33;
    CColumnLayout empty;
    empty.applied = 1;
    // A source without items hands over only its applied value; the target's two entries,
    // including width 33, stay.
    target.Copy(empty);
    EXPECT_EQ(target.applied, 1);
    EXPECT_EQ(Items(target), (std::vector<Item>{{0, 1, -1, ""}, {1, 1, 33, ""}}));

    CColumnLayout source(3);
    source.items[2] = {0, 0, 12, "Tip"};
    target.Copy(source);
    EXPECT_EQ(target.applied, 0);
    EXPECT_EQ(Items(target), Items(source));
    target.Copy(target);
    EXPECT_EQ(Items(target), Items(source));
}

TEST(ToDouble, ReadsDecimalsAndGivesZeroForABadOne) {
    ZvBCDII value{};
    ZvBCDIIInit(&value, 0x1004);  // d16.4
    // The integer is scaled by the 4 decimals: -123456 becomes -12.3456.
    ZvBCDIIGetFromInt64(&value, -123456, 4);
    EXPECT_DOUBLE_EQ(ToDouble(value), -12.3456);
    ZvBCDII bad{};
    // Overwriting the type bytes makes the value unreadable, which must yield 0.0.
    bad.type[0] = 0xFF;
    bad.type[1] = 0xFF;
    EXPECT_EQ(ToDouble(bad), 0.0);
}

}  // namespace
