// CVirtualPane: construction, queries, edge links, captions and titles,
// enumerations and the hit test. Layout, showing and hiding, floating, the
// file and removal are in the files beside this one.
#include "docking/core/virtual_pane.h"

#include <algorithm>

#include "live_nodes.h"
#include "node_cast.h"

namespace Docking {
namespace {

// Maps a single side flag to its slot in edges_. Zero or a combination of sides gives -1, which
// the setters ignore and GetEdgeSlider answers with null.
int EdgeIndex(int side) {
    switch (side) {
        case kSideTop:
            return 0;
        case kSideBottom:
            return 1;
        case kSideLeft:
            return 2;
        case kSideRight:
            return 3;
        default:
            return -1;
    }
}

}  // namespace

CVirtualPane::CVirtualPane(IDockFrame* frame, CDockWndBase* parent, IDockHost* host, int style,
                           bool is_base)
    : is_base_(is_base) {
    type_ = kLayoutNode;
    frame_ = frame;
    parent_node_ = parent;
    parent_wnd_ = host;
    style_ = style;
    // Paired with the erase in the destructor. The node is not put into its parent's child list
    // here; that is up to the caller.
    live::LayoutNodes().insert(this);
}

CVirtualPane::CVirtualPane(IDockFrame* frame, CDockWndBase* parent, IDockHost* host,
                           CTabPaneNode* pane, int style)
    : CVirtualPane(frame, parent, host, style, false) {
    if (pane) {
        children_.push_back(pane);
        pane->SetParentNode(this);
        size_ = pane->GetFloatingSize();
    }
}

// Takes the node out of the live set and out of every slider that names it as a neighbour. The
// children are not deleted here: DestroyChildren has to run first if they are to go as well.
CVirtualPane::~CVirtualPane() {
    live::LayoutNodes().erase(this);
    for (CDockSlider* slider : live::Sliders()) slider->ForgetNeighbour(this);
}

// --- Overrides of the node base ---------------------------------------------

void CVirtualPane::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    // Walks a copy, because a child layout node reports back through OnChildVisibilityChanged
    // while the loop is running.
    const std::vector<CDockWndBase*> children = children_;
    for (CDockWndBase* child : children)
        if (Shown(child)) child->SetVisible(visible);
    // The parent is told last, when this node and its children are already in their new state.
    if (CVirtualPane* parent = GetParentPane()) parent->OnChildVisibilityChanged(this, visible);
}

void CVirtualPane::SetParentWnd(IDockHost* host) {
    parent_wnd_ = host;
    // A floating child is left out, as it does not live in this node's host.
    for (CDockWndBase* child : children_)
        if (!child->IsFloating()) child->SetParentWnd(host);
}

void CVirtualPane::MoveOutOfView() {
    for (CDockWndBase* child : children_)
        if (!child->IsFloating()) child->MoveOutOfView();
}

CTabPaneNode* CVirtualPane::FindPane(std::string_view key) {
    // Searches depth first, hidden and floating branches included; the first pane that holds the
    // key wins.
    for (CDockWndBase* child : children_)
        if (CTabPaneNode* pane = child->FindPane(key)) return pane;
    return nullptr;
}

// --- Queries ----------------------------------------------------------------

bool CVirtualPane::IsReversedDock() const {
    // Only a base dock can be reversed; a node inside a right or bottom dock answers false.
    return is_base_ && (style_ & (kSideRight | kSideBottom)) != 0;
}

int CVirtualPane::GetBaseDockStyle() const {
    // Walks on through floating nodes, unlike IsInBaseDock, so a floating node still below a base
    // dock gets that dock's style. Without a base above, the result is 0.
    for (const CVirtualPane* n = this; n; n = n->GetParentPane())
        if (n->is_base_) return n->style_;
    return 0;
}

bool CVirtualPane::IsInBaseDock() const {
    for (const CVirtualPane* n = this; n; n = n->GetParentPane()) {
        // The base test comes first, so the base itself always counts as inside.
        if (n->is_base_) return true;
        if (n->floating_) return false;
    }
    return false;
}

CVirtualPane* CVirtualPane::GetParentPane() const {
    return AsLayout(parent_node_);
}

int CVirtualPane::CountShownChildren() const {
    int n = 0;
    for (const CDockWndBase* child : children_) n += Shown(child);
    return n;
}

