/*
 * Implements the docking frame, its floating windows and its panes in memory, with windows kept as
 * rectangles and flags. The frame makes panes, sliders and floating windows through its New
 * methods and leaves the trees to trees_. Floating windows enter themselves in the frame's
 * windows_ list and leave it when destroyed, so the frame must outlive them. A pane holds tabs;
 * opening a tab or closing the last one goes through its leaf's ShowPane. RecalcLayout only counts
 * its calls, so callers that want rectangles applied use LayOutInPlace.
 */
#include "docking/core/headless.h"

#include <tinyxml2.h>

#include <algorithm>

#include "docking/core/dock_slider.h"
#include "docking/core/tab_pane.h"
#include "pane_items_xml.h"
#include "xml_attr.h"

namespace Docking {

// --- Floating window --------------------------------------------------------

CHeadlessFloatingWindow::CHeadlessFloatingWindow(CHeadlessFrame* frame) : frame_(frame) {
    frame_->windows_.push_back(this);
}

CHeadlessFloatingWindow::~CHeadlessFloatingWindow() {
    std::erase(frame_->windows_, this);
}

// With fail_floating_ set in the frame the creation fails and the window keeps its former state.
bool CHeadlessFloatingWindow::Create(const Rect& screen_rect) {
    if (frame_->fail_floating_) return false;
    exists_ = true;
    rect_ = screen_rect;
    return true;
}

// The content is placed in client coordinates: a window at (100, 50, 400, 250) gives it (0, 0,
// 300, 200). Create must come first, since the size is taken from rect_. The window does not
// delete the node.
void CHeadlessFloatingWindow::SetContent(CVirtualPane* node) {
    content_ = node;
    node->SetParentWnd(this);
    node->MoveTo({0, 0, rect_.Width(), rect_.Height()}, true);
}

void CHeadlessFloatingWindow::MoveWindow(const Rect& screen_rect) {
    rect_ = screen_rect;
    if (content_) content_->MoveTo({0, 0, rect_.Width(), rect_.Height()}, true);
}

// The content gets the last screen rectangle before it hears of the closing, while the window
// still exists. The object then deletes itself, so it must live on the heap with no smart pointer
// still owning it, and the caller must not use it afterwards.
void CHeadlessFloatingWindow::Close() {
    if (content_) {
        content_->SetFloatingRect(rect_);
        content_->OnFloatingWindowClosed();
    }
    exists_ = false;
    delete this;
}

// --- Pane -------------------------------------------------------------------

CHeadlessPane::CHeadlessPane(IDockFrame* frame) {
    frame_ = frame;
}

// Null when the pane has no parent or the parent is no CVirtualPane; callers check for both at
// once.
CVirtualPane* CHeadlessPane::Leaf() const {
    return dynamic_cast<CVirtualPane*>(parent_node_);
}

// The window object is made once and used again when the window is created anew. It takes over the
// current visible_ state.
void CHeadlessPane::CreateWindow(IDockHost* host) {
    if (!window_) window_ = std::make_unique<CHeadlessPaneWindow>();
    window_->Create(host);
    window_->Show(visible_);
    parent_wnd_ = host;
}

void CHeadlessPane::AddTab(const std::string& key, const std::string& caption,
                           const Rect& floating) {
    Tab tab;
    tab.key = key;
    tab.caption = caption;
    tab.floating = floating;
    tabs_.push_back(tab);
}

int CHeadlessPane::FindTab(const std::string& key) const {
    for (size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i].key == key) return static_cast<int>(i);
    return -1;
}

// Looks from i to the right, then to the left, and answers 0 when no tab is visible. With tabs 0
// and 3 visible, i = 1 gives 3; with 0 and 1 visible, i = 2 gives 1. An i outside the range is
// clamped.
int CHeadlessPane::NextVisibleTab(int i) const {
    const int n = static_cast<int>(tabs_.size());
    for (int k = std::max(i, 0); k < n; ++k)
        if (tabs_[k].visible) return k;
    for (int k = std::min(i, n) - 1; k >= 0; --k)
        if (tabs_[k].visible) return k;
    return 0;
}

