// CVirtualPane: showing and hiding. A pane whose last visible tab closes
// hides its leaf, every ancestor left without shown children and the slider
// beside each; showing a pane again walks the same path upwards. A floating
// tree left empty closes its window, and opening one of its views brings the
// window back at its last rectangle.
#include "docking/core/virtual_pane.h"
#include "node_cast.h"

namespace Docking {

void CVirtualPane::ShowPane(bool show, bool force) {
    CTabPaneNode* pane = GetLeafPane();
    if (!pane) return;
    pane->SetVisible(show, force);
    if (show != visible_) {
        if (CVirtualPane* parent = GetParentPane())
            parent->OnChildVisibilityChanged(this, show);
        else if (!parent_node_ && frame_ && frame_->IsFloatingTree(this))
            ShowFloating(show);
        if (show && pane->HasWindow() && parent_wnd_) pane->SetParentWnd(parent_wnd_);
    }
    if (floating_)
        UpdateCaptionStrips();
    else if (CVirtualPane* parent = GetParentPane())
        parent->UpdateCaptionStrips();
}

void CVirtualPane::ShowFloating(bool show) {
    if (show) {
        Float({});
        return;
    }
    if (floating_wnd_) Unfloat(nullptr);
    visible_ = false;
}

void CVirtualPane::OnChildVisibilityChanged(CVirtualPane* child, bool show) {
    if (show)
        ShowChild(child);
    else
        HideChild(child, true);
}

void CVirtualPane::EnsureSliderWindow(CDockSlider* slider) {
    if (!slider->HasWindow()) slider->CreateSliderWindow(parent_wnd_);
}

void CVirtualPane::ShowChild(CVirtualPane* child) {
    CVirtualPane* p = this;
    CVirtualPane* c = child;
    for (;;) {
        const int i = p->IndexOfChild(c);
        if (i < 0 || c->visible_) return;
        if (c->floating_) {
            c->Float({});
            return;
        }
        if (p->CountShownChildren() == 0 && !p->is_base_) {
            c->SetVisible(true);
            CVirtualPane* up = p->GetParentPane();
            if (!up) {
                if (!p->parent_node_ && !p->visible_ && p->frame_ && p->frame_->IsFloatingTree(p))
                    p->Float({});
                return;
            }
            c = p;
            p = up;
            continue;
        }
        // The slider beside the child comes back with it.
        int s;
        if (!p->is_base_) {
            s = p->NextShownIndex(i) >= 0 ? i + 1 : p->PrevShownIndex(i) + 1;
        } else {
            s = p->IsReversedDock() ? i - 1 : i + 1;
        }
        if (s >= 0 && s < p->GetChildCount()) {
            if (CDockSlider* slider = AsSlider(p->children_[s])) {
                p->EnsureSliderWindow(slider);
                slider->SetVisible(true);
            }
        }
        if (c->parent_wnd_ != p->parent_wnd_) c->SetParentWnd(p->parent_wnd_);
        c->SetVisible(true);
        p->Relayout();
        return;
    }
}

void CVirtualPane::HideSliderBeside(int i) {
    int s;
    if (!is_base_) {
        s = NextShownIndex(i);
        if (s < 0) s = PrevShownIndex(i);
    } else {
        s = IsReversedDock() ? PrevShownIndex(i) : NextShownIndex(i);
    }
    if (s < 0) return;
    if (CDockSlider* slider = AsSlider(children_[s])) slider->SetVisible(false);
}

void CVirtualPane::HideChild(CVirtualPane* child, bool relayout) {
    CVirtualPane* p = this;
    CVirtualPane* c = child;
    bool first = true;
    for (;;) {
        const int i = p->IndexOfChild(c);
        if (p->children_.empty() || i < 0 || !c->visible_) {
            if (first) return;
            break;
        }
        first = false;
        const bool alone = !c->floating_ && p->CountShownChildren() == 1;
        if (alone && !p->is_base_) {
            c->SetVisible(false);
            CVirtualPane* up = p->GetParentPane();
            if (!up) {
                // A floating tree left empty closes as its close box closes it.
                p->CloseFloatingWindowAsUser();
                break;
            }
            c = p;
            p = up;
            continue;
        }
        if (alone) break;  // the only child of a base dock keeps its room
        c->SetVisible(false);
        if (!c->floating_) p->HideSliderBeside(i);
        p->HideIfEmpty();
        break;
    }
    if (relayout) p->Relayout();
}

void CVirtualPane::HideIfEmpty() {
    if (is_base_ || !visible_ || CountShownChildren() > 0) return;
    if (CVirtualPane* parent = GetParentPane()) {
        SetVisible(false);
        if (const int i = parent->IndexOfChild(this); i >= 0) parent->HideSliderBeside(i);
        parent->HideIfEmpty();
    } else if (floating_wnd_) {
        // An emptied floating root: its window goes and it counts as hidden,
        // so that opening one of its views floats it again.
        Unfloat(nullptr);
        visible_ = false;
    }
}

}  // namespace Docking
