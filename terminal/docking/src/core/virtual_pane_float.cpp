// CVirtualPane: the passage between docked and floating, and splitting the
// tab groups so that every view floats alone.
#include "docking/core/virtual_pane.h"
#include "node_cast.h"

namespace Docking {

bool CVirtualPane::GetFloatingRect(Rect& out) {
    if (floating_rect_.Empty()) {
        if (children_.empty()) {
            out = floating_rect_;
            return false;
        }
        bool met = false;
        for (CDockWndBase* child : children_) {
            CTabPaneNode* pane = AsPane(child);
            if (!pane) continue;
            met = true;
            if (!pane->GetSelectedFloatingRect(floating_rect_)) floating_rect_ = rect_;
        }
        out = floating_rect_;
        return met;
    }
    out = floating_rect_;
    return true;
}

bool CVirtualPane::Float(const Rect& rect) {
    if (floating_ && visible_) return false;
    visible_ = true;
    if (!rect.Empty()) {
        floating_rect_ = rect;
    } else {
        Rect ignored;
        GetFloatingRect(ignored);
    }
    if (!frame_) return false;
    std::unique_ptr<IFloatingWindow> window = frame_->NewFloatingWindow();
    if (!window) return false;
    window->SetDockingMode(docking_style_);
    if (!window->Create(floating_rect_)) return false;
    floating_wnd_ = window.release();

    CVirtualPane* parent = GetParentPane();
    if (!floating_ && parent) {
        parent->OnChildFloated(this);
        // The parent may be deleted by the removal when it empties. A child
        // that cannot be taken out stays its parent's floating child, never
        // in two places.
        if (parent->RemoveChild(this)) frame_->AddFloatingTree(this);
    } else {
        floating_ = true;
    }
    floating_wnd_->SetContent(this);
    UpdateFloatingTitle(false);
    UpdateCaptionStrips();
    return true;
}

void CVirtualPane::Unfloat(IDockHost* new_host) {
    if (!floating_) return;
    if (IFloatingWindow* window = floating_wnd_) {
        if (new_host) {
            MoveOutOfView();
            SetParentWnd(new_host);
        }
        if (window->Exists()) floating_rect_ = window->GetWindowRect();
        // The tree's windows leave the window before it goes, so that they
        // are not destroyed with it.
        if (parent_wnd_ == static_cast<IDockHost*>(window)) SetParentWnd(nullptr);
        if (window->Exists()) window->DestroyWindow();
        floating_wnd_ = nullptr;
        delete window;
    }
    floating_ = false;
}

void CVirtualPane::OnChildFloated(CVirtualPane* child) {
    const int i = IndexOfChild(child);
    if (i < 0) return;
    if (CountShownChildren() == 1) {
        child->floating_ = true;
    } else {
        const int j = PrevShownIndex(GetChildCount() - 1);
        child->floating_ = true;
        // The slider that went with the child: the one after it, or the one
        // before it when it was the last shown child or in a reversed dock.
        const int s = !IsReversedDock() && j != i ? NextShownIndex(i + 1) : PrevShownIndex(i - 1);
        if (s >= 0)
            if (CDockSlider* slider = AsSlider(children_[s])) slider->SetVisible(false);
    }
    RecomputePercents();
    UpdateCaptionStrips();
    UpdateFloatingTitle(false);
    HideIfEmpty();
    if (frame_) frame_->RecalcLayout(true);
}

void CVirtualPane::OnFloatingWindowClosed() {
    floating_wnd_ = nullptr;
    SetVisible(false);
}

void CVirtualPane::CloseFloatingWindowAsUser() {
    if (floating_wnd_) floating_wnd_->Close();  // tells this node, then deletes itself
}

// SplitTabGroups runs in two passes: first the panes are listed as the walk
// of the tree meets them, then each is split and its leaf floated. Floating
// a leaf takes it out of its parent, which may collapse or delete the nodes
// the walk would otherwise still stand on; the panes themselves survive
// every removal.
struct CVirtualPane::SplitStep {
    CTabPaneNode* pane;
    CTabPaneNode* kept;
    bool may_float;
};

void CVirtualPane::CollectSplitSteps(CTabPaneNode* kept, std::vector<SplitStep>& steps) {
    CTabPaneNode* leaf = GetLeafPane();
    if (visible_ && floating_) {
        if (leaf) {
            steps.push_back({leaf, kept, false});
            return;
        }
        kept = GetFirstShownPane();
    } else if (leaf) {
        steps.push_back({leaf, kept, true});
        return;
    }
    for (CDockWndBase* child : children_)
        if (CVirtualPane* node = AsLayout(child)) node->CollectSplitSteps(kept, steps);
}

void CVirtualPane::SplitTabGroups(CTabPaneNode* kept) {
    std::vector<SplitStep> steps;
    CollectSplitSteps(kept, steps);
    for (const SplitStep& step : steps) {
        step.pane->SplitTabs();
        if (!step.may_float || step.pane == step.kept) continue;
        CVirtualPane* leaf = AsLayout(step.pane->GetParentNode());
        if (leaf && leaf->GetLeafPane() == step.pane && leaf->visible_ && !leaf->floating_)
            leaf->Float({});
    }
}

}  // namespace Docking
