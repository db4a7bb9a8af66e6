// The auto-hide bars and their slide-out windows without pixels: the length
// and place of each tab along a bar, the outline a tab is drawn with, where
// a slide-out ends up and how it gets there tick by tick, how it is divided
// between the pane and its resize slider, and how a slider drag resizes it.
// `side` is always a bar's side bits (kSideLeft, kSideTop, kSideRight,
// kSideBottom); rectangles are in the frame's client coordinates. Qt-free.
#pragma once

#include <array>
#include <vector>

#include "docking/core/geometry.h"

namespace Docking {

// A bar tab is its title's width plus this long.
inline constexpr int kBarTabPadding = 12;
// Room skipped along a bar between the tabs of two panes.
inline constexpr int kBarPaneSpacing = 10;
// Room left between a tab and the bar's edge facing the client area.
inline constexpr int kBarTabGap = 3;
// Added to the font's bar thickness for a bar's width or height.
inline constexpr int kBarThicknessExtra = 3;
// The resize slider of a slide-out and the border outside it.
inline constexpr int kSlideSliderThickness = 5;
inline constexpr int kSlideBorder = 2;
// Ticks a slide-out takes (its step is the extent over this).
inline constexpr int kSlideTicks = 10;

inline int BarTabLength(int title_width) {
    return title_width + kBarTabPadding;
}

// The side a tab faces across: left and right, top and bottom swap.
int OppositeSide(int side);
// Left and right bars stand upright: their tabs are stacked downwards.
inline bool IsVerticalBar(int side) {
    return side == kSideLeft || side == kSideRight;
}

// One tab as placed on a bar: which pane (index into the bar's panes) and
// which of its tabs (index into the pane's tabs), the side it is drawn
// with and its rectangle once the gap is taken off (the rectangle it is
// drawn in and hit-tested by).
struct BarTabPlace {
    int pane = 0;
    int tab = 0;
    int side = 0;
    Rect rect;
};

// The tabs of one pane for placement: the index and length of each
// visible tab, in order.
struct BarPaneTabs {
    std::vector<int> tabs;
    std::vector<int> lengths;
};

// The tabs of a bar with client rectangle `client`, in paint order: from
// the client's top-left corner, downwards on a left or right bar (each the
// client's width wide and its length high), rightwards on a top or bottom
// bar (its length wide, the client's height high); 10 pixels skipped after
// each pane that has tabs. The tabs of the pane `active` (-1: none) are
// drawn with the opposite side so that they open towards the slide-out.
// Each rectangle loses the gap on the edge its side faces away from.
std::vector<BarTabPlace> PlaceBarTabs(int side, const Rect& client,
                                      const std::vector<BarPaneTabs>& panes, int active);

// The outline of a tab drawn with side `side` in `r`: open on that side,
// 2-pixel cut corners on the other.
std::array<Point, 6> BarTabOutline(int side, const Rect& r);

// Where a tab's gradient starts (its end is the rectangle's bottom-right
// corner): one pixel in from the left unless the side is left, from the top
// unless the side is top.
Point BarTabGradientStart(int side, const Rect& r);

// The extent of a slide-out across its bar from a tab's saved size: a
// saved size below 0 (-1: never set) takes the floating rectangle's.
int SlideExtent(int saved, int floating);

// The rectangle a slide-out ends in: from the bar's window rectangle
// `bar`, along the bar less the start and end offsets, across it from the
// bar's inner edge `width` (left and right bars) or `height` (top and
// bottom bars) into the frame.
Rect SlideOutRect(int side, const Rect& bar, int start_offset, int end_offset, int width,
                  int height);

// The final rectangle collapsed onto the bar's edge, where a slide-out
// starts.
Rect CollapsedSlideRect(int side, const Rect& final_rect);

// Pixels per tick: the final width (left and right bars) or height (top and
// bottom bars) over 10, and at least 1 so that a slide-out narrower than 10
// pixels still arrives.
int SlideStep(int side, const Rect& final_rect);

// One tick of sliding out: the moving edge of `current` advances by `step`
// towards the final rectangle's, never past it. True when it arrived.
bool SlideOutTick(int side, Rect& current, const Rect& final_rect, int step);

// One tick of sliding in: the moving edge goes back by `step` towards the
// bar, never past the final rectangle's edge on the bar. True when it
// arrived (the slide-out is closed).
bool SlideInTick(int side, Rect& current, const Rect& final_rect, int step);

// A slide-out's client rectangle `client` divided: the resize slider
// (5 pixels, inside the 2-pixel border on the side away from the bar) and
// the pane beside it on the bar's side.
struct SlideOutParts {
    Rect slider;
    Rect pane;
};
SlideOutParts SlideOutLayout(int side, const Rect& client);

// The two one-pixel border lines on the side away from the bar. Left and
// top bars: `first` (shadow) inside `second` (dark shadow) at the far edge;
// right and bottom bars: `first` (face) at the far edge, `second`
// (highlight) inside it.
struct SlideOutBorder {
    Rect first;
    Rect second;
};
SlideOutBorder SlideOutBorderLines(int side, const Rect& client);

// A resize by the slider's move `delta` (start - end, positive left or up):
// the edge away from the bar moves by it.
Rect ResizeSlideOut(int side, const Rect& window, int delta);

}  // namespace Docking
