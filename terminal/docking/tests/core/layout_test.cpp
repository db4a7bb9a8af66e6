// Laying a rectangle out among shown children by their shares: the edge
// cases of the shares, squeezed sliders, nested splits with exact
// rectangles, and minimum sizes.
#include <cmath>

#include "core_test.h"

namespace Docking::test {
namespace {

// Builds docking trees from short texts on a headless frame, lays them out with MoveTo and
// compares the rectangles and shares with values worked out by hand. The parameterised test closes
// the listed views first, so the layout it checks sees what is left. The later tests cover what a
// layout stores or draws on: the shares, the windows that follow their nodes, the minimum sizes,
// and shares taken back from pixel sizes.
struct LayoutCase {
    const char* tree;
    int width;
    std::vector<const char*> hidden;  // keys whose views are closed first
    // Nodes and sliders alternate, so three leaves give five entries. The entry of a child not
    // shown is a {} placeholder that is not compared, but it must be there to keep the positions
    // right.
    std::vector<Rect> children;       // every child's rectangle, in list order
    std::vector<bool> shown;          // and whether it is shown
};

class SharesLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SharesLayout, GivesEachShownChildItsShareAndSlidersFourPixels) {
    const LayoutCase& c = GetParam();
    CHeadlessFrame frame;
    OwnedTree tree(frame, c.tree);
    for (const char* key : c.hidden) {
        // An unknown key gives null here, and the assertion below then ends the case before the
        // pane is used.
        CHeadlessPane* pane = dynamic_cast<CHeadlessPane*>(tree->FindPane(key));
        ASSERT_TRUE(pane);
        pane->CloseTab(key);
    }
    tree->MoveTo({0, 0, c.width, 50}, true);
    // A wrong count has to end the case, since the loop reads Children() by the positions of the
    // expected list.
    ASSERT_EQ(tree->GetChildCount(), static_cast<int>(c.children.size()));
    for (size_t i = 0; i < c.children.size(); ++i) {
        CDockWndBase* child = tree->Children()[i];
        // Visible alone is not enough: a floating child stays in the list but takes no room in the
        // layout.
        EXPECT_EQ(child->IsVisible() && !child->IsFloating(), c.shown[i]) << "child " << i;
        if (c.shown[i]) {
            EXPECT_EQ(child->GetRect(), c.children[i]) << "child " << i;
        }
    }
    EXPECT_TREE_VALID(tree.root);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharesLayout,
    ::testing::Values(
        // Two halves of 300 pixels: 148, the slider, 148.
        LayoutCase{"C(a b)",
                   300,
                   {},
                   {{0, 0, 148, 50}, {148, 0, 152, 50}, {152, 0, 300, 50}},
                   {true, true, true}},
        // Three of 0.333 in 100: avail 92, 30 + 30 and the last takes 32.
        LayoutCase{
            "C(a:0.333 b:0.333 c:0.333)",
            100,
            {},
            {{0, 0, 30, 50}, {30, 0, 34, 50}, {34, 0, 64, 50}, {64, 0, 68, 50}, {68, 0, 100, 50}},
            {true, true, true, true, true}},
        // Shares of 0.3 + 0.65 shown (0.95) are rescaled, the hidden one too.
        LayoutCase{"C(a:0.3 b:0.65 c:0.2)",
                   204,
                   {"c"},
                   {{0, 0, 63, 50}, {63, 0, 67, 50}, {67, 0, 204, 50}, {}, {}},
                   {true, true, true, false, false}},
        // 1.005 is near enough to 1: used as it is.
        LayoutCase{"C(a:0.6 b:0.405)",
                   204,
                   {},
                   {{0, 0, 120, 50}, {120, 0, 124, 50}, {124, 0, 204, 50}},
                   {true, true, true}},
        // 0.05 is no proportion: equal shares.
        LayoutCase{"C(a:0.02 b:0.03)",
                   204,
                   {},
                   {{0, 0, 100, 50}, {100, 0, 104, 50}, {104, 0, 204, 50}},
                   {true, true, true}},
        // One shown child among several takes everything, no slider shows.
        LayoutCase{"C(a b c)",
                   120,
                   {"a", "c"},
                   {{}, {}, {0, 0, 120, 50}, {}, {}},
                   {false, false, true, false, false}},
        // Two sliders in 6 pixels: nodes get 0, each slider 4.
        LayoutCase{"C(a b c)",
                   6,
                   {},
                   {{0, 0, 0, 50}, {0, 0, 4, 50}, {4, 0, 4, 50}, {4, 0, 8, 50}, {8, 0, 8, 50}},
                   {true, true, true, true, true}}));

// The shown shares 0.3 and 0.65 add up to 0.95, so the three shares are divided by 0.95 and hidden
// c goes from 0.2 to about 0.2105, keeping its proportion to the others. Divided shares are
// compared with a tolerance, untouched and equal ones exactly.
TEST(Shares, RescalesHiddenChildrenAndKeepsSharesNearOne) {
    CHeadlessFrame frame;
    OwnedTree rescaled(frame, "C(a:0.3 b:0.65 c:0.2)");
    dynamic_cast<CHeadlessPane*>(rescaled->FindPane("c"))->CloseTab("c");
    rescaled->MoveTo({0, 0, 204, 50}, true);
    EXPECT_NEAR(Child(rescaled.root, 0)->GetPercent(), 0.3 / 0.95, 1e-12);
    EXPECT_NEAR(Child(rescaled.root, 2)->GetPercent(), 0.65 / 0.95, 1e-12);
    EXPECT_NEAR(Child(rescaled.root, 4)->GetPercent(), 0.2 / 0.95, 1e-12);

    OwnedTree near_one(frame, "C(a:0.6 b:0.405)");
    near_one->MoveTo({0, 0, 204, 50}, true);
    EXPECT_EQ(Child(near_one.root, 0)->GetPercent(), 0.6);
    EXPECT_EQ(Child(near_one.root, 2)->GetPercent(), 0.405);

    OwnedTree tiny(frame, "C(a:0.02 b:0.03)");
    tiny->MoveTo({0, 0, 204, 50}, true);
    EXPECT_EQ(Child(tiny.root, 0)->GetPercent(), 0.5);
    EXPECT_EQ(Child(tiny.root, 2)->GetPercent(), 0.5);
}

// Each split gives its slider 4 pixels and halves the rest: 300 high gives 148 twice, the 400 wide
// lower half gives 198 twice, and its right column, 148 high, gives 72 twice. Nested rectangles
// stay in the root's coordinates, so c starts at 202, 152 and not at 0, 0.
TEST(NestedLayout, RowsAndColumnsThreeDeepGetExactRectangles) {
    CHeadlessFrame frame;
    OwnedTree tree(frame, "R(a C(b R(c d)))");
    tree->MoveTo({0, 0, 400, 300}, true);
    auto pane = [&](const char* key) { return tree->FindPane(key)->GetRect(); };
    EXPECT_EQ(pane("a"), (Rect{0, 0, 400, 148}));
    EXPECT_EQ(SliderAt(tree.root, 1)->GetRect(), (Rect{0, 148, 400, 152}));
    CVirtualPane* columns = Child(tree.root, 2);
    EXPECT_EQ(columns->GetRect(), (Rect{0, 152, 400, 300}));
    EXPECT_EQ(pane("b"), (Rect{0, 152, 198, 300}));
    EXPECT_EQ(SliderAt(columns, 1)->GetRect(), (Rect{198, 152, 202, 300}));
    CVirtualPane* rows = Child(columns, 2);
    EXPECT_EQ(rows->GetRect(), (Rect{202, 152, 400, 300}));
    EXPECT_EQ(pane("c"), (Rect{202, 152, 400, 224}));
    EXPECT_EQ(SliderAt(rows, 1)->GetRect(), (Rect{202, 224, 400, 228}));
    EXPECT_EQ(pane("d"), (Rect{202, 228, 400, 300}));
    // The windows went where their nodes went.
    const auto* window = dynamic_cast<CHeadlessPane*>(tree->FindPane("d"))->Window();
    EXPECT_EQ(window->rect(), (Rect{202, 228, 400, 300}));
    const auto* slider_window = static_cast<CHeadlessSliderWindow*>(SliderAt(rows, 1)->GetWindow());
    EXPECT_EQ(slider_window->rect(), (Rect{202, 224, 400, 228}));
    EXPECT_EQ(Child(columns, 0)->GetSize(), (Size{198, 148}));
    EXPECT_TREE_VALID(tree.root);
}

TEST(MinSize, ComesFromShownChildrenAndIsKeptWhenNoneIsShown) {
    CHeadlessFrame frame;
    CVirtualPane fresh(&frame, nullptr, frame.GetHost(), kRows, false);
    EXPECT_EQ(fresh.GetMinSize(), (Size{20, 15}));

    OwnedTree rows(frame, "R(a b)");
    EXPECT_EQ(rows->GetMinSize(), (Size{50, 20 + 4 + 20}));  // heights add, widest width
    OwnedTree columns(frame, "C(a R(b c))");
    // A leaf here needs 50 x 20. The widths add up to 104 with the slider, while the height is the
    // larger of 20 for a and 44 for the rows.
    EXPECT_EQ(columns->GetMinSize(), (Size{50 + 4 + 50, 44}));

    // Without shown children the last computed value stays.
    dynamic_cast<CHeadlessPane*>(rows->FindPane("a"))->CloseTab("a");
    dynamic_cast<CHeadlessPane*>(rows->FindPane("b"))->CloseTab("b");
    EXPECT_EQ(rows->CountShownChildren(), 0);
    // The answer is the 50 x 44 computed while both panes showed, not the 20 x 15 of a fresh
    // split.
    EXPECT_EQ(rows->GetMinSize(), (Size{50, 44}));
}

// The sizes are set by hand and no layout runs, so the shares come from them alone. In columns the
// widths count: 30 of 120 gives 0.25, 90 gives 0.75 and 0 gives 0.
TEST(RecomputePercents, FollowsPixelSizesAndSplitsEquallyWhenTheyAreZero) {
    CHeadlessFrame frame;
    OwnedTree tree(frame, "C(a b c)");
    Child(tree.root, 0)->SetSize({30, 10});
    Child(tree.root, 2)->SetSize({90, 10});
    Child(tree.root, 4)->SetSize({0, 10});
    tree->RecomputePercents();
    EXPECT_DOUBLE_EQ(Child(tree.root, 0)->GetPercent(), 0.25);
    EXPECT_DOUBLE_EQ(Child(tree.root, 2)->GetPercent(), 0.75);
    EXPECT_DOUBLE_EQ(Child(tree.root, 4)->GetPercent(), 0.0);
    // A total width of 0 leaves nothing to divide by, so the three nodes get a third each; the
    // height of 10 plays no part in columns.
    for (int i : {0, 2, 4}) Child(tree.root, i)->SetSize({0, 10});
    tree->RecomputePercents();
    for (int i : {0, 2, 4}) EXPECT_DOUBLE_EQ(Child(tree.root, i)->GetPercent(), 1.0 / 3);
}

}  // namespace
}  // namespace Docking::test
