// The auto-hide bars' arithmetic: tabs placed along each side with the
// active pane's turned towards the slide-out, the outlines, where a
// slide-out ends, the tick sequences out and in, its layout and resizing.
#include "docking/core/auto_hide.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Docking::test {
namespace {

struct PlaceCase {
    int side;
    Rect client;
    std::vector<Rect> rects;  // tabs 0 and 2 of pane 0, tab 1 of pane 2
    std::vector<int> sides;
};

TEST(PlaceBarTabs, StacksPanesWithSpacingAndTurnsTheActivePane) {
    // Pane 1 shows no tab: it takes no room and adds no spacing.
    const std::vector<BarPaneTabs> panes = {{{0, 2}, {40, 30}}, {}, {{1}, {50}}};
    const PlaceCase cases[] = {
        {kSideLeft,
         {0, 0, 20, 500},
         {{0, 0, 17, 40}, {0, 40, 17, 70}, {3, 80, 20, 130}},
         {kSideLeft, kSideLeft, kSideRight}},
        {kSideRight,
         {0, 0, 20, 500},
         {{3, 0, 20, 40}, {3, 40, 20, 70}, {0, 80, 17, 130}},
         {kSideRight, kSideRight, kSideLeft}},
        {kSideTop,
         {0, 0, 600, 20},
         {{0, 0, 40, 17}, {40, 0, 70, 17}, {80, 3, 130, 20}},
         {kSideTop, kSideTop, kSideBottom}},
        {kSideBottom,
         {0, 0, 600, 20},
         {{0, 3, 40, 20}, {40, 3, 70, 20}, {80, 0, 130, 17}},
         {kSideBottom, kSideBottom, kSideTop}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.side);
        const std::vector<BarTabPlace> places = PlaceBarTabs(c.side, c.client, panes, 2);
        ASSERT_EQ(places.size(), 3u);
        const int pane_of[] = {0, 0, 2};
        const int tab_of[] = {0, 2, 1};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(places[i].pane, pane_of[i]);
            EXPECT_EQ(places[i].tab, tab_of[i]);
            EXPECT_EQ(places[i].rect, c.rects[i]) << i;
            EXPECT_EQ(places[i].side, c.sides[i]) << i;
        }
    }
    // Nothing active: every tab faces the bar's own side.
    for (const BarTabPlace& p : PlaceBarTabs(kSideLeft, {0, 0, 20, 500}, panes, -1))
        EXPECT_EQ(p.side, kSideLeft);
    EXPECT_EQ(BarTabLength(53), 65);
}

TEST(BarTabOutline, IsOpenOnItsSideWithCutCorners) {
    const Rect r{10, 20, 30, 80};
    using P = std::array<Point, 6>;
    EXPECT_EQ(BarTabOutline(kSideLeft, r),
              (P{{{10, 20}, {28, 20}, {30, 22}, {30, 78}, {28, 80}, {9, 80}}}));
    EXPECT_EQ(BarTabOutline(kSideTop, r),
              (P{{{10, 20}, {10, 78}, {12, 80}, {28, 80}, {30, 78}, {30, 19}}}));
    EXPECT_EQ(BarTabOutline(kSideRight, r),
              (P{{{30, 20}, {12, 20}, {10, 22}, {10, 78}, {12, 80}, {30, 80}}}));
    EXPECT_EQ(BarTabOutline(kSideBottom, r),
              (P{{{10, 80}, {10, 22}, {12, 20}, {28, 20}, {30, 22}, {30, 80}}}));
    EXPECT_EQ(BarTabGradientStart(kSideLeft, r), (Point{10, 21}));
    EXPECT_EQ(BarTabGradientStart(kSideTop, r), (Point{11, 20}));
    EXPECT_EQ(BarTabGradientStart(kSideRight, r), (Point{11, 21}));
}

TEST(SlideOutRect, StartsAtTheBarsInnerEdgeLessTheOffsets) {
    struct Case {
        int side;
        Rect bar;
        Rect want;
    };
    // Top and bottom bars span the frame; their slide-outs keep clear of
    // the side bars (20 and 25 thick). Width 200, height 150.
    const Case cases[] = {
        {kSideLeft, {0, 20, 20, 680}, {20, 20, 220, 680}},
        {kSideRight, {975, 20, 1000, 680}, {775, 20, 975, 680}},
        {kSideTop, {0, 0, 1000, 20}, {20, 20, 975, 170}},
        {kSideBottom, {0, 680, 1000, 700}, {20, 530, 975, 680}},
    };
    for (const Case& c : cases) {
        const bool offsets = !IsVerticalBar(c.side);
        EXPECT_EQ(SlideOutRect(c.side, c.bar, offsets ? 20 : 0, offsets ? 25 : 0, 200, 150), c.want)
            << c.side;
    }
    // A saved size of -1 (or any below 0) takes the floating rectangle's.
    EXPECT_EQ(SlideExtent(-1, 240), 240);
    EXPECT_EQ(SlideExtent(-7, 240), 240);
    EXPECT_EQ(SlideExtent(0, 240), 0);
    EXPECT_EQ(SlideExtent(180, 240), 180);
}

