/*
 * Keeps one process-wide minimum pane size, starting at 50 by 20, and marks new pane nodes as
 * kTabPane.
 */
#include "docking/core/tab_pane_node.h"

namespace Docking {
namespace {

Size& MinPaneSize() {
    static Size size{50, 20};
    return size;
}

}  // namespace

Size GetMinPaneSize() {
    return MinPaneSize();
}

void SetMinPaneSize(Size size) {
    MinPaneSize() = size;
}

CTabPaneNode::CTabPaneNode() {
    type_ = kTabPane;
    SetMinPaneSize({50, 20});
}

}  // namespace Docking
