// The invariant checker finds what it must: a checker that passes broken
// trees would let every other test pass them too.
#include "core_test.h"

namespace Docking::test {
namespace {

TEST(TreeCheck, FindsBrokenLinksListsAlternationAndSharedNodes) {
    CHeadlessFrame frame;
    BuildBaseDock(frame, 2, "a C(b c)");
    CVirtualPane* dock = frame.BaseDock(2);
    CVirtualPane* columns = Child(dock, 2);
    EXPECT_TREES_VALID(frame);

    // An edge link its slider does not confirm.
    CDockSlider* s = SliderAt(columns, 1);
    LeafOf(frame, "c")->SetEdgeSlider(kSideLeft, nullptr);
    EXPECT_THAT(CheckTrees(frame), ::testing::Not(::testing::IsEmpty()));
    LeafOf(frame, "c")->SetEdgeSlider(kSideLeft, s);
    EXPECT_TREES_VALID(frame);

    // A neighbour list naming a node that does not name the slider.
    s->AddNeighbour(LeafOf(frame, "a"), 1);
    EXPECT_THAT(CheckTrees(frame), ::testing::Not(::testing::IsEmpty()));
    s->RemoveNeighbour(LeafOf(frame, "a"), 1);

    // A node reached from two places.
    frame.AddFloatingTree(columns);
    EXPECT_THAT(CheckTrees(frame), ::testing::Contains(::testing::HasSubstr("two places")));
    frame.RemoveFloatingTree(columns);

    // Sliders that do not alternate with layout nodes.
    auto* extra = new CDockSlider(columns, &frame, kColumns);
    columns->AppendChild(extra);
    EXPECT_THAT(CheckTrees(frame), ::testing::Contains(::testing::HasSubstr("alternate")));
}

}  // namespace
}  // namespace Docking::test
