/*
 * Paints the tree into an image the size of the model's drawing area, which the caller then copies
 * to the screen. PaintTree lays down background, frame and connecting lines, then draws the rows
 * over them one by one. Positions come from the model, so its layout must be current beforehand.
 */
#include "tree_paint.h"

#include <QFontMetrics>
#include <QPainter>

#include "controls/sys_color.h"

namespace QorControls {

namespace {

QColor Sys(int index) {
    return ToQColor(SysColor(index));
}

void Pixels(QPainter& p, const std::vector<Point>& pixels, const QColor& c) {
    p.setPen(QPen(c, 1));
    for (const Point& px : pixels) p.drawPoint(px.x, px.y);
}

void Line(QPainter& p, int x1, int y1, int x2, int y2) {
    p.drawLine(x1, y1, x2, y2);  // both ends drawn
}

void DrawItem(QPainter& p, const CQorTreeModel& model, const TreeRow& row, const Rect& area) {
    const CQorTreeItem* item = row.item;
    const int h = model.RowHeight();
    // For a leaf at left 20 with rows 16 high, the fill starts at 36.
    Rect r = row.rect;
    // A leaf's empty square lets the lines show through.
    const int fill_left = item->HasChildren() ? r.left : r.left + h;
    p.fillRect(QRect(fill_left, r.top, std::max(0, r.right - fill_left), r.Height()),
               Sys(COLOR_WINDOW));

    const QColor shadow = Sys(COLOR_BTNSHADOW);
    if (item->HasChildren()) {
        const Rect sq = model.ExpandSquare(r);
        int side = h * 3 / 4;
        // An odd side has a true middle pixel for the plus sign. Rows 16 high give 12, cut to 11,
        // placed 2 in from the square's corner.
        if (side % 2 == 0) side -= 1;
        const int left = sq.left + (h - side) / 2, top = sq.top + (h - side) / 2;
        p.fillRect(QRect(left, top, side, side), Sys(COLOR_WINDOW));
        p.setPen(QPen(shadow, 1));
        // With a pen one pixel wide, drawRect covers one pixel more than the size given, hence the
        // - 1.
        p.drawRect(left, top, side - 1, side - 1);
        // For a side of 11, mid is 5 and the strokes run from 2 to 8, evenly about the middle. The
        // upright stroke is left out once the item is expanded.
        const int mid = side / 2, in = side / 4;
        Line(p, left + in, top + mid, left + side - 1 - in, top + mid);
        if (!item->expanded) Line(p, left + mid, top + in, left + mid, top + side - 1 - in);
    }

    const Rect box = model.CheckBox(r);
    Pixels(p, FramePixels(box), shadow);
    if (item->checked) {
        const Rect b = box.Deflated(1);
        const QColor tick = Sys(item->enabled ? COLOR_BTNTEXT : COLOR_BTNSHADOW);
        // Two polylines lying close together make the tick thicker than a single pixel line.
        const Point one[] = {
            {b.left + 1, b.top + 5}, {b.left + 4, b.top + 8}, {b.left + 13, b.top - 1}};
        const Point two[] = {
            {b.left + 2, b.top + 5}, {b.left + 4, b.top + 7}, {b.left + 11, b.top}};
        Pixels(p, PolylinePixels(one), tick);
        Pixels(p, PolylinePixels(two), tick);
    }

    const Rect text = model.TextRect(r);
    if (text.right <= area.left || text.left >= area.right) return;
    QColor colour = Sys(item->enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    // The selection's text colour replaces the grey of a disabled item as well.
    if (item == model.Selected()) {
        p.fillRect(QRect(text.left, text.top, text.Width(), text.Height()),
                   Sys(COLOR_ACTIVECAPTION));
        colour = Sys(COLOR_CAPTIONTEXT);
    }
    p.setPen(colour);
    p.drawText(QRect(text.left + 2, text.top, std::max(0, text.Width() - 2), text.Height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QString::fromStdString(item->text));
}

}  // namespace

QImage PaintTree(CQorTreeModel& model, const QFont& font, bool frame) {
    const Rect area = model.DrawingArea();
    // At least one pixel each way, since a QImage of zero size is null and cannot be painted on.
    QImage image(std::max(1, area.Width()), std::max(1, area.Height()), QImage::Format_RGB32);
    image.fill(Sys(COLOR_WINDOW));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (frame) {
        Pixels(p, FramePixels(area), Sys(COLOR_BTNSHADOW));
        // Keeps lines and rows from drawing over the one pixel frame.
        p.setClipRect(QRect(area.left + 1, area.top + 1, std::max(0, area.Width() - 2),
                            std::max(0, area.Height() - 2)));
    }
    std::vector<TreeLine> lines;
    const std::vector<TreeRow> rows = model.PaintRows(area, &lines);
    if (rows.empty()) return image;
    p.setFont(font);
    p.setPen(QPen(Sys(COLOR_BTNSHADOW), 1));
    // Lines go first, so that each row's fill covers the parts that would run behind its box and
    // text.
    for (const TreeLine& l : lines) Line(p, l.x1, l.y1, l.x2, l.y2);
    for (const TreeRow& row : rows) DrawItem(p, model, row, area);
    return image;
}

}  // namespace QorControls
