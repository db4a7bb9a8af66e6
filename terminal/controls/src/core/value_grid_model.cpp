/*
 * Stores the cells of a small grid and works out its column widths, row heights and cell
 * rectangles. Row 0 takes the headers and row 1 the values. Setting a text flags its cell for
 * measuring; the measuring methods then turn texts into column widths through a callback, and
 * CellRects builds on those widths and the row heights. New headers mark the layout dirty, and
 * MeasureColumns clears that.
 */
#include "controls/core/value_grid_model.h"

#include <algorithm>

#include "base/language_modules.h"
#include "controls/core/color.h"

namespace QorControls {

void ValueGridModel::SetRowCount(size_t n) {
    if (n == m_rows.size()) return;
    const size_t old = m_rows.size();
    m_rows.resize(n);
    for (size_t r = old; r < n; ++r) {
        m_rows[r].height = m_default_height;
        // New rows get a cell for each existing column. SetColumnCount does the same for existing
        // rows, which keeps every row as wide as the column list.
        m_rows[r].cells.resize(m_widths.size());
    }
}

void ValueGridModel::SetColumnCount(size_t n) {
    if (n == m_widths.size()) return;
    m_widths.resize(n, 0);
    for (Row& row : m_rows) row.cells.resize(n);
}

void ValueGridModel::SetHeaders(const ListColumnDef* table, size_t n) {
    if (m_rows.empty()) SetRowCount(1);
    // A null table removes all columns, and a null title gives an empty header.
    SetColumnCount(table ? n : 0);
    for (size_t i = 0; table && i < n && i < m_rows[0].cells.size(); ++i) {
        Cell& cell = m_rows[0].cells[i];
        cell.text = table[i].title ? table[i].title : "";
        cell.measure = true;
    }
    layout_dirty = true;
}

int ValueGridModel::SetValues(std::span<const std::string> values, int max) {
    if (m_rows.size() < 2) SetRowCount(2);
    if (m_rows.size() < 2) return 0;
    std::vector<Cell>& cells = m_rows[1].cells;
    // The first value is skipped, so value k + 1 goes to column k and three values fill at most
    // two cells. The signed type matters for an empty list: its count is -1 and the loop does not
    // run.
    const long count = std::min({static_cast<long>(values.size()) - 1,
                                 static_cast<long>(cells.size()), static_cast<long>(max)});
    int changed = 0;
    for (long k = 0; k < count; ++k) {
        Cell& cell = cells[static_cast<size_t>(k)];
        const std::string& value = values[static_cast<size_t>(k) + 1];
        if (cell.text == value) continue;
        cell.text = value;
        cell.measure = true;
        ++changed;
    }
    return changed;
}

// Looks only at columns whose value cell is flagged, and returns true only if a width really
// changed.
bool ValueGridModel::RemeasureValueColumns(int count, const Extent& extent) {
    bool changed = false;
    for (size_t k = 0; m_rows.size() >= 2 && k < static_cast<size_t>(std::max(count, 0)) &&
                       k < m_rows[1].cells.size();
         ++k) {
        if (!m_rows[1].cells[k].measure) continue;
        const int width = MeasureColumn(k, extent);
        if (width != m_widths[k]) {
            m_widths[k] = width;
            changed = true;
        }
    }
    return changed;
}

int ValueGridModel::MeasureColumn(size_t column, const Extent& extent) {
    int width = kCellPadding;
    for (Row& row : m_rows) {
        if (column >= row.cells.size()) continue;
        Cell& cell = row.cells[column];
        // If the text cannot be measured, the cell keeps its last known width. All rows count, so
        // a short value does not make the column narrower than its header.
        if (const auto cx = extent(cell.text)) cell.width = *cx + kCellPadding;
        width = std::max(width, cell.width);
    }
    return width;
}

void ValueGridModel::MeasureColumns(const Extent& extent) {
    for (size_t c = 0; c < m_widths.size(); ++c) m_widths[c] = MeasureColumn(c, extent);
    layout_dirty = false;
}

void ValueGridModel::MeasureFont(int font_height, int dpi) {
    // Rows are one and a half times the font's point size. A height of 16 at 96 dpi is 12 points,
    // giving 18, and 20 for the header row.
    m_default_height = static_cast<int>(1.5 * MulDiv(font_height, 72, dpi));
    for (size_t r = 0; r < m_rows.size(); ++r)
        m_rows[r].height = m_default_height + (r == 0 ? 2 : 0);
    font_pending = false;
}

// A row past the end gives the height of the whole grid.
int ValueGridModel::RowTop(size_t row) const {
    int y = 0;
    for (size_t r = 0; r < row && r < m_rows.size(); ++r) y += m_rows[r].height;
    return y;
}

std::vector<Rect> ValueGridModel::CellRects(size_t row, int client_width) const {
    std::vector<Rect> rects;
    if (row >= m_rows.size()) return rects;
    const int top = RowTop(row);
    const int bottom = top + m_rows[row].height;
    int x = 0;
    const size_t n = std::min(m_rows[row].cells.size(), m_widths.size());
    for (size_t c = 0; c < n; ++c) {
        int right = x + m_widths[c];
        // The last column is stretched to the client edge. Widths 50, 60 and 40 in a client of 200
        // end at 50, 110 and 200; in a client of 100 the second cell crosses the edge, keeps its
        // full width and is the last one returned.
        if (c + 1 == n && right < client_width) right = client_width;
        rects.push_back({x, top, right, bottom});
        if (right > client_width) break;
        x = right;
    }
    return rects;
}

}  // namespace QorControls
