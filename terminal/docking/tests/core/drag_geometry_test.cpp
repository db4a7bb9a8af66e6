// The drag's arithmetic: the dragged rectangle following the pointer, the
// frame markers' previews with their caps, the tab-shaped preview, arrow
// codes to sides, and the marker windows' buttons, shape and placement.
#include "docking/core/drag_geometry.h"

#include <gtest/gtest.h>

namespace Docking {
namespace {

TEST(DragGeometryTest, CentreOnPointMovesOnlyTheAxesThePointIsOutside) {
    const Rect r{100, 200, 301, 260};  // 201 x 60
    struct Case {
        Point p;
        Rect want;
    } cases[] = {
        {{150, 230}, r},                     // inside: nothing moves
        {{100, 200}, r},                     // the first pixel is inside
        {{50, 230}, {-50, 200, 151, 260}},   // before on x: middle (100) on the point
        {{301, 230}, {201, 200, 402, 260}},  // the right edge is outside
        {{150, 199}, {100, 169, 301, 229}},  // above: y only
        {{400, 500}, {300, 470, 501, 530}},  // both axes
    };
    for (const Case& c : cases) {
        const Rect got = CentreOnPoint(r, c.p);
        EXPECT_EQ(got, c.want) << c.p.x << "," << c.p.y;
    }
}

TEST(DragGeometryTest, PlaceUnderCaptionPutsThePointerInTheCaptionsMiddle) {
    const int c = CaptionGrabOffset(17, 1);
    EXPECT_EQ(c, 9);
    const Rect r{100, 200, 300, 350};
    // x inside: only the top moves, to 9 above the pointer.
    EXPECT_EQ(PlaceUnderCaption(r, {150, 500}, c), (Rect{100, 491, 300, 641}));
    // x outside: centred on x as well.
    EXPECT_EQ(PlaceUnderCaption(r, {20, 100}, c), (Rect{-80, 91, 120, 241}));
}

TEST(DragGeometryTest, FramePreviewsKeepToTheirAreaAndCaps) {
    const Rect centre{200, 100, 600, 400};  // 400 x 300
    const Rect area{0, 0, 1000, 700};       // the dock area
    struct Case {
        int flags;
        Rect dragged;
        Rect want;
        Rect clipped;
    } cases[] = {
        // Centre cross, left arrow: the centre rectangle, the dragged width.
        {0x4200 | kSideLeft, {0, 0, 150, 90}, {200, 100, 350, 400}, {0, 0, 150, 90}},
        // Centre cross, bottom: capped at 4/5 of the centre's height (240),
        // no clipping to the centre.
        {0x4200 | kSideBottom, {0, 0, 900, 290}, {200, 160, 600, 400}, {0, 0, 900, 290}},
        // Left edge: the dock area, the dragged width.
        {0x600 | kSideLeft, {10, 10, 160, 100}, {0, 0, 150, 700}, {10, 10, 160, 100}},
        // Right edge, wider than the centre: clipped to the centre's width.
        {0x1200 | kSideRight, {10, 10, 710, 100}, {600, 0, 1000, 700}, {10, 10, 410, 100}},
        // Top edge, taller than the centre: clipped to its height.
        {0xA00 | kSideTop, {0, 0, 100, 650}, {0, 0, 1000, 300}, {0, 0, 100, 300}},
        // Bottom edge: a tall window within the centre's height.
        {0x2200 | kSideBottom, {0, 0, 100, 280}, {0, 420, 1000, 700}, {0, 0, 100, 280}},
    };
    for (const Case& c : cases) {
        Rect clipped;
        EXPECT_EQ(FramePreviewRect(c.flags, c.dragged, centre, area, &clipped), c.want)
            << std::hex << c.flags;
        EXPECT_EQ(clipped, c.clipped) << std::hex << c.flags;
    }
    // The 4/5 cap of an edge preview: 4 * (1000 / 5) deep at most.
    const Rect wide_centre{0, 0, 990, 700};
    EXPECT_EQ(FramePreviewRect(0x600 | kSideLeft, {0, 0, 950, 50}, wide_centre, area),
              (Rect{0, 0, 800, 700}));
}

TEST(DragGeometryTest, TabShapeIsAPageWithOneTabAtItsBottomLeft) {
    struct Case {
        Rect r;
        int h;
        Rect body;
        Rect tab;
    } cases[] = {
        {{10, 20, 210, 220}, 20, {10, 20, 210, 198}, {14, 198, 74, 218}},
        // A narrow page: the tab is the width less 8.
        {{0, 0, 40, 100}, 20, {0, 0, 40, 78}, {4, 78, 36, 98}},
        // A low page: the tab strip is cut to the height less 2.
        {{0, 0, 100, 12}, 20, {0, 0, 100, 0}, {4, 0, 64, 10}},
    };
    for (const Case& c : cases) {
        const auto got = TabShapeRegion(c.r, c.h);
        EXPECT_EQ(got[0], c.body);
        EXPECT_EQ(got[1], c.tab);
    }
}

TEST(DragGeometryTest, ArrowCodesGiveDropSides) {
    const std::pair<int, int> cases[] = {{1, 16}, {2, 32}, {4, 64}, {8, 128}, {16, 256},
                                         {0, 0},  {3, 0},  {32, 0}, {31, 0},  {-1, 0}};
    for (auto [code, side] : cases) EXPECT_EQ(CodeToSide(code), side) << code;
}

TEST(DragGeometryTest, MarkerHitTestFindsButtonsAndNotTheGaps) {
    struct Case {
        Point p;
        int all;    // with every button
        int cross;  // the four arrows only
    } cases[] = {
        {{0, 29}, 1, 1},   {{23, 49}, 1, 1},  {{24, 40}, 0, 0},   // left and its edge
        {{29, 0}, 2, 2},   {{49, 23}, 2, 2},  {{40, 24}, 0, 0},   // top
        {{55, 29}, 4, 4},  {{78, 49}, 4, 4},  {{54, 40}, 0, 0},   // right
        {{29, 55}, 8, 8},  {{49, 78}, 8, 8},  {{40, 54}, 0, 0},   // bottom
        {{28, 28}, 16, 0}, {{50, 46}, 16, 0}, {{28, 49}, 16, 0},  // centre page
        {{40, 50}, 16, 0}, {{38, 50}, 0, 0},  {{44, 50}, 0, 0},   // tabs and notches
        {{50, 50}, 0, 0},  {{28, 50}, 0, 0},  {{29, 50}, 16, 0},  // the notched corners
        {{26, 26}, 0, 0},  {{52, 52}, 0, 0},  {{26, 40}, 0, 0},   // between the arms
        {{0, 0}, 0, 0},    {{78, 78}, 0, 0},  {{-1, 30}, 0, 0},   // outside
        {{79, 30}, 0, 0},  {{40, 79}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MarkerHitTest(kMarkerAll, c.p), c.all) << c.p.x << "," << c.p.y;
        EXPECT_EQ(MarkerHitTest(kMarkerCross, c.p), c.cross) << c.p.x << "," << c.p.y;
    }
    // A single button's window knows no other.
    EXPECT_EQ(MarkerHitTest(kMarkerLeft, {60, 40}), 0);
    EXPECT_EQ(MarkerHitTest(kMarkerRight, {60, 40}), kMarkerRight);
}

TEST(DragGeometryTest, MarkerShapeIsTheUnionOfItsButtons) {
    const std::vector<Rect> left = MarkerShape(kMarkerLeft);
    ASSERT_EQ(left.size(), 21u);  // the 24 x 21 button, row by row
    for (int i = 0; i < 21; ++i) EXPECT_EQ(left[i], (Rect{0, 29 + i, 24, 30 + i}));
    EXPECT_EQ(MarkerShapeBox(kMarkerLeft | 0x20), (Rect{0, 29, 24, 50}));
    EXPECT_EQ(MarkerShapeBox(kMarkerBottom), (Rect{29, 55, 50, 79}));
    EXPECT_EQ(MarkerShapeBox(kMarkerAll), (Rect{0, 0, 79, 79}));
    EXPECT_EQ(MarkerShapeBox(kMarkerCentre), (Rect{28, 28, 51, 51}));
    EXPECT_TRUE(MarkerShapeBox(0).Empty());
    // The centre row with the notches: runs between them.
    int runs = 0;
    for (const Rect& r : MarkerShape(kMarkerCentre))
        if (r.top == 50) ++runs;
    EXPECT_EQ(runs, 3);
}

TEST(DragGeometryTest, SingleMarkersSitFlushAndTheCrossCentred) {
    const Rect area{0, 0, 1000, 700};
    struct Case {
        int markers;
        Rect target;
        Rect window;
    } cases[] = {
        // The left button flush with the left edge, centred vertically:
        // (700 - 21) / 2 = 339 is the button's top, 29 below the window's.
        {kMarkerLeft, area, {0, 310, 79, 389}},
        {kMarkerRight, area, {921, 310, 1000, 389}},
        {kMarkerTop, area, {460, 0, 539, 79}},
        {kMarkerBottom, area, {460, 621, 539, 700}},
        // The crosses centred on a 100 x 100 target.
        {kMarkerAll, {0, 0, 100, 100}, {10, 10, 89, 89}},
        {kMarkerCross, {50, 60, 150, 160}, {60, 70, 139, 149}},
        {kMarkerLeft | 0x20, {100, 100, 200, 200}, {100, 110, 179, 189}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlaceMarkers(c.target, c.markers), c.window) << c.markers;
}

}  // namespace
}  // namespace Docking
