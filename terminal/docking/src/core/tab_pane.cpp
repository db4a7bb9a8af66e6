/*
 * Runs a tabbed pane: an ordered list of tab records with a selected index, and a window made on
 * demand to show their views. Most methods work on the records whether or not the window exists,
 * and pass the change on when it does. Closing goes from CloseTab to ShowTab, which moves the
 * selection, and then hides the layout node above once no visible tab is left. Hidden tabs stay in
 * the list with their key, sizes and floating rectangle, which is also what the layout file keeps.
 * The frame interface may be null, so calls to it are guarded.
 */
#include "docking/core/tab_pane.h"

#include <tinyxml2.h>

#include <algorithm>

#include "docking/core/virtual_pane.h"
#include "pane_items_xml.h"
#include "xml_attr.h"

namespace Docking {

CTabPane::CTabPane(IDockFrame* frame, IPaneFrame* pane_frame) : pane_frame_(pane_frame) {
    frame_ = frame;
}

CTabPane::~CTabPane() {
    if (window_ && window_->Exists()) {
        // The frame hears of the end while the window still exists, the same order as in
        // DestroyWindow.
        if (pane_frame_) pane_frame_->OnPaneDestroyed(this);
        window_->Destroy();
    }
}

// Null when the pane has no parent or its parent is not a layout node; callers have to check.
CVirtualPane* CTabPane::Leaf() const {
    return dynamic_cast<CVirtualPane*>(parent_node_);
}

// Creates the window at first need and returns null when there is no window object and no frame to
// supply one. The pointer stays owned by the pane. After DestroyWindow the window object is still
// held, so a later call creates the window again on the same object.
IPaneWindow* CTabPane::EnsureWindow() {
    if (HasWindow()) return window_.get();
    if (!window_ && pane_frame_) window_ = pane_frame_->NewPaneWindow(*this);
    if (!window_) return nullptr;
    window_->Create(parent_wnd_);
    pin_state_ = pin_look_ && pinned_ ? 1 : 0;  // an unpinned pane's pin lies
    active_ = false;
    // Position and visibility may have been set before there was a window, so the stored values
    // are applied now.
    window_->Move(rect_, false);
    window_->Show(visible_);
    window_->Relayout();
    return window_.get();
}

void CTabPane::Relayout() {
    if (HasWindow()) window_->Relayout();
}

void CTabPane::Repaint() {
    if (HasWindow()) window_->Repaint();
}

// --- Added operations -------------------------------------------------------

int CTabPane::SetTabStyle(int flags) {
    const int old = tab_style_;
    tab_style_ = flags;
    if (old != flags) Relayout();
    return old;
}

// Carries the selected tab's key and caption up to the floating window's title and reports the
// view to the frame. A pane outside a layout node reports nothing. selected_ must already hold the
// new index.
void CTabPane::OnSelectionChanged() {
    CVirtualPane* leaf = Leaf();
    if (!leaf) return;
    const std::string key = GetSelectedKey();
    leaf->SetFloatingCaption(GetSelectedCaption(), key);
    if (pane_frame_) pane_frame_->OnViewActivated(key);
}

bool CTabPane::CloseSelectedTab() {
    if (selected_ < 0 || selected_ >= TabCount()) return false;
    return CloseTab(tabs_[selected_].key);
}

void CTabPane::OnFocusChange(bool gained) {
    // The frame is told on each call, even a repeated one; the timer and the repaint follow only a
    // real change.
    if (pane_frame_) pane_frame_->SetActivePane(this, gained);
    if (gained == active_) return;
    active_ = gained;
    if (HasWindow()) window_->StartFocusTimer(gained);
    Repaint();
}

void CTabPane::WatchFocus() {
    if (HasWindow()) window_->StartFocusTimer(true);
}

void CTabPane::BeginDrag(Point screen, const Rect& rect, bool single_tab) {
    // Set before the frame is called, so that an EndDragPending made during that call is not
    // overwritten.
    drag_pending_ = true;
    if (pane_frame_) pane_frame_->TrackPaneDrag(screen, rect, this, single_tab);
}

void CTabPane::EndDragPending() {
    drag_pending_ = false;
}

// --- Node -------------------------------------------------------------------

void CTabPane::SetVisible(bool show, bool force) {
    // With force the work is done again although the flag already has the asked value.
    if (show == visible_ && !force) return;
    // Hiding a docked pane closes its views; an unpinned pane is hidden in
    // its tree while it lives on the auto-hide bar and keeps them.
    if (!show && pinned_) HideAllTabs();
    visible_ = show;
    if (HasWindow()) window_->Show(show);
}

void CTabPane::SetParentWnd(IDockHost* host) {
    parent_wnd_ = host;
    // Tests for the object and not for a live window, so the host also reaches a window that is
    // not yet created or already destroyed.
    if (window_) window_->SetHost(host);
}

void CTabPane::MoveTo(const Rect& rect, bool redraw) {
    CDockWndBase::MoveTo(rect, redraw);
    if (HasWindow()) window_->Move(rect, redraw);
}

// Parks the window just beyond the host's top left corner at its full size: a 200 by 100 window
// goes to {-200, -100, 0, 0}. visible_ does not change.
void CTabPane::MoveOutOfView() {
    if (!HasWindow()) return;
    const Rect w = window_->GetWindowRect();
    const Rect out{-w.Width(), -w.Height(), 0, 0};
    rect_ = out;
    window_->Move(out, false);
}

void CTabPane::DestroyWindow() {
    if (!HasWindow()) return;
    if (pane_frame_) pane_frame_->OnPaneDestroyed(this);
    window_->Destroy();
}

Rect CTabPane::GetWindowScreenRect() const {
    return window_ ? window_->GetWindowRect() : Rect{};
}

// Hidden tabs match too, so the pane of a closed view can still be found by its key.
CTabPaneNode* CTabPane::FindPane(std::string_view key) {
    for (const TabRecord& tab : tabs_)
        if (tab.key == key) return this;
    return nullptr;
}

void CTabPane::ShowCaption(bool show) {
    if (caption_shown_ == show) return;
    caption_shown_ = show;
    Relayout();
}

// Changes the look of the pin and not pinned_ itself. RestorePane relies on this when it lays the
// pin down again afterwards for an unpinned pane.
void CTabPane::SetPinLook(bool pinned_look) {
    pin_look_ = pinned_look;
    pin_state_ = pinned_look ? 1 : 0;
    Repaint();
}

// A tab without a view keeps its stored caption. The relayout is needed because tab widths depend
// on the caption text.
void CTabPane::RefreshCaptions() {
    for (TabRecord& tab : tabs_)
        if (tab.view) tab.caption = tab.view->GetWindowText();
    Relayout();
}

std::string CTabPane::GetSelectedKey() const {
    return selected_ >= 0 && selected_ < TabCount() ? tabs_[selected_].key : std::string();
}

std::string CTabPane::GetSelectedCaption() const {
    return selected_ >= 0 && selected_ < TabCount() ? tabs_[selected_].caption : std::string();
}

bool CTabPane::GetSelectedFloatingRect(Rect& out) const {
    if (selected_ < 0 || selected_ >= TabCount()) return false;
    out = tabs_[selected_].floating;
    return true;
}

void CTabPane::SetSelectedFloatingRect(const Rect& rect) {
    if (selected_ >= 0 && selected_ < TabCount()) tabs_[selected_].floating = rect;
}

// Falls back to 150 by 150 when no tab is selected, as in an empty pane. CVirtualPane takes this
// as the size of a new leaf node.
Size CTabPane::GetFloatingSize() const {
    Rect r;
    if (!GetSelectedFloatingRect(r)) return {150, 150};
    return {r.Width(), r.Height()};
}

void CTabPane::SetSlideSize(int value, bool vertical) {
    if (selected_ < 0 || selected_ >= TabCount()) return;
    (vertical ? tabs_[selected_].slide_y : tabs_[selected_].slide_x) = value;
}

int CTabPane::HitTest(Point screen, Rect* preview, CVirtualPane** node, CTabPaneNode** pane) {
    // The pane as a whole; the zones along its edges are the frame's.
    const Rect r = GetWindowScreenRect();
    // On a miss the outputs stay as the caller set them; CVirtualPane::HitTest clears node and
    // pane before it gets here.
    if (!HasWindow() || !r.Contains(screen)) return 0;
    if (preview) *preview = r;
    if (node) *node = Leaf();
    if (pane) *pane = this;
    return 256;
}

void CTabPane::SplitTabs() {
    if (!pane_frame_) return;
    // The keys are copied out first because UndockTab may change tabs_ during the loop. The
    // selected tab stays behind.
    std::vector<std::string> keys;
    for (int i = 0; i < TabCount(); ++i)
        if (i != selected_ && tabs_[i].visible) keys.push_back(tabs_[i].key);
    for (const std::string& key : keys) pane_frame_->UndockTab(this, key);
}

void CTabPane::CollectVisibleKeys(std::vector<std::string>& keys) const {
    for (const TabRecord& tab : tabs_)
        if (tab.visible) keys.push_back(tab.key);
}

void CTabPane::CollectAllKeys(std::vector<std::string>& keys) const {
    for (const TabRecord& tab : tabs_) keys.push_back(tab.key);
}

void CTabPane::CollectTabs(std::vector<TabRecord>& list) const {
    list.insert(list.end(), tabs_.begin(), tabs_.end());
}

int CTabPane::VisibleTabCount() const {
    return static_cast<int>(
        std::count_if(tabs_.begin(), tabs_.end(), [](const TabRecord& t) { return t.visible; }));
}

// --- Tabs -------------------------------------------------------------------

bool CTabPane::AddTab(const std::string& key, const std::string& caption, IPaneView* view,
                      const Rect& floating) {
    TabRecord record;
    record.key = key;
    record.caption = caption;
    record.view = view;
    record.floating = floating;
    return AddTabRecord(record);
}

// Takes a tab in at the end of the list, whether new or from another pane, and makes the window as
// soon as there is a view to show. Keys are not checked for duplicates: FindTab finds the first
// match, while RemoveTab takes out all of them.
bool CTabPane::AddTabRecord(const TabRecord& record) {
    TabRecord copy = record;
    // The owner the record came with becomes the previous owner before this pane's id replaces it.
    copy.previous_owner_id = record.owner_id;
    copy.owner = this;
    copy.owner_id = pane_id_;
    tabs_.push_back(copy);
    const int index = TabCount() - 1;
    if (copy.view) EnsureWindow();
    if (HasWindow()) {
        if (copy.view) window_->PlaceView(copy.view, index == selected_);
        if (!pinned_) window_->SendToParent(kPaneTabAddedMessage);
        window_->Relayout();
    }
    return true;
}

// Drops the records with this key and keeps selected_ on the same tab where it can: with index 2
// selected, removing index 0 leaves 1. The views are not closed here and OnSelectionChanged is not
// run.
bool CTabPane::RemoveTab(const std::string& key) {
    bool removed = false;
    for (int i = 0; i < TabCount();) {
        if (tabs_[i].key != key) {
            ++i;
            continue;
        }
        tabs_.erase(tabs_.begin() + i);
        removed = true;
        if (i < selected_)
            --selected_;
        else if (i == selected_)
            selected_ = NextVisibleTab(i);
    }
    if (removed) Relayout();
    return removed;
}

// Moves all tabs of the other panes to the end of this one, in the order of the sources. This pane
// itself and nodes of another class are passed over. The sources stay alive but empty; deleting
// them is left to others.
void CTabPane::TakeTabsOf(const std::vector<CTabPaneNode*>& sources) {
    std::vector<TabRecord> records;
    for (CTabPaneNode* source : sources) {
        auto* other = dynamic_cast<CTabPane*>(source);
        if (!other || other == this) continue;
        other->CollectTabs(records);
        // The views move with their records: the source's window lets go.
        if (other->HasWindow())
            for (const TabRecord& record : other->tabs_)
                if (record.view) other->window_->HideView(record.view);
        // The sources are emptied before the records are added here, so no view is listed in two
        // panes.
        other->tabs_.clear();
        other->selected_ = 0;
        other->previous_selected_ = 0;
    }
    if (records.empty()) return;
    const int first = TabCount();
    for (const TabRecord& record : records) AddTabRecord(record);
    // Selects the first tab moved in; if that one is hidden, SelectTabAt refuses and the old
    // selection stays.
    SelectTabAt(first);
    Repaint();
}

void CTabPane::RenameKeys(std::string (*rename)(const std::string& key)) {
    for (TabRecord& tab : tabs_) tab.key = rename(tab.key);
}

// Drops the records without asking the frame to close the views, whereas HideAllTabs closes the
// views and keeps the records.
void CTabPane::RemoveAllTabs() {
    tabs_.clear();
    selected_ = 0;
    previous_selected_ = 0;
    Relayout();
}

int CTabPane::FindTab(const std::string& key) const {
    for (int i = 0; i < TabCount(); ++i)
        if (tabs_[i].key == key) return i;
    return -1;
}

bool CTabPane::SetTabCaption(const std::string& key, const std::string& caption) {
    const int i = FindTab(key);
    if (i < 0) return false;
    tabs_[i].caption = caption;
    Relayout();
    return true;
}

bool CTabPane::SetTabView(const std::string& key, IPaneView* view) {
    const int i = FindTab(key);
    if (i < 0) return false;
    ShowTab(i, true, view, true);
    return true;
}

// Looks from i to the end, then back from i to the start: with three tabs of which just the first
// is visible, i = 1 finds nothing at 1 and 2 and returns 0. It also returns 0 when no tab is
// visible, so the caller has to check the tab it gets.
int CTabPane::NextVisibleTab(int i) const {
    const int n = TabCount();
    for (int k = std::max(i, 0); k < n; ++k)
        if (tabs_[k].visible) return k;
    for (int k = std::min(i, n) - 1; k >= 0; --k)
        if (tabs_[k].visible) return k;
    return 0;
}

bool CTabPane::SelectTab(const std::string& key) {
    // An unknown key gives -1, which SelectTabAt turns down.
    return SelectTabAt(FindTab(key));
}

// Accepts visible tabs only. Selecting the current tab again is not skipped: its view is activated
// and the selection reported once more.
bool CTabPane::SelectTabAt(int i) {
    if (i < 0 || i >= TabCount() || !tabs_[i].visible) return false;
    if (HasWindow()) {
        if (selected_ != i && selected_ >= 0 && selected_ < TabCount() && tabs_[selected_].view)
            window_->HideView(tabs_[selected_].view);
        if (tabs_[i].view) window_->ActivateView(tabs_[i].view);
        window_->Repaint();
    }
    previous_selected_ = selected_;
    // Must be stored before OnSelectionChanged, which reads the key and caption through selected_.
    selected_ = i;
    OnSelectionChanged();
    return true;
}

void CTabPane::ShowTab(int index, bool visible, IPaneView* view, bool select) {
    // A tab that already has the asked visibility is left alone, so a view is taken up only on the
    // change from hidden to visible.
    if (index < 0 || index >= TabCount() || tabs_[index].visible == visible) return;
    TabRecord& tab = tabs_[index];
    tab.visible = visible;
    if (visible && view) tab.view = view;
    if (tab.view) EnsureWindow();
    if (HasWindow() && tab.view) {
        window_->PlaceView(tab.view, visible && index == selected_);
        window_->Relayout();
    }
    // A copy, so that the key outlives whatever the calls under SelectTab do to the records.
    const std::string key = tab.key;
    if (visible && select) {
        SelectTab(key);
    } else if (!visible && index == selected_) {
        // Hiding the selected tab passes the selection on: with A and B visible and A selected,
        // NextVisibleTab(0) gives 1 and B is selected. The check on the next line is for the case
        // where nothing visible is left.
        selected_ = NextVisibleTab(index);
        if (selected_ < TabCount() && tabs_[selected_].visible) SelectTab(tabs_[selected_].key);
    }
    Relayout();
}

// Closes a visible tab if the frame agrees; a refusal leaves it open and returns false. Without a
// frame it closes unasked. The record stays in the list as a hidden tab.
bool CTabPane::CloseTab(const std::string& key) {
    const int i = FindTab(key);
    CVirtualPane* leaf = Leaf();
    if (i < 0 || !tabs_[i].visible || !leaf) return false;
    bool closed = false;
    if (!pane_frame_ || pane_frame_->OnCloseView(key, tabs_[i].view)) {
        // The frame has closed the view: it is not touched again.
        tabs_[i].view = nullptr;
        ShowTab(i, false);
        closed = true;
    }
    // With its last visible tab gone, the whole leaf node is hidden.
    if (VisibleTabCount() == 0) leaf->ShowPane(false, true);
    if (closed && !pinned_ && HasWindow()) window_->SendToParent(kPaneTabClosedMessage);
    return closed;
}

void CTabPane::HideAllTabs() {
    for (TabRecord& tab : tabs_) {
        if (!tab.visible) continue;
        // The answer is ignored here, unlike in CloseTab: hiding the pane cannot be refused by a
        // view.
        if (pane_frame_) pane_frame_->OnCloseView(tab.key, tab.view);
        tab.view = nullptr;
        tab.visible = false;
    }
    Relayout();
}

// Compares pointers without touching the view, so it also works for a view that is being
// destroyed.
void CTabPane::ForgetView(const IPaneView* view) {
    for (TabRecord& tab : tabs_)
        if (tab.view == view) tab.view = nullptr;
}

void CTabPane::MoveSelectedTab(int index) {
    if (selected_ < 0 || selected_ >= TabCount() || index < 0 || index >= TabCount() ||
        index == selected_)
        return;
    TabRecord moved = std::move(tabs_[selected_]);
    tabs_.erase(tabs_.begin() + selected_);
    // index is the final position, counted after the erase: moving A from 0 to 2 in A B C D goes
    // through B C D to B C A D. The highest index allowed equals the shortened count, which
    // inserts at the end.
    tabs_.insert(tabs_.begin() + index, std::move(moved));
    selected_ = index;
    Relayout();
}

void CTabPane::HideInactiveViews() {
    if (!HasWindow()) return;
    for (int i = 0; i < TabCount(); ++i)
        if (i != selected_ && tabs_[i].visible && tabs_[i].view) window_->HideView(tabs_[i].view);
    window_->Repaint();
}

void CTabPane::RestorePane() {
    CVirtualPane* leaf = Leaf();
    if (!leaf) return;
    // Gives the pinned look when the leaf is docked and clears it when the leaf is floating or
    // below a floating node.
    SetPinLook(leaf->IsInBaseDock());
    if (pinned_) {
        leaf->ShowPane(true, true);
        return;
    }
    // An unpinned pane's pin lies on its side, as after unpinning it.
    pin_state_ = 0;
    Repaint();
    if (pane_frame_) pane_frame_->AddAutoHidePane(leaf->GetBaseDockStyle() & kSideMask, this);
}

void CTabPane::TogglePin() {
    // Flipped before the leaf is hidden: SetVisible closes the views of a pinned pane, so a hide
    // that reaches it must already find pinned_ false for the views to live on in the auto-hide
    // bar.
    pinned_ = !pinned_;
    pin_state_ = pinned_ ? 1 : 0;
    Relayout();
    CVirtualPane* leaf = Leaf();
    // The side of the auto-hide bar comes from the base dock above the leaf, or 0 without a leaf.
    const int side = leaf ? leaf->GetBaseDockStyle() & kSideMask : 0;
    if (pinned_) {
        if (pane_frame_) pane_frame_->RemoveAutoHidePane(side, this);
        if (HasWindow()) window_->SendToParent(kPanePinnedMessage);
    } else if (pane_frame_) {
        pane_frame_->AddAutoHidePane(side, this);
    }
    if (leaf) leaf->ShowPane(pinned_, false);
    // Comes last, so that the frame lays out the tree with the leaf already shown or hidden.
    if (frame_) frame_->RecalcLayout(false);
}

// --- The layout file -----------------------------------------------------------

void CTabPane::WriteXml(tinyxml2::XMLElement* parent) {
    tinyxml2::XMLElement* e = parent->InsertNewChildElement("GenericPane");
    xml::SetInt(e, "pane_id", pane_id_);
    xml::SetInt(e, "parent_id", ParentIdForFile());
    xml::SetInt(e, "visible", visible_ ? 1 : 0);
    xml::SetInt(e, "style", style_);
    xml::SetInt(e, "type", type_);
    xml::SetFixed4(e, "percent", percent_);
    xml::SetInt(e, "pinned", pinned_ ? 1 : 0);
    xml::WritePaneItems(e, tabs_);
}

void CTabPane::ReadXml(const tinyxml2::XMLElement* element) {
    // The id is read before the items, because their owner ids are taken from pane_id_.
    ReadPaneId(element);
    xml::IntAttr(element, "parent_id", parent_id_);
    int v = 0;
    // A missing attribute leaves pinned_ as it was.
    if (xml::IntAttr(element, "pinned", v)) pinned_ = v != 0;
    // A loaded pane starts hidden whatever the file says, in step with its tabs, which
    // ReadPaneItems hands over hidden.
    visible_ = false;
    xml::ReadPaneItems<TabRecord>(element, kMaxLoadedTabs, [&](TabRecord& tab) {
        tab.owner = this;
        tab.owner_id = pane_id_;
        tab.previous_owner_id = pane_id_;
        // Added directly and not through AddTabRecord, so loading makes no window and sends no
        // messages. At most kMaxLoadedTabs come from one element.
        tabs_.push_back(tab);
    });
}

}  // namespace Docking
