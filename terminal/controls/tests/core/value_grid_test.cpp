// The value grid's rows, cells and measures without a window.
#include <gtest/gtest.h>

#include "base/language_modules.h"
#include "controls/core/value_grid_model.h"

namespace QorControls {
namespace {

// Seven pixels a byte; a text "?" cannot be measured.
std::optional<int> Extent(const std::string& text) {
    if (text == "?") return std::nullopt;
    return static_cast<int>(text.size()) * 7;
}

ListColumnDef Column(const char* title) {
    return ListColumnDef{const_cast<char*>(title), 2, 0, 0, nullptr, 0};
}

TEST(ValueGridModel, HeadersValuesAndWidths) {
    ValueGridModel grid;
    const ListColumnDef columns[] = {Column("Bid"), Column("Ask"), Column("Volume")};
    grid.SetHeaders(columns, 3);
    EXPECT_EQ(grid.RowCount(), 1u);
    EXPECT_EQ(grid.ColumnCount(), 3u);
    EXPECT_EQ(grid.RowAt(0).cells[2].text, "Volume");
    grid.MeasureColumns(Extent);
    EXPECT_EQ(grid.Widths(), (std::vector<int>{27, 27, 48}));
    EXPECT_FALSE(grid.layout_dirty);

    const std::vector<std::string> values = {"unused", "1", "12345", "7"};
    EXPECT_EQ(grid.SetValues(values, 10), 3);
    EXPECT_EQ(grid.RowCount(), 2u);
    EXPECT_TRUE(grid.RemeasureValueColumns(3, Extent));  // "12345" widens Ask
    EXPECT_EQ(grid.Widths(), (std::vector<int>{27, 41, 48}));
    EXPECT_EQ(grid.SetValues(values, 10), 0);  // the same bytes: nothing

    // Fewer texts than columns, or a smaller maximum: only those cells.
    const std::vector<std::string> two = {"", "2"};
    EXPECT_EQ(grid.SetValues(two, 10), 1);
    EXPECT_EQ(grid.RowAt(1).cells[1].text, "12345");
    const std::vector<std::string> capped = {"", "3", "4", "5"};
    EXPECT_EQ(grid.SetValues(capped, 1), 1);
    EXPECT_EQ(grid.RowAt(1).cells[1].text, "12345");
    EXPECT_FALSE(grid.RemeasureValueColumns(1, Extent));  // "3" keeps Bid's width
    EXPECT_EQ(grid.SetValues(std::span<const std::string>(), 10), 0);
}

TEST(ValueGridModel, ValuesBeforeHeadersMakeTwoRowsAndNoColumns) {
    ValueGridModel grid;
    const std::vector<std::string> values = {"", "1", "2"};
    EXPECT_EQ(grid.SetValues(values, 10), 0);
    EXPECT_EQ(grid.RowCount(), 2u);
    EXPECT_EQ(grid.ColumnCount(), 0u);
    const ListColumnDef columns[] = {Column("A"), Column(nullptr)};
    grid.SetHeaders(columns, 2);
    EXPECT_EQ(grid.RowCount(), 2u);
    EXPECT_EQ(grid.RowAt(1).cells.size(), 2u);
    EXPECT_EQ(grid.RowAt(0).cells[1].text, "");
}

TEST(ValueGridModel, AnUnmeasurableTextKeepsItsWidthAndColumnsNeverShrinkBelowSix) {
    ValueGridModel grid;
    const ListColumnDef columns[] = {Column("?"), Column("")};
    grid.SetHeaders(columns, 2);
    grid.MeasureColumns(Extent);
    EXPECT_EQ(grid.Widths(), (std::vector<int>{6, 6}));
    EXPECT_EQ(grid.RowAt(0).cells[0].width, -1);
}

TEST(ValueGridModel, RowHeightsAndCellRectangles) {
    ValueGridModel grid;
    const ListColumnDef columns[] = {Column("AB"), Column("C")};
    grid.SetHeaders(columns, 2);
    grid.SetRowCount(2);
    // A 12-point font at 96 dpi is 16 pixels high: 12 points, 18 rows.
    grid.MeasureFont(16, 96);
    EXPECT_EQ(grid.RowAt(0).height, 20);
    EXPECT_EQ(grid.RowAt(1).height, 18);
    grid.MeasureFont(13, 96);  // 9.75 -> 10 points, 15 pixels
    EXPECT_EQ(grid.RowAt(1).height, 15);
    EXPECT_EQ(grid.RowTop(1), 17);
    grid.MeasureColumns(Extent);  // 20 and 13
    EXPECT_EQ(grid.CellRects(1, 100), (std::vector<Rect>{{0, 17, 20, 32}, {20, 17, 100, 32}}));
    // A client narrower than the columns: drawing stops after the first
    // cell beyond it.
    EXPECT_EQ(grid.CellRects(0, 10), (std::vector<Rect>{{0, 0, 20, 17}}));
    EXPECT_TRUE(grid.CellRects(5, 100).empty());
}

}  // namespace
}  // namespace QorControls
