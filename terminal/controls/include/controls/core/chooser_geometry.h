// The column chooser's arithmetic: where its list frame, its move-up and
// move-down buttons and their triangles lie, its shades and button edges,
// which buttons are enabled, and how selected rows move. Qt-free.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "controls/core/color.h"
#include "controls/core/gdi_geometry.h"

namespace QorControls {

struct ChooserLayout {
    Rect frame;  // the list's frame; the list lies inside it, 1 pixel in
    Rect list;
    Rect up;
    Rect down;
    std::array<Point, 3> up_triangle;
    std::array<Point, 3> down_triangle;
};

// The layout of a chooser whose client rectangle is `client`, its buttons
// `button_size` (30) wide on the right.
ChooserLayout ComputeChooserLayout(const Rect& client, int button_size = 30);

struct ChooserShades {
    COLORREF light;         // LightenColor(120, BTNFACE)
    COLORREF dark;          // ShadowColor(BTNFACE)
    COLORREF pressed_tl;    // BTNSHADOW
    COLORREF pressed_br;    // QorBlendColor(HIGHLIGHT, WINDOW)
    COLORREF pressed_face;  // BTNFACE + 30 per channel, at most 255
};
ChooserShades ComputeChooserShades(COLORREF btn_face, COLORREF btn_shadow, COLORREF highlight,
                                   COLORREF window);

// The colours one button is drawn in: its inner face and its edges.
struct ChooserButtonColors {
    COLORREF face;
    COLORREF top_left;
    COLORREF bottom_right;
};
ChooserButtonColors ChooserButtonLook(const ChooserShades& shades, COLORREF btn_face, bool enabled,
                                      bool pressed);

// Up and down enabled for a list of `count` rows whose selected rows are
// `selected` (ascending).
struct ChooserButtonStates {
    bool up = false;
    bool down = false;
    friend bool operator==(const ChooserButtonStates&, const ChooserButtonStates&) = default;
};
ChooserButtonStates ComputeChooserButtons(int count, const std::vector<int>& selected);

// The moves (from, to) one press makes of the selected rows (ascending) of
// a list of `count` rows, in the order they are made: step -1 moves each
// up in ascending order, +1 each down in descending order; a row at the
// end it moves towards, or stopped by a row of the selection that stayed,
// stays. `selected` is updated to the rows' new places.
std::vector<std::pair<int, int>> ChooserMoves(int count, std::vector<int>& selected, int step);

}  // namespace QorControls
