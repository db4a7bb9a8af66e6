/*
 * Works out the rectangles, colours and column widths of a list, and leaves the painting to the
 * caller. Column slots are walked in span order, each starting where the previous one ends, so
 * that order is the order on screen. PlanListBackground plans the area around and behind the rows
 * as fills and lines, while ListCellColors and ListCellGridLines decide a single cell. Both sides
 * use the same parity rule and the same line positions, so a change on one side needs the same
 * change on the other or stripes and grid stop meeting at the last row.
 */
#include "controls/core/list_geometry.h"

#include <algorithm>

namespace QorControls {

// The result is indexed by column number, not by position. Slots 2 (shown), 0 (hidden), 1 (shown)
// with column_count 3 give {0, 1, 0}: a hidden column repeats the counter of the shown one before
// it, or -1 if there is none.
std::vector<int> VisibleColumnCounters(std::span<const ListColumnSlot> columns, int column_count) {
    std::vector<int> counters(static_cast<size_t>(std::max(column_count, 0)), -1);
    int counter = -1;
    for (const ListColumnSlot& slot : columns) {
        if (slot.shown) ++counter;
        // A shown slot with a column number out of range has already advanced the counter, so it
        // still shifts the parity of the columns after it.
        if (slot.column >= 0 && slot.column < column_count)
            counters[static_cast<size_t>(slot.column)] = counter;
    }
    return counters;
}

std::vector<int> ShownColumns(std::span<const ListColumnSlot> columns) {
    std::vector<int> shown;
    for (const ListColumnSlot& slot : columns)
        if (slot.shown) shown.push_back(slot.column);
    return shown;
}

// One-pixel line with its start included and its end excluded. Drawn backwards from x = 5 to x = 2
// it covers 3, 4 and 5, hence {3, y, 6, y + 1}. Equal points give an empty rectangle, and points
// with different y are taken as a vertical line at from.x.
Rect AxisLineRect(Point from, Point to) {
    if (from.y == to.y) {
        if (from.x <= to.x) return {from.x, from.y, to.x, from.y + 1};
        return {to.x + 1, from.y, from.x + 1, from.y + 1};
    }
    if (from.y <= to.y) return {from.x, from.y, from.x + 1, to.y};
    return {from.x, to.y + 1, from.x + 1, from.y + 1};
}

// The order of the tests is the priority: disabled, focus row, selection, then stripes. A selected
// row falls through to the stripe colours when the list has no focus and show_selection_always is
// off.
CellColors ListCellColors(const ListCellState& s, const ListColors& c) {
    if (!s.enabled) return {c.window_text, c.btn_face};
    if (s.focus_row) return {c.highlight_text, c.highlight};
    if (s.selected) {
        if (s.list_focused) return {c.highlight_text, c.highlight};
        if (s.show_selection_always) return {c.window_text, c.btn_face};
    }
    // With both styles on, either odd index is enough, so only cells with an even row and an even
    // visible index stay plain.
    const bool zebra = ((s.grid_style & LIST_ZEBRA_ROWS) && (s.row & 1)) ||
                       ((s.grid_style & LIST_ZEBRA_COLUMNS) && (s.visible_index & 1));
    return zebra ? CellColors{c.zebra_text, c.zebra} : CellColors{c.text, c.background};
}

std::vector<Rect> ListCellGridLines(const Rect& cell, int row, int grid_style) {
    std::vector<Rect> lines;
    // For a cell {10, 20, 50, 40} the line is {9, 39, 50, 40}, on the cell's last pixel row. Row 0
    // also draws the line above itself, since no row before it has drawn one.
    if (grid_style & LIST_GRID_HORZ) {
        lines.push_back(
            AxisLineRect({cell.left - 1, cell.bottom - 1}, {cell.right, cell.bottom - 1}));
        if (row == 0)
            lines.push_back(
                AxisLineRect({cell.left - 1, cell.top - 1}, {cell.right, cell.top - 1}));
    }
    // Drawn upwards with the end excluded, so it covers exactly top to bottom - 1 on the cell's
    // left edge.
    if (grid_style & LIST_GRID_VERT)
        lines.push_back(AxisLineRect({cell.left, cell.bottom - 1}, {cell.left, cell.top - 1}));
    return lines;
}

namespace {

void Fill(ListBackground& out, const Rect& r, COLORREF color) {
    if (!r.Empty()) out.fills.push_back({r, color});
}

// Column stripes of the column zebra over the band [top, bottom): odd shown
// columns in the zebra colour, even ones in the background colour, the base
// colour right of the last column.
void ColumnStripes(ListBackground& out, const ListBackgroundInput& in, int top, int bottom) {
    if (top >= bottom) return;
    int x = in.columns_left;
    int counter = -1;
    for (const ListColumnSlot& slot : in.columns) {
        if (slot.shown) ++counter;
        const int right = x + std::max(slot.width, 0);
        Fill(out, {x, top, right, bottom}, (counter & 1) ? in.zebra : in.background);
        x = right;
    }
    // Once the columns are scrolled past the left edge, x can lie left of the client, hence the
    // max.
    Fill(out, {std::max(x, in.client.left), top, in.client.right, bottom}, in.base);
}

}  // namespace

// Later fills may cover earlier ones, so the caller has to paint them in list order and the lines
// last. Column stripes take precedence when both zebra styles are set.
ListBackground PlanListBackground(const ListBackgroundInput& in) {
    ListBackground out;
    const Rect& c = in.client;
    const bool extend = in.extend_grid;
    const bool column_zebra = extend && (in.grid_style & LIST_ZEBRA_COLUMNS);
    const bool row_stripes =
        extend && (in.grid_style & LIST_ZEBRA_ROWS) && !(in.grid_style & LIST_ZEBRA_COLUMNS);
    // At least 1, because the loops below step by h and would never end with 0.
    const int h = std::max(in.row_height, 1);
    const bool rows = in.item_count > 0;

    int columns_right = in.columns_left;
    for (const ListColumnSlot& slot : in.columns) columns_right += std::max(slot.width, 0);

    // The rows on the page: from the top row to the one after the last whole
    // row (or the last row).
    const int last = std::min(in.top_row + std::max(in.rows_per_page, 0), in.item_count - 1);
    // With top_row 3, rows_per_page 5, 20 items and h 10, last is 8, so six rows reach 60 pixels
    // below rows_top: five whole ones and the partly visible one.
    const int rows_bottom = rows ? in.rows_top + (last - in.top_row + 1) * h : c.top;
    const int rows_top = rows ? in.rows_top : c.top;
    const bool fills_page = rows && in.item_count - in.top_row > in.rows_per_page;

    if (rows) {
        if (!column_zebra) Fill(out, {c.left, c.top, c.right, rows_top}, in.base);
        // The strips beside the rows: the row stripes paint them when they
        // run, the base colour otherwise.
        if (!row_stripes) {
            Fill(out, {c.left, rows_top, std::min(in.columns_left, c.right), rows_bottom}, in.base);
            Fill(out, {std::max(columns_right, c.left), rows_top, c.right, rows_bottom}, in.base);
        }
        if (!column_zebra) Fill(out, {c.left, rows_bottom, c.right, c.bottom}, in.base);
    } else if (!column_zebra) {
        Fill(out, c, in.base);
    }

    // Without items both row bounds equal the client's top, so the first band is empty and the
    // second covers the whole client.
    if (column_zebra) {
        ColumnStripes(out, in, c.top, rows_top);
        ColumnStripes(out, in, rows_bottom, c.bottom);
    }
    if (row_stripes && rows) {
        Fill(out, {c.left, c.top, c.right, rows_top}, (in.top_row & 1) ? in.zebra : in.background);
        // Down to the client's bottom, also when the rows fill the page: the
        // strips beside the rows are painted by nothing else.
        int row = in.top_row;
        // Runs on past the last item, so the empty space continues the alternation of the rows
        // above it.
        for (int y = rows_top; y < c.bottom; y += h, ++row)
            Fill(out, {c.left, y, c.right, std::min(y + h, c.bottom)},
                 (row & 1) ? in.zebra : in.background);
    }

    // Each line sits on the left edge of its slot, as in ListCellGridLines, so the right edge of
    // the last column gets none.
    if (extend && (in.grid_style & LIST_GRID_VERT)) {
        int x = in.columns_left;
        for (const ListColumnSlot& slot : in.columns) {
            const Rect line = AxisLineRect({x, c.top}, {x, c.bottom});
            if (x >= c.left && x < c.right && !line.Empty()) out.lines.push_back({line, in.grid});
            x += std::max(slot.width, 0);
        }
    }
    // Starts one pixel above the first row, the place of row 0's upper line, and then hits the
    // last pixel of each row height.
    if (extend && (in.grid_style & LIST_GRID_HORZ) && rows && !fills_page) {
        for (int y = rows_top - 1; y < c.bottom; y += h)
            if (y >= c.top) out.lines.push_back({AxisLineRect({c.left, y}, {c.right, y}), in.grid});
    }
    return out;
}

// All but the last column take their measured width, or the current one if the measured is
// negative. The last gets the remainder less 2: for a client of 200, with 50, -1 (current 30) and
// 40, the widths are 50, 30 and 118. It never drops below its own measured width, so the total may
// exceed the client.
std::vector<int> AutoSizeWidths(std::span<const AutoSizeSlot> shown, int client_width) {
    std::vector<int> widths;
    widths.reserve(shown.size());
    int total = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const AutoSizeSlot& slot = shown[i];
        if (i + 1 == shown.size()) {
            widths.push_back(std::max(slot.measured, client_width - total - 2));
        } else {
            const int w = slot.measured >= 0 ? slot.measured : slot.current;
            widths.push_back(w);
            total += w;
        }
    }
    return widths;
}

}  // namespace QorControls
