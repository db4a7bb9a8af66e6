// CVirtualPane in the layout file: the VirtualPane element, reading a tree
// back (every node starts hidden; panes and nodes are shown again as their
// views open) and resolving the saved ids into links.
#include <tinyxml2.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "docking/core/layout_ids.h"
#include "docking/core/virtual_pane.h"
#include "node_cast.h"
#include "xml_attr.h"

namespace Docking {
namespace {

bool IsLayoutItem(const tinyxml2::XMLElement* e) {
    int type = 0;
    return xml::IntAttr(e, "type", type) && type == kLayoutNode;
}

// How deep layout nodes nest below `element` (the element is level 1); stops
// counting past `limit`. Iterative, so no text can exhaust the stack.
int TreeDepth(const tinyxml2::XMLElement* element, int limit) {
    // Each element travels with its own level, so a root holding a layout node that holds another
    // one gives 3.
    std::vector<std::pair<const tinyxml2::XMLElement*, int>> todo{{element, 1}};
    int deepest = 0;
    while (!todo.empty()) {
        const auto [e, depth] = todo.back();
        todo.pop_back();
        deepest = std::max(deepest, depth);
        // One element past the limit settles the answer: deepest is then above limit, and the
        // elements still waiting need no visit.
        if (depth > limit) break;
        const tinyxml2::XMLElement* items = e->FirstChildElement("Items");
        for (const tinyxml2::XMLElement* c = items ? items->FirstChildElement() : nullptr; c;
             c = c->NextSiblingElement())
            if (IsLayoutItem(c)) todo.push_back({c, depth + 1});
    }
    return deepest;
}

}  // namespace

// Children write themselves inside Items in the order of children_, so the nesting and order of
// the elements are those of the tree, and ReadElement rebuilds both.
void CVirtualPane::WriteXml(tinyxml2::XMLElement* parent) {
    // The window may have been moved since the rectangle was stored, so a shown floating window is
    // asked for its current one.
    if (floating_ && visible_ && floating_wnd_ && floating_wnd_->Exists())
        floating_rect_ = floating_wnd_->GetWindowRect();
    tinyxml2::XMLElement* e = parent->InsertNewChildElement("VirtualPane");
    xml::SetInt(e, "pane_id", pane_id_);
    xml::SetInt(e, "parent_id", ParentIdForFile());
    xml::SetInt(e, "visible", visible_ ? 1 : 0);
    xml::SetInt(e, "floating", floating_ ? 1 : 0);
    xml::SetInt(e, "is_base", is_base_ ? 1 : 0);
    xml::SetInt(e, "style", style_);
    xml::SetInt(e, "docking_style", docking_style_);
    xml::SetInt(e, "type", type_);
    // Four decimals turn a third into 0.3333; MoveTo accepts a sum that is off by up to 0.01, so
    // such shares are not rescaled.
    xml::SetFixed4(e, "percent", percent_);
    tinyxml2::XMLElement* sliders = e->InsertNewChildElement("Sliders");
    for (int i = 0; i < 4; ++i) {
        tinyxml2::XMLElement* s = sliders->InsertNewChildElement("Slider");
        xml::SetInt(s, "num", i);
        // Links are saved as pane ids, with 0 for an edge without a slider; ResolveLinks skips the
        // 0.
        xml::SetInt(s, "value", edges_[i] ? edges_[i]->GetPaneId() : 0);
    }
    xml::WriteRect(e, "RectFloating", floating_rect_);
    xml::WriteRect(e, "Rect", rect_);
    xml::WriteSize(e, "Size", size_);
    tinyxml2::XMLElement* items = e->InsertNewChildElement("Items");
    for (CDockWndBase* child : children_) child->WriteXml(items);
}

void CVirtualPane::ReadXml(const tinyxml2::XMLElement* element) {
    ReadElement(element, 1);
}

// Fills this node, then creates and reads its children. The attribute readers leave their target
// alone on failure, so a missing or malformed value keeps what the field held before. Edges stay
// plain ids here, because the slider they name may not have been read yet.
void CVirtualPane::ReadElement(const tinyxml2::XMLElement* element, int depth) {
    ReadPaneId(element);
    int v = 0;
    xml::IntAttr(element, "parent_id", parent_id_);
    if (xml::IntAttr(element, "floating", v)) floating_ = v != 0;
    // Only a root can be a base dock; the frame decides which roots are.
    if (xml::IntAttr(element, "is_base", v) && depth == 1) is_base_ = v != 0;
    xml::IntAttr(element, "style", style_);
    xml::IntAttr(element, "docking_style", docking_style_);
    double percent = 0;
    // A share outside 0 to 1, such as 1.5, is ignored and the former one stays.
    if (xml::DoubleAttr(element, "percent", percent) && percent >= 0 && percent <= 1)
        percent_ = percent;
    visible_ = false;  // shown again as its views open

    if (const tinyxml2::XMLElement* sliders = element->FirstChildElement("Sliders")) {
        for (const tinyxml2::XMLElement* s = sliders->FirstChildElement("Slider"); s;
             s = s->NextSiblingElement("Slider")) {
            int num = 0, id = 0;
            if (!xml::IntAttr(s, "num", num) || num < 0 || num > 3 || !xml::IntAttr(s, "value", id))
                continue;
            // The old pointer is dropped at once; the id waits in edge_ids_ until ResolveLinks.
            edges_[num] = nullptr;
            edge_ids_[num] = id;
        }
    }
    xml::ReadRect(element, "RectFloating", floating_rect_);
    xml::ReadRect(element, "Rect", rect_);
    xml::ReadSize(element, "Size", size_);

    const tinyxml2::XMLElement* items = element->FirstChildElement("Items");
    // Bounds the recursion even when a caller comes through ReadXml without the depth check of
    // ReadDockTree.
    if (!items || depth >= kMaxTreeDepth) return;
    for (const tinyxml2::XMLElement* c = items->FirstChildElement(); c;
         c = c->NextSiblingElement()) {
        int type = 0;
        if (!xml::IntAttr(c, "type", type)) continue;
        if (type == kLayoutNode) {
            auto* node =
                new CVirtualPane(frame_, this, frame_ ? frame_->GetHost() : nullptr, 0, false);
            children_.push_back(node);
            node->ReadElement(c, depth + 1);
        } else if (type == kTabPane || type == kSlider) {
            CDockWndBase* child = nullptr;
            if (type == kSlider)
                child = new CDockSlider(this, frame_, 0);
            else if (frame_)
                child = frame_->NewPaneNode().release();
            // Without a frame no tab pane can be made; the item is passed over and its siblings
            // are still read.
            if (!child) continue;
            child->SetParentNode(this);
            children_.push_back(child);
            child->ReadXml(c);
        }
        // Any other type is skipped, as an item without one is.
    }
}

// The second pass of loading, to be run when the elements have been read. Each id is zeroed once
// looked up, so a repeated call does not search for it again.
void CVirtualPane::ResolveLinks() {
    bool unknown = false;
    for (int i = 0; i < 4; ++i) {
        if (edge_ids_[i] == 0) continue;
        edges_[i] = AsSlider(FindPaneById(edge_ids_[i]));
        edge_ids_[i] = 0;
        unknown |= edges_[i] == nullptr;
    }
    // A single edge id that does not lead to a slider costs this node its whole set of children.
    if (unknown) DestroyChildren();
    // The loop runs over a copy, so it does not depend on children_ staying unchanged during the
    // calls.
    const std::vector<CDockWndBase*> children = children_;
    for (CDockWndBase* child : children) child->ResolveLinks();
}

// A root that is no base dock keeps the style and floating state it was read with.
void CVirtualPane::SetRootRole(bool base_dock, int style) {
    is_base_ = base_dock;
    parent_node_ = nullptr;
    if (base_dock) {
        style_ = style;
        floating_ = false;
    }
}

bool ReadDockTree(CVirtualPane& root, const tinyxml2::XMLElement* element) {
    // The depth is measured before anything is read, so a refused element leaves root as it was.
    if (!element || TreeDepth(element, kMaxTreeDepth) > kMaxTreeDepth) return false;
    root.ReadXml(element);
    return true;
}

// Call it after all the trees are read, since an edge may name a slider of a neighbouring dock in
// another tree. The ids are cleared only after the last root, as the lookups need them.
void ResolveLoadedTrees(const std::vector<CVirtualPane*>& roots) {
    for (CVirtualPane* root : roots)
        if (root) root->ResolveLinks();
    ClearPaneIds();
}

}  // namespace Docking