// Selects the tab and creates the window on the leaf's host before the leaf is shown, so there is
// a window to show. Without a leaf the tab is still marked open and the window gets a null host.
bool CHeadlessPane::OpenTab(const std::string& key) {
    const int i = FindTab(key);
    if (i < 0) return false;
    tabs_[i].visible = true;
    selected_ = i;
    CVirtualPane* leaf = Leaf();
    if (!HasWindow()) CreateWindow(leaf ? leaf->GetParentWnd() : nullptr);
    if (leaf) leaf->ShowPane(true, true);
    return true;
}

// False for an unknown or already closed tab. The selection moves only if the selected tab closes,
// and closing the last visible tab hides the whole leaf.
bool CHeadlessPane::CloseTab(const std::string& key) {
    const int i = FindTab(key);
    if (i < 0 || !tabs_[i].visible) return false;
    tabs_[i].visible = false;
    if (i == selected_) selected_ = NextVisibleTab(i);
    const bool any =
        std::any_of(tabs_.begin(), tabs_.end(), [](const Tab& t) { return t.visible; });
    if (!any)
        if (CVirtualPane* leaf = Leaf()) leaf->ShowPane(false, true);
    return true;
}

// Hiding closes every tab, and showing does not reopen them: OpenTab does that one by one. `force`
// repeats the work even when the state is unchanged.
void CHeadlessPane::SetVisible(bool show, bool force) {
    if (show == visible_ && !force) return;
    visible_ = show;
    if (!show)
        for (Tab& tab : tabs_) tab.visible = false;  // the views close
    if (window_) window_->Show(show);
}

void CHeadlessPane::SetParentWnd(IDockHost* host) {
    parent_wnd_ = host;
    if (window_) window_->SetHost(host);
}

// The rectangle is remembered even when there is no window to move.
void CHeadlessPane::MoveTo(const Rect& rect, bool redraw) {
    rect_ = rect;
    if (HasWindow()) window_->Move(rect, redraw);
}

void CHeadlessPane::MoveOutOfView() {
    if (!HasWindow()) return;
    // A window of 300 x 200 goes to (-300, -200, 0, 0), keeping its size. As this goes through
    // MoveTo, rect_ is overwritten too.
    const Rect w = window_->GetWindowRect();
    MoveTo({-w.Width(), -w.Height(), 0, 0}, false);
}

void CHeadlessPane::DestroyWindow() {
    if (window_) window_->Destroy();
}

Rect CHeadlessPane::GetWindowScreenRect() const {
    return window_ ? window_->GetWindowRect() : Rect{};
}

CTabPaneNode* CHeadlessPane::FindPane(std::string_view key) {
    for (const Tab& tab : tabs_)
        if (tab.key == key) return this;
    return nullptr;
}

std::string CHeadlessPane::GetSelectedKey() const {
    return selected_ < static_cast<int>(tabs_.size()) ? tabs_[selected_].key : std::string();
}

std::string CHeadlessPane::GetSelectedCaption() const {
    return selected_ < static_cast<int>(tabs_.size()) ? tabs_[selected_].caption : std::string();
}

bool CHeadlessPane::GetSelectedFloatingRect(Rect& out) const {
    if (selected_ >= static_cast<int>(tabs_.size())) return false;
    out = tabs_[selected_].floating;
    return true;
}

Size CHeadlessPane::GetFloatingSize() const {
    Rect r;
    if (!GetSelectedFloatingRect(r)) return {150, 150};
    return {r.Width(), r.Height()};
}

// On a miss the outputs are left untouched; each of them may be null.
int CHeadlessPane::HitTest(Point screen, Rect* preview, CVirtualPane** node, CTabPaneNode** pane) {
    // The pane as a whole (256); the side zones are the frame's geometry.
    const Rect r = GetWindowScreenRect();
    if (!r.Contains(screen)) return 0;
    if (preview) *preview = r;
    if (node) *node = Leaf();
    if (pane) *pane = this;
    return 256;
}

void CHeadlessPane::CollectVisibleKeys(std::vector<std::string>& keys) const {
    for (const Tab& tab : tabs_)
        if (tab.visible) keys.push_back(tab.key);
}

void CHeadlessPane::CollectAllKeys(std::vector<std::string>& keys) const {
    for (const Tab& tab : tabs_) keys.push_back(tab.key);
}

