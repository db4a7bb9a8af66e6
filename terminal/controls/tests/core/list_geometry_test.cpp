// The report list's arithmetic: shown-column counters, cell colours and grid
// lines, the painting of the empty part (checked on a small canvas) and
// auto-sized widths.
#include "controls/core/list_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace QorControls {
namespace {

TEST(ListGeometry, ColumnCountersCountShownColumnsInDisplayOrder) {
    // Columns 0..3 shown in the order 3, 0, 1, 2 with column 0 hidden.
    const std::vector<ListColumnSlot> slots = {
        {3, 50, true}, {0, 0, false}, {1, 40, true}, {2, 30, true}};
    EXPECT_EQ(VisibleColumnCounters(slots, 5), (std::vector<int>{0, 1, 2, 0, -1}));
    EXPECT_EQ(ShownColumns(slots), (std::vector<int>{3, 1, 2}));
}

TEST(ListGeometry, CellColoursBySelectionFocusAndZebra) {
    ListColors c;
    c.background = 1;
    c.text = 2;
    c.zebra = 3;
    c.zebra_text = 4;
    c.window_text = 5;
    c.btn_face = 6;
    c.highlight = 7;
    c.highlight_text = 8;
    struct Case {
        ListCellState state;
        CellColors expected;
    };
    auto state = [](bool enabled, bool focus_row, bool selected, bool focused, bool always, int row,
                    int visible, int style) {
        return ListCellState{enabled, focus_row, selected, focused, always, row, visible, style};
    };
    const Case cases[] = {
        {state(false, true, true, true, true, 1, 1, 0xC), {5, 6}},  // disabled wins
        {state(true, true, false, true, false, 0, 0, 0), {8, 7}},   // the focus row
        {state(true, false, true, true, false, 0, 0, 0), {8, 7}},   // selected, focused list
        {state(true, false, true, false, false, 0, 0, 0), {2, 1}},  // selected, unfocused
        {state(true, false, true, false, false, 1, 0, 4), {4, 3}},  // ... zebra row
        {state(true, false, true, false, true, 1, 0, 4), {5, 6}},   // shown always
        {state(true, false, false, false, false, 1, 0, 0), {2, 1}},
        {state(true, false, false, false, false, 1, 0, 4), {4, 3}},
        {state(true, false, false, false, false, 2, 1, 4), {2, 1}},
        {state(true, false, false, false, false, 2, 1, 8), {4, 3}},
        {state(true, false, false, false, false, 3, 2, 8), {2, 1}},
        {state(true, false, false, false, false, 3, 2, 0xC), {4, 3}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ListCellColors(cases[i].state, c), cases[i].expected) << "case " << i;
}

TEST(ListGeometry, CellGridLines) {
    const Rect cell{10, 20, 50, 37};
    EXPECT_EQ(ListCellGridLines(cell, 0, 3),
              (std::vector<Rect>{{9, 36, 50, 37}, {9, 19, 50, 20}, {10, 20, 11, 37}}));
    EXPECT_EQ(ListCellGridLines(cell, 1, 1), (std::vector<Rect>{{9, 36, 50, 37}}));
    EXPECT_EQ(ListCellGridLines(cell, 1, 2), (std::vector<Rect>{{10, 20, 11, 37}}));
    EXPECT_TRUE(ListCellGridLines(cell, 0, 0xC).empty());
    EXPECT_EQ(AxisLineRect({5, 3}, {1, 3}), (Rect{2, 3, 6, 4}));
    EXPECT_TRUE(AxisLineRect({5, 3}, {5, 3}).Empty());
}

// The fills and lines of a plan painted on a canvas of COLORREFs (0: not
// painted).
class Canvas {
  public:
    Canvas(int width, int height) : w_(width), h_(height), px_(size_t(width * height), 0) {}
    void Paint(const ListBackground& plan) {
        for (const ListFill& f : plan.fills) Fill(f);
        for (const ListFill& f : plan.lines) Fill(f);
    }
    COLORREF At(int x, int y) const { return px_[size_t(y * w_ + x)]; }

  private:
    void Fill(const ListFill& f) {
        for (int y = std::max(f.rect.top, 0); y < std::min(f.rect.bottom, h_); ++y)
            for (int x = std::max(f.rect.left, 0); x < std::min(f.rect.right, w_); ++x)
                px_[size_t(y * w_ + x)] = f.color;
    }
    int w_;
    int h_;
    std::vector<COLORREF> px_;
};

constexpr COLORREF kBase = 1, kBack = 2, kZebra = 3, kGrid = 4;

// A client of 200 x 100; three columns of 40 (the middle one hidden, so two
// shown: 40 + 40 = 80 wide); rows of 10 pixels, 10 on a page.
ListBackgroundInput Input(int style, bool extend, int items) {
    ListBackgroundInput in;
    in.client = {0, 0, 200, 100};
    in.grid_style = style;
    in.extend_grid = extend;
    in.item_count = items;
    in.top_row = 0;
    in.rows_top = 0;
    in.row_height = 10;
    in.rows_per_page = 10;
    in.columns = {{0, 40, true}, {1, 0, false}, {2, 40, true}};
    in.base = kBase;
    in.background = kBack;
    in.zebra = kZebra;
    in.grid = kGrid;
    return in;
}

TEST(ListBackground, WithoutExtendGridTheEmptyPartIsTheBaseColour) {
    Canvas canvas(200, 100);
    canvas.Paint(PlanListBackground(Input(0xF, false, 3)));
    EXPECT_EQ(canvas.At(10, 5), 0u);  // rows: left to the cells
    EXPECT_EQ(canvas.At(79, 25), 0u);
    EXPECT_EQ(canvas.At(80, 5), kBase);  // right of the columns
    for (int y : {30, 31, 55, 99})
        for (int x : {0, 40, 45, 150}) EXPECT_EQ(canvas.At(x, y), kBase) << x << ',' << y;
}

TEST(ListBackground, ExtendGridContinuesRowStripesAndLines) {
    Canvas canvas(200, 100);
    canvas.Paint(
        PlanListBackground(Input(LIST_ZEBRA_ROWS | LIST_GRID_HORZ | LIST_GRID_VERT, true, 3)));
    EXPECT_EQ(canvas.At(100, 5), kBack);    // beside row 0
    EXPECT_EQ(canvas.At(100, 15), kZebra);  // beside row 1
    EXPECT_EQ(canvas.At(100, 45), kBack);   // below the rows: row 4's place
    EXPECT_EQ(canvas.At(100, 55), kZebra);  // row 5's
    for (int y : {9, 19, 39, 49, 99}) EXPECT_EQ(canvas.At(100, y), kGrid) << y;
    for (int x : {0, 40}) EXPECT_EQ(canvas.At(x, 65), kGrid) << x;  // the columns' left edges
    EXPECT_EQ(canvas.At(80, 75), kZebra);
    EXPECT_EQ(canvas.At(10, 5), kBack);  // under the cells: painted over by them
}

TEST(ListBackground, ExtendGridRunsColumnStripesBelowTheRows) {
    Canvas canvas(200, 100);
    canvas.Paint(PlanListBackground(Input(LIST_ZEBRA_COLUMNS, true, 3)));
    EXPECT_EQ(canvas.At(10, 50), kBack);   // first shown column
    EXPECT_EQ(canvas.At(50, 50), kZebra);  // second shown column (the hidden one not counted)
    EXPECT_EQ(canvas.At(120, 50), kBase);  // right of the columns
    EXPECT_EQ(canvas.At(120, 15), kBase);  // beside the rows
    EXPECT_EQ(canvas.At(50, 15), 0u);      // the rows: the cells' own
}

TEST(ListBackground, FullPagesAndEmptyLists) {
    // Rows fill the page: no horizontal lines beside them, yet the stripes
    // paint the strip right of the columns.
    Canvas full(200, 100);
    full.Paint(PlanListBackground(Input(LIST_ZEBRA_ROWS | LIST_GRID_HORZ, true, 50)));
    EXPECT_EQ(full.At(100, 9), kBack);
    EXPECT_EQ(full.At(100, 15), kZebra);
    // Both zebra bits: the strip beside the rows is the base colour.
    Canvas both(200, 100);
    both.Paint(PlanListBackground(Input(LIST_ZEBRA_ROWS | LIST_ZEBRA_COLUMNS, true, 3)));
    EXPECT_EQ(both.At(100, 15), kBase);
    EXPECT_EQ(both.At(50, 50), kZebra);
    // No rows: the whole client, column stripes when extended.
    Canvas empty(200, 100);
    empty.Paint(PlanListBackground(Input(0xF, false, 0)));
    EXPECT_EQ(empty.At(0, 0), kBase);
    EXPECT_EQ(empty.At(199, 99), kBase);
    Canvas empty_striped(200, 100);
    empty_striped.Paint(PlanListBackground(Input(LIST_ZEBRA_COLUMNS, true, 0)));
    EXPECT_EQ(empty_striped.At(50, 0), kZebra);
    EXPECT_EQ(empty_striped.At(150, 99), kBase);
}

TEST(ListGeometry, AutoSizedWidthsLetTheLastColumnFillTheClient) {
    // Measured, unmeasured and last.
    const AutoSizeSlot a[] = {{0, 80, 50}, {3, 60, -1}, {1, 30, 40}};
    EXPECT_EQ(AutoSizeWidths(a, 300), (std::vector<int>{50, 60, 300 - 110 - 2}));
    // The last column's measure wins when the client is too narrow.
    EXPECT_EQ(AutoSizeWidths(a, 100), (std::vector<int>{50, 60, 40}));
    const AutoSizeSlot one[] = {{2, 10, 25}};
    EXPECT_EQ(AutoSizeWidths(one, 100), (std::vector<int>{98}));
    EXPECT_TRUE(AutoSizeWidths({}, 100).empty());
}

}  // namespace
}  // namespace QorControls
