/*
 * Shows a small grid with a header in row 0 and values in row 1, where the model holds texts and
 * sizes and the widget measures and paints. Setters mostly change the model and mark it as stale;
 * paintEvent does the pending measuring just before it draws. SetValues is the quick path for
 * frequent updates: it measures at once and repaints only the value row if the columns keep their
 * widths.
 */
#include "controls/mfv_grid.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include "controls/core/messages.h"
#include "controls/fonts.h"
#include "controls/gdi.h"
#include "controls/sys_color.h"

namespace QorControls {

CMFVGrid::CMFVGrid(QWidget* parent) : QWidget(parent) {
    // All drawing is done in paintEvent: nothing erases the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CMFVGrid::SetFont(const QFont* font, bool redraw) {
    if (font) {
        m_font = *font;
    } else {
        m_font.reset();
    }
    // Both marks are needed, since row heights and column widths depend on the font. They are
    // worked out at the next paint.
    m_model.font_pending = true;
    m_model.layout_dirty = true;
    if (redraw) update();
}

void CMFVGrid::SetHeaders(const ListColumnDef* table, int count) {
    // Negative counts become 0 before the cast, which would otherwise turn -1 into a huge size.
    m_model.SetHeaders(table, static_cast<size_t>(std::max(count, 0)));
    update();
}

void CMFVGrid::SetRowCount(int count) {
    m_model.SetRowCount(static_cast<size_t>(std::max(count, 0)));
}

void CMFVGrid::SetColumnCount(int count) {
    m_model.SetColumnCount(static_cast<size_t>(std::max(count, 0)));
}

ValueGridModel::Extent CMFVGrid::Measurer() const {
    const QFontMetrics metrics(GridFont());
    // The metrics are captured by value, so the returned function stays usable after this method
    // ends.
    return [metrics](const std::string& text) -> std::optional<int> {
        return metrics.horizontalAdvance(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    };
}

void CMFVGrid::SetValues(const std::vector<std::string>& values, int max) {
    if (m_model.SetValues(values, max) == 0) return;
    // Before the widget has been created there is nothing to repaint, so measuring is left to the
    // first paintEvent.
    if (!testAttribute(Qt::WA_WState_Created)) {
        m_model.layout_dirty = true;
        return;
    }
    // One less than the list size, limited by the cells in the row and by max: 5 values, 3 cells
    // and max 10 give 3.
    const int count = std::min({static_cast<int>(values.size()) - 1,
                                static_cast<int>(m_model.RowAt(1).cells.size()), max});
    // A changed width shifts other columns and the header with them, so everything is drawn again.
    if (m_model.RemeasureValueColumns(count, Measurer())) {
        update();
    } else {
        // Only the value row, at once (Qt paints inside paintEvent only).
        repaint(ValueRowRect());
    }
}

QRect CMFVGrid::ValueRowRect() const {
    if (m_model.RowCount() < 2) return {};
    return QRect(0, m_model.RowTop(1), width(), m_model.RowAt(1).height);
}

void CMFVGrid::paintEvent(QPaintEvent* e) {
    // The font comes before the columns, as both steps use the current font and the layout builds
    // on it.
    if (m_model.font_pending) m_model.MeasureFont(QFontMetrics(GridFont()).height(), LogPixelsY());
    if (m_model.layout_dirty) m_model.MeasureColumns(Measurer());
    QPainter p(this);
    p.setClipRegion(e->region());
    p.setFont(GridFont());
    FillSolidRect(p, FromQRect(rect()), SysColor(COLOR_BTNFACE));
    int top = 0;
    for (size_t r = 0; r < m_model.RowCount(); ++r) {
        DrawRow(p, r, top);
        top += m_model.RowAt(r).height;
    }
}

void CMFVGrid::DrawRow(QPainter& p, size_t row, int top) {
    const int w = width();
    const int h = m_model.RowAt(row).height;
    FillSolidRect(p, {0, top, w, top + h}, SysColor(COLOR_BTNFACE));
    if (row == 0) {
        LineTo(p, {0, top}, {w, top}, SysColor(COLOR_BTNHIGHLIGHT));
        LineTo(p, {0, top + h - 1}, {w, top + h - 1}, SysColor(COLOR_BTNSHADOW));
    }
    // Rows starting below the visible area skip the costly part, cell layout and text.
    if (top >= height()) return;
    const std::vector<Rect> cells = m_model.CellRects(row, w);
    const auto& texts = m_model.RowAt(row).cells;
    for (size_t c = 0; c < cells.size(); ++c) {
        const std::string& text = texts[c].text;
        DrawText(p, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), cells[c],
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE, RGB(0, 0, 0));
        // Separators stand between header cells only, with none after the last. In a row of height
        // 20 they run from y 3 to 17, clear of the edge lines.
        if (row == 0 && c + 1 < m_model.ColumnCount())
            LineTo(p, {cells[c].right, top + 3}, {cells[c].right, top + h - 3},
                   SysColor(COLOR_BTNSHADOW));
    }
}

}  // namespace QorControls
