// The slider node: its drag limits from what the neighbours can give up
// (stand-ins for neighbours not shown, the centre area for a side with
// none), drags clamped at the limits, the move applied to both sides and the
// shares recomputed, and what its window draws: the dots and the tracking
// bar.
#include "core_test.h"
#include "docking/core/slider_geometry.h"

namespace Docking::test {
namespace {

// A columns root laid out at 300 x 100 with leaves of minimum width 50.
struct Columns {
    explicit Columns(const char* text, int width = 300) : tree(frame, text) {
        frame.SetCenterRect({0, 0, 500, 400});
        tree->MoveTo({0, 0, width, 100}, true);
        tree->GetMinSize();  // caches every child's minimum size
    }
    CHeadlessFrame frame;
    OwnedTree tree;
};

struct LimitsCase {
    const char* name;
    const char* tree;
    std::vector<const char*> closed;  // views closed before the press
    std::vector<const char*> floated;
    int slider;           // index among the root's children
    int lowest, highest;  // GetDragLimits
};

class SliderLimits : public ::testing::TestWithParam<LimitsCase> {};

TEST_P(SliderLimits, AreWhatTheShownNeighboursCanGiveUp) {
    const LimitsCase& c = GetParam();
    Columns columns(c.tree);
    for (const char* key : c.closed)
        dynamic_cast<CHeadlessPane*>(columns.tree->FindPane(key))->CloseTab(key);
    for (const char* key : c.floated) {
        auto* leaf = Layout(columns.tree->FindPane(key)->GetParentNode());
        columns.tree->OnChildFloated(leaf);  // left out of the layout, still listed
    }
    columns.tree->MoveTo({0, 0, 300, 100}, true);
    columns.tree->GetMinSize();
    int lowest = 0, highest = 0;
    SliderAt(columns.tree.root, c.slider)->GetDragLimits(lowest, highest);
    EXPECT_EQ(lowest, c.lowest);
    EXPECT_EQ(highest, c.highest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SliderLimits,
    ::testing::Values(
        // 148 | 4 | 148: each side gives up 148 - 50.
        LimitsCase{"both", "C(a b)", {}, {}, 1, -98, 4 + 98},
        // The least of a list counts: b (98 wide) stands beside a (98 wide)?
        // In C(a b c) at 300: 97, 98 (last); the first slider sees a and b.
        LimitsCase{"three", "C(a b c)", {}, {}, 1, -(97 - 50), 4 + (97 - 50)},
        // b hidden: its stand-in towards the end is c; a and c share 296.
        LimitsCase{"hidden after", "C(a b c)", {"b"}, {}, 1, -(148 - 50), 4 + (148 - 50)},
        // a floating: no shown node towards the start: the centre's width.
        LimitsCase{"floating before", "C(a b)", {}, {"a"}, 1, -500, 4 + (300 - 50)}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

TEST(SliderLimits, ASideWithNoNeighbourOrFacingTheCentreUsesTheCentresExtent) {
    Columns columns("C(a b)");
    CDockSlider* slider = SliderAt(columns.tree.root, 1);
    slider->RemoveNeighbour(Child(columns.tree.root, 2), 0);
    int lowest = 0, highest = 0;
    slider->GetDragLimits(lowest, highest);
    EXPECT_EQ(lowest, -98);
    EXPECT_EQ(highest, 4 + 500);

    // Base docks: the slider marked as the client edge grows into the centre
    // on its centre side, whatever the nodes there.
    CHeadlessFrame frame;
    frame.SetCenterRect({0, 0, 700, 450});
    BuildBaseDock(frame, 2, "a");  // left: a, S
    BuildBaseDock(frame, 1, "b");  // bottom (reversed): S, b
    CVirtualPane* left = frame.BaseDock(2);
    CVirtualPane* bottom = frame.BaseDock(1);
    left->MoveTo({0, 0, 204, 300}, true);
    bottom->MoveTo({0, 300, 600, 404}, true);
    left->GetMinSize();
    bottom->GetMinSize();
    CDockSlider* left_edge = SliderAt(left, 1);
    CDockSlider* bottom_edge = SliderAt(bottom, 0);
    left_edge->SetClientEdge(true);
    bottom_edge->SetClientEdge(true);
    left_edge->GetDragLimits(lowest, highest);
    EXPECT_EQ(lowest, -(Child(left, 0)->GetRect().Width() - 50));
    EXPECT_EQ(highest, 4 + 700);
    bottom_edge->GetDragLimits(lowest, highest);
    EXPECT_EQ(lowest, -450);  // the before side faces the centre in a reversed dock
    EXPECT_EQ(highest, 4 + Child(bottom, 1)->GetRect().Height() - 20);
}

TEST(SliderLimits, ANodeAlreadyBelowItsMinimumGivesUpNothing) {
    Columns columns("C(a b)", 80);  // 38 | 4 | 38, minimum 50
    int lowest = 0, highest = 0;
    SliderAt(columns.tree.root, 1)->GetDragLimits(lowest, highest);
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 4);
}

TEST(SliderDrag, StopsAtTheLimitsAndAppliesTheMoveToBothSides) {
    Columns columns("C(a b)");
    CDockSlider* slider = SliderAt(columns.tree.root, 1);
    slider->BeginDrag(2);  // pointer 2 pixels into the bar: limits -96 .. 100
    EXPECT_EQ(slider->Drag().lowest, -96);
    EXPECT_EQ(slider->Drag().highest, 100);
    EXPECT_EQ(slider->Drag().BarPosition(), 0);
    EXPECT_FALSE(slider->DragTo(2));  // along the bar: nothing moves
    EXPECT_TRUE(slider->DragTo(40));
    EXPECT_TRUE(slider->DragTo(500));
    EXPECT_EQ(slider->Drag().current, 100);  // held at the limit
    EXPECT_FALSE(slider->DragTo(600));       // still there: nothing to redraw
    EXPECT_TRUE(slider->DragTo(60));         // back inside moves again
    EXPECT_EQ(slider->EndDrag(), 2 - 60);
    EXPECT_FALSE(slider->Drag().dragging);
    // a grew by 58, b lost 58, the shares follow, and the root was laid out.
    EXPECT_EQ(Child(columns.tree.root, 0)->GetRect(), (Rect{0, 0, 206, 100}));
    EXPECT_EQ(slider->GetRect(), (Rect{206, 0, 210, 100}));
    EXPECT_EQ(Child(columns.tree.root, 2)->GetRect(), (Rect{210, 0, 300, 100}));
    EXPECT_NEAR(Child(columns.tree.root, 0)->GetPercent(), 206.0 / 296, 1e-12);
    EXPECT_TREE_VALID(columns.tree.root);
}

TEST(SliderDrag, APressAndReleaseWithoutMovingAppliesNothingAndStillLaysOut) {
    CHeadlessFrame frame;
    BuildBaseDock(frame, 0, "a b");
    frame.BaseDock(0)->MoveTo({0, 0, 800, 208}, true);
    CDockSlider* slider = SliderAt(frame.BaseDock(0), 1);
    const int recalcs = frame.RecalcCount();
    slider->BeginDrag(1);
    EXPECT_EQ(slider->EndDrag(), 0);
    EXPECT_EQ(frame.RecalcCount(), recalcs + 1);  // a base dock asks the frame
    EXPECT_EQ(slider->EndDrag(), 0);              // no drag: nothing
    EXPECT_EQ(frame.RecalcCount(), recalcs + 1);
}

TEST(SliderDrag, HiddenNeighboursAreStoodInForByTheirNearestShownSibling) {
    Columns columns("C(a b c)");
    dynamic_cast<CHeadlessPane*>(columns.tree->FindPane("b"))->CloseTab("b");
    columns.tree->MoveTo({0, 0, 300, 100}, true);  // a 148 | 4 | c 148
    CDockSlider* slider = SliderAt(columns.tree.root, 1);
    slider->ApplyDrag(-20);  // right by 20: a gains, c (for b) loses
    EXPECT_EQ(Child(columns.tree.root, 0)->GetSize().cx, 168);
    EXPECT_EQ(Child(columns.tree.root, 4)->GetSize().cx, 128);
    EXPECT_EQ(Child(columns.tree.root, 2)->GetSize().cx, 97);  // hidden: untouched
}

TEST(SliderFit, SpansTheShownNeighboursAlongTheBar) {
    CHeadlessFrame frame;
    OwnedTree tree(frame, "R(a b)");
    CDockSlider* slider = SliderAt(tree.root, 1);  // horizontal
    Child(tree.root, 0)->SetRect({10, 0, 200, 50});
    Child(tree.root, 2)->SetRect({30, 54, 260, 100});
    Rect r{0, 50, 999, 54};
    slider->FitToNeighbours(r);
    EXPECT_EQ(r, (Rect{10, 50, 260, 54}));
    dynamic_cast<CHeadlessPane*>(tree->FindPane("a"))->CloseTab("a");
    Child(tree.root, 2)->SetRect({30, 54, 260, 100});  // (the close laid b out again)
    r = {0, 50, 999, 54};
    slider->FitToNeighbours(r);
    EXPECT_EQ(r, (Rect{30, 50, 260, 54}));
    dynamic_cast<CHeadlessPane*>(tree->FindPane("b"))->CloseTab("b");
    r = {0, 50, 999, 54};
    slider->FitToNeighbours(r);
    EXPECT_EQ(r, (Rect{0, 50, 999, 54}));  // none shown: unchanged
}

TEST(SliderNeighbours, AreListedOnceAndCopied) {
    CHeadlessFrame frame;
    OwnedTree tree(frame, "C(a b)");
    CDockSlider* slider = SliderAt(tree.root, 1);
    CVirtualPane* a = Child(tree.root, 0);
    EXPECT_FALSE(slider->AddNeighbour(a, 1));
    EXPECT_TRUE(slider->AddNeighbour(a, 0));
    std::vector<CVirtualPane*> copy{nullptr, nullptr, nullptr};
    slider->CopyNeighbours(copy, 0);
    EXPECT_THAT(copy, ::testing::ElementsAre(Child(tree.root, 2), a));
    EXPECT_TRUE(slider->RemoveNeighbour(a, 0));
    EXPECT_FALSE(slider->RemoveNeighbour(a, 0));
    slider->CopyNeighbours(copy, 1);
    EXPECT_THAT(copy, ::testing::ElementsAre(a));
    EXPECT_EQ(slider->GetMinSize(), (Size{4, 0}));
    EXPECT_EQ(CDockSlider(nullptr, &frame, kRows).GetMinSize(), (Size{0, 4}));
}

TEST(SliderDots, CountAndCentreFollowTheBarsLength) {
    struct Case {
        Rect client;
        bool horizontal;
        size_t dots;
        Point first;
    };
    for (const Case& c : {
             Case{{0, 0, 3, 4}, true, 1, {0, 1}},      // one dot, inside the bar
             Case{{0, 0, 18, 4}, true, 5, {0, 1}},     // five fill 18 pixels exactly
             Case{{0, 0, 400, 4}, true, 5, {191, 1}},  // 191 .. 208 around 200
             Case{{0, 0, 5, 300}, false, 5, {1, 141}},
         }) {
        const std::vector<SliderDot> dots = SliderDots(c.client, c.horizontal);
        ASSERT_EQ(dots.size(), c.dots);
        EXPECT_EQ(dots[0].highlight, c.first);
        EXPECT_EQ(dots[0].shadow, (Point{c.first.x + 1, c.first.y + 1}));
        const Point step = c.horizontal ? Point{4, 0} : Point{0, 4};
        const Point last{c.first.x + step.x * int(c.dots - 1),
                         c.first.y + step.y * int(c.dots - 1)};
        EXPECT_EQ(dots.back().highlight, last);
        EXPECT_TRUE(c.client.Contains(dots.front().highlight));
        EXPECT_TRUE(c.client.Contains(dots.back().shadow));
    }
}

TEST(TrackingBar, IsCheckeredWithTheOddLinesShortened) {
    EXPECT_THAT(TrackingBarPixels(6, true),
                ::testing::ElementsAre(Point{0, 0}, Point{2, 0}, Point{4, 0},  //
                                       Point{1, 1}, Point{3, 1},               //
                                       Point{0, 2}, Point{2, 2}, Point{4, 2},  //
                                       Point{1, 3}, Point{3, 3}));
    const std::vector<Point> vertical = TrackingBarPixels(5, false);
    EXPECT_EQ(vertical.front(), (Point{0, 0}));
    EXPECT_EQ(vertical[3], (Point{1, 1}));  // 0, 2, 4 on line 0; then 1 on line 1
}

TEST(PaneIds, CountUpAndNeverFallBelowAReservedId) {
    const int first = NextPaneId();
    EXPECT_EQ(NextPaneId(), first + 1);
    ReservePaneId(first + 10);
    EXPECT_EQ(NextPaneId(), first + 11);
    ReservePaneId(first);  // lower: no effect
    EXPECT_EQ(NextPaneId(), first + 12);
}

}  // namespace
}  // namespace Docking::test
