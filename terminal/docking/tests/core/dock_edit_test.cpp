// The docking edits: drops beside a pane and into it, the inner and outer
// edges of the base docks, removal with its collapse and the deletion of
// emptied nodes; then long random sequences of edits, each step checked
// against the trees' invariants and the set of views.
#include <algorithm>
#include <cstdlib>
#include <random>

#include "core_test.h"

namespace Docking::test {
namespace {

// A tree as text: a leaf by its tab keys ("a", "a+b"), a split by its
// stacking "C(...)" / "R(...)" (a node of neither "N(...)"), a slider "|".
std::string Describe(const CDockWndBase* n) {
    if (auto* pane = dynamic_cast<const CHeadlessPane*>(n)) {
        std::string keys;
        for (const auto& tab : pane->Tabs()) keys += (keys.empty() ? "" : "+") + tab.key;
        return keys;
    }
    if (dynamic_cast<const CDockSlider*>(n)) return "|";
    auto* node = dynamic_cast<const CVirtualPane*>(n);
    if (!node) return "?";
    if (node->GetLeafPane()) return Describe(node->Children()[0]);
    std::string inner;
    for (const CDockWndBase* child : node->Children())
        inner += (inner.empty() ? "" : " ") + Describe(child);
    if (node->IsBaseDock()) return inner;
    const int style = node->GetStyle();
    return std::string(style & kColumns ? "C" : style & kRows ? "R" : "N") + "(" + inner + ")";
}

std::vector<std::string> AllKeys(const CHeadlessFrame& frame) {
    std::vector<std::string> keys;
    for (CVirtualPane* tree : frame.Trees()) tree->CollectAllKeys(keys);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The leaf holding `key` in a tree of its own.
CVirtualPane* LeafIn(CVirtualPane* root, const std::string& key) {
    CTabPaneNode* pane = root->FindPane(key);
    return pane ? Layout(pane->GetParentNode()) : nullptr;
}

// A floating tree to drop, as the drag hands it over.
CVirtualPane* Dragged(CHeadlessFrame& frame, std::string_view text) {
    return FloatTree(frame, text, {600, 600, 800, 700});
}

TEST(DockEdit, SideDropsSplitTheLeafOrJoinTheParentAsTheySay) {
    struct Case {
        const char* tree;
        const char* target;
        int side;
        const char* want;
    };
    const Case cases[] = {
        // A lone pane in a window becomes a split of two.
        {"a", "a", kSideLeft, "C(x | a)"},
        {"a", "a", kSideRight, "C(a | x)"},
        {"a", "a", kSideTop, "R(x | a)"},
        {"a", "a", kSideBottom, "R(a | x)"},
        // The parent stacks that way already: a sibling of the pane's leaf
        // (which keeps its pane in a node of its own).
        {"C(a b)", "b", kSideLeft, "C(a | x | N(b))"},
        {"C(a b)", "a", kSideRight, "C(N(a) | x | b)"},
        {"R(a b c)", "b", kSideBottom, "R(a | N(b) | x | c)"},
        // Across the parent's stacking: a new split in the leaf's place.
        {"C(a b)", "b", kSideTop, "C(a | R(x | b))"},
        {"R(a b)", "a", kSideRight, "R(C(a | x) | b)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tree) + " " + c.target + " " + std::to_string(c.side));
        CHeadlessFrame frame;
        CVirtualPane* root = FloatTree(frame, c.tree, {0, 0, 300, 200});
        CVirtualPane* x = Dragged(frame, "x");
        const std::vector<std::string> keys = AllKeys(frame);
        CVirtualPane* leaf = LeafOf(frame, c.target);
        leaf->DockAtTarget(x, PaneOf(frame, c.target), c.side, {100, 100});
        EXPECT_EQ(Describe(root), c.want);
        EXPECT_EQ(frame.FloatingTrees(), std::vector<CVirtualPane*>{root});
        EXPECT_EQ(frame.WindowOf(x), nullptr);
        EXPECT_FALSE(x->IsFloating());
        EXPECT_TREES_VALID(frame);
        EXPECT_EQ(AllKeys(frame), keys);
    }
}

TEST(DockEdit, TheDroppedNodeTakesThePreviewAndItsNeighbourGivesUpThatAndTheSlider) {
    CHeadlessFrame frame;
    CVirtualPane* root = FloatTree(frame, "a", {0, 0, 300, 200});
    const Size before = root->GetSize();
    CVirtualPane* x = Dragged(frame, "x");
    // The preview is 100 wide (under 4/5 of the pane's 300).
    root->DockAtTarget(x, PaneOf(frame, "a"), kSideLeft, {100, 100});
    ASSERT_EQ(Describe(root), "C(x | a)");
    EXPECT_EQ(x->GetSize().cx, 98);
    EXPECT_EQ(LeafOf(frame, "a")->GetSize().cx, before.cx - 102);
    // The slider between them is x's trailing and a's leading edge.
    CDockSlider* s = SliderAt(root, 1);
    EXPECT_EQ(x->GetEdgeSlider(kSideRight), s);
    EXPECT_EQ(LeafOf(frame, "a")->GetEdgeSlider(kSideLeft), s);
    EXPECT_EQ(s->Before(), std::vector<CVirtualPane*>{x});
    EXPECT_EQ(s->After(), std::vector<CVirtualPane*>{LeafOf(frame, "a")});

    // A hint deeper than 4/5 of the pane is cut to it.
    EXPECT_EQ(SideDockRect({0, 0, 300, 200}, kSideBottom, {500, 500}), (Rect{0, 40, 300, 200}));
    EXPECT_EQ(SideDockRect({10, 0, 310, 200}, kSideRight, {50, 50}), (Rect{260, 0, 310, 200}));
    EXPECT_EQ(SideDockRect({0, 0, 300, 200}, 256, {50, 50}), (Rect{0, 0, 300, 200}));
}

TEST(DockEdit, ACentreDropMovesEveryTabInTreeOrderAndTheDraggedTreeGoes) {
    CHeadlessFrame frame;
    BuildBaseDock(frame, 2, "a b");
    CVirtualPane* x = Dragged(frame, "C(x R(y z))");
    const std::vector<std::string> keys = AllKeys(frame);
    LeafOf(frame, "a")->DockAtTarget(x, PaneOf(frame, "a"), 256, {100, 100});
    EXPECT_EQ(Describe(frame.BaseDock(2)), "a+x+y+z | b |");
    EXPECT_EQ(PaneOf(frame, "a")->Selected(), 1);
    EXPECT_TRUE(frame.FloatingTrees().empty());
    EXPECT_TRUE(frame.FloatingWindows().empty() || !frame.FloatingWindows()[0]->Exists());
    EXPECT_EQ(AllKeys(frame), keys);
    EXPECT_TREES_VALID(frame);
}

TEST(DockEdit, DropsIntoTheDraggedTreeOnlyOnAFloatingSubNode) {
    CHeadlessFrame frame;
    CVirtualPane* dragged = FloatTree(frame, "C(a b c)", {0, 0, 300, 200});
    CVirtualPane* other = FloatTree(frame, "d", {400, 0, 500, 100});
    EXPECT_TRUE(CVirtualPane::PrepareDock(other, dragged));
    EXPECT_FALSE(CVirtualPane::PrepareDock(LeafOf(frame, "b"), dragged));
    EXPECT_FALSE(CVirtualPane::PrepareDock(dragged, dragged));
    // A floating sub-node of the dragged tree leaves it and floats alone.
    CVirtualPane* b = LeafOf(frame, "b");
    b->SetFloating(true);
    EXPECT_TRUE(CVirtualPane::PrepareDock(b, dragged));
    EXPECT_EQ(b->GetParentNode(), nullptr);
    EXPECT_TRUE(frame.IsFloatingTree(b));
    EXPECT_EQ(Describe(dragged), "C(a | c)");
    // A refused drop changes nothing.
    LeafOf(frame, "c")->DockAtTarget(dragged, PaneOf(frame, "c"), kSideLeft, {50, 50});
    EXPECT_EQ(Describe(dragged), "C(a | c)");
}

TEST(DockEdit, RemovalTakesTheRightSliderAndRelinksTheNeighbours) {
    struct Case {
        const char* removed;
        const char* want;
        int kept_slider;  // the original index of the slider that stays
    };
    const Case cases[] = {{"a", "C(b | c)", 3}, {"b", "C(a | c)", 1}, {"c", "C(a | b)", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        CHeadlessFrame frame;
        OwnedTree root(frame, "C(a b c)");
        CDockSlider* kept = SliderAt(root.root, c.kept_slider);
        CVirtualPane* gone = LeafIn(root.root, c.removed);
        ASSERT_TRUE(root->RemoveChild(gone));
        EXPECT_EQ(Describe(root.root), c.want);
        EXPECT_EQ(SliderAt(root.root, 1), kept);
        EXPECT_EQ(kept->Before(), std::vector<CVirtualPane*>{Child(root.root, 0)});
        EXPECT_EQ(kept->After(), std::vector<CVirtualPane*>{Child(root.root, 2)});
        EXPECT_EQ(gone->GetParentNode(), nullptr);
        EXPECT_EQ(gone->GetEdgeSlider(kSideLeft), nullptr);
        EXPECT_EQ(gone->GetEdgeSlider(kSideRight), nullptr);
        EXPECT_TREE_VALID(root.root);
        gone->DestroyChildren();
        delete gone;
    }
}

TEST(DockEdit, RemovalCollapsesALoneLeafAndDeletesEmptiedNodesUpwards) {
    CHeadlessFrame frame;
    {
        // One of two leaves goes: the split becomes a leaf holding the pane.
        OwnedTree root(frame, "R(a b)");
        CVirtualPane* b = LeafIn(root.root, "b");
        CTabPaneNode* a = root->FindPane("a");
        ASSERT_TRUE(root->RemoveChild(b));
        EXPECT_EQ(root->GetLeafPane(), a);
        b->DestroyChildren();
        delete b;
    }
    {
        // The only child of C goes: C, then R, leave and are deleted; the
        // root is left with a, a leaf again.
        OwnedTree root(frame, "C(a R(C(b)))");
        CVirtualPane* b = LeafIn(root.root, "b");
        CTabPaneNode* a = root->FindPane("a");
        ASSERT_TRUE(b->GetParentPane()->RemoveChild(b));
        EXPECT_EQ(Describe(root.root), "a");
        EXPECT_EQ(root->GetLeafPane(), a);
        EXPECT_TREE_VALID(root.root);
        b->DestroyChildren();
        delete b;
    }
    // An emptied floating root leaves the floating list before it goes.
    CVirtualPane* root = FloatTree(frame, "C(R(a))", {0, 0, 100, 100});
    CVirtualPane* middle = Child(root, 0);
    CVirtualPane* a = LeafOf(frame, "a");
    ASSERT_TRUE(middle->RemoveChild(a));
    EXPECT_TRUE(frame.FloatingTrees().empty());
    EXPECT_EQ(frame.WindowOf(root), nullptr);
    EXPECT_TREES_VALID(frame);
    a->DestroyChildren();
    delete a;
    // Refusals: a node that is not a child, or none.
    OwnedTree other(frame, "C(c d)");
    OwnedTree third(frame, "C(e f)");
    EXPECT_FALSE(other->RemoveChild(LeafIn(third.root, "e")));
    EXPECT_FALSE(other->RemoveChild(nullptr));
    EXPECT_EQ(Describe(other.root), "C(c | d)");
    EXPECT_EQ(Describe(third.root), "C(e | f)");
}

TEST(DockEdit, InnerAndOuterEdgesOfTheBaseDocks) {
    struct Case {
        int dock;
        bool inner;
        const char* want;
    };
    const Case cases[] = {
        {2, true, "a | b | x |"}, {2, false, "x | a | b |"},  // left: frame edge first
        {0, true, "a | b | x |"}, {0, false, "x | a | b |"},  // top
        {3, true, "| x | b | a"}, {3, false, "| b | a | x"},  // right: centre first
        {1, true, "| x | b | a"}, {1, false, "| b | a | x"},  // bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dock) + (c.inner ? " inner" : " outer"));
        CHeadlessFrame frame;
        frame.SetCenterRect({200, 100, 800, 500});
        BuildBaseDock(frame, c.dock, "a b");
        // The docks across this one's axis have a child each, for the corner
        // links.
        const bool columns = c.dock >= 2;
        BuildBaseDock(frame, columns ? 0 : 2, "p");
        BuildBaseDock(frame, columns ? 1 : 3, "q");
        CVirtualPane* dock = frame.BaseDock(c.dock);
        CVirtualPane* x = Dragged(frame, "x");
        const int side = kSideTable[c.dock].side;
        if (c.inner)
            dock->DockInner(x, side, {120, 90});
        else
            dock->DockOuter(x, side, {120, 90});
        EXPECT_EQ(Describe(dock), c.want);
        EXPECT_EQ(x->GetParentNode(), dock);
        EXPECT_TRUE(frame.FloatingTrees().empty());
        // The preview: the hint's depth on that side of the centre.
        EXPECT_EQ(columns ? x->GetSize().cx : x->GetSize().cy, columns ? 120 : 90);
        EXPECT_TREES_VALID(frame);
        const int cross_lead = columns ? kSideTop : kSideLeft;
        const int cross_trail = columns ? kSideBottom : kSideRight;
        if (c.inner) {
            // Corner links to the centre-side sliders of the docks across.
            EXPECT_NE(x->GetEdgeSlider(cross_lead), nullptr);
            EXPECT_NE(x->GetEdgeSlider(cross_trail), nullptr);
        } else {
            // The docks across link their children to the new outermost
            // slider.
            CVirtualPane* p = Child(frame.BaseDock(columns ? 0 : 2), 0);
            EXPECT_EQ(p->GetEdgeSlider(side)->GetParentNode(), dock);
        }
    }
}

TEST(DockEdit, ADropOnAPaneFoundByThePointUsesItsHitTest) {
    CHeadlessFrame frame;
    CVirtualPane* root = FloatTree(frame, "C(a b)", {0, 0, 204, 100});
    CVirtualPane* x = Dragged(frame, "x");
    const Rect r = PaneOf(frame, "b")->GetWindowScreenRect();
    // A headless pane answers the centre zone: the tabs merge.
    root->DockAtPoint(x, {r.left + 5, r.top + 5});
    EXPECT_EQ(Describe(root), "C(a | b+x)");
    EXPECT_EQ(frame.FloatingTrees(), std::vector<CVirtualPane*>{root});
    // Outside every pane nothing happens.
    CVirtualPane* y = Dragged(frame, "y");
    root->DockAtPoint(y, {5000, 5000});
    EXPECT_TRUE(frame.IsFloatingTree(y));
    EXPECT_TREES_VALID(frame);
}

// --- Random sequences -------------------------------------------------------

int SequenceCount() {
    if (const char* v = std::getenv("ZV_DOCK_EDIT_SEQUENCES")) {
        const int n = std::atoi(v);
        if (n > 0) return n;
    }
    return 1000;
}

std::vector<CVirtualPane*> LayoutNodes(const CHeadlessFrame& frame) {
    std::vector<CVirtualPane*> out;
    std::vector<CVirtualPane*> stack = frame.Trees();
    while (!stack.empty()) {
        CVirtualPane* n = stack.back();
        stack.pop_back();
        if (!n->IsBaseDock()) out.push_back(n);
        for (CDockWndBase* child : n->Children())
            if (CVirtualPane* sub = Layout(child)) stack.push_back(sub);
    }
    return out;
}

std::vector<CHeadlessPane*> Panes(const CHeadlessFrame& frame) {
    std::vector<CHeadlessPane*> out;
    for (CVirtualPane* n : LayoutNodes(frame))
        if (auto* pane = dynamic_cast<CHeadlessPane*>(n->GetLeafPane())) out.push_back(pane);
    return out;
}

// One random edit. The node moved is any layout node that is not a base
// dock; the drops are what a drag hands over.
void RandomStep(CHeadlessFrame& frame, std::mt19937& rng, std::string& log) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<CVirtualPane*> nodes = LayoutNodes(frame);
    if (nodes.empty()) return;
    CVirtualPane* node = nodes[pick(static_cast<int>(nodes.size()))];
    const Size hint{20 + pick(200), 20 + pick(200)};
    switch (pick(6)) {
        case 0:
        case 1: {  // a side or centre of a pane
            std::vector<CHeadlessPane*> panes = Panes(frame);
            CHeadlessPane* target = panes[pick(static_cast<int>(panes.size()))];
            const int zones[] = {kSideLeft, kSideTop, kSideRight, kSideBottom, 256};
            const int flags = zones[pick(5)];
            auto* leaf = Layout(target->GetParentNode());
            log += "pane " + target->Tabs()[0].key + " " + std::to_string(flags) + "; ";
            leaf->DockAtTarget(node, target, flags, hint);
            break;
        }
        case 2: {  // an edge of a base dock
            CVirtualPane* dock = frame.BaseDock(pick(4));
            const bool inner = pick(2);
            log +=
                std::string(inner ? "inner " : "outer ") + std::to_string(dock->GetStyle()) + "; ";
            if (inner)
                dock->DockInner(node, dock->GetStyle() & kSideMask, hint);
            else
                dock->DockOuter(node, dock->GetStyle() & kSideMask, hint);
            break;
        }
        case 3: {  // floats out of its tree
            log += "float; ";
            if (node->GetParentNode() && node->IsVisible() && !node->IsFloating())
                node->Float({pick(500), pick(500), 600 + pick(100), 600 + pick(100)});
            break;
        }
        case 4: {  // taken out by its parent, then floated as a tree of its own
            CVirtualPane* parent = node->GetParentPane();
            log += "remove; ";
            if (parent && parent->RemoveChild(node)) {
                frame.AddFloatingTree(node);
                node->SetVisible(true);
                node->Float({10, 10, 200, 200});
            }
            break;
        }
        default: {  // a pane's whole tree merged into another pane
            std::vector<CHeadlessPane*> panes = Panes(frame);
            CHeadlessPane* target = panes[pick(static_cast<int>(panes.size()))];
            CVirtualPane* leaf = Layout(target->GetParentNode());
            log += "merge; ";
            if (!node->Contains(leaf) && node != leaf) leaf->MergeIntoPane(node, target);
            break;
        }
    }
}

TEST(DockEdit, RandomSequencesKeepTheInvariantsAndEveryView) {
    const int sequences = SequenceCount();
    for (int seed = 1; seed <= sequences; ++seed) {
        std::mt19937 rng(static_cast<unsigned>(seed));
        CHeadlessFrame frame;
        frame.SetCenterRect({200, 100, 800, 500});
        // Up to 30 panes in the four docks and three floating trees.
        const char* docks[4] = {"t1 C(t2 t3)", "b1", "l1 R(l2 C(l3 l4)) l5", "r1 r2"};
        for (int d = 0; d < 4; ++d)
            if (rng() % 4) BuildBaseDock(frame, d, docks[d]);
        FloatTree(frame, "C(f1 R(f2 f3) f4)", {0, 0, 400, 300});
        FloatTree(frame, "g1", {100, 100, 300, 300});
        FloatTree(frame, "R(h1 C(h2 h3 h4) h5 h6)", {50, 50, 450, 450});
        const std::vector<std::string> keys = AllKeys(frame);
        std::string log;
        for (int step = 0; step < 40; ++step) {
            RandomStep(frame, rng, log);
            const std::vector<std::string> errors = CheckTrees(frame);
            if (!errors.empty() || AllKeys(frame) != keys) {
                ADD_FAILURE() << "seed " << seed << " step " << step << ": " << log << "\n"
                              << ::testing::PrintToString(errors);
                return;
            }
        }
    }
}

}  // namespace
}  // namespace Docking::test
