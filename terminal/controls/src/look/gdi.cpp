/*
 * Draws GDI-style shapes and text with a QPainter. Frames, lines and ellipses are first worked out
 * as lists of pixels and then pass through SetPixels, which plots them without antialiasing, so
 * the result doesn't hang on Qt's own line and curve rules. Polygon is filled by Qt itself, and
 * DrawFocusRect inverts pixels instead of colouring them. The functions that change painter state
 * put it back before they return.
 */
#include "controls/gdi.h"

#include <QPainter>
#include <QPolygon>

#include "controls/core/messages.h"
#include "controls/sys_color.h"

namespace QorControls {

namespace {

// Painter state for exact pixels, restored when it goes.
class PixelState {
  public:
    explicit PixelState(QPainter& p) : p_(p) {
        p_.save();
        p_.setRenderHint(QPainter::Antialiasing, false);
    }
    ~PixelState() { p_.restore(); }
    PixelState(const PixelState&) = delete;
    PixelState& operator=(const PixelState&) = delete;

  private:
    QPainter& p_;
};

QPolygon ToPolygon(std::span<const Point> points, Point origin) {
    QPolygon polygon;
    polygon.reserve(static_cast<qsizetype>(points.size()));
    for (const Point& pt : points) polygon.append(QPoint(origin.x + pt.x, origin.y + pt.y));
    return polygon;
}

}  // namespace

void FillSolidRect(QPainter& p, const Rect& r, COLORREF color) {
    if (!r.Empty()) p.fillRect(ToQRect(r), ToQColor(color));
}

void FrameRect(QPainter& p, const Rect& r, COLORREF color) {
    const std::vector<Point> pixels = FramePixels(r);
    SetPixels(p, pixels, color);
}

void SetPixels(QPainter& p, std::span<const Point> pixels, COLORREF color, Point origin) {
    if (pixels.empty()) return;
    PixelState state(p);
    // Width 0 makes a cosmetic pen, one device pixel wide even on a scaled painter.
    p.setPen(QPen(ToQColor(color), 0));
    p.drawPoints(ToPolygon(pixels, origin));
}

void Polyline(QPainter& p, std::span<const Point> points, COLORREF color, Point origin) {
    const std::vector<Point> pixels = PolylinePixels(points);
    SetPixels(p, pixels, color, origin);
}

void LineTo(QPainter& p, Point from, Point to, COLORREF color) {
    const Point points[] = {from, to};
    Polyline(p, points, color);
}

void Ellipse(QPainter& p, const Rect& r, COLORREF pen, COLORREF brush) {
    const EllipsePixels e = ComputeEllipse(r);
    // The inside goes first, so the outline wins on a pixel that is in both lists.
    SetPixels(p, e.inside, brush);
    SetPixels(p, e.outline, pen);
}

void Polygon(QPainter& p, std::span<const Point> points, COLORREF color) {
    if (points.empty()) return;
    PixelState state(p);
    // The outline is drawn in the fill colour too, because Qt's fill alone leaves out edge pixels
    // on the right and bottom.
    p.setPen(QPen(ToQColor(color), 0));
    p.setBrush(ToQColor(color));
    p.drawPolygon(ToPolygon(points, {}));
}

void DrawFocusRect(QPainter& p, const Rect& r) {
    std::vector<Point> dots;
    // Keeps the pixels whose offsets from the top left corner add up to an even number: (0,0) and
    // (2,0) are dots, (1,0) isn't. Counting from the corner keeps the pattern the same wherever
    // the rectangle lies.
    for (const Point& pt : FramePixels(r))
        if ((pt.x - r.left + pt.y - r.top) % 2 == 0) dots.push_back(pt);
    if (dots.empty()) return;
    PixelState state(p);
    // Inverts what is under the dots, so drawing the same rectangle again takes it away.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(QPen(Qt::black, 0));
    p.drawPoints(ToPolygon(dots, {}));
}

void DrawText(QPainter& p, const QString& text, const Rect& r, uint32_t flags, COLORREF color) {
    if (r.Empty()) return;
    int align = (flags & DT_CENTER)  ? Qt::AlignHCenter
                : (flags & DT_RIGHT) ? Qt::AlignRight
                                     : Qt::AlignLeft;
    if (flags & DT_SINGLELINE) {
        align |= Qt::TextSingleLine;
        align |= (flags & DT_VCENTER)  ? Qt::AlignVCenter
                 : (flags & DT_BOTTOM) ? Qt::AlignBottom
                                       : Qt::AlignTop;
    } else {
        align |= Qt::AlignTop;
        if (flags & DT_WORDBREAK) align |= Qt::TextWordWrap;
    }
    // The same flag goes to the elision and the drawing, so both treat an & alike when they
    // measure the text.
    const int mnemonic = (flags & DT_NOPREFIX) ? 0 : Qt::TextShowMnemonic;
    align |= mnemonic;
    QString shown = text;
    if (flags & DT_END_ELLIPSIS)
        shown = p.fontMetrics().elidedText(text, Qt::ElideRight, r.Width(), mnemonic);
    p.save();
    p.setClipRect(ToQRect(r), Qt::IntersectClip);
    p.setPen(ToQColor(color));
    p.drawText(ToQRect(r), align, shown);
    p.restore();
}

}  // namespace QorControls
