// What the sliders draw and how a drag moves, without pixels: the gripper
// dots, the checkered tracking bar, and the drag state both sliders share
// (the limits of the pointer, the clamped moves, the delta at the end).
// Qt-free.
#pragma once

#include <vector>

#include "docking/core/geometry.h"

namespace Docking {

// One gripper dot: a highlight pixel and a shadow pixel beside it.
struct SliderDot {
    Point highlight;
    Point shadow;  // highlight + (1, 1)
};

// The dots of a slider's client rectangle: n = (min(L, 18) - 2) / 4 + 1
// along the bar (L its length), 4 pixels apart, the row centred along the
// bar (a bar 18 long holds all five exactly).
std::vector<SliderDot> SliderDots(const Rect& client, bool horizontal);

// The pixels of the checkered tracking bar of a bar `length` pixels long,
// relative to the bar's leading corner: four lines across the drag axis, each
// drawn with every other pixel set, the odd ones one pixel shorter at both
// ends. A horizontal bar's lines run along x.
std::vector<Point> TrackingBarPixels(int length, bool horizontal);

// A drag along one axis (pointer coordinates of the slider's client area).
struct CSliderDrag {
    bool dragging = false;
    int start = 0;    // coordinate at the press
    int current = 0;  // the tracking bar's position
    int lowest = 0;   // limits of the pointer coordinate
    int highest = 0;
    int grab_offset = 0;  // from the slider's leading edge to the pointer

    // A press at `coord` on a slider whose client extent along the axis is
    // [lead, trail); `low` and `high` limit where its leading and trailing
    // edges may go, so the pointer may go from low + (coord - lead) to
    // high - (trail - coord).
    void Begin(int coord, int lead, int trail, int low, int high);
    // The pointer at `coord`: true when the bar moves (to `current`).
    bool Move(int coord);
    // The end of the drag: start - current (positive: moved left or up).
    int End();
    // Where the bar's leading edge is drawn for the current position.
    int BarPosition() const { return current - grab_offset; }
};

}  // namespace Docking
