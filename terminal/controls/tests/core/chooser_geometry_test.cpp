// The column chooser's arithmetic, against values worked out by hand: the
// layout of its frame, buttons and triangles at several sizes, the button
// rule, the shades and the moves of selected rows.
#include "controls/core/chooser_geometry.h"

#include <gtest/gtest.h>

#include "controls/core/sys_colors.h"

namespace QorControls {
namespace {

TEST(ChooserGeometry, LayoutTable) {
    struct Case {
        Rect client;
        Rect frame, up, down;
        std::array<Point, 3> up_tri, down_tri;
    };
    const Case cases[] = {
        // 30 high: buttons a third of the height (10). l = (30 - 20 - 2) / 2
        // = 4, f = 170 + (200 - 10 - 170) / 2 = 180; o = 5, x0 = 182, r = 3,
        // t = 3.
        {{0, 0, 200, 30},
         {0, 0, 170, 30},
         {180, 4, 190, 14},
         {180, 16, 190, 26},
         {Point{182, 11}, Point{184, 8}, Point{187, 11}},
         {Point{183, 19}, Point{185, 21}, Point{187, 19}}},
        // Tall: 20-pixel buttons. l = (300 - 40 - 2) / 2 = 129, f = 170 + 5;
        // o = 11, x0 = 179, r = 6, t = 7.
        {{0, 0, 200, 300},
         {0, 0, 170, 300},
         {175, 129, 195, 149},
         {175, 151, 195, 171},
         {Point{179, 142}, Point{184, 136}, Point{190, 142}},
         {Point{180, 158}, Point{185, 163}, Point{190, 158}}},
        // Odd height, offset client: a = 20, l = (101 - 42) / 2 = 29.
        {{10, 5, 110, 106},
         {10, 5, 80, 106},
         {85, 34, 105, 54},
         {85, 57, 105, 77},
         {Point{89, 47}, Point{94, 41}, Point{100, 47}},
         {Point{90, 64}, Point{95, 69}, Point{100, 64}}},
        // Narrower than the buttons: the frame keeps no width; f = 0 + (20 -
        // 20 - 0) / 2 = 0.
        {{0, 0, 20, 90},
         {0, 0, 0, 90},
         {0, 24, 20, 44},
         {0, 46, 20, 66},
         {Point{4, 37}, Point{9, 31}, Point{15, 37}},
         {Point{5, 53}, Point{10, 58}, Point{15, 53}}},
    };
    for (const Case& c : cases) {
        const ChooserLayout l = ComputeChooserLayout(c.client);
        SCOPED_TRACE(testing::Message() << "client " << c.client.right << "x" << c.client.bottom);
        EXPECT_EQ(l.frame, c.frame);
        EXPECT_EQ(l.list, c.frame.Deflated(1));
        EXPECT_EQ(l.up, c.up);
        EXPECT_EQ(l.down, c.down);
        EXPECT_EQ(l.up_triangle, c.up_tri);
        EXPECT_EQ(l.down_triangle, c.down_tri);
    }
}

TEST(ChooserGeometry, ShadesAndButtonEdges) {
    const COLORREF face = WindowsDefaultSysColor(COLOR_BTNFACE);
    const ChooserShades s = ComputeChooserShades(face, WindowsDefaultSysColor(COLOR_BTNSHADOW),
                                                 WindowsDefaultSysColor(COLOR_HIGHLIGHT),
                                                 WindowsDefaultSysColor(COLOR_WINDOW));
    EXPECT_EQ(s.light, RGB(247, 247, 247));
    EXPECT_EQ(s.dark, RGB(127, 127, 127));
    EXPECT_EQ(s.pressed_tl, RGB(160, 160, 160));
    EXPECT_EQ(s.pressed_br, RGB(77, 161, 228));
    EXPECT_EQ(s.pressed_face, RGB(255, 255, 255));
    EXPECT_EQ(ComputeChooserShades(RGB(10, 100, 240), 0, 0, 0).pressed_face, RGB(40, 130, 255));

    const ChooserButtonColors disabled = ChooserButtonLook(s, face, false, true);
    EXPECT_EQ(disabled.face, face);
    EXPECT_EQ(disabled.top_left, s.dark);
    EXPECT_EQ(disabled.bottom_right, s.dark);
    const ChooserButtonColors pressed = ChooserButtonLook(s, face, true, true);
    EXPECT_EQ(pressed.face, s.pressed_face);
    EXPECT_EQ(pressed.top_left, s.pressed_tl);
    EXPECT_EQ(pressed.bottom_right, s.pressed_br);
    const ChooserButtonColors up = ChooserButtonLook(s, face, true, false);
    EXPECT_EQ(up.face, face);
    EXPECT_EQ(up.top_left, s.light);
    EXPECT_EQ(up.bottom_right, s.dark);
}

TEST(ChooserGeometry, ButtonStates) {
    using S = ChooserButtonStates;
    EXPECT_EQ(ComputeChooserButtons(5, {}), (S{false, false}));
    EXPECT_EQ(ComputeChooserButtons(5, {0}), (S{false, true}));
    EXPECT_EQ(ComputeChooserButtons(5, {0, 4}), (S{false, false}));
    EXPECT_EQ(ComputeChooserButtons(5, {2, 3}), (S{true, true}));
    EXPECT_EQ(ComputeChooserButtons(5, {4}), (S{true, false}));
    EXPECT_EQ(ComputeChooserButtons(1, {0}), (S{false, false}));
}

// The rows after applying the moves to 0..count-1.
std::vector<int> Apply(int count, const std::vector<std::pair<int, int>>& moves) {
    std::vector<int> rows;
    for (int i = 0; i < count; ++i) rows.push_back(i);
    for (auto [from, to] : moves) {
        const int row = rows[static_cast<size_t>(from)];
        rows.erase(rows.begin() + from);
        rows.insert(rows.begin() + to, row);
    }
    return rows;
}

TEST(ChooserGeometry, SelectedRowsMoveOneStep) {
    std::vector<int> sel{1, 2};  // a block down: the lowest row first
    auto moves = ChooserMoves(5, sel, +1);
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{2, 3}, {1, 2}}));
    EXPECT_EQ(Apply(5, moves), (std::vector<int>{0, 3, 1, 2, 4}));
    EXPECT_EQ(sel, (std::vector<int>{2, 3}));

    sel = {1, 3};  // apart, up
    moves = ChooserMoves(5, sel, -1);
    EXPECT_EQ(Apply(5, moves), (std::vector<int>{1, 0, 3, 2, 4}));
    EXPECT_EQ(sel, (std::vector<int>{0, 2}));

    sel = {3, 4};  // at the end: the block stays whole
    moves = ChooserMoves(5, sel, +1);
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(sel, (std::vector<int>{3, 4}));

    sel = {0, 2};
    moves = ChooserMoves(5, sel, -1);
    EXPECT_EQ(Apply(5, moves), (std::vector<int>{0, 2, 1, 3, 4}));
    EXPECT_EQ(sel, (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace QorControls
