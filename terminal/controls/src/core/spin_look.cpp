/*
 * Splits a spin control into two equal halves, places an arrow in each, and picks the colours of a
 * half from its state. The geometry depends on nothing but the control's rectangle. Colours take
 * two steps: a palette is derived from the system colours, then one half's frame, fill and arrow
 * are chosen from it.
 */
#include "controls/core/spin_look.h"

namespace QorControls {

namespace {

// a / 2 rounded down, for negative a too (a tiny control).
int FloorHalf(int a) {
    return a >= 0 ? a / 2 : -((1 - a) / 2);
}

bool Odd(int a) {
    return (a & 1) != 0;
}

}  // namespace

SpinGeometry ComputeSpinGeometry(const Rect& c) {
    SpinGeometry g;
    // An odd width gives the odd-width arrow a true centre column. With an odd height the bottom
    // row belongs to neither half.
    const int right = c.Width() % 2 == 0 ? c.right - 1 : c.right;
    const int half = c.Height() / 2;
    g.upper = {c.left, c.top, right, c.top + half};
    g.lower = {c.left, c.top + half, right, c.top + 2 * half};

    // The arrow: base l, height h, both limited by the half's width.
    const Rect& u = g.upper;
    const int w0 = FloorHalf(u.Width());
    // The limit is the largest odd number below w0. For a 17 by 20 control at the origin, w0 is 8,
    // the limit 7, h 4 and l 7, so the up arrow is (4,6), (12,6), (8,2).
    const int limit = Odd(w0 - 1) ? w0 - 1 : w0 - 2;
    int h = FloorHalf(u.Height() - 2);
    if (Odd(h)) --h;
    int l = 2 * h - 1;
    if (limit < l) {
        l = limit;
        h = FloorHalf(limit) + 1;
    }

    const int x0 = u.left + FloorHalf(u.Width() - l);
    const int yb = u.bottom - FloorHalf(u.Height() - h) - 1;
    g.up_arrow = {Point{x0 - 1, yb}, Point{x0 + l, yb}, Point{x0 + l - FloorHalf(l) - 1, yb - h}};

    const Rect& d = g.lower;
    const int x1 = d.left + (d.Width() - l) / 2 - 1;
    const int y1 = d.top + (d.Height() - h) / 2;
    g.down_arrow = {Point{x1, y1}, Point{x1 + l + 1, y1}, Point{x1 + l - FloorHalf(l), y1 + h}};
    return g;
}

SpinColors MakeSpinColors(COLORREF btnface, COLORREF btntext, COLORREF btnshadow, COLORREF window,
                          COLORREF highlight, COLORREF highlighttext, COLORREF menuhilight) {
    SpinColors c;
    c.text = btntext;
    c.disabled_arrow = LightenColor(120, btnface);
    c.frame = btnshadow;
    c.hover_fill = QorBlendColor(window, highlight);
    c.pressed_fill = QorBlendColor(highlight, window);
    c.pressed_arrow = highlighttext;
    c.face = btnface;
    c.accent = menuhilight;
    return c;
}

SpinHalfColors ChooseSpinHalfColors(const SpinColors& c, const SpinHalfState& s) {
    SpinHalfColors half{c.frame, c.face, c.text};
    if (!s.enabled) {
        half.arrow = c.disabled_arrow;
    } else if (s.pressed) {
        half = {c.accent, c.pressed_fill, c.pressed_arrow};
    } else if (s.focused || (s.hot && !s.other_pressed)) {
        // Focus lights a half even while the other is pressed; hovering does not.
        half.frame = c.accent;
        half.fill = c.hover_fill;
    }
    return half;
}

}  // namespace QorControls
