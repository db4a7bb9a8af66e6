/*
 * Computes where the docks, panes and sliders of a frame go, along with hit zones and cascade or
 * tile positions for windows. LayoutDocks is the main path: FitDocks sizes each pair of docks
 * along its axis and takes what is left as the centre, and RefitDockChildren then cuts the nodes
 * back at sliders and fits the sliders to them. Sizes are read from the nodes themselves, so
 * shrinking a node for lack of room changes its stored size. HitTestEdges, SideHalfRect,
 * CascadePositions and TileRects work on plain rectangles and touch no nodes.
 */
#include "docking/core/frame_layout.h"

#include <algorithm>
#include <numeric>

#include "docking/core/dock_slider.h"
#include "docking/core/virtual_pane.h"
#include "node_cast.h"

namespace Docking {

namespace {

// Points doubled, so that a pixel's centre (x + 1/2, y + 1/2) is an integer.
struct P2 {
    long long x, y;
};

// True when the doubled point lies inside or on the convex quadrilateral
// q0..q3 given in either winding order.
bool InQuad(const P2 (&q)[4], P2 p) {
    // The point is inside when all non-zero cross products share one sign. A zero means the point
    // is on the line of that edge, which decides nothing.
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const P2 a = q[i];
        const P2 b = q[(i + 1) % 4];
        const long long cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        if (cross == 0) continue;
        const int s = cross > 0 ? 1 : -1;
        if (sign == 0)
            sign = s;
        else if (s != sign)
            return false;
    }
    return true;
}

bool IsColumns(int axis) {
    return axis == kColumns;
}

int Along(Size s, int axis) {
    return IsColumns(axis) ? s.cx : s.cy;
}

void SetAlong(CVirtualPane* node, int axis, int value) {
    Size s = node->GetSize();
    (IsColumns(axis) ? s.cx : s.cy) = value;
    node->SetSize(s);
}

// Places the shown children of a dock one after another from `pos` along
// the axis; answers where they end. Without `move` only their rectangles
// are set: the refits place the windows once, where they end up.
int PlaceChildren(CVirtualPane* dock, int axis, const Rect& area, int pos, bool move) {
    const bool cols = IsColumns(axis);
    const int start = pos;
    for (CDockWndBase* child : dock->Children()) {
        // Hidden children take no room and keep their old rectangles. DockExtent must skip and
        // count the same children, or the free room worked out in FitDocks would not match what is
        // placed here.
        if (!Shown(child)) continue;
        int along;
        if (CVirtualPane* node = AsLayout(child))
            along = Along(node->GetSize(), axis);
        else if (AsSlider(child))
            along = kSliderThickness;
        else
            continue;
        // Across the axis each child first gets the full area; TrimAgainstSliders shortens the
        // nodes later.
        Rect r = area;
        if (cols) {
            r.left = pos;
            r.right = pos + along;
        } else {
            r.top = pos;
            r.bottom = pos + along;
        }
        if (move)
            child->MoveTo(r, true);
        else
            child->SetRect(r);
        pos += along;
    }
    // The dock itself shrinks to the run of its children, so a dock with nothing shown becomes a
    // strip of no depth at the start position.
    Rect strip = area;
    (cols ? strip.left : strip.top) = start;
    (cols ? strip.right : strip.bottom) = pos;
    dock->SetRect(strip);
    return pos;
}

// Shown layout nodes give up room, in the given order, until `free` is 0.
template <class It>
void GiveUpRoom(It first, It last, int axis, int& free) {
    for (; first != last && free < 0; ++first) {
        CVirtualPane* node = AsLayout(*first);
        if (!node || !Shown(node)) continue;
        const int size = Along(node->GetSize(), axis);
        // Clamped at 0, so a node already below its minimum gives nothing and is not enlarged.
        const int spare = std::max(size - Along(node->GetMinSize(), axis), 0);
        // With free = -30, a node of 100 with a minimum of 80 gives 20 and leaves free = -10 for
        // the next node.
        const int give = std::min(-free, spare);
        SetAlong(node, axis, size - give);
        free += give;
    }
}

// Cuts a node back to the near edges of the shown sliders that border it across the axis. A column
// node from 0 to 600 with a slider below it at top 450 ends at 450.
void TrimAgainstSliders(CVirtualPane* node, int axis) {
    Rect r = node->GetRect();
    // Column docks hold nodes between the rows above and below; row docks
    // between the columns left and right.
    const int before_side = IsColumns(axis) ? kSideTop : kSideLeft;
    const int after_side = IsColumns(axis) ? kSideBottom : kSideRight;
    if (CDockSlider* s = node->GetEdgeSlider(before_side); s && Shown(s)) {
        const Rect& sr = s->GetRect();
        (IsColumns(axis) ? r.top : r.left) = IsColumns(axis) ? sr.bottom : sr.right;
    }
    if (CDockSlider* s = node->GetEdgeSlider(after_side); s && Shown(s)) {
        const Rect& sr = s->GetRect();
        (IsColumns(axis) ? r.bottom : r.right) = IsColumns(axis) ? sr.top : sr.left;
    }
    node->MoveTo(r, true);
}

}  // namespace

