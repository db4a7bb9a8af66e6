// CVirtualPane: a layout node of a docking tree. A node holds one tab pane
// (a leaf) or layout nodes stacked as columns (style 4) or rows (style 8)
// with a slider between each two neighbours; every node keeps its share of
// its parent (percent) and its extent in pixels (Size). A tree's root is a
// base dock of the frame or a floating root shown in a floating window.
//
// Invariants (kept by these operations and the docking edits):
// 1. a leaf holds exactly one child, a tab pane whose parent is the leaf;
// 2. a split lists L0, S0, L1, ..., Ln: layout nodes and sliders alternate
//    (a node may also hold a single layout node);
// 3. a base dock has a slider on the centre side of every layout node: the
//    left and top docks list L0, S0, ..., Ln, Sn from the frame edge
//    inwards, the right and bottom (reversed) docks Sn, Ln, ..., S0, L0;
// 4. the slider between two neighbours is the first one's trailing edge link
//    and holds it in its before list, and the second one's leading edge link
//    holding it in its after list;
// 5. a base dock's child links its two cross edges to sliders of the
//    neighbouring docks (after list for a left or top edge, before list for
//    a right or bottom edge).
// A child is shown when it is visible and not floating; only shown children
// take part in layout, minimum sizes, counts and hit tests. A node owns its
// children; deleting a node deletes none of them (DestroyChildren does).
// GUI thread only.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "docking/core/dock_wnd_base.h"

namespace Docking {

class CDockSlider;
class CTabPaneNode;

// Trees deeper than this are not read.
inline constexpr int kMaxTreeDepth = 64;

class CVirtualPane : public CDockWndBase {
  public:
    // A base dock or a node of a tree being read.
    CVirtualPane(IDockFrame* frame, CDockWndBase* parent, IDockHost* host, int style, bool is_base);
    // A node holding `pane` (may be null) as its only child; Size becomes
    // the pane's floating size.
    CVirtualPane(IDockFrame* frame, CDockWndBase* parent, IDockHost* host, CTabPaneNode* pane,
                 int style);
    ~CVirtualPane() override;

    // CDockWndBase
    Size GetMinSize() override;
    void SetVisible(bool visible) override;
    void SetParentWnd(IDockHost* host) override;
    void MoveTo(const Rect& rect, bool redraw) override;
    void MoveOutOfView() override;
    void WriteXml(tinyxml2::XMLElement* parent) override;
    void ReadXml(const tinyxml2::XMLElement* element) override;
    void ResolveLinks() override;
    CTabPaneNode* FindPane(std::string_view key) override;

    // Queries.
    bool IsBaseDock() const { return is_base_; }
    bool IsReversedDock() const;
    int GetBaseDockStyle() const;
    bool IsInBaseDock() const;
    CVirtualPane* GetParentPane() const;
    const std::vector<CDockWndBase*>& Children() const { return children_; }
    int GetChildCount() const { return static_cast<int>(children_.size()); }
    int CountShownChildren() const;
    int CountShownContent() const;
    int CountShownPanes() const;
    CTabPaneNode* GetFirstShownPane() const;
    // The only child when it is a tab pane (a leaf), else null.
    CTabPaneNode* GetLeafPane() const;
    int IndexOfChild(const CDockWndBase* node) const;
    int NextShownIndex(int i) const;
    int PrevShownIndex(int i) const;
    CVirtualPane* FindShownSibling(const CVirtualPane* child, bool towards_start) const;
    CDockSlider* FindShownSlider(const CDockSlider* slider) const;
    int GetSpareRoom(int side) const;
    static CVirtualPane* FindFloatingRoot(CVirtualPane* node);
    static IFloatingWindow* GetFloatingWndOf(CVirtualPane* node);
    Rect GetScreenRect() const;
    bool GetFloatingRect(Rect& out);
    void SetFloatingRect(const Rect& rect) { floating_rect_ = rect; }
    const Rect& FloatingRect() const { return floating_rect_; }
    IFloatingWindow* GetFloatingWnd() const { return floating_wnd_; }
    const std::string& GetKey() const { return key_; }
    Size GetSize() const { return size_; }
    void SetSize(Size size) { size_ = size; }
    Size GetStoredMinSize() const { return min_size_; }

