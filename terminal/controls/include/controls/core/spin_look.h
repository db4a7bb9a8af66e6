// The flat spin button's look without a display: its upper and lower halves
// and arrows in the client rectangle, its colour set, and the colours of a
// half in each state. Qt-free; CQorSpinButtonCtrl draws what these give.
#pragma once

#include <array>

#include "controls/core/color.h"
#include "controls/core/gdi_geometry.h"

namespace QorControls {

// The halves share the client's left edge and leave out its rightmost column
// when the width is even (and its last row when the height is odd). Each
// arrow is a triangle, closed at its first point: base left, base right,
// tip.
struct SpinGeometry {
    Rect upper;
    Rect lower;
    std::array<Point, 3> up_arrow;
    std::array<Point, 3> down_arrow;
};
SpinGeometry ComputeSpinGeometry(const Rect& client);

struct SpinColors {
    COLORREF text = 0;            // BTNTEXT
    COLORREF disabled_arrow = 0;  // LightenColor(120, BTNFACE)
    COLORREF frame = 0;           // BTNSHADOW
    COLORREF hover_fill = 0;      // QorBlendColor(WINDOW, HIGHLIGHT)
    COLORREF pressed_fill = 0;    // QorBlendColor(HIGHLIGHT, WINDOW)
    COLORREF pressed_arrow = 0;   // HIGHLIGHTTEXT
    COLORREF face = 0;            // BTNFACE
    COLORREF accent = 0;          // MENUHILIGHT
};
SpinColors MakeSpinColors(COLORREF btnface, COLORREF btntext, COLORREF btnshadow, COLORREF window,
                          COLORREF highlight, COLORREF highlighttext, COLORREF menuhilight);

// The state of one half as its colours depend on it.
struct SpinHalfState {
    bool enabled = true;
    bool focused = false;        // the control has the keyboard focus
    bool pressed = false;        // this half
    bool hot = false;            // this half
    bool other_pressed = false;  // the other half
};
struct SpinHalfColors {
    COLORREF frame = 0;
    COLORREF fill = 0;
    COLORREF arrow = 0;
};
SpinHalfColors ChooseSpinHalfColors(const SpinColors& colors, const SpinHalfState& state);

}  // namespace QorControls