// Answers 0 outside the rectangle, a side for the edge trapezoids and kZoneInside for the rest.
// Neighbouring trapezoids share their diagonal, and the order of the tests settles it: in a 100 x
// 100 rectangle at the origin, with a depth of 10, pixel (5, 5) doubles to (11, 11), lies on both
// the left and the top one, and counts as left.
int HitTestEdges(const Rect& rect, Point point) {
    if (!rect.Contains(point)) return 0;
    const long long L = 2LL * rect.left, T = 2LL * rect.top;
    const long long R = 2LL * rect.right, B = 2LL * rect.bottom;
    // Capped at half the rectangle so that opposite trapezoids cannot overlap. The halving comes
    // before the doubling: a width of 9 gives at most 4, thus a = 8 in doubled units.
    const long long a = 2LL * std::min(rect.Width() / 2, kEdgeZoneDepth);
    const long long b = 2LL * std::min(rect.Height() / 2, kEdgeZoneDepth);
    const P2 p{2LL * point.x + 1, 2LL * point.y + 1};
    const P2 left[4] = {{L, T}, {L, B}, {L + a, B - b}, {L + a, T + b}};
    const P2 right[4] = {{R, T}, {R, B}, {R - a, B - b}, {R - a, T + b}};
    const P2 top[4] = {{L, T}, {R, T}, {R - a, T + b}, {L + a, T + b}};
    const P2 bottom[4] = {{L, B}, {R, B}, {R - a, B - b}, {L + a, B - b}};
    // A trapezoid that has no depth holds no pixel.
    if (a > 0 && InQuad(left, p)) return kSideLeft;
    if (a > 0 && InQuad(right, p)) return kSideRight;
    if (b > 0 && InQuad(top, p)) return kSideTop;
    if (b > 0 && InQuad(bottom, p)) return kSideBottom;
    return kZoneInside;
}

// The half is measured from the named side and rounded down: a width of 101 gives 50 on either
// side, with the middle column in neither. Any other zone gives the whole rectangle.
Rect SideHalfRect(const Rect& rect, int zone) {
    Rect r = rect;
    switch (zone) {
        case kSideLeft:
            r.right = r.left + rect.Width() / 2;
            break;
        case kSideTop:
            r.bottom = r.top + rect.Height() / 2;
            break;
        case kSideRight:
            r.left = r.right - rect.Width() / 2;
            break;
        case kSideBottom:
            r.top = r.bottom - rect.Height() / 2;
            break;
        default:
            break;
    }
    return r;
}

int DockExtent(const CVirtualPane* dock, int axis) {
    int sum = 0;
    for (const CDockWndBase* child : dock->Children()) {
        if (!Shown(child)) continue;
        if (const CVirtualPane* node = AsLayout(child))
            sum += Along(node->GetSize(), axis);
        else if (AsSlider(child))
            sum += kSliderThickness;
    }
    return sum;
}

// Shares the area between two docks and the centre along one axis. With an extent of 1000 and
// docks of 300 and 200, free is 500 and the centre runs from 300 to 800. Only the two centre edges
// on this axis are written, so the calls for columns and rows can fill in the same rectangle.
void FitDocks(CVirtualPane* lead, CVirtualPane* trail, int axis, const Rect& area, Rect& center,
              bool move) {
    const bool cols = IsColumns(axis);
    const int extent = cols ? area.Width() : area.Height();
    int free = extent - DockExtent(lead, axis) - DockExtent(trail, axis);
    const auto& tc = trail->Children();
    // When room is short the trailing dock gives first, then the leading one, each starting with
    // the child nearest the centre.
    GiveUpRoom(tc.begin(), tc.end(), axis, free);
    const auto& lc = lead->Children();
    GiveUpRoom(lc.rbegin(), lc.rend(), axis, free);

    // If the minimum sizes still do not fit, free stays negative, the centre gets no extent here
    // and the trailing dock runs past the area.
    const int end = PlaceChildren(lead, axis, area, cols ? area.left : area.top, move);
    (cols ? center.left : center.top) = end;
    (cols ? center.right : center.bottom) = end + std::max(free, 0);
    PlaceChildren(trail, axis, area, cols ? center.right : center.bottom, move);
}

