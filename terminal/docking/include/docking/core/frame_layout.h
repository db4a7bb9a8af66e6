// The docking frame's arithmetic without a display: the drop zones along a
// rectangle's edges, the half and strip previews, fitting the four base
// docks around the centre area, their minimum size, and where cascading and
// tiling put the floating windows. The frames (the Qt one, the headless one)
// call these; tests read exact rectangles from them. Qt-free, GUI thread
// only where a tree is touched.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "docking/core/geometry.h"

namespace Docking {

class CVirtualPane;

// Drop zones: the side bits, 256 inside, 0 outside.
inline constexpr int kZoneInside = 256;
// A drop result naming a side of the frame's centre area.
inline constexpr int kZoneCenterSide = 0x200;
// How deep an edge zone reaches into a rectangle at most.
inline constexpr int kEdgeZoneDepth = 10;

// The zone of `point` in `rect`: 0 outside (the right and bottom edges are
// outside); otherwise four trapezoids along the edges, a = min(width / 2,
// 10) deep on the left and right and b = min(height / 2, 10) on the top and
// bottom, tested left (16), right (64), top (32), bottom (128), else 256. A
// pixel counts as inside a trapezoid when its centre does (a centre on a
// diagonal goes to the first trapezoid tested).
int HitTestEdges(const Rect& rect, Point point);

// The half of `rect` on the side `zone` (16, 32, 64, 128; the odd pixel
// stays with the other half); any other zone gives the whole rectangle.
Rect SideHalfRect(const Rect& rect, int zone);

// The extent of a base dock's shown children along `axis` (kColumns:
// widths, kRows: heights): each layout node's stored size, 4 per slider.
int DockExtent(const CVirtualPane* dock, int axis);

// Fits the two base docks of `axis` into `area` (kColumns: the left dock
// `lead` and the right dock `trail`, along x; kRows: the top and bottom
// docks, along y). When they need more than the area, the trailing dock's
// layout nodes give up room first (first child first) down to their minimum
// sizes, then the leading dock's (last child first). The leading dock's
// children are placed from the area's leading edge, each node at its stored
// size and the area's full cross extent, each slider 4 pixels; the centre's
// span along the axis follows them, as wide as the room left (never
// negative); the trailing dock's children follow the centre. Only the
// centre's two coordinates along the axis are written. Without `move` the
// children only take their rectangles (the refits then place the windows,
// each once).
void FitDocks(CVirtualPane* lead, CVirtualPane* trail, int axis, const Rect& area, Rect& center,
              bool move = true);

// The second pass over the docks of `axis`. Trimming: every shown layout
// node of the two docks is cut back to the shown sliders its cross edges
// link to (a column dock's nodes against the sliders above and below, a row
// dock's against those left and right) and placed again. Without trimming:
// every shown slider takes its neighbours' extent along the bar and learns
// whether it borders the centre area (the first child of a trailing dock,
// the last of a leading one).
void RefitDockChildren(CVirtualPane* lead, CVirtualPane* trail, int axis, bool trim);

// The least size of what the base docks show: per dock with n shown
// children of which p are layout nodes, 4 n + p (m - 4), with m the minimum
// pane width (column docks, added to cx) or height (row docks, added to cy).
// `docks` in side-table order (top, bottom, left, right).
Size CalcMinDockSize(const std::array<CVirtualPane*, 4>& docks, Size min_pane);

// The base docks laid out in `area` (the client area less the auto-hide
// bars): FitDocks for widths then heights, and unless `skip_refit`, the
// refits (widths then heights trimming, then without) and every tree's
// floating nodes laid out again. Answers the centre rectangle.
Rect LayoutDocks(const std::array<CVirtualPane*, 4>& docks,
                 const std::vector<CVirtualPane*>& floating, const Rect& area, bool skip_refit);

// The accepted docking types: 0 (docking off), 1, 2, 4.
bool IsDockingType(int type);

// The order cascading and tiling take windows in: a stable sort by title,
// byte for byte ascending. Answers indexes into `titles`.
std::vector<int> ArrangeOrder(const std::vector<std::string>& titles);

// Where cascading puts `count` windows in `center` (screen coordinates),
// with `caption` the small caption height and `frame` the sizing border:
// the step is caption + frame, or half the centre's height when twice the
// step is not below that height. Each window goes to the current point;
// y grows by the step, and past bottom - step a new column starts at x =
// left + k step, y = top + frame; else x grows by the step too.
std::vector<Point> CascadePositions(const Rect& center, int count, int caption, int frame);

// Tiling `count` windows in `center`: horizontally each takes the full width
// and height / count at top + i h; vertically the full height and width /
// count at left + i w.
std::vector<Rect> TileRects(const Rect& center, int count, bool horizontally);

}  // namespace Docking