    // Edge links by side bits (16, 32, 64, 128); other values do nothing.
    void SetEdgeSlider(int side, CDockSlider* slider);
    void ClearEdgeSlider(int side);
    void ClearEdgeSliders();
    CDockSlider* GetEdgeSlider(int side) const;
    // Clears every edge link naming `slider`.
    void ForgetEdgeSlider(const CDockSlider* slider);

    // Sizes and layout.
    void Shrink(int dx, int dy);
    void RecomputePercents();
    void Relayout();
    void RelayoutFloatingNodes();

    // Visibility.
    void ShowPane(bool show, bool force);
    void ShowFloating(bool show);
    void OnChildVisibilityChanged(CVirtualPane* child, bool show);
    void ShowChild(CVirtualPane* child);
    void HideChild(CVirtualPane* child, bool relayout);
    void HideIfEmpty();
    void EnsureSliderWindow(CDockSlider* slider);

    // Floating.
    bool Float(const Rect& rect);
    void Unfloat(IDockHost* new_host);
    void OnChildFloated(CVirtualPane* child);
    void OnFloatingWindowClosed();
    void SplitTabGroups(CTabPaneNode* kept);

    // Captions and titles.
    void UpdateCaptionStrips();
    void ShowCaptionStrips();
    void UpdateFloatingTitle(bool walk_up);
    void UpdateAllTitles();
    void SetFloatingCaption(const std::string& caption, const std::string& key);
    void RefreshCaptions();
    void SetPinLook(bool pinned_look);

    // Enumerations and hit test.
    void CollectPanes(std::vector<CTabPaneNode*>& list, bool skip_floating) const;
    void CollectVisibleKeys(std::vector<std::string>& keys) const;
    void CollectAllKeys(std::vector<std::string>& keys) const;
    void CollectFloatingWindows(std::vector<IFloatingWindow*>& list) const;
    int HitTest(Point screen, Rect* preview, CVirtualPane** node, CTabPaneNode** pane) const;
    void DestroyChildren();

    // Takes a child layout node out with its slider (the docking edits and
    // Float): its neighbours take its place, a split left with one leaf
    // becomes a leaf, and a node left without children is deleted, walking
    // up to a base dock or a node that still has children. False when the
    // node is not a child or the list is not as the invariants say.
    bool RemoveChild(CVirtualPane* child);
    // True when `node` is a layout node somewhere below this one.
    bool Contains(const CVirtualPane* node) const;

    // A root read from a file takes its role whatever the file says: a base
    // dock its side and stacking (`style`), a floating root is none.
    void SetRootRole(bool base_dock, int style);

    // Test and edit support: appends a child (its parent becomes this node).
    void AppendChild(CDockWndBase* child);