// The extents across the bar after each tick, out then in.
std::vector<int> Ticks(int side, const Rect& f, bool out) {
    Rect c = out ? CollapsedSlideRect(side, f) : f;
    const int step = SlideStep(side, f);
    std::vector<int> extents;
    for (int guard = 0; guard < 1000; ++guard) {
        const bool done = out ? SlideOutTick(side, c, f, step) : SlideInTick(side, c, f, step);
        extents.push_back(IsVerticalBar(side) ? c.Width() : c.Height());
        if (done) break;
    }
    return extents;
}

std::vector<int> Series(int step, int last) {
    std::vector<int> v;
    for (int x = step; x < last; x += step) v.push_back(x);
    v.push_back(last);
    return v;
}

TEST(SlideTicks, OutInStepsOfATenthStoppingExactlyAndBackIn) {
    using ::testing::ElementsAreArray;
    for (int side : {kSideLeft, kSideTop, kSideRight, kSideBottom}) {
        SCOPED_TRACE(side);
        const bool vertical = IsVerticalBar(side);
        auto final_rect = [&](int extent) {
            // The bar's edge is at 100 (200 for right and bottom bars).
            switch (side) {
                case kSideLeft:
                    return Rect{100, 0, 100 + extent, 400};
                case kSideRight:
                    return Rect{200 - extent, 0, 200, 400};
                case kSideTop:
                    return Rect{0, 100, 400, 100 + extent};
                default:
                    return Rect{0, 200 - extent, 400, 200};
            }
        };
        const Rect f200 = final_rect(200);
        EXPECT_EQ(CollapsedSlideRect(side, f200).Width(), vertical ? 0 : 400);
        EXPECT_THAT(Ticks(side, f200, true), ElementsAreArray(Series(20, 200)));
        EXPECT_THAT(Ticks(side, final_rect(300), true), ElementsAreArray(Series(30, 300)));
        // 305: steps of 30, the last one of 5.
        EXPECT_THAT(Ticks(side, final_rect(305), true), ElementsAreArray(Series(30, 305)));
        // Narrower than the step count: seven ticks of 1, not a step of 0
        // that never arrives.
        EXPECT_THAT(Ticks(side, final_rect(7), true), ElementsAreArray(Series(1, 7)));
        EXPECT_THAT(Ticks(side, final_rect(0), true), ElementsAreArray({0}));
        // Back in: the same steps down to nothing, the bar's edge kept.
        EXPECT_THAT(Ticks(side, f200, false),
                    ElementsAreArray({180, 160, 140, 120, 100, 80, 60, 40, 20, 0}));
        EXPECT_THAT(Ticks(side, final_rect(305), false).back(), 0);
    }
    // The edge on the bar never moves.
    Rect c = CollapsedSlideRect(kSideRight, {780, 20, 980, 680});
    while (!SlideOutTick(kSideRight, c, {780, 20, 980, 680}, 20)) EXPECT_EQ(c.right, 980);
    EXPECT_EQ(c, (Rect{780, 20, 980, 680}));
}

TEST(SlideOutLayout, PutsTheSliderInsideTheBorderAwayFromTheBar) {
    const Rect c{0, 0, 200, 100};
    struct Case {
        int side;
        Rect slider, pane, first, second;
    };
    const Case cases[] = {
        {kSideLeft, {193, 0, 198, 100}, {0, 0, 193, 100}, {198, 0, 199, 100}, {199, 0, 200, 100}},
        {kSideTop, {0, 93, 200, 98}, {0, 0, 200, 93}, {0, 98, 200, 99}, {0, 99, 200, 100}},
        {kSideRight, {2, 0, 7, 100}, {7, 0, 200, 100}, {0, 0, 1, 100}, {1, 0, 2, 100}},
        {kSideBottom, {0, 2, 200, 7}, {0, 7, 200, 100}, {0, 0, 200, 1}, {0, 1, 200, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.side);
        const SlideOutParts parts = SlideOutLayout(k.side, c);
        EXPECT_EQ(parts.slider, k.slider);
        EXPECT_EQ(parts.pane, k.pane);
        const SlideOutBorder border = SlideOutBorderLines(k.side, c);
        EXPECT_EQ(border.first, k.first);
        EXPECT_EQ(border.second, k.second);
    }
}

TEST(ResizeSlideOut, MovesTheFarEdgeByTheDrag) {
    // A drag of 40 towards the bar: +40 (left, up) for left and top bars,
    // -40 for right and bottom bars; each narrows the slide-out by 40.
    EXPECT_EQ(ResizeSlideOut(kSideLeft, {20, 0, 220, 500}, 40), (Rect{20, 0, 180, 500}));
    EXPECT_EQ(ResizeSlideOut(kSideTop, {0, 20, 500, 170}, 40), (Rect{0, 20, 500, 130}));
    EXPECT_EQ(ResizeSlideOut(kSideRight, {780, 0, 980, 500}, -40), (Rect{820, 0, 980, 500}));
    EXPECT_EQ(ResizeSlideOut(kSideBottom, {0, 530, 500, 680}, -40), (Rect{0, 570, 500, 680}));
    EXPECT_EQ(ResizeSlideOut(kSideLeft, {20, 0, 220, 500}, -30), (Rect{20, 0, 250, 500}));
}

}  // namespace
}  // namespace Docking::test
