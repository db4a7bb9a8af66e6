// The arithmetic of a docking drag without a display: where the dragged
// rectangle goes with the pointer, the drop previews of the frame markers,
// the tab-shaped preview of a drop into a pane, the marker windows' button
// polygons, their shape and placement, and which button a point is over.
// The marker and preview windows and the drag loop (zvdocking) call these;
// tests read exact rectangles from them. Qt-free.
#pragma once

#include <array>
#include <vector>

#include "docking/core/geometry.h"

namespace Docking {

// Marker codes (one bit per button of a marker window) and marker sets.
enum MarkerCode : int {
    kMarkerLeft = 1,
    kMarkerTop = 2,
    kMarkerRight = 4,
    kMarkerBottom = 8,
    kMarkerCentre = 16,
    kMarkerCross = 15,  // the four arrows
    kMarkerAll = 31,    // the four arrows and the centre
};

// Tags the drag keeps in its marker windows: 0x200 marks a frame marker,
// then the edge it docks at (0x400 left, 0x800 top, 0x1000 right, 0x2000
// bottom) or 0x4000 for the cross in the centre area. The pane cross has 0.
inline constexpr int kFrameMarkerTag = 0x200;
inline constexpr int kTagMask = 0x7E00;
inline constexpr int kCentreCrossTag = 0x4200;

struct FrameMarker {
    int markers;  // the marker set
    int tag;
};
// The frame markers in creation order: the four edges of the dock area,
// then the cross in the centre area.
inline constexpr std::array<FrameMarker, 5> kFrameMarkers = {{{kMarkerLeft, 0x600},
                                                              {kMarkerRight, 0x1200},
                                                              {kMarkerTop, 0xA00},
                                                              {kMarkerBottom, 0x2200},
                                                              {kMarkerCross, kCentreCrossTag}}};

// The drop side of a marker code: 1 -> 16 (left), 2 -> 32 (top), 4 -> 64
// (right), 8 -> 128 (bottom), 16 -> 256 (into the pane as tabs); 0 for any
// other code.
int CodeToSide(int code);

// On each axis where `point` lies outside `rect` (before its start or at or
// after its end), the rectangle moves so that its middle (half size rounded
// toward zero) is on the point; an axis where the point is inside stays.
Rect CentreOnPoint(const Rect& rect, Point point);

// How far above the pointer a dragged tool window's top goes so that the
// pointer sits in the middle of its small caption: half the caption height
// plus the border.
int CaptionGrabOffset(int caption_height, int border);

// Horizontally as CentreOnPoint; the top always moves to point.y - offset.
Rect PlaceUnderCaption(const Rect& rect, Point point, int offset);

// The drop preview of a frame marker: `flags` is the marker's tag | the
// side. The centre cross previews in the centre rectangle; an edge marker
// previews in the dock area, the dragged rectangle first clipped to the
// centre's width (left, right) or height (top, bottom). The preview is the
// strip along the side (SideDockRect), at most 4/5 of the area deep. All
// rectangles in the same (screen) coordinates. `clipped`, when given,
// receives the dragged rectangle after the clipping.
Rect FramePreviewRect(int flags, const Rect& dragged, const Rect& centre, const Rect& dock_area,
                      Rect* clipped = nullptr);

// The outline of a page with one tab at its bottom left, for a drop into a
// pane as tabs: the body above a tab strip of height `tab_height` and the
// tab below it. Answers the body and the tab (either may be empty).
std::array<Rect, 2> TabShapeRegion(const Rect& r, int tab_height);

// --- The marker windows --------------------------------------------------------

// A marker window's size.
inline constexpr int kMarkerWindowSize = 79;

struct MarkerButton {
    int code;
    std::vector<Point> polygon;  // window coordinates
};
// The buttons in table order: left, top, right, bottom, centre.
const std::array<MarkerButton, 5>& MarkerButtons();

// Whether the pixel (x, y) of a marker window lies in the polygon (its
// centre, even-odd rule).
bool PolygonHoldsPixel(const std::vector<Point>& polygon, Point pixel);

// The shape of a marker window with the buttons of `markers` (bit 0x20 is
// ignored): rectangles row by row, each row's runs of pixels, top to bottom.
std::vector<Rect> MarkerShape(int markers);
// Its bounding box; empty for no buttons.
Rect MarkerShapeBox(int markers);

// The window rectangle of a marker window placed on `target`: its shape's
// box centred, except that a single left (top, right, bottom) button sits
// flush with that edge.
Rect PlaceMarkers(const Rect& target, int markers);

// The button of `markers` under `pixel` (window coordinates): the first in
// table order whose polygon holds it; 0 for none.
int MarkerHitTest(int markers, Point pixel);

}  // namespace Docking
