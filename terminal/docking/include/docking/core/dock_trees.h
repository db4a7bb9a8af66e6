// CDockTrees: the trees of a docking frame, the four base docks (side table
// order: 0 top, 1 bottom, 2 left, 3 right) and the floating list, with the
// frame's layout-file operations that need no window: reading and writing
// the Variables and Panes sections, the desk-number rule of the keys read,
// resolving the links, and the key lists. The frame (the GUI one or the
// headless one) holds one and hands it its IDockFrame.
//
// Panes: attribute version 256; one BaseDock per base dock (num 0 to 3)
// holding the dock's tree, then Undocked holding the floating trees in list
// order. A Panes element without version 256 is ignored whole (the docks
// stay empty); a BaseDock without a num of 0 to 3, or for a dock already
// read, is skipped; a tree that nests too deep is not read. GUI thread only.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "docking/core/layout_document.h"
#include "docking/core/virtual_pane.h"

namespace Docking {

// At most this many floating trees are read from a file.
inline constexpr int kMaxLoadedFloatingTrees = 1024;

// A key of an instruments window written before desks had numbers gets the
// first desk's: "MyFormViewKey" anywhere in the key, and no "#" after the
// first one (or none at all), appends "#0".
std::string AppendDeskNumber(const std::string& key);

class CDockTrees {
  public:
    static constexpr int kLayoutVersion = 256;

    // Makes the four base docks, hosted in the frame's client area.
    explicit CDockTrees(IDockFrame* frame);
    ~CDockTrees();
    CDockTrees(const CDockTrees&) = delete;
    CDockTrees& operator=(const CDockTrees&) = delete;

    CVirtualPane* BaseDock(int index) const {
        return index >= 0 && index < 4 ? docks_[index] : nullptr;
    }
    const std::vector<CVirtualPane*>& FloatingTrees() const { return floating_; }
    void AddFloatingTree(CVirtualPane* node);
    bool IsFloatingTree(const CVirtualPane* node) const;
    void RemoveFloatingTree(CVirtualPane* node);
    // Base docks 0 to 3, then the floating trees.
    std::vector<CVirtualPane*> Trees() const;
    // Every tab pane of every tree, shown or not.
    std::vector<CTabPaneNode*> AllPanes() const;
    // Every tree destroyed: base docks emptied, floating trees deleted.
    void DestroyAllPanes();

    // The layout file.
    static int GetLayoutVersion() { return kLayoutVersion; }
    bool IsLayoutSaved() const { return layout_saved_; }
    void SetLayoutSaved(bool saved) { layout_saved_ = saved; }
    // Variables/LayoutSaved into the flag (0 when missing).
    void LoadVariables(const CLayoutDocument& doc);
    // The trees of Panes into the docks and the floating list (what was
    // there is destroyed first); false when Panes is missing or ignored.
    bool LoadPanes(const CLayoutDocument& doc);
    // LoadPanes, the desk number of the old instruments-window keys, then
    // FinishLoadedPanes.
    void LoadLayout(const CLayoutDocument& doc);
    // Every tree resolves its id links.
    void FinishLoadedPanes();
    // Variables: FirstStart 0 and LayoutSaved as the flag.
    void SaveVariables(CLayoutDocument& doc) const;
    // Panes replaced: the old element removed, a new one appended at the end
    // of the root.
    void SavePanes(CLayoutDocument& doc) const;
    // The Grids section (made when missing) handed to the frame's column
    // writer.
    static void SaveGridsNode(CLayoutDocument& doc,
                              const std::function<void(tinyxml2::XMLElement* grids)>& save);
    // The OpenPanes section of older files goes.
    static void RemoveOpenPanes(CLayoutDocument& doc);
    // The keys of the visible tabs, or of all tabs, of base docks 0 to 3
    // and then the floating trees, appended.
    void CollectVisibleKeys(std::vector<std::string>& keys) const;
    void CollectAllKeys(std::vector<std::string>& keys) const;

  private:
    IDockFrame* frame_;
    std::array<CVirtualPane*, 4> docks_{};
    std::vector<CVirtualPane*> floating_;
    bool layout_saved_ = false;
};

}  // namespace Docking
