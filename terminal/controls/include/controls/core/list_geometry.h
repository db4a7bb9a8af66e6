// The row and column arithmetic of the report list: which columns count for
// the column zebra, the colours and grid lines of a cell, what the empty
// part of the list is painted with, and the widths auto-sizing gives.
// Qt-free; any thread. Rectangles are in the list's client coordinates.
#pragma once

#include <span>
#include <vector>

#include "controls/core/color.h"
#include "controls/core/gdi_geometry.h"

namespace QorControls {

// Grid-style bits (LIST_STYLE_NO_SORT, 0x8000, is in list_sort.h).
enum : int {
    LIST_GRID_HORZ = 0x1,      // a line under every row, and one above the first
    LIST_GRID_VERT = 0x2,      // a line at the left edge of every cell
    LIST_ZEBRA_ROWS = 0x4,     // odd rows in the zebra colours
    LIST_ZEBRA_COLUMNS = 0x8,  // odd shown columns in the zebra colours
};

// Column alignments (LVCFMT_*), as column tables give them.
enum : int { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };

// A column at its display position: its index, width and whether the
// header shows it.
struct ListColumnSlot {
    int column = 0;
    int width = 0;
    bool shown = true;
};

// Per column index, the counter of shown columns at its display position:
// 0 for the first shown column, 1 for the second, ...; a hidden column has
// the counter of the shown column before it (-1 before the first). Indexes
// no slot names get -1.
std::vector<int> VisibleColumnCounters(std::span<const ListColumnSlot> columns, int column_count);
// The indexes of the shown columns in display order.
std::vector<int> ShownColumns(std::span<const ListColumnSlot> columns);

// The one-pixel line from `from` towards `to`, which it does not reach, as a
// rectangle; lines are horizontal or vertical. Empty when the points meet.
Rect AxisLineRect(Point from, Point to);

// What decides a cell's colours.
struct ListCellState {
    bool enabled = true;
    bool focus_row = false;  // the current row while the list has the focus
    bool selected = false;
    bool list_focused = false;  // the list has the keyboard focus
    bool show_selection_always = false;
    int row = 0;
    int visible_index = 0;  // VisibleColumnCounters of the cell's column
    int grid_style = 0;
};
struct ListColors {
    COLORREF background = 0;
    COLORREF text = 0;
    COLORREF zebra = 0;
    COLORREF zebra_text = 0;
    // System colours.
    COLORREF window_text = 0;
    COLORREF btn_face = 0;
    COLORREF highlight = 0;
    COLORREF highlight_text = 0;
};
struct CellColors {
    COLORREF text = 0;
    COLORREF back = 0;
    friend bool operator==(const CellColors&, const CellColors&) = default;
};
CellColors ListCellColors(const ListCellState& state, const ListColors& colors);

// The grid lines of a cell (its rectangle `cell`, row index `row`) as
// rectangles: the bottom line from left - 1, for row 0 the line above it,
// the left line from bottom - 1 up to the top.
std::vector<Rect> ListCellGridLines(const Rect& cell, int row, int grid_style);

// The empty part of the list: where no row lies.
struct ListBackgroundInput {
    Rect client;  // below the header
    int grid_style = 0;
    bool extend_grid = false;
    int item_count = 0;
    int top_row = 0;   // the first row on the page
    int rows_top = 0;  // its top edge
    int row_height = 1;
    int rows_per_page = 0;  // whole rows the client holds
    int columns_left = 0;   // the first column's left edge (the client's left less the scroll)
    std::vector<ListColumnSlot> columns;  // display order
    COLORREF base = 0;                    // WINDOW, or BTNFACE when disabled
    COLORREF background = 0;
    COLORREF zebra = 0;
    COLORREF grid = 0;
};
struct ListFill {
    Rect rect;
    COLORREF color = 0;
    friend bool operator==(const ListFill&, const ListFill&) = default;
};
// Fills first, then the grid lines (each a one-pixel rectangle).
struct ListBackground {
    std::vector<ListFill> fills;
    std::vector<ListFill> lines;
};
// The base colour around and below the rows; with extend grid, the column
// stripes of bit 0x8 above and below the rows, the row stripes of bit 0x4
// (without 0x8) through the empty part, and the grid lines of bits 0x2 and
// 0x1 through it. The rows' own cells are painted over it.
ListBackground PlanListBackground(const ListBackgroundInput& in);

// Auto-sizing: a shown column at its display position, its current width
// and its measure (widest text + margins; < 0 when not measured).
struct AutoSizeSlot {
    int column = 0;
    int current = 0;
    int measured = -1;
};
// The new width of each slot: a measured slot takes its measure, others keep
// their width; the last slot takes max(its measure, client width - the
// others' widths - 2), so it fills the client.
std::vector<int> AutoSizeWidths(std::span<const AutoSizeSlot> shown, int client_width);

}  // namespace QorControls
