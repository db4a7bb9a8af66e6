// The docking frame's arithmetic: the drop zones along a rectangle's edges,
// the half previews, fitting the base docks (who gives up room first), the
// corners after the refits, the minimum size, cascading and tiling.
#include "docking/core/frame_layout.h"

#include "core_test.h"
#include "docking/core/tab_pane_node.h"

namespace Docking::test {
namespace {

struct EdgeCase {
    Rect rect;
    Point point;
    int zone;
};

TEST(HitTestEdges, ClassifiesPixelsExactly) {
    const Rect r{0, 0, 100, 60};
    const EdgeCase cases[] = {
        {r, {0, 30}, kSideLeft},
        {r, {9, 30}, kSideLeft},
        {r, {10, 30}, kZoneInside},
        {r, {99, 30}, kSideRight},
        {r, {90, 30}, kSideRight},
        {r, {89, 30}, kZoneInside},
        {r, {50, 0}, kSideTop},
        {r, {50, 9}, kSideTop},
        {r, {50, 10}, kZoneInside},
        {r, {50, 59}, kSideBottom},
        {r, {50, 50}, kSideBottom},
        {r, {50, 49}, kZoneInside},
        // The right and bottom edges and beyond are outside.
        {r, {100, 30}, 0},
        {r, {50, 60}, 0},
        {r, {-1, 0}, 0},
        // A centre on the diagonal goes to the left zone, tested first;
        // beside it the side the centre lies on.
        {r, {0, 0}, kSideLeft},
        {r, {5, 3}, kSideTop},
        {r, {3, 5}, kSideLeft},
        {r, {99, 59}, kSideRight},
        {r, {96, 58}, kSideBottom},
        // Twelve pixels wide: the side zones are 6 deep and meet.
        {{0, 0, 12, 100}, {5, 50}, kSideLeft},
        {{0, 0, 12, 100}, {6, 50}, kSideRight},
        // Offset rectangles keep the same depths.
        {{200, 100, 400, 300}, {209, 200}, kSideLeft},
        {{200, 100, 400, 300}, {210, 200}, kZoneInside},
        // One pixel high: no top or bottom zone holds a pixel.
        {{0, 0, 100, 1}, {50, 0}, kZoneInside},
    };
    for (const EdgeCase& c : cases)
        EXPECT_EQ(HitTestEdges(c.rect, c.point), c.zone)
            << "(" << c.point.x << "," << c.point.y << ") in " << c.rect.left << "," << c.rect.top
            << "," << c.rect.right << "," << c.rect.bottom;
}

TEST(SideRects, HalvesAndCappedStrips) {
    const Rect r{10, 20, 111, 221};  // 101 x 201: the odd pixel stays behind
    EXPECT_EQ(SideHalfRect(r, kSideLeft), (Rect{10, 20, 60, 221}));
    EXPECT_EQ(SideHalfRect(r, kSideTop), (Rect{10, 20, 111, 120}));
    EXPECT_EQ(SideHalfRect(r, kSideRight), (Rect{61, 20, 111, 221}));
    EXPECT_EQ(SideHalfRect(r, kSideBottom), (Rect{10, 121, 111, 221}));
    EXPECT_EQ(SideHalfRect(r, kZoneInside), r);
    // Caps of 4 * (extent / 5): 101 gives 80, 201 gives 160.
    EXPECT_EQ(SideDockRect(r, kSideLeft, {500, 500}), (Rect{10, 20, 90, 221}));
    EXPECT_EQ(SideDockRect(r, kSideLeft, {30, 500}), (Rect{10, 20, 40, 221}));
    EXPECT_EQ(SideDockRect(r, kSideTop, {500, 500}), (Rect{10, 20, 111, 180}));
    EXPECT_EQ(SideDockRect(r, kSideRight, {500, 500}), (Rect{31, 20, 111, 221}));
    EXPECT_EQ(SideDockRect(r, kSideBottom, {0, 70}), (Rect{10, 151, 111, 221}));
}

class FitDocksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMinPaneSize({50, 20});
        BuildBaseDock(frame_, 2, "a b");  // left: a S b S
        BuildBaseDock(frame_, 3, "c d");  // right: S d S c
        SetWidth("a", 100);
        SetWidth("b", 80);
        SetWidth("c", 90);
        SetWidth("d", 70);
    }
    void SetWidth(const char* key, int w) {
        CVirtualPane* leaf = LeafOf(frame_, key);
        leaf->SetSize({w, leaf->GetSize().cy});
    }
    Rect RectOf(const char* key) { return LeafOf(frame_, key)->GetRect(); }
    int WidthOf(const char* key) { return LeafOf(frame_, key)->GetSize().cx; }
    CHeadlessFrame frame_;
};

