/*
 * Works out the geometry of dragging: where the dragged rectangle goes, which preview a docking
 * side gives, and how the marker windows are shaped, hit and placed. The functions keep no state
 * beyond a constant button table. Shape, hit test and placement of the markers all come from the
 * polygons in that table, so a change there carries through to all three.
 */
#include "docking/core/drag_geometry.h"

#include <algorithm>

#include "docking/core/virtual_pane.h"

namespace Docking {

int CodeToSide(int code) {
    switch (code) {
        case kMarkerLeft:
            return kSideLeft;
        case kMarkerTop:
            return kSideTop;
        case kMarkerRight:
            return kSideRight;
        case kMarkerBottom:
            return kSideBottom;
        case kMarkerCentre:
            return 256;
        default:
            return 0;
    }
}

// Each axis is treated alone, and one that already holds the point does not move. A rectangle from
// 0 to 100 with the point at x 150 shifts by 150 - 50 - 0 = 100. Right and bottom edges count as
// outside.
Rect CentreOnPoint(const Rect& rect, Point point) {
    Rect r = rect;
    if (point.x < r.left || point.x >= r.right) r = r.Offset(point.x - r.Width() / 2 - r.left, 0);
    if (point.y < r.top || point.y >= r.bottom) r = r.Offset(0, point.y - r.Height() / 2 - r.top);
    return r;
}

int CaptionGrabOffset(int caption_height, int border) {
    return caption_height / 2 + border;
}

// Unlike CentreOnPoint, the vertical shift is unconditional: point y 300 with offset 12 puts the
// top at 288.
Rect PlaceUnderCaption(const Rect& rect, Point point, int offset) {
    Rect r = rect;
    if (point.x < r.left || point.x >= r.right) r = r.Offset(point.x - r.Width() / 2 - r.left, 0);
    return r.Offset(0, point.y - offset - r.top);
}

Rect FramePreviewRect(int flags, const Rect& dragged, const Rect& centre, const Rect& dock_area,
                      Rect* clipped) {
    const int side = flags & kSideMask;
    Rect d = dragged;
    Rect area = centre;
    // Without the centre cross tag, the size is capped by the centre along the docking direction
    // and the preview is placed in the whole dock area. Docking left, a 500 wide pane over a 300
    // wide centre is passed on as 300 wide.
    if ((flags & kTagMask) != kCentreCrossTag) {
        if ((side == kSideLeft || side == kSideRight) && d.Width() > centre.Width())
            d.right = d.left + centre.Width();
        if ((side == kSideTop || side == kSideBottom) && d.Height() > centre.Height())
            d.bottom = d.top + centre.Height();
        area = dock_area;
    }
    if (clipped) *clipped = d;
    return SideDockRect(area, side, {d.Width(), d.Height()});
}

std::array<Rect, 2> TabShapeRegion(const Rect& r, int tab_height) {
    // The cap keeps the body from ending above its top; at the limit it is merely empty. For {0,
    // 0, 200, 100} and a tab height of 20, the body ends at 78 and the tab is {4, 78, 64, 98}.
    const int a = std::min(tab_height, r.Height() - 2);
    const Rect body{r.left, r.top, r.right, r.bottom - a - 2};
    const Rect tab{r.left + 4, r.bottom - a - 2, r.left + 4 + std::min(r.Width() - 8, 60),
                   r.bottom - 2};
    return {body, tab};
}

// --- The marker windows --------------------------------------------------------

const std::array<MarkerButton, 5>& MarkerButtons() {
    static const std::array<MarkerButton, 5> buttons = {{
        {kMarkerLeft, {{0, 29}, {24, 29}, {24, 50}, {0, 50}}},
        {kMarkerTop, {{29, 0}, {50, 0}, {50, 24}, {29, 24}}},
        {kMarkerRight, {{55, 29}, {79, 29}, {79, 50}, {55, 50}}},
        {kMarkerBottom, {{29, 55}, {50, 55}, {50, 79}, {29, 79}}},
        {kMarkerCentre,
         {{28, 28},
          {51, 28},
          {51, 47},
          {51, 50},
          {50, 50},
          {50, 51},
          {45, 51},
          {45, 50},
          {44, 50},
          {44, 51},
          {39, 51},
          {39, 50},
          {38, 50},
          {38, 51},
          {29, 51},
          {29, 50},
          {28, 50}}},
    }};
    return buttons;
}

// Even-odd test: each edge lying to the right of the pixel's centre flips the result. Doubled
// vertices are even and the centre is odd, so the centre never lies level with a vertex and no
// corner is counted twice. An empty polygon holds nothing.
bool PolygonHoldsPixel(const std::vector<Point>& polygon, Point pixel) {
    // The pixel's centre in doubled coordinates keeps the arithmetic exact.
    const long px = 2L * pixel.x + 1;
    const long py = 2L * pixel.y + 1;
    bool inside = false;
    const size_t n = polygon.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const long xi = 2L * polygon[i].x, yi = 2L * polygon[i].y;
        const long xj = 2L * polygon[j].x, yj = 2L * polygon[j].y;
        if ((yi > py) == (yj > py)) continue;
        // x of the edge at py, compared without division.
        const long num = (xj - xi) * (py - yi);
        const long den = yj - yi;
        // Multiplying by a negative den turns the inequality round, hence the two forms.
        const bool left_of_edge = den > 0 ? (px - xi) * den < num : (px - xi) * den > num;
        if (left_of_edge) inside = !inside;
    }
    return inside;
}