// Leaves out the sliders, which CountShownChildren includes.
int CVirtualPane::CountShownContent() const {
    int n = 0;
    for (CDockWndBase* child : children_) n += Shown(child) && (AsLayout(child) || AsPane(child));
    return n;
}

// Counts panes at any depth, not their tabs. A hidden or floating node is skipped with all that is
// below it.
int CVirtualPane::CountShownPanes() const {
    int n = 0;
    for (CDockWndBase* child : children_) {
        if (!Shown(child)) continue;
        if (AsPane(child))
            ++n;
        else if (const CVirtualPane* node = AsLayout(child))
            n += node->CountShownPanes();
    }
    return n;
}

CTabPaneNode* CVirtualPane::GetFirstShownPane() const {
    for (CDockWndBase* child : children_) {
        if (!Shown(child)) continue;
        if (CTabPaneNode* pane = AsPane(child)) return pane;
        // A shown node may hold no shown pane, so the search goes on with the next child instead
        // of returning null.
        if (const CVirtualPane* node = AsLayout(child))
            if (CTabPaneNode* pane = node->GetFirstShownPane()) return pane;
    }
    return nullptr;
}

CTabPaneNode* CVirtualPane::GetLeafPane() const {
    // A leaf is a node whose one and only child is a pane; anything else gives null.
    return children_.size() == 1 ? AsPane(children_[0]) : nullptr;
}

// Finds layout nodes only: for a pane or a slider the answer is -1 even if it is a child.
int CVirtualPane::IndexOfChild(const CDockWndBase* node) const {
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i] == node && AsLayout(children_[i])) return static_cast<int>(i);
    return -1;
}

int CVirtualPane::NextShownIndex(int i) const {
    // The index i itself is tried first, and a negative i starts at 0.
    for (int k = std::max(i, 0); k < GetChildCount(); ++k)
        if (Shown(children_[k])) return k;
    return -1;
}

int CVirtualPane::PrevShownIndex(int i) const {
    for (int k = std::min(i, GetChildCount() - 1); k >= 0; --k)
        if (Shown(children_[k])) return k;
    return -1;
}

CVirtualPane* CVirtualPane::FindShownSibling(const CVirtualPane* child, bool towards_start) const {
    const int i = IndexOfChild(child);
    if (i < 0) return nullptr;
    const int step = towards_start ? -1 : 1;
    // Starts at the child itself, so a child that is shown is its own answer; a neighbour is
    // returned only when the child is hidden.
    for (int k = i; k >= 0 && k < GetChildCount(); k += step) {
        CVirtualPane* node = AsLayout(children_[k]);
        if (node && Shown(node)) return node;
    }
    return nullptr;
}

CDockSlider* CVirtualPane::FindShownSlider(const CDockSlider* slider) const {
    int i = -1;
    for (size_t k = 0; k < children_.size(); ++k)
        if (children_[k] == slider) i = static_cast<int>(k);
    if (i < 0) return nullptr;
    // From the slider itself the search goes towards the start of the list, but towards the end in
    // a right or bottom base dock.
    const int step = IsReversedDock() ? 1 : -1;
    for (int k = i; k >= 0 && k < GetChildCount(); k += step) {
        CDockSlider* s = AsSlider(children_[k]);
        if (s && Shown(s)) return s;
    }
    return nullptr;
}

// The room by which the node could shrink along the side's axis: 200 wide with a minimum of 50
// gives 150. It is negative when the node is already below its minimum, and 0 for anything but a
// single side.
int CVirtualPane::GetSpareRoom(int side) const {
    if (side == kSideLeft || side == kSideRight) return rect_.Width() - min_size_.cx;
    if (side == kSideTop || side == kSideBottom) return rect_.Height() - min_size_.cy;
    return 0;
}

CVirtualPane* CVirtualPane::FindFloatingRoot(CVirtualPane* node) {
    // The node itself counts, and a null node gives null. A hidden floating node is passed over
    // and the walk goes on above it.
    for (; node; node = node->GetParentPane())
        if (node->visible_ && node->floating_) return node;
    return nullptr;
}

IFloatingWindow* CVirtualPane::GetFloatingWndOf(CVirtualPane* node) {
    CVirtualPane* root = FindFloatingRoot(node);
    return root ? root->floating_wnd_ : nullptr;
}