TEST_F(FitDocksTest, PlacesBothDocksAroundTheCentre) {
    Rect center{0, 0, 0, 0};
    FitDocks(frame_.BaseDock(2), frame_.BaseDock(3), kColumns, {0, 10, 500, 300}, center);
    EXPECT_EQ(RectOf("a"), (Rect{0, 10, 100, 300}));
    EXPECT_EQ(SliderAt(frame_.BaseDock(2), 1)->GetRect(), (Rect{100, 10, 104, 300}));
    EXPECT_EQ(RectOf("b"), (Rect{104, 10, 184, 300}));
    EXPECT_EQ(center.left, 188);
    EXPECT_EQ(center.right, 332);  // 500 - 188 - 168 free
    EXPECT_EQ(SliderAt(frame_.BaseDock(3), 0)->GetRect(), (Rect{332, 10, 336, 300}));
    EXPECT_EQ(RectOf("d"), (Rect{336, 10, 406, 300}));
    EXPECT_EQ(RectOf("c"), (Rect{410, 10, 500, 300}));
    EXPECT_EQ(DockExtent(frame_.BaseDock(2), kColumns), 188);
}

struct ShrinkCase {
    int width;
    int a, b, c, d;  // widths after the fit
    int center_left, center_right;
};

class FitDocksShrink : public FitDocksTest, public ::testing::WithParamInterface<ShrinkCase> {};

TEST_P(FitDocksShrink, RightDockGivesUpFirstThenLeftFromTheCentre) {
    const ShrinkCase& c = GetParam();
    Rect center;
    FitDocks(frame_.BaseDock(2), frame_.BaseDock(3), kColumns, {0, 0, c.width, 300}, center);
    EXPECT_EQ(WidthOf("a"), c.a);
    EXPECT_EQ(WidthOf("b"), c.b);
    EXPECT_EQ(WidthOf("c"), c.c);
    EXPECT_EQ(WidthOf("d"), c.d);
    EXPECT_EQ(center.left, c.center_left);
    EXPECT_EQ(center.right, c.center_right);
}

INSTANTIATE_TEST_SUITE_P(Cases, FitDocksShrink,
                         ::testing::Values(
                             // 356 needed: exactly enough leaves an empty centre.
                             ShrinkCase{356, 100, 80, 90, 70, 188, 188},
                             // 56 short: d (first of the right dock) gives 20, c the other 36.
                             ShrinkCase{300, 100, 80, 54, 50, 188, 188},
                             // 106 short: the right dock gives 60, then b (nearest the centre) 30
                             // and a 16.
                             ShrinkCase{250, 84, 50, 50, 50, 142, 142},
                             // Too narrow for the minimum sizes: everything at its minimum, the
                             // centre empty and the right dock running past the area.
                             ShrinkCase{100, 50, 50, 50, 50, 108, 108}));

