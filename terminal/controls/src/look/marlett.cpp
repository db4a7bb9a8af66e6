/*
 * Builds the close cross and four arrows of Marlett as vector paths, so drawing them needs no
 * symbol font. MarlettGlyph makes the path in an em square, and DrawMarlettGlyph centres that
 * square in a rectangle, clips to the rectangle and fills the path. An unknown character gives an
 * empty path and draws nothing.
 */
#include "controls/marlett.h"

#include <QPainter>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>

#include "controls/gdi.h"
#include "controls/sys_color.h"

namespace QorControls {

namespace {

// The arrow pointing down; the others are it turned about the centre.
QPainterPath DownArrow(qreal em) {
    QPainterPath path;
    path.addPolygon(QPolygonF({QPointF(0.25 * em, 0.36 * em), QPointF(0.75 * em, 0.36 * em),
                               QPointF(0.5 * em, 0.64 * em)}));
    path.closeSubpath();
    return path;
}

QPainterPath Turned(const QPainterPath& path, qreal em, qreal degrees) {
    // Transforms apply in the reverse of the order written: the centre moves to the origin, the
    // path turns, then it moves back. With y downwards a positive angle is clockwise, so 90 turns
    // the down arrow to the left.
    QTransform t;
    t.translate(em / 2, em / 2);
    t.rotate(degrees);
    t.translate(-em / 2, -em / 2);
    return t.map(path);
}

// The close cross: two bars an eighth of the em thick (a pixel at least).
QPainterPath Cross(qreal em) {
    const qreal half = std::max<qreal>(0.5, em / 16);
    const qreal lo = 0.27 * em;
    const qreal hi = 0.73 * em;
    QPainterPath path;
    // Both bars run the same way round, so their overlap counts 2 and is filled; the default
    // odd-even rule would leave a hole there.
    path.setFillRule(Qt::WindingFill);
    path.addPolygon(QPolygonF({QPointF(lo - half, lo + half), QPointF(lo + half, lo - half),
                               QPointF(hi + half, hi - half), QPointF(hi - half, hi + half)}));
    path.closeSubpath();
    path.addPolygon(QPolygonF({QPointF(hi - half, lo - half), QPointF(hi + half, lo + half),
                               QPointF(lo + half, hi + half), QPointF(lo - half, hi - half)}));
    path.closeSubpath();
    return path;
}

}  // namespace

QPainterPath MarlettGlyph(char glyph, qreal em) {
    switch (glyph) {
        case 'r':
            return Cross(em);
        case '6':
            return DownArrow(em);
        case '5':
            return Turned(DownArrow(em), em, 180);
        case '3':
            return Turned(DownArrow(em), em, 90);
        case '4':
            return Turned(DownArrow(em), em, -90);
        default:
            return {};
    }
}

void DrawMarlettGlyph(QPainter& p, char glyph, const Rect& r, int pixel_height, COLORREF color) {
    const QPainterPath path = MarlettGlyph(glyph, pixel_height);
    if (path.isEmpty() || r.Empty()) return;
    p.save();
    p.setClipRect(ToQRect(r), Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A glyph of 9 pixels in a width of 20 starts 5.5 pixels in; one larger than the rectangle
    // gets a negative offset and is clipped evenly on both sides.
    p.translate(r.left + (r.Width() - pixel_height) / 2.0,
                r.top + (r.Height() - pixel_height) / 2.0);
    p.fillPath(path, ToQColor(color));
    p.restore();
}

}  // namespace QorControls
