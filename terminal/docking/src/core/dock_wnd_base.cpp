/*
 * Holds the state common to docking nodes and gives each one its pane id. Ids come from one
 * process-wide atomic counter: a node takes a fresh id when built and may swap it for a stored one
 * when read from a layout, which also raises the counter. Many virtual methods here do nothing,
 * leaving derived nodes to override what they need.
 */
#include "docking/core/dock_wnd_base.h"

#include <tinyxml2.h>

#include <atomic>

#include "docking/core/layout_ids.h"
#include "xml_attr.h"

namespace Docking {
namespace {

// Built on first use, so nodes created during static initialisation also find it ready.
std::atomic<int>& Counter() {
    static std::atomic<int> counter{0};
    return counter;
}

}  // namespace

int NextPaneId() {
    // fetch_add returns the old value, hence the + 1: the first id is 1, and 0 stays free to mean
    // no pane.
    return Counter().fetch_add(1, std::memory_order_relaxed) + 1;
}

void ReservePaneId(int id) {
    int now = Counter().load(std::memory_order_relaxed);
    // Only ever raises the counter: at 5, id 9 makes the next one 10, while id 3 changes nothing.
    // A failed exchange reloads now, so the loop ends once another thread has passed id.
    while (now < id && !Counter().compare_exchange_weak(now, id, std::memory_order_relaxed)) {
    }
}

int PaneIdCounter() {
    return Counter().load(std::memory_order_relaxed);
}

// If several side bits are set, the lowest table row wins.
int SideIndex(int bits) {
    for (int i = 0; i < 4; ++i)
        if (bits & kSideTable[i].side) return i;
    return -1;
}

CDockWndBase::CDockWndBase() : pane_id_(NextPaneId()) {}

CDockWndBase::~CDockWndBase() {
    ForgetPaneId(pane_id_, this);
}

int CDockWndBase::GetType() const {
    return type_;
}
int CDockWndBase::SetType(int type) {
    const int old = type_;
    type_ = type;
    return old;
}
int CDockWndBase::GetStyle() const {
    return style_;
}
int CDockWndBase::SetStyle(int style) {
    const int old = style_;
    style_ = style;
    return old;
}
int CDockWndBase::GetDockingStyle() const {
    return docking_style_;
}
int CDockWndBase::SetDockingStyle(int style) {
    const int old = docking_style_;
    docking_style_ = style;
    return old;
}
Size CDockWndBase::GetMinSize() {
    return {0, 0};
}
bool CDockWndBase::IsVisible() const {
    return visible_;
}
void CDockWndBase::SetVisible(bool visible) {
    visible_ = visible;
}
bool CDockWndBase::IsFloating() const {
    return floating_;
}
void CDockWndBase::SetFloating(bool floating) {
    floating_ = floating;
}
void CDockWndBase::SetParentWnd(IDockHost* host) {
    parent_wnd_ = host;
}
void CDockWndBase::SetParentNode(CDockWndBase* node) {
    parent_node_ = node;
}
void CDockWndBase::SetRect(const Rect& rect) {
    rect_ = rect;
}
void CDockWndBase::MoveTo(const Rect& rect, bool) {
    rect_ = rect;
}
void CDockWndBase::MoveOutOfView() {}
void CDockWndBase::WriteXml(tinyxml2::XMLElement*) {}
void CDockWndBase::ReadXml(const tinyxml2::XMLElement*) {}
void CDockWndBase::ResolveLinks() {}
CTabPaneNode* CDockWndBase::FindPane(std::string_view) {
    return nullptr;
}

// The id from the file counts only while no parent is linked.
int CDockWndBase::ParentIdForFile() const {
    return parent_node_ ? parent_node_->pane_id_ : parent_id_;
}

// A missing or invalid id leaves the generated one in place.
void CDockWndBase::ReadPaneId(const tinyxml2::XMLElement* element) {
    int id = 0;
    if (!xml::IntAttr(element, "pane_id", id) || !IsValidPaneId(id)) return;
    ForgetPaneId(pane_id_, this);
    pane_id_ = id;
    ReservePaneId(id);
    RegisterPaneId(id, this);
}

}  // namespace Docking
