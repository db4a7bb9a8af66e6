// The painting of the property list's rows.
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "controls/core/messages.h"
#include "controls/gdi.h"
#include "controls/qor_inplace_combo.h"
#include "controls/qor_inplace_edit.h"
#include "controls/qor_property_list_ctrl.h"
#include "controls/sys_color.h"

namespace QorControls {

// Paints from the row at the scroll bar's value down to the last row that starts inside the
// viewport, then clears what is left below. On the way it records painted_bottom_ and the divider_
// rectangle.
void CQorPropertyListCtrl::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const int first = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    const int height = viewport()->height();
    // Stays 0 when no row is painted, so the last fill then clears the whole viewport.
    int bottom = 0;
    for (int r = std::max(0, first); r < count(); ++r) {
        const Rect row = RowRect(r);
        if (row.top >= height) break;
        DrawRow(p, r);
        bottom = row.bottom;
        if (r == count() - 1) {
            // The strip one row below the last row.
            FillSolidRect(p, {row.left, row.bottom, row.right, row.bottom + row_height_},
                          SysColor(COLOR_WINDOW));
        }
    }
    // This step never lowers the value: after paints that end at 80 and then at 60 it is still 80.
    painted_bottom_ = std::max(painted_bottom_, bottom);
    // The divider straddles the edge between the name and value columns, with half its width on
    // the name's side.
    const int left = kGutterWidth + name_width_ - kDividerWidth / 2;
    divider_ = {left, 0, left + kDividerWidth, height};
    FillSolidRect(p, {0, bottom, viewport()->width(), height}, SysColor(COLOR_WINDOW));
}

// Draws one row, either a category across the full width or an item as gutter, name cell and value
// cell. The category branch returns early, so everything after it deals with items alone. A row
// without an item is left undrawn.
void CQorPropertyListCtrl::DrawRow(QPainter& p, int r) {
    const CQorPropertyItem* item = RowItem(r);
    if (!item) return;
    const Rect row = RowRect(r);
    const COLORREF face = SysColor(COLOR_BTNFACE);
    const Rect gutter{row.left, row.top, row.left + kGutterWidth, row.bottom};
    if (item->Is(PIF_CATEGORY)) {
        FillSolidRect(p, row, face);
        const Rect box = ExpandBox(row);
        const COLORREF text = SysColor(COLOR_BTNTEXT);
        FrameRect(p, box, text);
        const int mid_y = box.top + box.Height() / 2;
        const int mid_x = box.left + box.Width() / 2;
        // The horizontal stroke is drawn in both states and the vertical one just for a collapsed
        // category, which gives a minus when expanded and a plus when collapsed.
        LineTo(p, {box.left + 2, mid_y}, {box.right - 2, mid_y}, text);
        if (!static_cast<const CQorPropertyCategory*>(item)->expanded)
            LineTo(p, {mid_x, box.top + 2}, {mid_x, box.bottom - 2}, text);
        p.setFont(bold_font_);
        const Rect name{gutter.right + 3, row.top, row.right - 3, row.bottom};
        DrawText(p, QString::fromStdString(item->name), name, DT_VCENTER | DT_SINGLELINE,
                 SysColor(COLOR_GRAYTEXT));
        return;
    }
    FillSolidRect(p, gutter, face);
    const bool selected = r == currentRow();
    const Rect name_cell{gutter.right, row.top, gutter.right + name_width_, row.bottom};
    // A selected row takes the caption colours while the focus is inside the list. Without the
    // focus it only gets the button face behind it, and the text keeps its enabled or gray colour.
    COLORREF name_back = SysColor(COLOR_WINDOW);
    COLORREF name_text = item->enabled ? SysColor(COLOR_BTNTEXT) : SysColor(COLOR_GRAYTEXT);
    if (selected && HasFocusInside()) {
        name_back = SysColor(COLOR_ACTIVECAPTION);
        name_text = SysColor(COLOR_CAPTIONTEXT);
    } else if (selected) {
        name_back = face;
    }
    FillSolidRect(p, name_cell, name_back);
    p.setFont(font_);
    DrawText(p, QString::fromStdString(item->name),
             {name_cell.left + 3, name_cell.top, name_cell.right - 3, name_cell.bottom},
             DT_END_ELLIPSIS | DT_VCENTER | DT_SINGLELINE, name_text);
    // The lines lie inside the cell, on its last row and last column of pixels, so they have to be
    // drawn after the cell's fill or it would cover them.
    auto grid = [&](const Rect& cell) {
        LineTo(p, {cell.left, cell.bottom - 1}, {cell.right, cell.bottom - 1}, face);
        LineTo(p, {cell.right - 1, cell.top}, {cell.right - 1, cell.bottom}, face);
    };
    grid(name_cell);
    const Rect value_cell{name_cell.right, row.top, row.right, row.bottom};
    // The open editor draws the selected row's value.
    const QWidget* editor = item->Is(PIF_EDIT)     ? static_cast<QWidget*>(edit_)
                            : item->Is(PIF_COMBO)  ? static_cast<QWidget*>(combo_)
                            : item->Is(PIF_BUTTON) ? static_cast<QWidget*>(button_)
                                                   : nullptr;
    // All of these must hold. During a drag, for a disabled item or with the editor hidden, the
    // value is painted here, as nothing else would show it.
    const bool left_to_editor =
        selected && item->enabled && !dragging_ && editor && editor->isVisible();
    if (!left_to_editor) {
        FillSolidRect(p, value_cell, SysColor(COLOR_WINDOW));
        if (item->Is(PIF_COLOR)) {
            // The right and bottom give up two pixels because the outermost one belongs to the
            // grid line. A cell from 100 to 200 gets a swatch from 101 to 198, with a margin of
            // one pixel on both sides.
            const Rect swatch{value_cell.left + 1, value_cell.top + 1, value_cell.right - 2,
                              value_cell.bottom - 2};
            FillSolidRect(p, swatch, static_cast<const CQorPropertyColorItem*>(item)->color);
            FrameRect(p, swatch, SysColor(COLOR_MENUHILIGHT));
        } else {
            DrawText(p, QString::fromStdString(item->GetText()),
                     {value_cell.left + 3, value_cell.top, value_cell.right - 3, value_cell.bottom},
                     DT_VCENTER | DT_SINGLELINE,
                     item->enabled ? SysColor(COLOR_BTNTEXT) : SysColor(COLOR_GRAYTEXT));
        }
    }
    grid(value_cell);
}

}  // namespace QorControls
