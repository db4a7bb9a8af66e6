// CDockWndBase: every node of a docking tree (layout node, tab pane,
// slider). A small common state (the id that links nodes in the layout file,
// kind, style, visibility, the floating mark, the share of the parent, the
// hosting window, the frame, the parent node, the rectangle) and the 21
// virtual operations, in slot order, through which the frame, the layout
// nodes and the drag code move, show, hide, save and load nodes.
//
// Pane ids: one process-wide counter (NextPaneId, ReservePaneId); the layout
// id map (layout_ids.h) turns the ids of a file back into nodes while it is
// read. GUI thread only, apart from the counter, which is atomic.
#pragma once

#include <string_view>

#include "docking/core/geometry.h"
#include "docking/core/windows.h"

namespace tinyxml2 {
class XMLElement;
}

namespace Docking {

// The next pane id (the first is 1).
int NextPaneId();
// Keeps the counter at least at `id`, so later nodes never reuse it.
void ReservePaneId(int id);
// The counter's value (the last id handed out or reserved).
int PaneIdCounter();

class CDockWndBase {
  public:
    virtual ~CDockWndBase();  // 0
    CDockWndBase(const CDockWndBase&) = delete;
    CDockWndBase& operator=(const CDockWndBase&) = delete;

    virtual int GetType() const;                                // 1
    virtual int SetType(int type);                              // 2
    virtual int GetStyle() const;                               // 3
    virtual int SetStyle(int style);                            // 4
    virtual int GetDockingStyle() const;                        // 5
    virtual int SetDockingStyle(int style);                     // 6
    virtual Size GetMinSize();                                  // 7
    virtual bool IsVisible() const;                             // 8
    virtual void SetVisible(bool visible);                      // 9
    virtual bool IsFloating() const;                            // 10
    virtual void SetFloating(bool floating);                    // 11
    virtual void SetParentWnd(IDockHost* host);                 // 12
    virtual void SetParentNode(CDockWndBase* node);             // 13
    virtual void SetRect(const Rect& rect);                     // 14
    virtual void MoveTo(const Rect& rect, bool redraw);         // 15
    virtual void MoveOutOfView();                               // 16
    virtual void WriteXml(tinyxml2::XMLElement* parent);        // 17
    virtual void ReadXml(const tinyxml2::XMLElement* element);  // 18
    virtual void ResolveLinks();                                // 19
    virtual CTabPaneNode* FindPane(std::string_view key);       // 20

    IDockHost* GetParentWnd() const { return parent_wnd_; }
    CDockWndBase* GetParentNode() const { return parent_node_; }
    void SetPercent(double percent) { percent_ = percent; }

    int GetPaneId() const { return pane_id_; }
    int GetSavedParentId() const { return parent_id_; }
    double GetPercent() const { return percent_; }
    const Rect& GetRect() const { return rect_; }
    IDockFrame* GetFrame() const { return frame_; }

  protected:
    CDockWndBase();

    // The parent's id as the file says it: the parent node's id, 0 for a
    // root (or the id read when the node has no parent node).
    int ParentIdForFile() const;
    // pane_id of an element: a valid id (1 .. 2^30) is stored, reserved and
    // registered in the layout id map; any other is ignored.
    void ReadPaneId(const tinyxml2::XMLElement* element);

    int pane_id_;
    int parent_id_ = 0;
    int type_ = 0;
    int style_ = 0;
    int docking_style_ = 2;
    bool visible_ = true;
    bool floating_ = false;
    double percent_ = 1.0;
    IDockHost* parent_wnd_ = nullptr;
    IDockFrame* frame_ = nullptr;
    CDockWndBase* parent_node_ = nullptr;
    Rect rect_;
};

}  // namespace Docking
