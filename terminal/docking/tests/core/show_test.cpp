// Showing and hiding through the trees: panes whose last tab closes hide
// their leaves and every emptied ancestor with the slider beside each, up to
// the base dock; floating windows close with their last pane and come back
// at their last rectangle; titles and caption strips.
#include "core_test.h"

namespace Docking::test {
namespace {

// Closes and opens single tabs and reads back what that does around them: which leaves, splits and
// sliders show, whether the floating window exists, and what titles, strips, counts and hit tests
// report. A change starts at the pane, reaches its leaf and climbs through the parents as far as
// their shown state changes, up to the base dock or floating root. Node pointers stay usable while
// their nodes are hidden, whereas a floating window is looked up again through the frame.
TEST(ShowHide, HidingTheOnlyShownChildHidesTheSplitAndEachSliderUpToTheBaseDock) {
    CHeadlessFrame frame;
    BuildBaseDock(frame, 2, "a C(b R(c d))");  // left: a, S0, C, S1
    CVirtualPane* dock = frame.BaseDock(2);
    CVirtualPane* columns = Child(dock, 2);
    CVirtualPane* rows = Child(columns, 2);
    EXPECT_TREES_VALID(frame);

    PaneOf(frame, "c")->CloseTab("c");
    EXPECT_FALSE(LeafOf(frame, "c")->IsVisible());
    EXPECT_FALSE(SliderAt(rows, 1)->IsVisible());  // the slider beside c
    EXPECT_TRUE(rows->IsVisible());

    // Read after c has closed, so that the checks below count just the closes of d and b.
    const int recalcs = frame.RecalcCount();
    PaneOf(frame, "d")->CloseTab("d");
    EXPECT_FALSE(rows->IsVisible());                  // emptied: hidden too
    EXPECT_FALSE(SliderAt(columns, 1)->IsVisible());  // and the slider beside it
    EXPECT_TRUE(columns->IsVisible());
    EXPECT_EQ(frame.RecalcCount(), recalcs);  // columns laid out on its own

    PaneOf(frame, "b")->CloseTab("b");
    EXPECT_FALSE(columns->IsVisible());
    EXPECT_FALSE(SliderAt(dock, 3)->IsVisible());  // its centre-side slider
    EXPECT_TRUE(SliderAt(dock, 1)->IsVisible());   // a keeps its own
    EXPECT_GT(frame.RecalcCount(), recalcs);       // the dock asks the frame
    EXPECT_TREES_VALID(frame);

    // Opening d walks the same path up again; b and c stay hidden.
    PaneOf(frame, "d")->OpenTab("d");
    EXPECT_TRUE(rows->IsVisible());
    EXPECT_TRUE(columns->IsVisible());
    EXPECT_TRUE(SliderAt(dock, 3)->IsVisible());
    EXPECT_FALSE(SliderAt(columns, 1)->IsVisible());
    EXPECT_FALSE(SliderAt(rows, 1)->IsVisible());
    EXPECT_FALSE(LeafOf(frame, "b")->IsVisible());
    PaneOf(frame, "b")->OpenTab("b");
    EXPECT_TRUE(SliderAt(columns, 1)->IsVisible());
    EXPECT_TREES_VALID(frame);
}

TEST(ShowHide, ASliderShowsBetweenShownNeighboursOnly) {
    CHeadlessFrame frame;
    CVirtualPane* root = FloatTree(frame, "C(a b c)", {0, 0, 310, 100});
    PaneOf(frame, "b")->CloseTab("b");  // the slider after b goes
    EXPECT_TRUE(SliderAt(root, 1)->IsVisible());
    EXPECT_FALSE(SliderAt(root, 3)->IsVisible());
    PaneOf(frame, "c")->CloseTab("c");  // c was last: the slider before it goes
    EXPECT_FALSE(SliderAt(root, 1)->IsVisible());
    EXPECT_EQ(PaneOf(frame, "a")->GetRect(), (Rect{0, 0, 310, 100}));
    PaneOf(frame, "c")->OpenTab("c");
    // c stands in for hidden b as the neighbour of a, so slider 1 returns, while slider 3 after b
    // stays hidden.
    EXPECT_TRUE(SliderAt(root, 1)->IsVisible());
    EXPECT_FALSE(SliderAt(root, 3)->IsVisible());
    EXPECT_EQ(SliderAt(root, 1)->GetRect().Width(), 4);
    PaneOf(frame, "b")->OpenTab("b");
    EXPECT_TRUE(SliderAt(root, 3)->IsVisible());
    EXPECT_TREES_VALID(frame);
}

TEST(FloatingWindow, ClosesWithItsLastPaneAndComesBackAtItsLastRectangle) {
    CHeadlessFrame frame;
    CVirtualPane* root = FloatTree(frame, "a", {100, 100, 400, 300});
    ASSERT_TRUE(frame.WindowOf(root));
    // This differs from the rectangle the tree was floated with, so the checks after the close
    // show that the window's last place is kept, not its first.
    frame.WindowOf(root)->MoveWindow({150, 120, 450, 330});  // the user moves it

    PaneOf(frame, "a")->CloseTab("a");
    EXPECT_EQ(frame.WindowOf(root), nullptr);
    EXPECT_TRUE(frame.FloatingWindows().empty());
    EXPECT_FALSE(root->IsVisible());
    // The frame still counts the tree as floating though it has no window, and OpenTab below
    // brings it back as such.
    EXPECT_TRUE(frame.IsFloatingTree(root));
    EXPECT_EQ(root->FloatingRect(), (Rect{150, 120, 450, 330}));

    PaneOf(frame, "a")->OpenTab("a");
    ASSERT_TRUE(frame.WindowOf(root));
    EXPECT_EQ(frame.WindowOf(root)->GetWindowRect(), (Rect{150, 120, 450, 330}));
    EXPECT_TRUE(root->IsVisible());
    EXPECT_TRUE(root->IsFloating());
    // Node rectangles are relative to the window: 450 - 150 = 300 wide and 330 - 120 = 210 high,
    // starting at 0, 0.
    EXPECT_EQ(PaneOf(frame, "a")->GetRect(), (Rect{0, 0, 300, 210}));
    EXPECT_EQ(PaneOf(frame, "a")->GetParentWnd(), frame.WindowOf(root));
    EXPECT_TREES_VALID(frame);
}

TEST(FloatingWindow, ASplitTreeClosesAsItsCloseBoxWhenItsLastPaneHides) {
    CHeadlessFrame frame;
    CVirtualPane* root = FloatTree(frame, "C(a b)", {10, 10, 210, 110});
    PaneOf(frame, "a")->CloseTab("a");
    ASSERT_TRUE(frame.WindowOf(root));
    EXPECT_EQ(PaneOf(frame, "b")->GetRect(), (Rect{0, 0, 200, 100}));
    PaneOf(frame, "b")->CloseTab("b");
    EXPECT_EQ(frame.WindowOf(root), nullptr);
    EXPECT_FALSE(root->IsVisible());
    EXPECT_TRUE(root->IsFloating());  // closed, not emptied
    PaneOf(frame, "b")->OpenTab("b");
    ASSERT_TRUE(frame.WindowOf(root));
    EXPECT_EQ(frame.WindowOf(root)->GetWindowRect(), (Rect{10, 10, 210, 110}));
    EXPECT_EQ(PaneOf(frame, "b")->GetRect(), (Rect{0, 0, 200, 100}));
    // Opening b brings back the window but not its neighbour: a was closed separately and needs
    // its own OpenTab.
    EXPECT_FALSE(LeafOf(frame, "a")->IsVisible());
    EXPECT_TREES_VALID(frame);
}

// The title depends on how many panes show. With one, the window carries that pane's caption and
// the pane's own strip is hidden; with two, the title is empty and both panes show their strips.
TEST(Titles, OnePaneTitlesItsWindowAndHidesItsStripTwoPanesShowStrips) {
    CHeadlessFrame frame;
    CVirtualPane* one = FloatTree(frame, "a", {0, 0, 100, 100});
    EXPECT_EQ(frame.WindowOf(one)->title(), "Caption a");
    EXPECT_EQ(one->GetKey(), "a");
    EXPECT_FALSE(PaneOf(frame, "a")->IsCaptionShown());

    CVirtualPane* two = FloatTree(frame, "R(b c)", {0, 0, 100, 100});
    EXPECT_EQ(frame.WindowOf(two)->title(), "");
    EXPECT_TRUE(PaneOf(frame, "b")->IsCaptionShown());
    EXPECT_TRUE(PaneOf(frame, "c")->IsCaptionShown());

    // The selection of a pane names the window while it shows one pane.
    PaneOf(frame, "c")->CloseTab("c");
    // Called on the leaf, this reaches the window's title and the root's key because b is the only
    // pane shown.
    LeafOf(frame, "b")->SetFloatingCaption("Renamed", "b2");
    EXPECT_EQ(frame.WindowOf(two)->title(), "Renamed");
    EXPECT_EQ(two->GetKey(), "b2");
    PaneOf(frame, "c")->OpenTab("c");
    LeafOf(frame, "b")->SetFloatingCaption("Renamed", "b");
    EXPECT_EQ(frame.WindowOf(two)->title(), "");
    two->UpdateAllTitles();
    EXPECT_EQ(frame.WindowOf(two)->title(), "");
}

TEST(Titles, PanesDockedInBaseDocksShowTheirStripsAndTakeThePinLook) {
    CHeadlessFrame frame;
    BuildBaseDock(frame, 0, "a C(b c)");
    CVirtualPane* floating = FloatTree(frame, "d", {0, 0, 100, 100});
    // Switched off by hand first, so that the check after UpdateCaptionStrips sees the strip
    // brought back and not merely its starting state.
    PaneOf(frame, "b")->ShowCaption(false);
    LeafOf(frame, "b")->UpdateCaptionStrips();
    EXPECT_TRUE(PaneOf(frame, "b")->IsCaptionShown());
    frame.BaseDock(0)->SetPinLook(true);
    EXPECT_TRUE(PaneOf(frame, "a")->PinLook());
    EXPECT_TRUE(PaneOf(frame, "c")->PinLook());
    EXPECT_TRUE(LeafOf(frame, "c")->IsInBaseDock());
    // c lies inside the columns split, yet the style is that of the dock around it, not of its own
    // parent.
    EXPECT_EQ(LeafOf(frame, "c")->GetBaseDockStyle(), kSideTop | kRows);
    EXPECT_FALSE(floating->IsInBaseDock());
    EXPECT_EQ(CVirtualPane::FindFloatingRoot(LeafOf(frame, "d")), floating);
    EXPECT_EQ(CVirtualPane::FindFloatingRoot(LeafOf(frame, "a")), nullptr);
}

// With c and d closed, the root lists a, a slider, the rows split, a slider and d, of which the
// first three show. That makes 3 shown children, 2 once the slider is left out, and 2 shown panes,
// a and b.
TEST(Queries, CountsIndexesAndKeysFollowWhatIsShown) {
    CHeadlessFrame frame;
    CVirtualPane* root = FloatTree(frame, "C(a R(b c) d)", {0, 0, 400, 200});
    PaneOf(frame, "c")->CloseTab("c");
    PaneOf(frame, "d")->CloseTab("d");
    EXPECT_EQ(root->GetChildCount(), 5);
    EXPECT_EQ(root->CountShownChildren(), 3);
    EXPECT_EQ(root->CountShownContent(), 2);
    EXPECT_EQ(root->CountShownPanes(), 2);
    EXPECT_EQ(root->GetFirstShownPane(), PaneOf(frame, "a"));
    EXPECT_EQ(root->IndexOfChild(LeafOf(frame, "d")), 4);
    EXPECT_EQ(root->IndexOfChild(SliderAt(root, 1)), -1);  // layout nodes only
    // Places 3 and 4, the slider and d, are both hidden, so the search forward ends with -1; the
    // one back from 4 passes the slider and finds the split at 2.
    EXPECT_EQ(root->NextShownIndex(3), -1);
    EXPECT_EQ(root->PrevShownIndex(4), 2);
    // With true the search runs towards the start, with false towards the end, where nothing
    // follows d.
    EXPECT_EQ(root->FindShownSibling(LeafOf(frame, "d"), true), Child(root, 2));
    EXPECT_EQ(root->FindShownSibling(LeafOf(frame, "d"), false), nullptr);
    std::vector<std::string> visible, all;
    root->CollectVisibleKeys(visible);
    root->CollectAllKeys(all);
    EXPECT_THAT(visible, ::testing::ElementsAre("a", "b"));
    EXPECT_THAT(all, ::testing::ElementsAre("a", "b", "c", "d"));
    std::vector<CTabPaneNode*> panes;
    root->CollectPanes(panes, true);
    EXPECT_THAT(panes, ::testing::ElementsAre(PaneOf(frame, "a"), PaneOf(frame, "b")));
    EXPECT_EQ(root->FindPane("c"), PaneOf(frame, "c"));
    EXPECT_EQ(root->FindPane("x"), nullptr);
}

// The window is 204 x 200, so the columns are 100 wide around a slider at screen x 200 to 204, and
// the right one splits into rows 98 high around a slider at y 148 to 152.
TEST(HitTest, TheShownChildUnderThePointAnswers) {
    CHeadlessFrame frame;
    CVirtualPane* root = FloatTree(frame, "C(a R(b c))", {100, 50, 304, 250});
    Rect preview;
    CVirtualPane* node = nullptr;
    CTabPaneNode* pane = nullptr;
    // c is the lower half of the right column: screen (204..304, 152..250).
    EXPECT_EQ(root->HitTest({250, 200}, &preview, &node, &pane), 256);
    EXPECT_EQ(pane, PaneOf(frame, "c"));
    EXPECT_EQ(node, LeafOf(frame, "c"));
    EXPECT_EQ(preview, (Rect{204, 152, 304, 250}));
    EXPECT_EQ(root->HitTest({201, 100}, &preview, &node, &pane), 0);  // on the slider
    EXPECT_EQ(pane, nullptr);
    // The same point hit c above; without a place for the preview rectangle the answer is 0.
    EXPECT_EQ(root->HitTest({250, 200}, nullptr, &node, &pane), 0);
}

}  // namespace
}  // namespace Docking::test
