// Rectangles and one-pixel lines as Windows draws them, for the painting
// rules of the controls: a Rect's right and bottom edges lie outside it, and
// a line drawn to a point stops before that point. Qt-free.
#pragma once

#include <span>
#include <vector>

namespace QorControls {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;   // first column outside
    int bottom = 0;  // first row outside

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(Point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // Shrunk by d on every side (grown for a negative d).
    Rect Deflated(int d) const { return {left + d, top + d, right - d, bottom - d}; }
    Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The pixels a one-pixel pen sets for a polyline through `points`: each
// segment from its start up to, not including, its end point, so the last
// point is never set. Exact for the horizontal, vertical and 45-degree lines
// the controls draw; other slopes step as Bresenham's algorithm does.
std::vector<Point> PolylinePixels(std::span<const Point> points);

// The outline of a one-pixel frame around r (FrameRect): every pixel of its
// outermost rows and columns, each once.
std::vector<Point> FramePixels(const Rect& r);

// An ellipse within r (its right and bottom edges outside): the pixels whose
// centres lie inside it, and of those its outline, the ones beside a pixel
// outside (so a 4 x 4 ellipse has its corners cut, as Windows draws it).
struct EllipsePixels {
    std::vector<Point> inside;  // outline included
    std::vector<Point> outline;
};
EllipsePixels ComputeEllipse(const Rect& r);

}  // namespace QorControls
