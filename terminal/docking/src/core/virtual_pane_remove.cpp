// CVirtualPane: taking a child layout node out with its slider. The
// neighbours take the removed node's place through the remaining slider, a
// split left with a single leaf becomes a leaf, and a node that loses all
// its children is deleted, walking up to a base dock or a node that still
// has children.
#include "docking/core/virtual_pane.h"
#include "node_cast.h"

namespace Docking {
namespace {

void Erase(std::vector<CDockWndBase*>& list, int from, int count) {
    list.erase(list.begin() + from, list.begin() + from + count);
}

}  // namespace

bool CVirtualPane::Contains(const CVirtualPane* node) const {
    for (CDockWndBase* child : children_) {
        const CVirtualPane* sub = AsLayout(child);
        if (sub && (sub == node || sub->Contains(node))) return true;
    }
    return false;
}

bool CVirtualPane::RemoveChild(CVirtualPane* child) {
    const int i = IndexOfChild(child);
    if (children_.empty() || i < 0) return false;
    const int count = GetChildCount();
    auto slider_at = [&](int k) { return k >= 0 && k < count ? AsSlider(children_[k]) : nullptr; };
    auto layout_at = [&](int k) { return k >= 0 && k < count ? AsLayout(children_[k]) : nullptr; };
    const bool rows = (style_ & kRows) != 0;
    const int lead = rows ? kSideTop : kSideLeft;
    const int trail = rows ? kSideBottom : kSideRight;
    // A base dock's children link their cross edges to the neighbouring docks.
    const int cross_lead = rows ? kSideLeft : kSideTop;
    const int cross_trail = rows ? kSideRight : kSideBottom;
    auto undo_corner_links = [&] {
        if (CDockSlider* s = child->GetEdgeSlider(cross_lead)) s->RemoveNeighbour(child, 0);
        if (CDockSlider* s = child->GetEdgeSlider(cross_trail)) s->RemoveNeighbour(child, 1);
    };

    CDockSlider* gone = nullptr;
    if (!is_base_) {
        if (i == count - 1) {
            if (count > 1) {
                gone = slider_at(i - 1);
                if (!gone) return false;
                if (CVirtualPane* before = layout_at(i - 2)) before->ClearEdgeSlider(trail);
                Erase(children_, i - 1, 2);
            } else {
                children_.clear();
            }
        } else {
            gone = slider_at(i + 1);
            if (!gone) return false;
            CDockSlider* q = slider_at(i - 1);
            if (q) q->RemoveNeighbour(child, 0);
            if (CVirtualPane* m = layout_at(i + 2)) {
                m->ClearEdgeSlider(lead);
                if (q) {
                    m->SetEdgeSlider(lead, q);
                    q->AddNeighbour(m, 0);
                }
            }
            Erase(children_, i, 2);
        }
    } else if (!IsReversedDock()) {
        // L0, S0, L1, S1, ...: the child's own slider follows it.
        gone = slider_at(i + 1);
        if (count < 2 || !gone) return false;
        CDockSlider* q = slider_at(i - 1);
        if (q) q->RemoveNeighbour(child, 0);
        const std::vector<CVirtualPane*> after = gone->After();
        for (CVirtualPane* node : after) {
            node->ClearEdgeSlider(lead);
            if (q) {
                node->SetEdgeSlider(lead, q);
                q->AddNeighbour(node, 0);
            }
        }
        undo_corner_links();
        Erase(children_, i, 2);
    } else {
        // Sn, Ln, ..., S0, L0: the child's own slider precedes it.
        gone = slider_at(i - 1);
        if (count < 2 || i == 0 || !gone) return false;
        CDockSlider* n = slider_at(i + 1);
        if (n) n->RemoveNeighbour(child, 1);
        const std::vector<CVirtualPane*> before = gone->Before();
        for (CVirtualPane* node : before) {
            node->ClearEdgeSlider(trail);
            if (n) {
                node->SetEdgeSlider(trail, n);
                n->AddNeighbour(node, 1);
            }
        }
        undo_corner_links();
        Erase(children_, i - 1, 2);
    }
    child->ClearEdgeSliders();
    child->SetParentNode(nullptr);
    delete gone;  // its window goes with it

    // A split left with one leaf becomes that leaf.
    if (children_.size() == 1) {
        CVirtualPane* only = AsLayout(children_[0]);
        if (only && !only->floating_ && only->GetLeafPane()) {
            CTabPaneNode* pane = only->GetLeafPane();
            only->children_.clear();
            children_[0] = pane;
            pane->SetParentNode(this);
            delete only;
        }
    }
    UpdateFloatingTitle(true);
    if (is_base_) return true;
    if (!children_.empty()) {
        HideIfEmpty();
        return true;
    }
    // Emptied: the node leaves its parent and is deleted; an emptied
    // floating root leaves the frame's floating list first. A root held by
    // no one here (not in the floating list) is left empty.
    if (CVirtualPane* parent = GetParentPane()) {
        if (parent->RemoveChild(this)) delete this;
    } else if (!parent_node_ && frame_ && frame_->IsFloatingTree(this)) {
        frame_->RemoveFloatingTree(this);
        Unfloat(nullptr);
        delete this;
    }
    return true;
}

}  // namespace Docking
