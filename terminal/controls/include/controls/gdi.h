// Drawing as the controls' painting rules describe it, on a QPainter: solid
// fills, one-pixel frames, dotted focus frames, polylines whose segments stop
// before their end points, ellipses and polygons filled and outlined in one
// pixel, and text placed by the DT_ flags (alignment, single line, end
// ellipsis, mnemonics, clipped to the rectangle). Pens are cosmetic and one pixel wide; nothing
// is anti-aliased. The caller's painter state is restored afterwards.
#pragma once

#include <QRect>
#include <QString>
#include <span>

#include "controls/core/color.h"
#include "controls/core/gdi_geometry.h"

class QPainter;

namespace QorControls {

inline QRect ToQRect(const Rect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}
inline Rect FromQRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void FillSolidRect(QPainter& p, const Rect& r, COLORREF color);
void FrameRect(QPainter& p, const Rect& r, COLORREF color);
void SetPixels(QPainter& p, std::span<const Point> pixels, COLORREF color, Point origin = {});
// Polyline (and a two-point LineTo) from `origin` + each point.
void Polyline(QPainter& p, std::span<const Point> points, COLORREF color, Point origin = {});
void LineTo(QPainter& p, Point from, Point to, COLORREF color);
// Ellipse within r (its right and bottom edges outside), outlined in `pen`
// and filled with `brush`, pixel by pixel (ComputeEllipse).
void Ellipse(QPainter& p, const Rect& r, COLORREF pen, COLORREF brush);
// A polygon closed at its start, outlined and filled in one colour.
void Polygon(QPainter& p, std::span<const Point> points, COLORREF color);
// DrawFocusRect: every other pixel of r's one-pixel frame inverted, starting
// with its top-left corner (drawn twice, it is gone).
void DrawFocusRect(QPainter& p, const Rect& r);
// DrawText in the painter's font and the given colour.
void DrawText(QPainter& p, const QString& text, const Rect& r, uint32_t dt_flags, COLORREF color);

}  // namespace QorControls