// One of two passes: with `trim` only the layout nodes are cut back, without it only the sliders
// are fitted to their neighbours.
void RefitDockChildren(CVirtualPane* lead, CVirtualPane* trail, int axis, bool trim) {
    for (CVirtualPane* dock : {lead, trail}) {
        const auto& children = dock->Children();
        // The child nearest the centre: the last of a leading dock, the
        // first of a trailing one.
        const CDockWndBase* edge = nullptr;
        if (!children.empty()) edge = dock == lead ? children.back() : children.front();
        for (CDockWndBase* child : children) {
            if (!Shown(child)) continue;
            if (trim) {
                if (CVirtualPane* node = AsLayout(child)) TrimAgainstSliders(node, axis);
            } else if (CDockSlider* slider = AsSlider(child)) {
                // Starts from the rectangle set by PlaceChildren. Only a slider that is the child
                // next to the centre gets the client edge.
                Rect r = slider->GetRect();
                slider->FitToNeighbours(r);
                slider->MoveTo(r, true);
                slider->SetClientEdge(child == edge);
            }
        }
    }
}

// Each shown slider counts 4 and each other shown child its minimum. Two panes of 50 and one
// slider give n = 3 and p = 2, so 12 + 2 * 46 = 104. Null docks are skipped here, whereas
// LayoutDocks needs all four.
Size CalcMinDockSize(const std::array<CVirtualPane*, 4>& docks, Size min_pane) {
    Size total;
    for (int i = 0; i < 4; ++i) {
        const CVirtualPane* dock = docks[i];
        if (!dock) continue;
        int n = 0, p = 0;
        for (const CDockWndBase* child : dock->Children()) {
            if (!Shown(child)) continue;
            ++n;
            if (!AsSlider(child)) ++p;
        }
        if (kSideTable[i].stacking == kRows)
            total.cy += 4 * n + p * (min_pane.cy - 4);
        else
            total.cx += 4 * n + p * (min_pane.cx - 4);
    }
    return total;
}

// Docks 2 and 3 are the column pair, 0 and 1 the row pair. Both are measured against the full
// area; the returned centre takes its left and right from the first and its top and bottom from
// the second.
Rect LayoutDocks(const std::array<CVirtualPane*, 4>& docks,
                 const std::vector<CVirtualPane*>& floating, const Rect& area, bool skip_refit) {
    Rect center = area;
    FitDocks(docks[2], docks[3], kColumns, area, center, skip_refit);
    FitDocks(docks[0], docks[1], kRows, area, center, skip_refit);
    // In this mode FitDocks has already moved the children, and neither the trimming nor the
    // floating trees are touched.
    if (skip_refit) return center;
    // Every dock is trimmed before any slider is fitted, because the sliders are fitted against
    // the final rectangles of the nodes.
    for (bool trim : {true, false}) {
        RefitDockChildren(docks[2], docks[3], kColumns, trim);
        RefitDockChildren(docks[0], docks[1], kRows, trim);
    }
    for (CVirtualPane* dock : docks) dock->RelayoutFloatingNodes();
    for (CVirtualPane* tree : floating) tree->RelayoutFloatingNodes();
    return center;
}

bool IsDockingType(int type) {
    return type == 0 || type == 1 || type == 2 || type == 4;
}

// Answers indices into `titles`, not the titles. Equal titles keep their given order: {"b", "a",
// "b"} gives 1, 0, 2.
std::vector<int> ArrangeOrder(const std::vector<std::string>& titles) {
    std::vector<int> order(titles.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return titles[a] < titles[b]; });
    return order;
}

// Steps down and right, and starts a new column when a window would begin less than one step above
// the bottom. For a centre of 400 x 100 at the origin, caption 20 and frame 5, the step is 25:
// (0,0), (25,25), (50,50), (75,75), then (25,5). Nothing limits x on the right.
std::vector<Point> CascadePositions(const Rect& center, int count, int caption, int frame) {
    std::vector<Point> out;
    if (count <= 0) return out;
    int step = caption + frame;
    if (2 * step >= center.Height()) step = center.Height() / 2;
    int x = center.left;
    int y = center.top;
    int columns = 0;
    for (int i = 0; i < count; ++i) {
        out.push_back({x, y});
        y += step;
        if (y > center.bottom - step) {
            ++columns;
            x = center.left + columns * step;
            y = center.top + frame;
        } else {
            x += step;
        }
    }
    return out;
}

// Horizontal tiles are full-width rows, the others full-height columns. Division rounds down and
// the rest stays uncovered: a height of 100 for 3 rows gives 33 each, ending at 99.
std::vector<Rect> TileRects(const Rect& center, int count, bool horizontally) {
    std::vector<Rect> out;
    if (count <= 0) return out;
    if (horizontally) {
        const int h = center.Height() / count;
        for (int i = 0; i < count; ++i)
            out.push_back(
                {center.left, center.top + i * h, center.right, center.top + (i + 1) * h});
    } else {
        const int w = center.Width() / count;
        for (int i = 0; i < count; ++i)
            out.push_back(
                {center.left + i * w, center.top, center.left + (i + 1) * w, center.bottom});
    }
    return out;
}

}  // namespace Docking