Rect CVirtualPane::GetScreenRect() const {
    if (!parent_wnd_) return rect_;
    // Only the top left corner is converted and the size is carried over. Without a host the
    // rectangle stays in its own coordinates.
    const Point tl = parent_wnd_->ClientToScreen({rect_.left, rect_.top});
    return {tl.x, tl.y, tl.x + rect_.Width(), tl.y + rect_.Height()};
}

// --- Edge links -------------------------------------------------------------

void CVirtualPane::SetEdgeSlider(int side, CDockSlider* slider) {
    if (const int i = EdgeIndex(side); i >= 0) edges_[i] = slider;
}

void CVirtualPane::ClearEdgeSlider(int side) {
    SetEdgeSlider(side, nullptr);
}

void CVirtualPane::ClearEdgeSliders() {
    edges_.fill(nullptr);
}

CDockSlider* CVirtualPane::GetEdgeSlider(int side) const {
    const int i = EdgeIndex(side);
    return i >= 0 ? edges_[i] : nullptr;
}

void CVirtualPane::ForgetEdgeSlider(const CDockSlider* slider) {
    // The same slider may stand in several slots, so all four links are checked and not just the
    // first match.
    for (CDockSlider*& edge : edges_)
        if (edge == slider) edge = nullptr;
}

// The child is not taken out of an earlier parent's list. It must have been made with new, since
// DestroyChildren deletes what is in children_.
void CVirtualPane::AppendChild(CDockWndBase* child) {
    children_.push_back(child);
    child->SetParentNode(this);
}

// --- Captions and titles ----------------------------------------------------

void CVirtualPane::UpdateCaptionStrips() {
    // Climbs to the floating node above, or to the topmost node below a base dock or without a
    // parent. When docked, each pane in that branch shows its caption.
    CVirtualPane* n = this;
    while (!n->floating_) {
        CVirtualPane* parent = n->GetParentPane();
        if (!parent || parent->is_base_) {
            n->ShowCaptionStrips();
            return;
        }
        n = parent;
    }
    // In a floating window with a single shown pane the window's title does the caption's work, so
    // the pane's own strip is hidden. With several panes the title is emptied and the strips come
    // back.
    if (n->CountShownPanes() == 1) {
        CTabPaneNode* pane = n->GetFirstShownPane();
        if (pane && pane->IsCaptionShown()) pane->ShowCaption(false);
    } else {
        if (n->floating_wnd_) n->floating_wnd_->SetTitle("");
        n->ShowCaptionStrips();
    }
}

void CVirtualPane::ShowCaptionStrips() {
    for (CDockWndBase* child : children_) {
        if (CTabPaneNode* pane = AsPane(child)) {
            // Hidden panes get their caption too; floating nodes are left out because their
            // windows decide for themselves in UpdateCaptionStrips.
            if (!pane->IsCaptionShown()) pane->ShowCaption(true);
        } else if (CVirtualPane* node = AsLayout(child); node && !node->floating_) {
            node->ShowCaptionStrips();
        }
    }
}

namespace {

// The floating node whose window shows `node`: the node itself when it
// floats; walking up (when asked) until a floating node, a base dock or the
// root.
CVirtualPane* FloatingNodeAbove(CVirtualPane* node, bool walk_up) {
    if (node->IsFloating()) return node;
    if (!walk_up) return nullptr;
    for (CVirtualPane* n = node->GetParentPane(); n && !n->IsBaseDock(); n = n->GetParentPane())
        if (n->IsFloating()) return n;
    return nullptr;
}

}  // namespace

void CVirtualPane::UpdateFloatingTitle(bool walk_up) {
    CVirtualPane* n = FloatingNodeAbove(this, walk_up);
    if (!n || !n->floating_wnd_) return;
    // The title stays empty unless exactly one pane is shown; key_ then keeps its last value.
    std::string title;
    if (n->CountShownPanes() == 1) {
        if (CTabPaneNode* pane = n->GetFirstShownPane()) {
            n->key_ = pane->GetSelectedKey();
            title = pane->GetSelectedCaption();
        }
    }
    n->floating_wnd_->SetTitle(title);
}

void CVirtualPane::UpdateAllTitles() {
    // Each node climbs to its own floating node, so one window may have its title set several
    // times, with the same result.
    UpdateFloatingTitle(true);
    for (CDockWndBase* child : children_)
        if (CVirtualPane* node = AsLayout(child)) node->UpdateAllTitles();
}

