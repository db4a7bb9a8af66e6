/*
 * Turns polylines, frames and ellipses into explicit lists of pixels using integer arithmetic
 * only. Rectangles are half-open, so their right and bottom edges are not part of the shape, and
 * an empty one gives no pixels.
 */
#include "controls/core/gdi_geometry.h"

#include <cstdint>
#include <cstdlib>

namespace QorControls {

namespace {

// Bresenham from `from` towards `to`, `to` itself left out.
void AppendSegment(Point from, Point to, std::vector<Point>& out) {
    const int dx = std::abs(to.x - from.x);
    const int dy = std::abs(to.y - from.y);
    const int sx = from.x < to.x ? 1 : -1;
    const int sy = from.y < to.y ? 1 : -1;
    int error = dx - dy;
    Point p = from;
    while (!(p == to)) {
        out.push_back(p);
        const int twice = 2 * error;
        if (twice > -dy) {
            error -= dy;
            p.x += sx;
        }
        if (twice < dx) {
            error += dx;
            p.y += sy;
        }
    }
}

}  // namespace

// Each segment omits its end point, which the next one supplies, so joints are not doubled and the
// polyline's last point stays out. Fewer than two points give nothing.
std::vector<Point> PolylinePixels(std::span<const Point> points) {
    std::vector<Point> pixels;
    for (size_t i = 1; i < points.size(); ++i) AppendSegment(points[i - 1], points[i], pixels);
    return pixels;
}

std::vector<Point> FramePixels(const Rect& r) {
    std::vector<Point> pixels;
    if (r.Empty()) return pixels;
    for (int x = r.left; x < r.right; ++x) {
        pixels.push_back({x, r.top});
        // In a frame one pixel high both edges are the same row, which must be listed once; the
        // column test below does the same for width.
        if (r.bottom - 1 != r.top) pixels.push_back({x, r.bottom - 1});
    }
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        pixels.push_back({r.left, y});
        if (r.right - 1 != r.left) pixels.push_back({r.right - 1, y});
    }
    return pixels;
}

EllipsePixels ComputeEllipse(const Rect& r) {
    EllipsePixels e;
    if (r.Empty()) return e;
    // Twice the coordinates, so that pixel centres and the centre are whole.
    const int64_t cx2 = r.left + r.right;
    const int64_t cy2 = r.top + r.bottom;
    const int64_t rx2 = r.Width();
    const int64_t ry2 = r.Height();
    auto inside = [&](int x, int y) {
        if (!r.Contains({x, y})) return false;
        const int64_t dx = 2 * x + 1 - cx2;
        const int64_t dy = 2 * y + 1 - cy2;
        // The ellipse equation multiplied out to avoid division. In a 4 by 4 square the corner
        // gives 144 + 144 = 288 > 256 and is outside; its neighbour gives 144 + 16 = 160 and is
        // inside.
        return dx * dx * ry2 * ry2 + dy * dy * rx2 * rx2 <= rx2 * rx2 * ry2 * ry2;
    };
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            if (!inside(x, y)) continue;
            e.inside.push_back({x, y});
            if (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1))
                e.outline.push_back({x, y});
        }
    }
    return e;
}

}  // namespace QorControls
