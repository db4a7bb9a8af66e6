// The passage between docked and floating: a docked node floats out of its
// parent (the slider goes with it, its neighbours take its place), a split
// left with one leaf collapses, emptied nodes go; splitting tab groups
// gives every leaf but the first of a window a window of its own.
#include "core_test.h"

namespace Docking::test {
namespace {

std::vector<std::string> Keys(CVirtualPane* root) {
    std::vector<std::string> keys;
    root->CollectAllKeys(keys);
    return keys;
}

TEST(Float, ADockedLeafLeavesItsSplitForAWindowOfItsOwn) {
    CHeadlessFrame frame;
    CVirtualPane* root = FloatTree(frame, "C(a b c)", {0, 0, 308, 100});
    CVirtualPane* b = LeafOf(frame, "b");
    ASSERT_TRUE(b->Float({500, 500, 700, 650}));
    EXPECT_TRUE(b->IsFloating());
    EXPECT_EQ(b->GetParentNode(), nullptr);
    EXPECT_TRUE(frame.IsFloatingTree(b));
    ASSERT_TRUE(frame.WindowOf(b));
    EXPECT_EQ(frame.WindowOf(b)->GetWindowRect(), (Rect{500, 500, 700, 650}));
    EXPECT_EQ(frame.WindowOf(b)->title(), "Caption b");
    EXPECT_EQ(PaneOf(frame, "b")->GetRect(), (Rect{0, 0, 200, 150}));
    // a, the slider before b, c: c's leading edge is now that slider.
    ASSERT_EQ(root->GetChildCount(), 3);
    EXPECT_EQ(root->Children()[2], LeafOf(frame, "c"));
    EXPECT_EQ(LeafOf(frame, "c")->GetEdgeSlider(kSideLeft), SliderAt(root, 1));
    EXPECT_FALSE(b->Float({}));  // already floating and shown
    EXPECT_TREES_VALID(frame);
}

TEST(Float, TheLastButOneLeafLeavingCollapsesTheSplitIntoALeaf) {
    CHeadlessFrame frame;
    CVirtualPane* root = FloatTree(frame, "R(a b)", {0, 0, 100, 204});
    ASSERT_TRUE(LeafOf(frame, "b")->Float({}));
    ASSERT_EQ(root->GetChildCount(), 1);
    EXPECT_EQ(root->GetLeafPane(), PaneOf(frame, "a"));
    EXPECT_EQ(LeafOf(frame, "a"), root);
    // The window that showed two panes now shows one: its title.
    EXPECT_EQ(frame.WindowOf(root)->title(), "Caption a");
    EXPECT_EQ(frame.FloatingTrees().size(), 2u);
    EXPECT_TREES_VALID(frame);
}

TEST(Float, NodesOfBaseDocksLeaveWithTheirCentreSideSlider) {
    for (int dock : {0, 1, 2, 3}) {
        SCOPED_TRACE(dock);
        CHeadlessFrame frame;
        BuildBaseDock(frame, dock, "a b c");
        ASSERT_TRUE(LeafOf(frame, "b")->Float({}));
        EXPECT_EQ(frame.BaseDock(dock)->GetChildCount(), 4);
        EXPECT_TREES_VALID(frame);
        ASSERT_TRUE(LeafOf(frame, "a")->Float({}));
        ASSERT_TRUE(LeafOf(frame, "c")->Float({}));
        EXPECT_EQ(frame.BaseDock(dock)->GetChildCount(), 0);  // a base dock is never deleted
        EXPECT_EQ(frame.FloatingTrees().size(), 3u);
        EXPECT_TREES_VALID(frame);
    }
}

TEST(Float, AWindowThatCannotBeMadeLeavesTheNodeWhereItWas) {
    CHeadlessFrame frame;
    CVirtualPane* root = FloatTree(frame, "C(a b)", {0, 0, 204, 100});
    frame.FailFloatingWindows(true);
    CVirtualPane* b = LeafOf(frame, "b");
    EXPECT_FALSE(b->Float({300, 300, 400, 400}));
    EXPECT_EQ(b->GetParentNode(), root);
    EXPECT_FALSE(b->IsFloating());
    EXPECT_TRUE(b->IsVisible());
    EXPECT_EQ(b->FloatingRect(), (Rect{300, 300, 400, 400}));
    EXPECT_EQ(frame.FloatingWindows().size(), 1u);
    EXPECT_TREES_VALID(frame);
}

TEST(Float, AnEmptiedRootLosesItsWindowAndFloatsAgainWhenAViewOpens) {
    CHeadlessFrame frame;
    CVirtualPane* root = FloatTree(frame, "C(a b c)", {40, 40, 348, 140});
    PaneOf(frame, "a")->CloseTab("a");
    ASSERT_TRUE(LeafOf(frame, "b")->Float({}));
    ASSERT_TRUE(LeafOf(frame, "c")->Float({}));
    // Only the hidden a is left: the root has no window and counts as hidden.
    EXPECT_EQ(frame.WindowOf(root), nullptr);
    EXPECT_FALSE(root->IsVisible());
    EXPECT_EQ(root->GetLeafPane(), PaneOf(frame, "a"));
    EXPECT_TREES_VALID(frame);

    PaneOf(frame, "a")->OpenTab("a");
    ASSERT_TRUE(frame.WindowOf(root));
    EXPECT_EQ(frame.WindowOf(root)->GetWindowRect(), (Rect{40, 40, 348, 140}));
    EXPECT_TRUE(PaneOf(frame, "a")->IsVisible());
    EXPECT_EQ(PaneOf(frame, "a")->GetParentWnd(), frame.WindowOf(root));
    EXPECT_TREES_VALID(frame);
}

TEST(Float, EmptyingANestedSplitDeletesItAndTheWindowCloses) {
    CHeadlessFrame frame;
    CVirtualPane* root = FloatTree(frame, "C(R(a b) c)", {0, 0, 300, 300});
    ASSERT_TRUE(LeafOf(frame, "c")->Float({}));
    ASSERT_TRUE(LeafOf(frame, "a")->Float({}));
    ASSERT_TRUE(LeafOf(frame, "b")->Float({}));
    // The first root lost everything: it left the floating list and was
    // deleted with its window.
    EXPECT_FALSE(frame.IsFloatingTree(root));
    EXPECT_EQ(frame.FloatingTrees().size(), 3u);
    EXPECT_EQ(frame.FloatingWindows().size(), 3u);
    EXPECT_TREES_VALID(frame);
}

TEST(Unfloat, TheTreesWindowsMoveToTheNewHostBeforeTheWindowGoes) {
    CHeadlessFrame frame;
    CVirtualPane* root = FloatTree(frame, "C(a b)", {10, 20, 214, 120});
    frame.WindowOf(root)->MoveWindow({30, 40, 234, 140});
    root->Unfloat(frame.GetHost());
    EXPECT_FALSE(root->IsFloating());
    EXPECT_EQ(root->GetFloatingWnd(), nullptr);
    EXPECT_TRUE(frame.FloatingWindows().empty());
    EXPECT_EQ(root->FloatingRect(), (Rect{30, 40, 234, 140}));
    EXPECT_EQ(PaneOf(frame, "a")->GetParentWnd(), frame.GetHost());
    EXPECT_EQ(SliderAt(root, 1)->GetParentWnd(), frame.GetHost());
    // Moved out of view: bottom-right corner at the host's origin.
    EXPECT_EQ(PaneOf(frame, "b")->GetRect(), (Rect{-100, -100, 0, 0}));
    EXPECT_EQ(SliderAt(root, 1)->GetRect(), (Rect{-4, -100, 0, 0}));
    frame.RemoveFloatingTree(root);
    root->DestroyChildren();
    delete root;
}

TEST(SplitTabGroups, AFloatingWindowKeepsItsFirstPaneAndEveryOtherLeafFloats) {
    CHeadlessFrame frame;
    CVirtualPane* root = FloatTree(frame, "C(a R(b c) d)", {0, 0, 400, 300});
    root->SplitTabGroups(nullptr);
    EXPECT_EQ(root->GetLeafPane(), PaneOf(frame, "a"));
    EXPECT_EQ(frame.FloatingTrees().size(), 4u);
    for (const char* key : {"a", "b", "c", "d"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(PaneOf(frame, key)->SplitCount(), 1);
        CVirtualPane* leaf = LeafOf(frame, key);
        ASSERT_TRUE(frame.IsFloatingTree(leaf));
        ASSERT_TRUE(frame.WindowOf(leaf));
        EXPECT_EQ(frame.WindowOf(leaf)->title(), std::string("Caption ") + key);
    }
    EXPECT_TREES_VALID(frame);
}

TEST(SplitTabGroups, BaseDocksGiveEveryShownLeafAWindowAndHiddenOnesStay) {
    CHeadlessFrame frame;
    BuildBaseDock(frame, 3, "a C(b R(c d))");
    PaneOf(frame, "d")->CloseTab("d");
    frame.BaseDock(3)->SplitTabGroups(nullptr);
    for (const char* key : {"a", "b", "c"}) EXPECT_TRUE(frame.IsFloatingTree(LeafOf(frame, key)));
    EXPECT_FALSE(frame.IsFloatingTree(LeafOf(frame, "d")));
    EXPECT_EQ(Keys(frame.BaseDock(3)), std::vector<std::string>{"d"});
    EXPECT_TREES_VALID(frame);
}

TEST(DestroyChildren, EmptiesEveryTreeAndClosesEveryWindow) {
    CHeadlessFrame frame;
    BuildBaseDock(frame, 1, "a C(b c)");
    FloatTree(frame, "R(d e)", {0, 0, 100, 100});
    frame.DestroyAllPanes();
    EXPECT_EQ(frame.BaseDock(1)->GetChildCount(), 0);
    EXPECT_TRUE(frame.FloatingTrees().empty());
    EXPECT_TRUE(frame.FloatingWindows().empty());
}

}  // namespace
}  // namespace Docking::test
