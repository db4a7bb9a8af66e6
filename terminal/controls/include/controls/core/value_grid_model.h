// The two-row value grid without a window: rows of cells (a row of captions
// above a row of values), the column widths measured from the cells' texts,
// the row heights from the font, and what a change of values has to repaint.
// Qt-free; GUI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "controls/core/gdi_geometry.h"

struct ListColumnDef;

namespace QorControls {

class ValueGridModel {
  public:
    struct Cell {
        std::string text;
        int width = -1;       // text advance + 6 once measured
        bool measure = true;  // set when made and whenever the text changes
    };
    struct Row {
        std::vector<Cell> cells;
        int height = 10;
    };
    // The text advance of a text, or nothing when it cannot be measured.
    using Extent = std::function<std::optional<int>(const std::string&)>;

    static constexpr int kCellPadding = 6;

    // Nothing when n is the number of rows; new rows get the default row
    // height and a cell per column.
    void SetRowCount(size_t n);
    // Nothing when n is the number of columns; new columns are 0 wide.
    void SetColumnCount(size_t n);
    // Row 0 (made when there is no row) and `n` columns, the titles of the
    // table's entries in row 0's cells; the layout is then dirty.
    void SetHeaders(const ListColumnDef* table, size_t n);

    // Puts values[1], values[2], ... (values[0] is not used; at most `max`)
    // into row 1's cells (made first, with row 0, when missing), comparing
    // byte for byte; the number of cells changed.
    int SetValues(std::span<const std::string> values, int max);
    // Measures the changed columns of the value row (those of its first
    // `count` cells whose measure flag is set); true when a width changed.
    bool RemeasureValueColumns(int count, const Extent& extent);

    // A column's width: the widest measured cell, never below 6.
    int MeasureColumn(size_t column, const Extent& extent);
    // Every column measured; the layout is clean.
    void MeasureColumns(const Extent& extent);
    // Row heights from the font's height in pixels at `dpi`: the integer
    // part of 1.5 x MulDiv(height, 72, dpi), two pixels more for row 0.
    void MeasureFont(int font_height, int dpi);

    // The cells of a row as drawn in a client `client_width` wide: each
    // column from the sum of the widths before it, the last reaching the
    // right edge, none after the first that ends beyond the client width.
    std::vector<Rect> CellRects(size_t row, int client_width) const;
    int RowTop(size_t row) const;

    size_t RowCount() const { return m_rows.size(); }
    size_t ColumnCount() const { return m_widths.size(); }
    const Row& RowAt(size_t r) const { return m_rows[r]; }
    const std::vector<int>& Widths() const { return m_widths; }
    int DefaultRowHeight() const { return m_default_height; }

    bool font_pending = true;
    bool layout_dirty = true;

  private:
    std::vector<Row> m_rows;
    std::vector<int> m_widths;
    int m_default_height = 10;
};

}  // namespace QorControls