// Moves the tabs over in the order of the sources, which stay behind as empty panes. The first tab
// taken is selected: a pane with 2 tabs that takes 3 more selects index 2. If nothing was taken,
// the selection stays.
void CHeadlessPane::TakeTabsOf(const std::vector<CTabPaneNode*>& sources) {
    const size_t first = tabs_.size();
    for (CTabPaneNode* source : sources) {
        auto* other = dynamic_cast<CHeadlessPane*>(source);
        if (!other || other == this) continue;
        tabs_.insert(tabs_.end(), other->tabs_.begin(), other->tabs_.end());
        other->RemoveAllTabs();
    }
    if (tabs_.size() > first) selected_ = static_cast<int>(first);
}

void CHeadlessPane::RemoveAllTabs() {
    tabs_.clear();
    selected_ = 0;
}

void CHeadlessPane::RenameKeys(std::string (*rename)(const std::string& key)) {
    for (Tab& tab : tabs_) tab.key = rename(tab.key);
}

void CHeadlessPane::WriteXml(tinyxml2::XMLElement* parent) {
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

// Tabs are appended, so the pane should be empty before. It starts hidden whatever the file says,
// until its views are opened.
void CHeadlessPane::ReadXml(const tinyxml2::XMLElement* element) {
    ReadPaneId(element);
    xml::IntAttr(element, "parent_id", parent_id_);
    int v = 0;
    if (xml::IntAttr(element, "pinned", v)) pinned_ = v != 0;
    visible_ = false;
    xml::ReadPaneItems<Tab>(element, kMaxLoadedTabs, [&](const Tab& tab) { tabs_.push_back(tab); });
}

// --- Frame ------------------------------------------------------------------

CHeadlessFrame::CHeadlessFrame(Point origin) : host_(origin) {}

CHeadlessFrame::~CHeadlessFrame() {
    // Done in the destructor's body, while windows_ still exists for floating windows that take
    // themselves off the list.
    DestroyAllPanes();
}

void CHeadlessFrame::DestroyAllPanes() {
    trees_.DestroyAllPanes();
}

// The keys are copied before any tab is opened. Each opening selects its tab, so the last one ends
// up selected.
void CHeadlessFrame::OpenAllViews() {
    for (CTabPaneNode* node : trees_.AllPanes()) {
        auto* pane = dynamic_cast<CHeadlessPane*>(node);
        if (!pane) continue;
        std::vector<std::string> keys;
        pane->CollectAllKeys(keys);
        for (const std::string& key : keys) pane->OpenTab(key);
    }
}

// Moves each dock that has shown content to the rectangle it already has, which applies the layout
// without computing a new one.
void CHeadlessFrame::LayOutInPlace() {
    for (int i = 0; i < 4; ++i) {
        CVirtualPane* dock = BaseDock(i);
        if (dock->CountShownContent() == 0) continue;
        dock->SetVisible(true);
        dock->MoveTo(dock->GetRect(), true);
    }
}

void CHeadlessFrame::RecalcLayout(bool) {
    ++recalc_count_;
}

void CHeadlessFrame::AddFloatingTree(CVirtualPane* node) {
    trees_.AddFloatingTree(node);
}

bool CHeadlessFrame::IsFloatingTree(const CVirtualPane* node) const {
    return trees_.IsFloatingTree(node);
}

void CHeadlessFrame::RemoveFloatingTree(CVirtualPane* node) {
    trees_.RemoveFloatingTree(node);
}

std::unique_ptr<ISliderWindow> CHeadlessFrame::NewSliderWindow(CDockSlider&) {
    return std::make_unique<CHeadlessSliderWindow>();
}

std::unique_ptr<IFloatingWindow> CHeadlessFrame::NewFloatingWindow() {
    return std::make_unique<CHeadlessFloatingWindow>(this);
}

std::unique_ptr<CTabPaneNode> CHeadlessFrame::NewPaneNode() {
    return std::make_unique<CHeadlessPane>(this);
}

// Only a window that was created and not closed counts; otherwise null.
CHeadlessFloatingWindow* CHeadlessFrame::WindowOf(const CVirtualPane* node) const {
    for (CHeadlessFloatingWindow* w : windows_)
        if (w->content() == node && w->Exists()) return w;
    return nullptr;
}

}  // namespace Docking
