// What the docking tests share (zvdock_testing): trees built from a short
// text on the headless frame, the invariant checker every edit of the trees
// must pass.
//
// Tree text: a name is a leaf whose pane holds one tab of that key (caption
// "Caption <name>"); C(...) stacks columns and R(...) rows of the items
// inside, with a slider between each two; ":0.25" after an item gives its
// share (else equal shares). Built trees are shown: every node visible, pane
// and slider windows made in the given host.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "docking/core/headless.h"
#include "docking/core/tab_pane.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace Docking::test {

// The headless frame as tab panes see it: it records what the panes ask
// (as lines such as "close a", "active 1", "autohide+ 16", "undock b",
// "activated a"), refuses to close the keys in `refuse`, and gives panes
// headless windows (a GUI test gives real ones).
class CFakePaneFrame : public CHeadlessFrame, public IPaneFrame {
  public:
    struct Drag {
        Point screen;
        Rect rect;
        CTabPane* pane;
        bool single_tab;
    };

    // The panes go before the records they report to.
    ~CFakePaneFrame() override { DestroyAllPanes(); }

    bool OnCloseView(const std::string& key, IPaneView* view) override;
    void SetActivePane(CTabPane* pane, bool active) override;
    void OnViewActivated(const std::string& key) override;
    void TrackPaneDrag(Point screen, const Rect& rect, CTabPane* pane, bool single_tab) override;
    void AddAutoHidePane(int side, CTabPane* pane) override;
    void RemoveAutoHidePane(int side, CTabPane* pane) override;
    void UndockTab(CTabPane* pane, const std::string& key) override;
    void OnPaneDestroyed(CTabPane* pane) override;
    std::unique_ptr<IPaneWindow> NewPaneWindow(CTabPane& pane) override;

    std::vector<std::string> calls;
    std::vector<Drag> drags;
    std::vector<std::string> refuse;
};

// While one lives, the trees built take their panes from `maker` (given the
// leaf's name) in place of headless panes holding one tab.
using PaneMaker = std::function<CTabPaneNode*(const std::string& name)>;
class ScopedPaneMaker {
  public:
    explicit ScopedPaneMaker(PaneMaker maker);
    ~ScopedPaneMaker();
    ScopedPaneMaker(const ScopedPaneMaker&) = delete;
    ScopedPaneMaker& operator=(const ScopedPaneMaker&) = delete;

  private:
    PaneMaker previous_;
};

// A tree of its own (the caller owns the root; parent null).
CVirtualPane* BuildTree(CHeadlessFrame& frame, std::string_view text, IDockHost* host = nullptr);
// Base dock `index` (side table order) filled with the items of `text`
// ("a C(b c)"), each with its slider on the centre side, linked as a base
// dock's children are (no corner links).
void BuildBaseDock(CHeadlessFrame& frame, int index, std::string_view text);
// A floating tree: built, appended to the floating list and floated at
// `rect`.
CVirtualPane* FloatTree(CHeadlessFrame& frame, std::string_view text, const Rect& rect);

// The trees of a frame in a document and back, as the layout file keeps
// them: every tree's element under `parent`, base docks 0 to 3 first, then
// the floating trees. Loading reads the first four VirtualPane elements into
// the base docks and each further one into a new floating tree, then
// resolves the links (ResolveLoadedTrees). False when a tree is refused.
void SaveTrees(CHeadlessFrame& frame, tinyxml2::XMLElement* parent);
bool LoadTrees(CHeadlessFrame& frame, const tinyxml2::XMLElement* parent);
// A document's text as tinyxml2 prints it.
std::string PrintXml(const tinyxml2::XMLDocument& doc);

// The pane holding the tab `key` anywhere in the frame's trees, or null.
CHeadlessPane* PaneOf(CHeadlessFrame& frame, const std::string& key);
// The leaf holding it.
CVirtualPane* LeafOf(CHeadlessFrame& frame, const std::string& key);

// Every violation of the trees' invariants (empty when they hold): leaves,
// alternation of nodes and sliders, base-dock sliders on the centre side,
// edge links and neighbour lists naming each other, corner links to the
// neighbouring docks, parents, no node reached from two places and no link
// to a node outside the trees.
std::vector<std::string> CheckTrees(const std::vector<CVirtualPane*>& base_docks,
                                    const std::vector<CVirtualPane*>& floating);
std::vector<std::string> CheckTrees(const CHeadlessFrame& frame);
// One tree with no frame around it.
std::vector<std::string> CheckTree(const CVirtualPane* root);

}  // namespace Docking::test
