// CDockTrees: the frame's trees and their sections of the layout file.
#include "docking/core/dock_trees.h"

#include <algorithm>

#include "docking/core/tab_pane_node.h"
#include "xml_attr.h"

namespace Docking {
namespace {

constexpr const char* kPanes = "Panes";
constexpr const char* kVariables = "Variables";

// Collects tab panes depth first, in child order. Children that match neither cast are skipped.
void PanesBelow(const CVirtualPane* node, std::vector<CTabPaneNode*>& out) {
    for (CDockWndBase* child : node->Children()) {
        if (auto* pane = dynamic_cast<CTabPaneNode*>(child))
            out.push_back(pane);
        else if (auto* sub = dynamic_cast<const CVirtualPane*>(child))
            PanesBelow(sub, out);
    }
}

}  // namespace

// Adds "#0" to a key that contains MyFormViewKey and has fewer than two '#' signs.
// "MyFormViewKey#12" becomes "MyFormViewKey#12#0", while "MyFormViewKey#12#3" and keys of other
// views come back unchanged.
std::string AppendDeskNumber(const std::string& key) {
    if (key.find("MyFormViewKey") == std::string::npos) return key;
    const size_t first = key.find('#');
    if (first != std::string::npos && key.find('#', first + 1) != std::string::npos) return key;
    return key + "#0";
}

// The four docks live as long as this object; a load empties and refills them but does not replace
// them. Their index is the row in kSideTable and also the num written to the file, so reordering
// that table would move saved docks to other sides.
CDockTrees::CDockTrees(IDockFrame* frame) : frame_(frame) {
    for (int i = 0; i < 4; ++i)
        docks_[i] = new CVirtualPane(frame, nullptr, frame ? frame->GetHost() : nullptr,
                                     kSideTable[i].side | kSideTable[i].stacking, true);
}

CDockTrees::~CDockTrees() {
    DestroyAllPanes();
    for (CVirtualPane*& dock : docks_) {
        delete dock;
        dock = nullptr;
    }
}

void CDockTrees::DestroyAllPanes() {
    for (CVirtualPane* dock : docks_)
        if (dock) dock->DestroyChildren();
    // The list is swapped out first, so floating_ is already empty should destroying a tree lead
    // back into this object. Docks are only emptied above, whereas floating trees are owned by the
    // list and deleted.
    std::vector<CVirtualPane*> trees;
    trees.swap(floating_);
    for (CVirtualPane* tree : trees) {
        tree->DestroyChildren();
        tree->Unfloat(nullptr);
        delete tree;
    }
}

// A tree listed twice would be deleted twice by DestroyAllPanes, hence the check.
void CDockTrees::AddFloatingTree(CVirtualPane* node) {
    if (node && !IsFloatingTree(node)) floating_.push_back(node);
}

bool CDockTrees::IsFloatingTree(const CVirtualPane* node) const {
    return std::find(floating_.begin(), floating_.end(), node) != floating_.end();
}

// Only takes the tree off the list. DestroyAllPanes no longer reaches it, so the caller becomes
// responsible for deleting it.
void CDockTrees::RemoveFloatingTree(CVirtualPane* node) {
    std::erase(floating_, node);
}

// Returns a copy, docks first and then floating trees, so a caller's loop survives changes to
// floating_.
std::vector<CVirtualPane*> CDockTrees::Trees() const {
    std::vector<CVirtualPane*> trees(docks_.begin(), docks_.end());
    trees.insert(trees.end(), floating_.begin(), floating_.end());
    return trees;
}

// --- Reading ----------------------------------------------------------------

void CDockTrees::LoadVariables(const CLayoutDocument& doc) {
    // Cleared first, so a document without the value gives false and not the state of the previous
    // layout.
    layout_saved_ = false;
    const tinyxml2::XMLElement* vars = doc.FindSection(kVariables);
    const tinyxml2::XMLElement* saved = vars ? vars->FirstChildElement("LayoutSaved") : nullptr;
    int v = 0;
    if (saved && xml::IntAttr(saved, "value", v)) layout_saved_ = v != 0;
}

// Existing trees are destroyed before the version is checked, so a false result leaves four empty,
// hidden docks and not the former layout. True means the section was accepted, even if single
// trees in it could not be read.
bool CDockTrees::LoadPanes(const CLayoutDocument& doc) {
    DestroyAllPanes();
    // Every dock comes back hidden, as the ones read do, until a view shows.
    for (CVirtualPane* dock : docks_) dock->SetVisible(false);
    const tinyxml2::XMLElement* panes = doc.FindSection(kPanes);
    int version = 0;
    if (!panes || !xml::IntAttr(panes, "version", version) || version != kLayoutVersion)
        return false;
    // Marks the docks already filled, so a second BaseDock with the same num is ignored and not
    // read on top of the first. An entry without a tree is not marked, and a later one may still
    // fill that dock.
    std::array<bool, 4> read{};
    for (const tinyxml2::XMLElement* e = panes->FirstChildElement("BaseDock"); e;
         e = e->NextSiblingElement("BaseDock")) {
        int num = -1;
        if (!xml::IntAttr(e, "num", num) || num < 0 || num > 3 || read[num]) continue;
        const tinyxml2::XMLElement* tree = e->FirstChildElement("VirtualPane");
        if (!tree) continue;
        read[num] = true;
        CVirtualPane* dock = docks_[num];
        if (!ReadDockTree(*dock, tree)) dock->DestroyChildren();
        // Runs after a failed read as well, and takes the side from the table, not from the file.
        dock->SetRootRole(true, kSideTable[num].side | kSideTable[num].stacking);
    }
    const tinyxml2::XMLElement* undocked = panes->FirstChildElement("Undocked");
    // Counts failed trees too, because continue still runs the loop's increment. The limit thus
    // bounds the elements tried, not just the trees kept.
    int count = 0;
    for (const tinyxml2::XMLElement* e = undocked ? undocked->FirstChildElement("VirtualPane")
                                                  : nullptr;
         e && count < kMaxLoadedFloatingTrees; e = e->NextSiblingElement("VirtualPane"), ++count) {
        auto* tree =
            new CVirtualPane(frame_, nullptr, frame_ ? frame_->GetHost() : nullptr, 0, false);
        if (!ReadDockTree(*tree, e)) {
            tree->DestroyChildren();
            delete tree;
            continue;
        }
        tree->SetRootRole(false, 0);
        floating_.push_back(tree);
    }
    return true;
}

std::vector<CTabPaneNode*> CDockTrees::AllPanes() const {
    std::vector<CTabPaneNode*> panes;
    for (CVirtualPane* tree : Trees()) PanesBelow(tree, panes);
    return panes;
}

// Panes must exist before their keys can be renamed, and links are resolved last, when all trees
// have been read. The result of LoadPanes is not needed: after a refusal the later steps simply
// run over empty docks.
void CDockTrees::LoadLayout(const CLayoutDocument& doc) {
    LoadPanes(doc);
    for (CTabPaneNode* pane : AllPanes()) pane->RenameKeys(&AppendDeskNumber);
    FinishLoadedPanes();
}

void CDockTrees::FinishLoadedPanes() {
    ResolveLoadedTrees(Trees());
}

// --- Writing ----------------------------------------------------------------

void CDockTrees::SaveVariables(CLayoutDocument& doc) const {
    tinyxml2::XMLElement* vars = doc.GetSettingsNode(kVariables);
    if (!vars) return;
    // Reuses an element that is already there, so repeated saves do not pile up duplicates.
    auto child = [&](const char* name) {
        tinyxml2::XMLElement* e = vars->FirstChildElement(name);
        return e ? e : vars->InsertNewChildElement(name);
    };
    xml::SetInt(child("FirstStart"), "value", 0);
    xml::SetInt(child("LayoutSaved"), "value", layout_saved_ ? 1 : 0);
}

void CDockTrees::SavePanes(CLayoutDocument& doc) const {
    // The old section has to go first, since the docks below are inserted as new elements.
    // LoadPanes keeps the first BaseDock it meets for each num, so leftovers would win over the
    // new ones.
    doc.RemoveSection(kPanes);
    tinyxml2::XMLElement* panes = doc.GetSettingsNode(kPanes);
    if (!panes) return;
    xml::SetInt(panes, "version", kLayoutVersion);
    for (int i = 0; i < 4; ++i) {
        tinyxml2::XMLElement* base = panes->InsertNewChildElement("BaseDock");
        xml::SetInt(base, "num", i);
        docks_[i]->WriteXml(base);
    }
    tinyxml2::XMLElement* undocked = panes->InsertNewChildElement("Undocked");
    for (CVirtualPane* tree : floating_) tree->WriteXml(undocked);
}

void CDockTrees::SaveGridsNode(CLayoutDocument& doc,
                               const std::function<void(tinyxml2::XMLElement*)>& save) {
    // The section is not removed first as Panes is, so replacing old content is up to the
    // callback.
    tinyxml2::XMLElement* grids = doc.GetSettingsNode("Grids");
    if (grids && save) save(grids);
}

void CDockTrees::RemoveOpenPanes(CLayoutDocument& doc) {
    doc.RemoveSection("OpenPanes");
}

void CDockTrees::CollectVisibleKeys(std::vector<std::string>& keys) const {
    for (CVirtualPane* tree : Trees()) tree->CollectVisibleKeys(keys);
}

void CDockTrees::CollectAllKeys(std::vector<std::string>& keys) const {
    for (CVirtualPane* tree : Trees()) tree->CollectAllKeys(keys);
}

}  // namespace Docking
