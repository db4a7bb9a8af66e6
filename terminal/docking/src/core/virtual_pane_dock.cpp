// CVirtualPane: the docking edits. A dropped node goes beside a pane (a
// sibling of the pane's leaf, or a new split in the leaf's place), into a
// pane as tabs, or to the inner or outer edge of a base dock; each edit
// keeps the trees' invariants (virtual_pane.h): new sliders between
// neighbours, edge links and neighbour lists naming each other, corner links
// of base-dock children to the neighbouring docks.
#include <algorithm>

#include "docking/core/virtual_pane.h"
#include "node_cast.h"

namespace Docking {
namespace {

constexpr int kMergeZone = 256;

int LeadingEdge(int style) {
    return style & kRows ? kSideTop : kSideLeft;
}
int TrailingEdge(int style) {
    return style & kRows ? kSideBottom : kSideRight;
}
// Across the stacking axis: the edges a base dock's children link to the
// neighbouring docks.
int CrossLeading(int style) {
    return style & kRows ? kSideLeft : kSideTop;
}
int CrossTrailing(int style) {
    return style & kRows ? kSideRight : kSideBottom;
}

int ZoneSide(int flags) {
    for (int side : {kSideLeft, kSideTop, kSideRight, kSideBottom})
        if (flags & side) return side;
    return 0;
}

bool IsSideBefore(int side) {
    return side == kSideLeft || side == kSideTop;
}

int StackingFor(int side) {
    return side == kSideLeft || side == kSideRight ? kColumns : kRows;
}

// The side bit of a base dock (16, 32, 64, 128).
int DockSide(const CVirtualPane* dock) {
    return dock->GetStyle() & kSideMask;
}

// The centre-bordering child of a base dock, as a slider.
CDockSlider* EdgeSliderOf(const CVirtualPane* dock) {
    if (!dock || dock->Children().empty()) return nullptr;
    CDockWndBase* child =
        dock->IsReversedDock() ? dock->Children().front() : dock->Children().back();
    return AsSlider(child);
}

CVirtualPane* BaseDockOfSide(IDockFrame* frame, int side) {
    if (!frame) return nullptr;
    const int index = SideIndex(side);
    return index >= 0 ? frame->GetBaseDock(index) : nullptr;
}

void CollectPanesBelow(CVirtualPane* node, std::vector<CTabPaneNode*>& out) {
    for (CDockWndBase* child : node->Children()) {
        if (CTabPaneNode* pane = AsPane(child))
            out.push_back(pane);
        else if (CVirtualPane* sub = AsLayout(child))
            CollectPanesBelow(sub, out);
    }
}

// Takes a node out of where it is before it docks elsewhere: its parent's
// child list (the parent may collapse or go), and the frame's floating list.
// False when its parent cannot give it up (nothing changes then).
bool Detach(CVirtualPane* node) {
    if (CVirtualPane* parent = node->GetParentPane()) {
        if (parent->IndexOfChild(node) >= 0 && !parent->RemoveChild(node)) return false;
        node->SetParentNode(nullptr);
    }
    if (IDockFrame* frame = node->GetFrame(); frame && frame->IsFloatingTree(node))
        frame->RemoveFloatingTree(node);
    return true;
}

}  // namespace

Rect SideDockRect(const Rect& rect, int zone, Size hint) {
    const int cap_x = 4 * (rect.Width() / 5);
    const int cap_y = 4 * (rect.Height() / 5);
    Rect r = rect;
    switch (zone) {
        case kSideLeft:
            r.right = r.left + std::min(hint.cx, cap_x);
            break;
        case kSideTop:
            r.bottom = r.top + std::min(hint.cy, cap_y);
            break;
        case kSideRight:
            r.left = r.right - std::min(hint.cx, cap_x);
            break;
        case kSideBottom:
            r.top = r.bottom - std::min(hint.cy, cap_y);
            break;
        default:
            break;
    }
    return r;
}

// --- Insertion beside a child ----------------------------------------------

void CVirtualPane::InsertAt(CVirtualPane* node, int index, const Rect& preview, bool before) {
    // The node must be free: not held by a parent, not this node nor above it.
    if (!node || node == this || node->is_base_ || node->Contains(this)) return;
    if (CVirtualPane* old = node->GetParentPane(); old && old->IndexOfChild(node) >= 0) return;
    if (frame_ && frame_->IsFloatingTree(node)) return;
    if (children_.empty()) return;
    const int count = GetChildCount();
    if (index < 0) index = 0;
    if (index >= count) {
        // The last layout node (a left or top dock ends with a slider).
        index = count - 1;
        if (!AsLayout(children_[index]) && index > 0) --index;
    }
    CVirtualPane* r = AsLayout(children_[index]);
    if (!r) return;

    if (node->floating_) node->Unfloat(parent_wnd_);
    node->SetParentNode(nullptr);
    node->SetVisible(true);
    node->SetFloating(false);
    node->SetParentWnd(parent_wnd_);
    node->SetParentNode(this);

    auto* s = new CDockSlider(this, frame_, style_);
    s->CreateSliderWindow(parent_wnd_);
    const int lead = LeadingEdge(style_);
    const int trail = TrailingEdge(style_);
    auto at = [&](int k) -> CDockWndBase* {
        return k >= 0 && k < GetChildCount() ? children_[k] : nullptr;
    };
    auto insert = [&](int k, CDockWndBase* child) {
        children_.insert(children_.begin() + k, child);
    };

    node->ClearEdgeSliders();
    // The slider on the node's side of the reference now borders the node,
    // and the new slider stands between the node and the reference.
    if (before) {
        if (CDockSlider* q = index > 0 ? AsSlider(at(index - 1)) : nullptr) {
            q->RemoveNeighbour(r, 0);
            q->AddNeighbour(node, 0);
            node->SetEdgeSlider(lead, q);
        }
        s->AddNeighbour(node, 1);
        s->AddNeighbour(r, 0);
        r->SetEdgeSlider(lead, s);
        node->SetEdgeSlider(trail, s);
    } else {
        if (CDockSlider* n = AsSlider(at(index + 1))) {
            n->RemoveNeighbour(r, 1);
            n->AddNeighbour(node, 1);
            node->SetEdgeSlider(trail, n);
        }
        s->AddNeighbour(node, 0);
        s->AddNeighbour(r, 1);
        r->SetEdgeSlider(trail, s);
        node->SetEdgeSlider(lead, s);
    }
    if (is_base_) LinkCornerSliders(node, r);
    if (before) {
        insert(index, node);
        insert(index + 1, s);
    } else {
        insert(index + 1, s);
        insert(index + 2, node);
    }

    // The node takes the preview's extent; the reference gives up that
    // and the slider's 4 pixels.
    const bool columns = (style_ & kRows) == 0;
    const int e = columns ? preview.Width() : preview.Height();
    const int gain = std::max(e - 2, 0);
    const int loss = std::max(e + 2, 0);
    if (columns) {
        r->size_.cx = std::max(r->size_.cx - loss, 0);
        node->size_.cx = gain;
    } else {
        r->size_.cy = std::max(r->size_.cy - loss, 0);
        node->size_.cy = gain;
    }
}

void CVirtualPane::InsertBeside(CVirtualPane* node, CVirtualPane* sibling, const Rect& preview,
                                bool before) {
    const int i = IndexOfChild(sibling);
    if (i >= 0) InsertAt(node, i, preview, before);
}

// --- Drops on a pane --------------------------------------------------------

bool CVirtualPane::PrepareDock(CVirtualPane* target, CVirtualPane* node) {
    if (!target || !node) return false;
    if (target != node && !node->Contains(target)) return true;
    // The target lies in the dragged tree: only a floating sub-node of it
    // can take the drop, and it leaves the dragged tree first.
    CVirtualPane* f = FindFloatingRoot(target);
    if (!f || f == node) return false;
    CVirtualPane* parent = f->GetParentPane();
    if (!parent || !parent->RemoveChild(f)) return false;
    if (f->frame_) f->frame_->AddFloatingTree(f);
    return true;
}

void CVirtualPane::DockAtTarget(CVirtualPane* node, CTabPaneNode* target, int flags, Size hint) {
    if (!node || !target || target->GetParentNode() != this) return;
    if (!PrepareDock(this, node)) return;
    const int zone = flags & kMergeZone ? kMergeZone : ZoneSide(flags);
    if (!zone) return;
    const Rect preview = SideDockRect(target->GetWindowScreenRect(), zone, hint);
    if (zone == kMergeZone) {
        MergeIntoPane(node, target);
        return;
    }
    // This node is not touched after the dragged node leaves its place:
    // that may collapse or delete it, while the target pane survives.
    if (!Detach(node)) return;
    if (CVirtualPane* leaf = AsLayout(target->GetParentNode()))
        leaf->DockBesidePane(node, zone, preview);
}

void CVirtualPane::DockAtPoint(CVirtualPane* node, Point screen) {
    if (!node) return;
    Rect preview;
    CVirtualPane* hit_node = nullptr;
    CTabPaneNode* pane = nullptr;
    const int flags = HitTest(screen, &preview, &hit_node, &pane);
    if (!flags || !pane) return;
    if (!PrepareDock(this, node)) return;
    const int zone = flags & kMergeZone ? kMergeZone : ZoneSide(flags);
    if (!zone) return;
    CVirtualPane* leaf = AsLayout(pane->GetParentNode());
    if (!leaf) return;
    if (zone == kMergeZone) {
        leaf->MergeIntoPane(node, pane);
        return;
    }
    if (!Detach(node)) return;
    if ((leaf = AsLayout(pane->GetParentNode()))) leaf->DockBesidePane(node, zone, preview);
}

// The side drop on this leaf once the node is free: a sibling of this node
// when the parent stacks the same way, else a split of two in this node.
void CVirtualPane::DockBesidePane(CVirtualPane* node, int side, const Rect& preview) {
    if (!is_base_ && GetChildCount() < 2) style_ &= ~(kColumns | kRows);
    if (children_.size() == 1) {
        if (CTabPaneNode* pane = AsPane(children_[0])) {
            auto* wrap = new CVirtualPane(frame_, this, parent_wnd_, pane, 0);
            wrap->size_ = size_;
            wrap->visible_ = visible_;
            children_[0] = wrap;
        }
    }
    const bool before = IsSideBefore(side);
    const int stacking = StackingFor(side);
    CVirtualPane* container = this;
    CVirtualPane* g = GetParentPane();
    if (g && !floating_ && (g->style_ & stacking)) {
        node->SetParentWnd(parent_wnd_);
        g->InsertBeside(node, this, preview, before);
        g->UpdateCaptionStrips();
        container = g;
    } else {
        if (children_.size() == 1) style_ |= stacking;
        node->SetParentWnd(parent_wnd_);
        InsertAt(node, 0, preview, before);
        UpdateCaptionStrips();
    }
    container->RecomputePercents();
    if (frame_) frame_->RecalcLayout(true);
}

void CVirtualPane::MergeIntoPane(CVirtualPane* node, CTabPaneNode* pane) {
    if (!node || !pane || node->is_base_ || node->Contains(this) || node == this) return;
    std::vector<CTabPaneNode*> panes;
    CollectPanesBelow(node, panes);
    if (!panes.empty()) pane->TakeTabsOf(panes);
    node->DestroySubtree();
    if (!Detach(node)) {
        // Still held: left as an empty node its parent hides.
        node->HideIfEmpty();
        return;
    }
    node->Unfloat(nullptr);
    delete node;
    // This node may have collapsed into its parent when the dragged node
    // was its sibling; the pane names the leaf that holds it now.
    if (CVirtualPane* leaf = AsLayout(pane->GetParentNode())) leaf->UpdateCaptionStrips();
    if (IDockFrame* frame = pane->GetFrame()) frame->RecalcLayout(true);
}

// --- Base-dock edges --------------------------------------------------------

void CVirtualPane::DockInner(CVirtualPane* node, int side, Size hint) {
    if (!frame_) return;
    InsertAtInnerEdge(node, SideDockRect(frame_->GetCenterRect(), side, hint), true);
}

void CVirtualPane::DockOuter(CVirtualPane* node, int side, Size hint) {
    if (!frame_) return;
    InsertAtOuterEdge(node, SideDockRect(frame_->GetCenterRect(), side, hint));
}

bool CVirtualPane::TakeForEdge(CVirtualPane* node) {
    if (!is_base_ || !node || node == this || node->is_base_ || node->Contains(this)) return false;
    if (node->floating_) node->Unfloat(parent_wnd_);
    if (!Detach(node)) return false;
    node->SetParentWnd(parent_wnd_);
    node->SetFloating(false);
    node->SetVisible(true);
    node->SetParentNode(this);
    node->ClearEdgeSliders();
    return true;
}

void CVirtualPane::InsertAtInnerEdge(CVirtualPane* node, const Rect& preview, bool recalc) {
    if (!TakeForEdge(node)) return;

    const bool reversed = IsReversedDock();
    const int outer = DockSide(this);
    const int inner = reversed ? LeadingEdge(style_) : TrailingEdge(style_);
    if (CDockSlider* i = EdgeSliderOf(this)) {
        i->AddNeighbour(node, reversed ? 1 : 0);
        node->SetEdgeSlider(outer, i);
    }
    auto* s = new CDockSlider(this, frame_, style_);
    s->CreateSliderWindow(parent_wnd_);
    s->AddNeighbour(node, reversed ? 0 : 1);
    node->SetEdgeSlider(inner, s);
    if (!reversed) {
        children_.push_back(node);
        children_.push_back(s);
    } else {
        children_.insert(children_.begin(), node);
        children_.insert(children_.begin(), s);
    }
    LinkCornerSliders(node, nullptr);
    if (!preview.Empty()) node->size_ = {preview.Width(), preview.Height()};
    ShowCaptionStrips();
    if (recalc && frame_) frame_->RecalcLayout(true);
}

void CVirtualPane::InsertAtOuterEdge(CVirtualPane* node, const Rect& preview) {
    if (!TakeForEdge(node)) return;

    const bool reversed = IsReversedDock();
    const int outer = DockSide(this);
    const int inner = reversed ? LeadingEdge(style_) : TrailingEdge(style_);
    CVirtualPane* o = nullptr;
    if (!children_.empty()) o = AsLayout(reversed ? children_.back() : children_.front());
    auto* s = new CDockSlider(this, frame_, style_);
    s->CreateSliderWindow(parent_wnd_);
    s->AddNeighbour(node, reversed ? 0 : 1);
    if (o) {
        s->AddNeighbour(o, reversed ? 1 : 0);
        o->SetEdgeSlider(outer, s);
    }
    node->SetEdgeSlider(inner, s);
    if (!reversed) {
        children_.insert(children_.begin(), s);
        children_.insert(children_.begin(), node);
    } else {
        children_.push_back(s);
        children_.push_back(node);
    }
    const bool across_rows = (style_ & kRows) == 0;  // a left or right dock
    const int across[2] = {across_rows ? kSideTop : kSideLeft,
                           across_rows ? kSideBottom : kSideRight};
    for (int side : across)
        if (CVirtualPane* dock = BaseDockOfSide(frame_, side)) LinkOuterCornerSlider(dock, s);
    if (!preview.Empty()) node->size_ = {preview.Width(), preview.Height()};
    ShowCaptionStrips();
    if (frame_) frame_->RecalcLayout(true);
}

void CVirtualPane::LinkCornerSliders(CVirtualPane* node, CVirtualPane* reference) {
    if (!is_base_ || !node) return;
    const int cross_lead = CrossLeading(style_);
    const int cross_trail = CrossTrailing(style_);
    if (reference) {
        if (CDockSlider* s = reference->GetEdgeSlider(cross_lead)) {
            node->SetEdgeSlider(cross_lead, s);
            s->AddNeighbour(node, 0);
        }
        if (CDockSlider* s = reference->GetEdgeSlider(cross_trail)) {
            node->SetEdgeSlider(cross_trail, s);
            s->AddNeighbour(node, 1);
        }
        return;
    }
    if (CDockSlider* s = EdgeSliderOf(BaseDockOfSide(frame_, cross_lead))) {
        node->SetEdgeSlider(cross_lead, s);
        s->AddNeighbour(node, 0);
    }
    if (CDockSlider* s = EdgeSliderOf(BaseDockOfSide(frame_, cross_trail))) {
        node->SetEdgeSlider(cross_trail, s);
        s->AddNeighbour(node, 1);
    }
}

void CVirtualPane::LinkOuterCornerSlider(CVirtualPane* dock, CDockSlider* slider) {
    if (!is_base_ || !dock || !slider) return;
    const int side = DockSide(this);
    const bool after = !IsReversedDock();
    for (CDockWndBase* child : dock->children_) {
        CVirtualPane* node = AsLayout(child);
        if (!node || node->GetEdgeSlider(side)) continue;
        node->SetEdgeSlider(side, slider);
        slider->AddNeighbour(node, after ? 0 : 1);
    }
}

// --- Destruction ------------------------------------------------------------

void CVirtualPane::DestroySubtree() {
    // The list is emptied too, so that nothing names the deleted children.
    std::vector<CDockWndBase*> children;
    children.swap(children_);
    for (CDockWndBase* child : children) {
        if (CVirtualPane* node = AsLayout(child)) {
            node->DestroySubtree();
            node->Unfloat(nullptr);
        } else if (CTabPaneNode* pane = AsPane(child)) {
            pane->RemoveAllTabs();
            if (pane->HasWindow()) pane->DestroyWindow();
        }
        delete child;  // a slider's window goes with it
    }
}

}  // namespace Docking
