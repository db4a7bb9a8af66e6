// CDockSlider: the splitter bar between two groups of layout nodes of one
// parent. Dragging it moves the border: the nodes before it (left or above)
// and after it (right or below) trade size within their minimum sizes, and
// the parent recomputes its children's shares and lays them out again.
//
// The neighbour lists hold layout nodes; a node at most once. While a layout
// is read they hold pane ids, which ResolveLinks turns into nodes (an id that
// names no layout node is dropped). The slider's window (ISliderWindow)
// paints the bar and feeds the drag: BeginDrag, DragTo, EndDrag. GUI thread.
#pragma once

#include <memory>
#include <vector>

#include "docking/core/dock_wnd_base.h"
#include "docking/core/slider_geometry.h"

namespace Docking {

class CVirtualPane;

class CDockSlider : public CDockWndBase {
  public:
    CDockSlider(CDockWndBase* parent, IDockFrame* frame, int style);
    ~CDockSlider() override;

    Size GetMinSize() override;
    void SetVisible(bool visible) override;
    void SetParentWnd(IDockHost* host) override;
    void MoveTo(const Rect& rect, bool redraw) override;
    void MoveOutOfView() override;
    void WriteXml(tinyxml2::XMLElement* parent) override;
    void ReadXml(const tinyxml2::XMLElement* element) override;
    void ResolveLinks() override;

    // Makes the slider's window as a child of `host` (again, when it is gone).
    void CreateSliderWindow(IDockHost* host);
    bool HasWindow() const { return window_ && window_->Exists(); }
    ISliderWindow* GetWindow() const { return window_.get(); }

    bool IsHorizontal() const { return (style_ & kRows) != 0; }

    // side 1: the before list; any other value the after list.
    bool AddNeighbour(CVirtualPane* node, int side);
    bool RemoveNeighbour(CVirtualPane* node, int side);
    // Removes the node from both lists.
    void ForgetNeighbour(const CVirtualPane* node);
    // side != 0: the before list, else the after list.
    void CopyNeighbours(std::vector<CVirtualPane*>& out, int side) const;
    const std::vector<CVirtualPane*>& Before() const { return before_; }
    const std::vector<CVirtualPane*>& After() const { return after_; }
    // The extent along the bar of the shown neighbours, put into `rect`.
    void FitToNeighbours(Rect& rect) const;
    void SetClientEdge(bool client_edge) { client_edge_ = client_edge; }
    bool IsClientEdge() const { return client_edge_; }

    // The limits of the bar's leading edge (lowest) and trailing edge
    // (highest) in client coordinates: what the neighbours can give up
    // beyond their minimum sizes.
    void GetDragLimits(int& lowest, int& highest) const;
    // Before nodes lose `delta` along the drag axis, after nodes gain it;
    // then the parent recomputes its shares.
    void ApplyDrag(int delta);

    // The drag, in the slider's client coordinates along its axis: the
    // press, a pointer move (true when the tracking bar moves), and the end
    // (release or the loss of the mouse grab), which applies the move and
    // lays the parent out again. Returns the delta applied.
    void BeginDrag(int coord);
    bool DragTo(int coord);
    int EndDrag();
    const CSliderDrag& Drag() const { return drag_; }

  private:
    // The least room a list's nodes (or their stand-ins) can give up, never
    // below 0; -1 when no node counts.
    int SpareRoom(const std::vector<CVirtualPane*>& list, bool before) const;
    CVirtualPane* StandIn(CVirtualPane* node, bool towards_start) const;
    void Relayout();

    std::vector<CVirtualPane*> before_;
    std::vector<CVirtualPane*> after_;
    std::vector<int> before_ids_;  // while a layout is being read
    std::vector<int> after_ids_;
    CSliderDrag drag_;
    bool client_edge_ = false;
    std::unique_ptr<ISliderWindow> window_;
};

}  // namespace Docking
