/*
 * Computes colours and geometry for flat-style controls: button shades, the check box square, the
 * edit margin, the combo's button with its arrow, and the order in which a radio group is walked.
 * Results depend on the arguments alone, so callers pass in system colours and sizes.
 */
#include "controls/core/flat_look.h"

#include <algorithm>
#include <cstddef>

namespace QorControls {

FlatButtonColors MakeFlatButtonColors(COLORREF btnface, COLORREF btntext, COLORREF window,
                                      COLORREF highlight, COLORREF btnshadow) {
    FlatButtonColors c;
    c.text = btntext;
    c.light_edge = LightenColor(120, btnface);
    c.disabled = ShadowColor(btnface);
    c.hot_face = HotFaceColor(btnface);
    c.hover_fill = QorBlendColor(window, highlight);
    // The arguments are swapped against the hover fill, so the highlight has seven parts in ten
    // here and three there.
    c.pressed_fill = QorBlendColor(highlight, window);
    c.frame = btnshadow;
    return c;
}

Rect BoxRect(const Rect& client) {
    const int top = client.top + (client.Height() - kBoxSize) / 2;
    return {client.left, top, client.left + kBoxSize, top + kBoxSize};
}

int EditMargin(int window_height, int text_height) {
    return std::max(0, (window_height - text_height) / 2 - 1);
}

ComboDropGeometry ComputeComboDrop(const Rect& client, int thumb_width) {
    ComboDropGeometry g;
    g.button = client.Deflated(1);
    g.button.left = g.button.right - thumb_width - 1;

    // The arrow's box has an odd width, so that the arrow has a middle.
    Rect box = client.Deflated(1);
    const int w = static_cast<int>(thumb_width / 1.3);
    // An even width loses a pixel. A thumb of 16 gives 12, so the box is 11 wide, the arrow spans
    // offsets 3 to 7 and its tip is at 5, the middle.
    box.left = box.right - w + (w % 2 == 0 ? 1 : 0);
    const int width = box.Width();
    int g_width = width / 2;
    if (g_width % 2 != 0) --g_width;
    const int m = g_width / 2;
    const int x0 = box.left + (width - g_width) / 2;
    const int y0 = box.top + (box.Height() - m) / 2;
    g.arrow = {Point{x0, y0}, Point{x0 + g_width, y0}, Point{x0 + g_width - m, y0 + m}};
    return g;
}

Rect KeepInsideHorizontally(const Rect& list, const Rect& bounds) {
    Rect r = list;
    if (r.right > bounds.right) r = r.Offset(bounds.right - r.right, 0);
    if (r.left < bounds.left) r = r.Offset(bounds.left - r.left, 0);
    return r;
}

std::vector<size_t> RadioGroupWalk(std::span<const GroupSibling> siblings, size_t self) {
    std::vector<size_t> walk;
    if (self >= siblings.size()) return walk;
    size_t first = self;
    while (first > 0 && !siblings[first].group_start) --first;
    size_t end = self + 1;
    while (end < siblings.size() && !siblings[end].group_start) ++end;
    const size_t count = end - first;
    for (size_t step = 1; step < count; ++step) {
        // Starts after `self` and wraps inside its group, leaving `self` out: for a group at 3 to
        // 6 and `self` 5 the order is 6, 3, 4.
        const size_t i = first + (self - first + step) % count;
        if (siblings[i].usable) walk.push_back(i);
    }
    return walk;
}

}  // namespace QorControls