TEST(FitDocksCorners, RefitGivesTheCornerToTheCrossDockAndFitsSliders) {
    SetMinPaneSize({50, 20});
    CHeadlessFrame frame;
    BuildBaseDock(frame, 0, "t");  // top: t S
    BuildBaseDock(frame, 2, "a");  // left: a S
    CVirtualPane* top = frame.BaseDock(0);
    CVirtualPane* left = frame.BaseDock(2);
    Child(top, 0)->SetSize({0, 50});
    Child(left, 0)->SetSize({60, 0});
    // The left dock's column ends at the top dock's centre slider.
    Child(left, 0)->SetEdgeSlider(kSideTop, SliderAt(top, 1));
    const Rect center =
        LayoutDocks({top, frame.BaseDock(1), left, frame.BaseDock(3)}, {}, {0, 0, 400, 300}, false);
    EXPECT_EQ(center, (Rect{64, 54, 400, 300}));
    EXPECT_EQ(Child(top, 0)->GetRect(), (Rect{0, 0, 400, 50}));
    EXPECT_EQ(SliderAt(top, 1)->GetRect(), (Rect{0, 50, 400, 54}));
    EXPECT_EQ(Child(left, 0)->GetRect(), (Rect{0, 54, 60, 300}));
    EXPECT_EQ(SliderAt(left, 1)->GetRect(), (Rect{60, 54, 64, 300}));
    EXPECT_TRUE(SliderAt(left, 1)->IsClientEdge());
    EXPECT_TRUE(SliderAt(top, 1)->IsClientEdge());

    // Opening a desk's views skips the refits: the column keeps the corner.
    LayoutDocks({top, frame.BaseDock(1), left, frame.BaseDock(3)}, {}, {0, 0, 400, 300}, true);
    EXPECT_EQ(Child(left, 0)->GetRect(), (Rect{0, 0, 60, 300}));
}

TEST(CalcMinDockSize, EachShownPaneTakesTheMinimumAndEachSliderFour) {
    CHeadlessFrame frame;
    BuildBaseDock(frame, 0, "a");
    BuildBaseDock(frame, 1, "b c");
    BuildBaseDock(frame, 2, "d");
    BuildBaseDock(frame, 3, "e f g");
    const std::array<CVirtualPane*, 4> docks{frame.BaseDock(0), frame.BaseDock(1),
                                             frame.BaseDock(2), frame.BaseDock(3)};
    // Heights: top 4*2 + 1*16, bottom 4*4 + 2*16; widths: left 4*2 + 46,
    // right 4*6 + 3*46.
    EXPECT_EQ(CalcMinDockSize(docks, {50, 20}), (Size{54 + 162, 24 + 48}));
    // A closed view's leaf and its slider drop out.
    PaneOf(frame, "g")->CloseTab("g");
    EXPECT_EQ(CalcMinDockSize(docks, {50, 20}), (Size{54 + 108, 24 + 48}));
}

TEST(Arrange, CascadeStepsAndColumns) {
    EXPECT_TRUE(CascadePositions({0, 0, 300, 100}, 0, 17, 4).empty());
    // Step 21; past bottom - step a new column starts at left + k step.
    EXPECT_EQ(CascadePositions({0, 0, 300, 100}, 6, 17, 4),
              (std::vector<Point>{{0, 0}, {21, 21}, {42, 42}, {63, 63}, {21, 4}, {42, 25}}));
    // Twice the step not below the height: the step is half the height.
    EXPECT_EQ(CascadePositions({10, 10, 300, 50}, 4, 17, 4),
              (std::vector<Point>{{10, 10}, {30, 30}, {30, 14}, {50, 14}}));
}

TEST(Arrange, TilesAndOrderByTitle) {
    EXPECT_TRUE(TileRects({0, 0, 300, 100}, 0, true).empty());
    EXPECT_EQ(TileRects({5, 5, 300, 100}, 1, true), (std::vector<Rect>{{5, 5, 300, 100}}));
    EXPECT_EQ(TileRects({0, 0, 300, 100}, 3, true),
              (std::vector<Rect>{{0, 0, 300, 33}, {0, 33, 300, 66}, {0, 66, 300, 99}}));
    EXPECT_EQ(TileRects({0, 0, 301, 100}, 2, false),
              (std::vector<Rect>{{0, 0, 150, 100}, {150, 0, 300, 100}}));
    // Byte order, stable among equal titles.
    EXPECT_EQ(ArrangeOrder({"b", "a", "b", "A", ""}), (std::vector<int>{4, 3, 1, 0, 2}));
}

TEST(DockingType, OnlyTheKnownTypes) {
    for (int t = -1; t <= 6; ++t)
        EXPECT_EQ(IsDockingType(t), t == 0 || t == 1 || t == 2 || t == 4) << t;
}

}  // namespace
}  // namespace Docking::test
