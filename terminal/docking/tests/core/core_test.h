// What the core tests of the docking trees share: the headless frame, trees
// from text (zvdock_testing) and the invariant check after each step.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dock_testing.h"
#include "docking/core/dock_slider.h"
#include "docking/core/headless.h"
#include "docking/core/virtual_pane.h"

namespace Docking::test {

#define EXPECT_TREES_VALID(frame) EXPECT_THAT(CheckTrees(frame), ::testing::IsEmpty())
#define EXPECT_TREE_VALID(root) EXPECT_THAT(CheckTree(root), ::testing::IsEmpty())

inline CVirtualPane* Layout(CDockWndBase* node) {
    return dynamic_cast<CVirtualPane*>(node);
}
inline CDockSlider* Slider(CDockWndBase* node) {
    return dynamic_cast<CDockSlider*>(node);
}
inline CVirtualPane* Child(CVirtualPane* node, int i) {
    return Layout(node->Children().at(i));
}
inline CDockSlider* SliderAt(CVirtualPane* node, int i) {
    return Slider(node->Children().at(i));
}

// A root of its own, destroyed with its subtree at the end of the test.
struct OwnedTree {
    OwnedTree(CHeadlessFrame& frame, std::string_view text)
        : root(BuildTree(frame, text, frame.GetHost())) {}
    ~OwnedTree() {
        root->DestroyChildren();
        delete root;
    }
    CVirtualPane* operator->() const { return root; }
    CVirtualPane* root;
};

}  // namespace Docking::test
