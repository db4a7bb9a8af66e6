// How the report list orders rows: each type code's comparison with its
// fallbacks and limits, the stable order in both directions, and the header
// click rule.
#include "controls/core/list_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace QorControls {
namespace {

int Sign(int c) {
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TEST(ListSort, EachTypeCodeComparesByItsRule) {
    struct Case {
        int type;
        const char* a;
        const char* b;
        int expected;
    };
    const ByteTextOrder bytes;
    const Case cases[] = {
        // 2: integers; texts without digits are 0; 32-bit limits.
        {2, "10", "9", 1},
        {2, "-5", "3", -1},
        {2, "  42", "+42", 0},
        {2, "12abc", "12", 0},
        {2, "abc", "0", 0},
        {2, "", "-0", 0},
        {2, "99999999999", "2147483647", 0},
        {2, "2147483648", "2147483647", 0},
        {2, "-99999999999", "-2147483648", 0},
        {2, "0x10", "0", 0},
        // 4: real numbers in the C locale; non-numbers 0.
        {4, "1.5", "1.25", 1},
        {4, "1e3", "999", 1},
        {4, ".5", "0.5", 0},
        {4, "-.5", "-0.5", 0},
        {4, "1,5", "1", 0},
        {4, "abc", "0", 0},
        {4, "nan", "0", 0},
        {4, "inf", "0", 0},
        {4, "0x10", "0", 0},
        {4, "-1e400", "-1", -1},
        // 8: dates, the third number first; otherwise by text.
        {8, "01/02/2020", "31/01/2020", 1},
        {8, "1/1/2021", "31/12/2020", 1},
        {8, "1/1/2020", "01/ 01/2020", 0},
        {8, "1/2/3 and more", "1/2/3", 0},
        {8, "abc", "01/01/2020", 1},  // 'a' after '0'
        {8, "1/2", "1/1/2020", 1},    // not three numbers: "1/2" after "1/1"
        {8, "1 /2/3", "1/2/3", -1},   // a blank before a separator is not a date
        {8, "9/9/99999999999", "9/9/2147483647", 0},
        // 16: times, the first number first.
        {16, "10:00:00", "9:59:59", 1},
        {16, "1:2:3", "1:2:4", -1},
        {16, "12:00", "11:00:00", 1},  // by text
        {16, "1/2/3", "1:2:3", -1},    // by text: '/' before ':'
        // Any other code: by text.
        {1, "b", "a", 1},
        {0, "10", "9", -1},
        {32, "10", "9", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(CompareListTexts(c.type, c.a, c.b, bytes)), c.expected)
            << c.type << " \"" << c.a << "\" \"" << c.b << '"';
        EXPECT_EQ(Sign(CompareListTexts(c.type, c.b, c.a, bytes)), -c.expected)
            << c.type << " \"" << c.b << "\" \"" << c.a << '"';
    }
}

TEST(ListSort, RowOrderIsStableInBothDirections) {
    const ByteTextOrder bytes;
    const std::vector<std::string> texts = {"b", "a", "b", "a", "c"};
    EXPECT_EQ(SortedRowOrder(texts, 1, true, bytes), (std::vector<int>{1, 3, 0, 2, 4}));
    EXPECT_EQ(SortedRowOrder(texts, 1, false, bytes), (std::vector<int>{4, 0, 2, 1, 3}));
    const std::vector<std::string> numbers = {"10", "9", "x", "100", "0"};
    EXPECT_EQ(SortedRowOrder(numbers, 2, true, bytes), (std::vector<int>{2, 4, 1, 0, 3}));

    // Dates mixed with texts are no consistent order; sorting still ends
    // with every row once.
    std::vector<std::string> mixed;
    for (int i = 0; i < 200; ++i)
        mixed.push_back(i % 3 ? std::to_string(i % 28 + 1) + "/1/" + std::to_string(2000 + i % 7)
                              : std::to_string(i));
    std::vector<int> order = SortedRowOrder(mixed, 8, true, bytes);
    std::sort(order.begin(), order.end());
    for (int i = 0; i < 200; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(ListSort, HeaderClickFlipsOrMovesTheSortColumn) {
    struct Step {
        int clicked;
        int style;
        bool sorts;
        int column;
        bool ascending;
    };
    const Step steps[] = {
        {2, 0, true, 2, true},   // a first click: ascending
        {2, 0, true, 2, false},  // the same column: flipped
        {0, 0, true, 0, false},  // another column: direction kept
        {0, 0x8000, false, 0, false}, {1, 0x8001, false, 0, false},
        {-1, 0, false, 0, false},  // no column
        {0, 0, true, 0, true},
    };
    ListSortState state;
    for (const Step& s : steps) {
        EXPECT_EQ(ApplyHeaderClick(state, s.clicked, s.style), s.sorts) << s.clicked;
        EXPECT_EQ(state.column, s.column) << s.clicked;
        EXPECT_EQ(state.ascending, s.ascending) << s.clicked;
    }
}

}  // namespace
}  // namespace QorControls
