/*
 * Runs the bar between docked nodes: it lists the nodes before and after it, turns a drag into
 * size changes of those nodes, and stores the lists as pane ids in the layout. A drag goes through
 * BeginDrag, DragTo and EndDrag, which applies the delta and has the parent lay itself out again.
 * Loading takes two steps: ReadXml collects ids, and ResolveLinks turns them into pointers once
 * the nodes they name exist. The window is optional; position, visibility and neighbours are kept
 * without one.
 */
#include "docking/core/dock_slider.h"

#include <tinyxml2.h>

#include <algorithm>

#include "docking/core/layout_ids.h"
#include "docking/core/virtual_pane.h"
#include "live_nodes.h"
#include "xml_attr.h"

namespace Docking {

CDockSlider::CDockSlider(CDockWndBase* parent, IDockFrame* frame, int style) {
    type_ = kSlider;
    style_ = style;
    parent_node_ = parent;
    frame_ = frame;
    live::Sliders().insert(this);
}

CDockSlider::~CDockSlider() {
    live::Sliders().erase(this);
    // A layout node may hold this slider as its edge slider, so the live ones are told to drop the
    // pointer before it dangles.
    for (CVirtualPane* node : live::LayoutNodes()) node->ForgetEdgeSlider(this);
}

Size CDockSlider::GetMinSize() {
    return IsHorizontal() ? Size{0, kSliderThickness} : Size{kSliderThickness, 0};
}

void CDockSlider::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (HasWindow()) window_->Show(visible);
}

void CDockSlider::SetParentWnd(IDockHost* host) {
    parent_wnd_ = host;
    if (HasWindow()) window_->SetHost(host);
}

void CDockSlider::MoveTo(const Rect& rect, bool redraw) {
    rect_ = rect;
    if (HasWindow()) window_->Move(rect, redraw);
}

// Shifts the window up and left by its own size, so a 200 by 4 window goes to {-200, -4, 0, 0}.
// MoveTo stores that in rect_ too, so the earlier position is lost until the next layout.
void CDockSlider::MoveOutOfView() {
    if (!HasWindow()) return;
    const Rect w = window_->GetWindowRect();
    MoveTo({-w.Width(), -w.Height(), 0, 0}, false);
}

// The window object is made once, but each call runs Create and Show on it, with the visibility
// stored so far. If there is no frame, or it returns no window, the slider stays windowless.
void CDockSlider::CreateSliderWindow(IDockHost* host) {
    if (!window_ && frame_) window_ = frame_->NewSliderWindow(*this);
    if (!window_) return;
    window_->Create(host);
    window_->Show(visible_);
}

// Side 1 selects before_, any other value after_. Null and repeated nodes are refused, so a node
// stands at most once in each list.
bool CDockSlider::AddNeighbour(CVirtualPane* node, int side) {
    std::vector<CVirtualPane*>& list = side == 1 ? before_ : after_;
    if (!node || std::find(list.begin(), list.end(), node) != list.end()) return false;
    list.push_back(node);
    return true;
}

