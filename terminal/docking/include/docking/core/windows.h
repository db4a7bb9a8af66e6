// The windows of the docking trees as the Qt-free nodes see them. A node and
// its window are two objects: the nodes (layout nodes, tab panes, sliders)
// live in core and reach their windows, the frame and new nodes only through
// these interfaces. The widgets implement them (zvdocking); headless.h has
// window objects that only record geometry, for tools and tests.
//
// Coordinates: a node's rectangle is in its hosting window's client
// coordinates; window rectangles of top-level (floating) windows and every
// "screen" value are in screen coordinates. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "docking/core/geometry.h"

namespace Docking {

class CDockSlider;
class CTabPaneNode;
class CVirtualPane;

// A window whose client area hosts the windows of a tree's panes and
// sliders: the frame's client area (base docks) or a floating window.
class IDockHost {
  public:
    virtual Point ClientToScreen(Point client) const = 0;

  protected:
    ~IDockHost() = default;
};

// A child window of a node (a slider bar, a pane). The object exists before
// and after its window: Create makes the window (again, when it was
// destroyed with its host), Destroy takes it down; the destructor destroys a
// window that still exists.
class IDockWindow {
  public:
    virtual ~IDockWindow() = default;
    // Creates the window as a child of `host` with an empty rectangle.
    virtual void Create(IDockHost* host) = 0;
    virtual bool Exists() const = 0;
    virtual void Move(const Rect& client_rect, bool redraw) = 0;
    virtual void Show(bool show) = 0;
    // Re-parents the window to `host` (null: no host, the window hidden).
    virtual void SetHost(IDockHost* host) = 0;
    // The window's rectangle in screen coordinates.
    virtual Rect GetWindowRect() const = 0;
    virtual void Destroy() = 0;
};

class ISliderWindow : public IDockWindow {};

// A docked view as the pane nodes see it (the widgets are the views).
class IPaneView {
  public:
    // The view's window text (its title).
    virtual std::string GetWindowText() const = 0;

  protected:
    ~IPaneView() = default;
};

// The window of a tab pane: it shows the views of the pane's tabs, paints
// the pane from its node's state and runs the mouse and the focus.
class IPaneWindow : public IDockWindow {
  public:
    // The view becomes a child of the pane window, moved to the view area,
    // and is shown or hidden.
    virtual void PlaceView(IPaneView* view, bool show) = 0;
    virtual void HideView(IPaneView* view) = 0;
    // The view of the tab being selected is placed, shown and takes the
    // focus (the focus stays where it is when it is inside the view).
    virtual void ActivateView(IPaneView* view) = 0;
    // Layout again (metrics, rectangles, tab widths, the selected view
    // placed), then repaint.
    virtual void Relayout() = 0;
    virtual void Repaint() = 0;
    // A message to the parent window (the slide-out window when unpinned).
    virtual void SendToParent(uint32_t message) = 0;
    // The focus timer that clears the active look once the focus has left.
    virtual void StartFocusTimer(bool start) = 0;
};

// The top-level window a floating tree is shown in. The node that floats
// owns the object and deletes it after DestroyWindow (Unfloat); only a close
// by the user (Close) ends it from the window's side: the window tells its
// content, destroys itself and deletes its own object.
class IFloatingWindow : public IDockHost {
  public:
    virtual ~IFloatingWindow() = default;
    // Creates the window at a screen rectangle, owned by the frame; false
    // when it cannot be created.
    virtual bool Create(const Rect& screen_rect) = 0;
    virtual void SetDockingMode(int mode) = 0;  // 1 floating only, 2 dockable
    // The node becomes the window's content: its windows become children of
    // this window and it is laid out over the client area.
    virtual void SetContent(CVirtualPane* node) = 0;
    virtual bool Exists() const = 0;
    virtual Rect GetWindowRect() const = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void DestroyWindow() = 0;
    // As the close box closes it: the content takes the window rectangle as
    // its floating rectangle and is told (OnFloatingWindowClosed), then the
    // window is destroyed and this object deleted.
    virtual void Close() = 0;
};

// What the nodes ask of the docking frame: layout, the floating list, the
// centre and dock-area rectangles (frame client coordinates), and new window
// objects and pane nodes.
class IDockFrame {
  public:
    virtual void RecalcLayout(bool notify) = 0;
    virtual void AddFloatingTree(CVirtualPane* node) = 0;
    virtual bool IsFloatingTree(const CVirtualPane* node) const = 0;
    virtual void RemoveFloatingTree(CVirtualPane* node) = 0;
    virtual Rect GetCenterRect() const = 0;
    virtual Rect GetDockAreaRect() const = 0;
    // The base dock of side-table row `index` (0 top, 1 bottom, 2 left, 3
    // right), null for any other index.
    virtual CVirtualPane* GetBaseDock(int index) const = 0;
    // The frame's client area, the hosting window of the base docks' trees.
    virtual IDockHost* GetHost() = 0;
    virtual std::unique_ptr<ISliderWindow> NewSliderWindow(CDockSlider& slider) = 0;
    virtual std::unique_ptr<IFloatingWindow> NewFloatingWindow() = 0;
    // A tab pane for a tree being read from the layout file.
    virtual std::unique_ptr<CTabPaneNode> NewPaneNode() = 0;

  protected:
    ~IDockFrame() = default;
};

}  // namespace Docking