    // Docking edits: the drop handlers of the frame change the trees' shape
    // through these. A preview rectangle gives the inserted node's extent
    // along the parent's axis (width for columns, height for rows); a node
    // that floats comes out of its floating window first.
    //
    // On a split or a base dock: `node` and a new slider go before or after
    // the child at `index` (an index past the end is the last); the child
    // there gives up the node's extent plus the slider's 4 pixels. Nothing
    // when this node has no children. Neither shares nor layout change.
    void InsertAt(CVirtualPane* node, int index, const Rect& preview, bool before);
    // InsertAt at the index of `sibling`; nothing when it is not a child.
    void InsertBeside(CVirtualPane* node, CVirtualPane* sibling, const Rect& preview, bool before);
    // On the leaf holding `target`: a drop on a docking marker over the
    // pane; side bits 16, 32, 64, 128 in `flags` dock beside the pane, 256
    // merges the node's tabs into it.
    void DockAtTarget(CVirtualPane* node, CTabPaneNode* target, int flags, Size hint);
    // On the leaf the frame's outline hit test found: the drop at a screen
    // point, as the leaf's hit test classifies it.
    void DockAtPoint(CVirtualPane* node, Point screen);
    // False when the drop of `node` on `target` cannot be done; a target
    // inside the dragged tree is possible only below a floating sub-node,
    // which then leaves the dragged tree as a floating tree of its own.
    static bool PrepareDock(CVirtualPane* target, CVirtualPane* node);
    // On the leaf holding `pane`: every tab below `node` moves into the pane
    // in tree order (the first of them selected), and the node is destroyed.
    void MergeIntoPane(CVirtualPane* node, CTabPaneNode* pane);
    // On a base dock: the node docks at the dock's inner (centre) or outer
    // (frame) edge, its extent taken from the centre rectangle and the hint.
    void DockInner(CVirtualPane* node, int side, Size hint);
    void DockOuter(CVirtualPane* node, int side, Size hint);
    void InsertAtInnerEdge(CVirtualPane* node, const Rect& preview, bool recalc);
    void InsertAtOuterEdge(CVirtualPane* node, const Rect& preview);
    // On a base dock: the cross-edge links of a new child, copied from the
    // sibling `reference`, or (null) to the centre-side sliders of the two
    // docks across this one's axis.
    void LinkCornerSliders(CVirtualPane* node, CVirtualPane* reference);
    // On a base dock: the children of the perpendicular dock `dock` without
    // a link on this dock's side take `slider` there.
    void LinkOuterCornerSlider(CVirtualPane* dock, CDockSlider* slider);
    // Destroys and deletes everything below this node (its child list is
    // left as it is: the caller deletes the node).
    void DestroySubtree();

  private:
    friend class CVirtualPaneReader;

    void ReadElement(const tinyxml2::XMLElement* element, int depth);
    void DockBesidePane(CVirtualPane* node, int side, const Rect& preview);
    // Takes `node` from where it is (its floating window or its parent) and
    // makes it a shown, unlinked child-to-be of this base dock; false when
    // it may not go to a dock edge (no base dock, a base dock itself, or a
    // node holding this one).
    bool TakeForEdge(CVirtualPane* node);
    void HideSliderBeside(int i);
    void CloseFloatingWindowAsUser();
    CVirtualPane* CollapseInto(CVirtualPane* only);
    // Deletes a node this one no longer holds: its floating window goes, the
    // frame's floating list forgets it.
    void DeleteEmptied(CVirtualPane* node);
    struct SplitStep;
    void CollectSplitSteps(CTabPaneNode* kept, std::vector<SplitStep>& steps);

    bool is_base_ = false;
    std::array<CDockSlider*, 4> edges_{};  // side table order
    std::array<int, 4> edge_ids_{};        // while a layout is being read
    std::vector<CDockWndBase*> children_;
    Size size_{50, 75};
    Size min_size_{20, 15};
    Rect floating_rect_;
    IFloatingWindow* floating_wnd_ = nullptr;
    std::string key_;
};

// The preview of docking at a side of `rect` (16, 32, 64, 128) with a size
// hint: a strip on that side, its depth the hint's width or height but at
// most 4/5 of the rectangle; any other zone gives the whole rectangle.
Rect SideDockRect(const Rect& rect, int zone, Size hint);

// Reads a whole tree into `root` from its element: false, with nothing
// read, when it nests deeper than kMaxTreeDepth.
bool ReadDockTree(CVirtualPane& root, const tinyxml2::XMLElement* element);
// After a load: every tree resolves its ids, links one side does not
// confirm are dropped (a slider names the node, the node names the slider),
// and the layout id map is emptied.
void ResolveLoadedTrees(const std::vector<CVirtualPane*>& roots);

}  // namespace Docking
