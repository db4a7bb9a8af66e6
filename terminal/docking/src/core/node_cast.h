// The kind of a node, by its class (a node's type field can be changed with
// SetType; its class cannot), and what "shown" means: visible and not
// floating.
#pragma once

#include "docking/core/dock_slider.h"
#include "docking/core/tab_pane_node.h"
#include "docking/core/virtual_pane.h"

namespace Docking {

inline CVirtualPane* AsLayout(CDockWndBase* node) {
    return dynamic_cast<CVirtualPane*>(node);
}
inline CTabPaneNode* AsPane(CDockWndBase* node) {
    return dynamic_cast<CTabPaneNode*>(node);
}
inline CDockSlider* AsSlider(CDockWndBase* node) {
    return dynamic_cast<CDockSlider*>(node);
}
inline const CVirtualPane* AsLayout(const CDockWndBase* node) {
    return dynamic_cast<const CVirtualPane*>(node);
}
inline const CTabPaneNode* AsPane(const CDockWndBase* node) {
    return dynamic_cast<const CTabPaneNode*>(node);
}
inline const CDockSlider* AsSlider(const CDockWndBase* node) {
    return dynamic_cast<const CDockSlider*>(node);
}
inline bool Shown(const CDockWndBase* node) {
    return node->IsVisible() && !node->IsFloating();
}

}  // namespace Docking