// Buttons not set in markers cannot be hit, even though the table lists them.
int MarkerHitTest(int markers, Point pixel) {
    for (const MarkerButton& b : MarkerButtons())
        if ((markers & b.code) && PolygonHoldsPixel(b.polygon, pixel)) return b.code;
    return 0;
}

std::vector<Rect> MarkerShape(int markers) {
    std::vector<Rect> rows;
    for (int y = 0; y < kMarkerWindowSize; ++y) {
        int start = -1;
        // Goes one step past the right edge, where in is false, so a run that reaches the edge is
        // still closed and stored.
        for (int x = 0; x <= kMarkerWindowSize; ++x) {
            const bool in = x < kMarkerWindowSize && MarkerHitTest(markers, {x, y}) != 0;
            if (in && start < 0) start = x;
            if (!in && start >= 0) {
                rows.push_back({start, y, x, y + 1});
                start = -1;
            }
        }
    }
    return rows;
}

Rect MarkerShapeBox(int markers) {
    const std::vector<Rect> rows = MarkerShape(markers);
    if (rows.empty()) return {};
    Rect box = rows.front();
    for (const Rect& r : rows) {
        box.left = std::min(box.left, r.left);
        box.top = std::min(box.top, r.top);
        box.right = std::max(box.right, r.right);
        box.bottom = std::max(box.bottom, r.bottom);
    }
    return box;
}

Rect PlaceMarkers(const Rect& target, int markers) {
    const Rect b = MarkerShapeBox(markers);
    int x = target.left + (target.Width() - b.Width()) / 2;
    int y = target.top + (target.Height() - b.Height()) / 2;
    // Bit 0x20 is left out of this choice only. A single marker goes against its own edge of the
    // target, while combinations stay centred.
    switch (markers & ~0x20) {
        case kMarkerLeft:
            x = target.left;
            break;
        case kMarkerTop:
            y = target.top;
            break;
        case kMarkerRight:
            x = target.right - b.Width();
            break;
        case kMarkerBottom:
            y = target.bottom - b.Height();
            break;
        default:
            break;
    }
    // x and y place the visible shape, so the window is moved back by the shape's offset within
    // it. The right marker alone spans 55 to 79: for a target ending at 400, x is 376 and the
    // window starts at 321.
    const int left = x - b.left;
    const int top = y - b.top;
    return {left, top, left + kMarkerWindowSize, top + kMarkerWindowSize};
}

}  // namespace Docking