void CVirtualPane::SetFloatingCaption(const std::string& caption, const std::string& key) {
    CVirtualPane* n = FloatingNodeAbove(this, true);
    if (!n || !n->floating_wnd_) return;
    // The key follows the latest selection even with several panes shown, while the caption
    // becomes the title only for a single pane. CTabPane::OnSelectionChanged comes through here.
    n->key_ = key;
    n->floating_wnd_->SetTitle(n->CountShownPanes() == 1 ? caption : std::string());
}

void CVirtualPane::RefreshCaptions() {
    for (CDockWndBase* child : children_) {
        if (CTabPaneNode* pane = AsPane(child))
            pane->RefreshCaptions();
        else if (CVirtualPane* node = AsLayout(child))
            node->RefreshCaptions();
    }
}

void CVirtualPane::SetPinLook(bool pinned_look) {
    for (CDockWndBase* child : children_) {
        if (CTabPaneNode* pane = AsPane(child))
            pane->SetPinLook(pinned_look);
        else if (CVirtualPane* node = AsLayout(child); node && !node->floating_)
            node->SetPinLook(pinned_look);
    }
}

// --- Enumerations and hit test ----------------------------------------------

void CVirtualPane::CollectPanes(std::vector<CTabPaneNode*>& list, bool skip_floating) const {
    for (CDockWndBase* child : children_) {
        if (const CVirtualPane* node = AsLayout(child)) {
            // skip_floating applies to the direct children alone; deeper levels are walked with
            // false. Layout nodes are entered even when hidden, while a pane has to be visible to
            // be listed.
            if (!(skip_floating && node->floating_)) node->CollectPanes(list, false);
        } else if (CTabPaneNode* pane = AsPane(child); pane && pane->IsVisible()) {
            list.push_back(pane);
        }
    }
}

void CVirtualPane::CollectVisibleKeys(std::vector<std::string>& keys) const {
    for (CDockWndBase* child : children_) {
        if (const CVirtualPane* node = AsLayout(child))
            node->CollectVisibleKeys(keys);
        else if (const CTabPaneNode* pane = AsPane(child))
            pane->CollectVisibleKeys(keys);
    }
}

void CVirtualPane::CollectAllKeys(std::vector<std::string>& keys) const {
    for (CDockWndBase* child : children_) {
        if (const CVirtualPane* node = AsLayout(child))
            node->CollectAllKeys(keys);
        else if (const CTabPaneNode* pane = AsPane(child))
            pane->CollectAllKeys(keys);
    }
}

void CVirtualPane::CollectFloatingWindows(std::vector<IFloatingWindow*>& list) const {
    for (CDockWndBase* child : children_) {
        const CVirtualPane* node = AsLayout(child);
        if (!node) continue;
        if (node->floating_ && node->visible_ && node->floating_wnd_)
            list.push_back(node->floating_wnd_);
        // Goes on below a hidden or docked node too, since floating nodes may sit at any depth.
        node->CollectFloatingWindows(list);
    }
}

int CVirtualPane::HitTest(Point screen, Rect* preview, CVirtualPane** node,
                          CTabPaneNode** pane) const {
    // Cleared before anything else, so that a miss leaves no stale node or pane with the caller.
    // Without a preview rectangle the test finds nothing.
    if (node) *node = nullptr;
    if (pane) *pane = nullptr;
    if (!preview) return 0;
    for (CDockWndBase* child : children_) {
        if (!Shown(child)) continue;
        if (const CVirtualPane* sub = AsLayout(child)) {
            if (sub->GetScreenRect().Contains(screen))
                return sub->HitTest(screen, preview, node, pane);
        } else if (CTabPaneNode* p = AsPane(child)) {
            if (p->GetWindowScreenRect().Contains(screen))
                return p->HitTest(screen, preview, node, pane);
        }
    }
    return 0;
}

void CVirtualPane::DestroyChildren() {
    std::vector<CDockWndBase*> children;
    // The list is emptied before anything is destroyed, so calls that come back to this node
    // during the loop do not meet children already deleted.
    children.swap(children_);
    for (CDockWndBase* child : children) {
        if (CVirtualPane* node = AsLayout(child)) {
            // Needed before the delete, because the destructor leaves a node's children alone. The
            // floating window is given up after that, while the node still exists.
            node->DestroyChildren();
            node->Unfloat(nullptr);
        } else if (CTabPaneNode* pane = AsPane(child)) {
            if (pane->HasWindow()) pane->DestroyWindow();
        }
        delete child;  // a slider's window goes with it
    }
}

}  // namespace Docking
