// The geometry of the flat look that does not need a display: the boxes and
// marks of check boxes and radio buttons, the edit margin, the combo box's
// drop button and arrow, the placement of a drop list, and the walk over a
// radio group. Qt-free; the Qt controls draw what these give.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "controls/core/color.h"
#include "controls/core/gdi_geometry.h"

namespace QorControls {

// The colour set of a flat button, from the system colours it is made of.
struct FlatButtonColors {
    COLORREF text = 0;          // BTNTEXT
    COLORREF light_edge = 0;    // LightenColor(120, BTNFACE)
    COLORREF disabled = 0;      // ShadowColor(BTNFACE)
    COLORREF hot_face = 0;      // HotFaceColor(BTNFACE)
    COLORREF hover_fill = 0;    // QorBlendColor(WINDOW, HIGHLIGHT)
    COLORREF pressed_fill = 0;  // QorBlendColor(HIGHLIGHT, WINDOW)
    COLORREF frame = 0;         // BTNSHADOW
};
FlatButtonColors MakeFlatButtonColors(COLORREF btnface, COLORREF btntext, COLORREF window,
                                      COLORREF highlight, COLORREF btnshadow);

// Check boxes and radio buttons: a 12 x 12 box at the left edge, centred
// vertically (integer division); the text starts at 17.
constexpr int kBoxSize = 12;
constexpr int kBoxTextLeft = kBoxSize + kBoxSize / 2 - 1;
Rect BoxRect(const Rect& client);

// The tick of a checked box: two polylines, from the box's top-left corner.
// Its upper arm ends beyond the box.
constexpr std::array<Point, 3> kTickOuter{{{2, 6}, {5, 9}, {14, 0}}};
constexpr std::array<Point, 3> kTickInner{{{3, 6}, {5, 8}, {12, 1}}};
// The radio circle: pixels put back to the face colour after the filled
// ellipse, and the outline drawn over it, from the box's top-left corner.
constexpr std::array<Point, 8> kRadioFacePixels{
    {{0, 3}, {0, 8}, {11, 3}, {11, 8}, {3, 0}, {8, 0}, {3, 11}, {8, 11}}};
constexpr std::array<Point, 24> kRadioOutline{
    {{0, 4},  {0, 7},  {1, 8},  {1, 9},  {2, 10}, {3, 10}, {4, 11}, {7, 11},
     {8, 10}, {9, 10}, {10, 9}, {10, 8}, {11, 7}, {11, 4}, {10, 3}, {10, 2},
     {9, 1},  {8, 1},  {7, 0},  {4, 0},  {3, 1},  {2, 1},  {1, 2},  {1, 4}}};
// The dot of a checked radio button: the box shrunk by 4 on every side.
constexpr int kRadioDotInset = 4;

// The flat edit's margin around its text area: half of what the window's
// height leaves beside one line of text, less 1; never negative (a window
// lower than its text gets no margin rather than a text area larger than
// itself).
int EditMargin(int window_height, int text_height);

// The combo box's flat drop button and arrow in the client rectangle, for
// the width of the style's drop button.
struct ComboDropGeometry {
    Rect button;                 // the drop button's box
    std::array<Point, 3> arrow;  // the arrow: left, right and lower corner
};
ComboDropGeometry ComputeComboDrop(const Rect& client, int thumb_width);

// A drop list kept inside `bounds` (the work area of its screen): moved left
// to end at the right edge when it passes it, then moved right to start at
// the left edge when it begins left of it; the size is kept.
Rect KeepInsideHorizontally(const Rect& list, const Rect& bounds);

// The walk of an automatic radio button over its group: the siblings of the
// button in order, each marked when it starts a group and when it can take
// part (shown and enabled). Answers the indexes to ask, starting after
// `self` and going round within its group, each once; siblings that cannot
// take part are passed over.
struct GroupSibling {
    bool group_start = false;
    bool usable = true;
};
std::vector<size_t> RadioGroupWalk(std::span<const GroupSibling> siblings, size_t self);

}  // namespace QorControls
