/*
 * Works out the layout, colours, button states and row moves for a list with up and down buttons
 * at its right, without drawing anything. The functions keep no state between calls; ChooserMoves
 * also updates the selection passed to it.
 */
#include "controls/core/chooser_geometry.h"

#include <algorithm>

namespace QorControls {

ChooserLayout ComputeChooserLayout(const Rect& c, int button_size) {
    ChooserLayout l;
    l.frame = c;
    l.frame.right = std::max(c.left, c.right - button_size);
    l.list = l.frame.Deflated(1);

    const int h = c.Height();
    // With c 120 by 60 at (0, 0) and a button_size of 18, a is min(12, 20) = 12, margin 17 and f
    // 105. The buttons span y 17 to 29 and 31 to 43, two pixels apart.
    const int a = std::min(button_size * 2 / 3, h / 3);
    const int margin = (h - 2 * a - 2) / 2;
    const int f = l.frame.right + (c.right - a - l.frame.right) / 2;
    l.up = {f, c.top + margin, f + a, c.top + margin + a};
    l.down = {f, c.bottom - margin - a, f + a, c.bottom - margin};

    // o is odd, so the tip has a middle column: a = 12 gives o = 7, x0 = f + 2 and r = 4.
    const int o = (a / 3) * 2 - 1;
    const int x0 = f + (a - o) / 2;
    const int r = o / 2 + 1;
    const int t = (a - r) / 2;
    l.up_triangle = {Point{x0, l.up.bottom - t}, Point{x0 + o / 2, l.up.bottom - t - r},
                     Point{x0 + o, l.up.bottom - t}};
    l.down_triangle = {Point{x0 + 1, l.down.top + t}, Point{x0 + o / 2 + 1, l.down.top + t + r - 1},
                       Point{x0 + o, l.down.top + t}};
    return l;
}

ChooserShades ComputeChooserShades(COLORREF btn_face, COLORREF btn_shadow, COLORREF highlight,
                                   COLORREF window) {
    return {LightenColor(120, btn_face), ShadowColor(btn_face), btn_shadow,
            QorBlendColor(highlight, window), HotFaceColor(btn_face)};
}

ChooserButtonColors ChooserButtonLook(const ChooserShades& s, COLORREF btn_face, bool enabled,
                                      bool pressed) {
    if (!enabled) return {btn_face, s.dark, s.dark};
    if (pressed) return {s.pressed_face, s.pressed_tl, s.pressed_br};
    return {btn_face, s.light, s.dark};
}

ChooserButtonStates ComputeChooserButtons(int count, const std::vector<int>& selected) {
    // Looks at the two ends alone, so selected must be in ascending order.
    if (selected.empty()) return {};
    return {selected.front() != 0, selected.back() != count - 1};
}

std::vector<std::pair<int, int>> ChooserMoves(int count, std::vector<int>& selected, int step) {
    std::vector<std::pair<int, int>> moves;
    if (step != 1 && step != -1) return moves;
    std::sort(selected.begin(), selected.end());
    const int n = static_cast<int>(selected.size());
    // Up walks the selection forwards, down backwards; `blocked` is the place
    // of the last selected row that stayed at the end.
    int blocked = step < 0 ? -1 : count;
    // With 5 rows, {0, 1, 3} and step -1, row 0 stays, row 1 is blocked by it and 3 moves to 2,
    // leaving {0, 1, 2}.
    for (int k = 0; k < n; ++k) {
        int& row = selected[static_cast<size_t>(step < 0 ? k : n - 1 - k)];
        const int to = row + step;
        if (to < 0 || to >= count || to == blocked) {
            blocked = row;
            continue;
        }
        moves.emplace_back(row, to);
        row = to;
    }
    return moves;
}

}  // namespace QorControls