bool CDockSlider::RemoveNeighbour(CVirtualPane* node, int side) {
    std::vector<CVirtualPane*>& list = side == 1 ? before_ : after_;
    const auto it = std::find(list.begin(), list.end(), node);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// Compares pointers and never reads the node, so it also works for one that is being destroyed.
void CDockSlider::ForgetNeighbour(const CVirtualPane* node) {
    std::erase(before_, node);
    std::erase(after_, node);
}

void CDockSlider::CopyNeighbours(std::vector<CVirtualPane*>& out, int side) const {
    out = side != 0 ? before_ : after_;
}

// Changes only the extent along the slider; the position across it stays as the caller gave it.
// For a horizontal slider, shown neighbours spanning 0 to 100 and 100 to 250 give left 0 and right
// 250. With no shown neighbour the rectangle is left as it was.
void CDockSlider::FitToNeighbours(Rect& rect) const {
    const bool horizontal = IsHorizontal();
    int& start = horizontal ? rect.left : rect.top;
    int& end = horizontal ? rect.right : rect.bottom;
    auto shown = [](const CVirtualPane* n) { return n->IsVisible() && !n->IsFloating(); };
    auto extent = [&](const CVirtualPane* n, int& s, int& e) {
        const Rect& r = n->GetRect();
        s = horizontal ? r.left : r.top;
        e = horizontal ? r.right : r.bottom;
    };
    const CVirtualPane* first = nullptr;
    for (const auto* list : {&before_, &after_}) {
        for (const CVirtualPane* n : *list)
            if (!first && shown(n)) first = n;
    }
    if (!first) return;
    // The first shown neighbour replaces the old extent, since merging with the old one could
    // never make the slider shorter.
    extent(first, start, end);
    for (const auto* list : {&before_, &after_}) {
        for (const CVirtualPane* n : *list) {
            if (!shown(n)) continue;
            int s, e;
            extent(n, s, e);
            start = std::min(start, s);
            end = std::max(end, e);
        }
    }
}

// Finds the node that takes the drag for a listed neighbour: the neighbour itself when shown and
// docked, otherwise a shown sibling the parent finds in the given direction. The result is null if
// the neighbour now has another parent.
CVirtualPane* CDockSlider::StandIn(CVirtualPane* node, bool towards_start) const {
    if (node->IsVisible() && !node->IsFloating()) return node;
    if (node->GetParentNode() != parent_node_) return nullptr;
    const auto* parent = dynamic_cast<const CVirtualPane*>(parent_node_);
    return parent ? parent->FindShownSibling(node, towards_start) : nullptr;
}

int CDockSlider::SpareRoom(const std::vector<CVirtualPane*>& list, bool before) const {
    const bool horizontal = IsHorizontal();
    const int side =
        before ? (horizontal ? kSideTop : kSideLeft) : (horizontal ? kSideBottom : kSideRight);
    int least = -1;
    for (CVirtualPane* entry : list) {
        const CVirtualPane* node = StandIn(entry, before);
        if (!node) continue;
        // A node already below its minimum size gives up nothing.
        const int room = std::max(node->GetSpareRoom(side), 0);
        least = least < 0 ? room : std::min(least, room);
    }
    return least;
}

// Limits count from the slider's near edge, so the upper one includes its thickness. With room 40
// before, 25 after and a thickness of 4, lowest is -40 and highest 29.
void CDockSlider::GetDragLimits(int& lowest, int& highest) const {
    const bool horizontal = IsHorizontal();
    int b = SpareRoom(before_, true);
    int a = SpareRoom(after_, false);
    const auto* parent = dynamic_cast<const CVirtualPane*>(parent_node_);
    if (parent && parent->IsBaseDock() && client_edge_) {
        // The side facing the centre area may grow until the centre is used up.
        (parent->IsReversedDock() ? b : a) = -1;
    }
    const Rect center = frame_ ? frame_->GetCenterRect() : Rect{};
    const int center_extent = horizontal ? center.Height() : center.Width();
    // Still -1 here means that no node limits this side, so the centre's size does.
    if (b < 0) b = center_extent;
    if (a < 0) a = center_extent;
    const int extent = horizontal ? rect_.Height() : rect_.Width();
    lowest = 0 - b;
    highest = extent + a;
}

// Both sides get the same amount with opposite signs: a delta of 10 passes 10 to the nodes before
// and -10 to those after. Percentages are recomputed once all of them have changed.
void CDockSlider::ApplyDrag(int delta) {
    const bool horizontal = IsHorizontal();
    auto shrink = [&](CVirtualPane* node, int by) {
        if (horizontal)
            node->Shrink(0, by);
        else
            node->Shrink(by, 0);
    };
    for (CVirtualPane* entry : before_)
        if (CVirtualPane* node = StandIn(entry, true)) shrink(node, delta);
    for (CVirtualPane* entry : after_)
        if (CVirtualPane* node = StandIn(entry, false)) shrink(node, -delta);
    if (auto* parent = dynamic_cast<CVirtualPane*>(parent_node_)) parent->RecomputePercents();
}

void CDockSlider::Relayout() {
    if (auto* parent = dynamic_cast<CVirtualPane*>(parent_node_)) parent->Relayout();
}

// The limits are worked out once, from the sizes at this moment, and serve the whole drag.
void CDockSlider::BeginDrag(int coord) {
    int low = 0, high = 0;
    GetDragLimits(low, high);
    const int extent = IsHorizontal() ? rect_.Height() : rect_.Width();
    drag_.Begin(coord, 0, extent, low, high);
}

bool CDockSlider::DragTo(int coord) {
    return drag_.Move(coord);
}

// Returns 0 and touches nothing when no drag is under way. Sizes change before Relayout, so that
// the parent lays out with the new ones.
int CDockSlider::EndDrag() {
    if (!drag_.dragging) return 0;
    const int delta = drag_.End();
    ApplyDrag(delta);
    Relayout();
    return delta;
}

void CDockSlider::WriteXml(tinyxml2::XMLElement* parent) {
    tinyxml2::XMLElement* e = parent->InsertNewChildElement("DockSlider");
    xml::SetInt(e, "pane_id", pane_id_);
    xml::SetInt(e, "parent_id", ParentIdForFile());
    xml::SetInt(e, "visible", visible_ ? 1 : 0);
    xml::SetInt(e, "style", style_);
    xml::SetInt(e, "type", type_);
    auto write_list = [&](const char* name, const std::vector<CVirtualPane*>& list) {
        tinyxml2::XMLElement* items = e->InsertNewChildElement(name);
        int num = 0;
        // List order is what counts on reading: ReadXml goes by element order and ignores num. A
        // null entry becomes 0, which ResolveLinks skips.
        for (const CVirtualPane* node : list) {
            tinyxml2::XMLElement* item = items->InsertNewChildElement("Item");
            xml::SetInt(item, "num", num++);
            xml::SetInt(item, "value", node ? node->GetPaneId() : 0);
        }
    };
    write_list("ItemsBefore", before_);
    write_list("ItemsAfter", after_);
}

// Neighbours may not have been read yet, so only their ids are kept here. The stored type is not
// read back, as the constructor sets it.
void CDockSlider::ReadXml(const tinyxml2::XMLElement* element) {
    ReadPaneId(element);
    xml::IntAttr(element, "parent_id", parent_id_);
    xml::IntAttr(element, "style", style_);
    visible_ = false;  // the parent's layout shows it again
    auto read_list = [&](const char* name, std::vector<int>& ids) {
        const tinyxml2::XMLElement* items = element->FirstChildElement(name);
        if (!items) return;
        for (const tinyxml2::XMLElement* item = items->FirstChildElement("Item"); item;
             item = item->NextSiblingElement("Item")) {
            int id = 0;
            if (xml::IntAttr(item, "value", id)) ids.push_back(id);
        }
    };
    read_list("ItemsBefore", before_ids_);
    read_list("ItemsAfter", after_ids_);
}

void CDockSlider::ResolveLinks() {
    // An id that names no layout node (0, unknown, another kind) is dropped,
    // so every entry of the lists is a node.
    auto resolve = [&](std::vector<int>& ids, int side) {
        for (int id : ids) {
            if (id != 0) AddNeighbour(dynamic_cast<CVirtualPane*>(FindPaneById(id)), side);
        }
        // Emptied so that a second call does not look up the same ids again.
        ids.clear();
    };
    resolve(before_ids_, 1);
    resolve(after_ids_, 0);
}

}  // namespace Docking
