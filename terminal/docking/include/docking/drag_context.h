// CDragContext: one drag of the docking framework from the button press to
// the drop: a floating window dragged by its caption, a docked pane by its
// caption strip, or one tab dragged out of its pane's tab strip. It tracks
// the pointer in a modal loop of its own, shows where the dragged window
// would land and at the drop docks the dragged tree (the frame's drop
// handlers) or leaves it floating where it was dropped.
//
// Two modes, chosen when the context is made from the frame's docking type:
// - markers (type 2): the dragged tree floats at once and its window is
//   replaced by a translucent picture that follows the pointer; markers
//   show at the four edges and in the centre of the frame and over the pane
//   under the pointer, and a translucent preview shows the drop area of the
//   arrow under the pointer. A drop on an arrow docks; any other drop
//   leaves the window floating where the picture is.
// - outline (any other type): a halftone outline of the frame thickness
//   follows the pointer, the dragged rectangle or, over a pane or an edge
//   of the centre area, the half the drop would take. A drop over a target
//   docks; any other drop moves or floats the window to the outline.
//
// The loop: the source pane (else the floating window, else the picture)
// grabs mouse and keyboard; moves track, the left release drops, Escape and
// the right button cancel, other keys are dropped, everything else is
// dispatched. Losing the grab, the application going inactive and the
// application quitting cancel. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <memory>
#include <vector>

#include "docking/core/geometry.h"
#include "docking/mdi_dock_frame.h"

class QEventLoop;

namespace Docking {

class CDockPointerWnd;
class CDockTranspWnd;
class CFloatingWnd;
class CGenericPane;
class CTabPane;
class CDragOutline;

class CDragContext : public QObject {
  public:
    enum Mode { kOutline = 1, kMarkers = 2 };
    // How often the loop looks whether its window still holds the mouse.
    static constexpr int kGrabWatchInterval = 50;

    // A drag of a floating window.
    CDragContext(CMDIDockFrame* frame, CFloatingWnd* window);
    // A drag of a docked pane, or of its selected tab alone (`tear_off`).
    CDragContext(CMDIDockFrame* frame, CTabPane* source, bool tear_off);
    ~CDragContext() override;
    CDragContext(const CDragContext&) = delete;
    CDragContext& operator=(const CDragContext&) = delete;

    // Runs the whole drag from `point` (screen) with the dragged window's
    // screen rectangle. True when it ended with a drop.
    virtual bool Track(Point point, const Rect& rect);

    int DragMode() const { return mode_; }
    // The drag being tracked; null when none is.
    static CDragContext* Current();
    // What the drag shows (null when not shown).
    CDockPointerWnd* PaneCross() const { return pane_cross_; }
    CDockPointerWnd* FrameMarker(int i) const { return frame_markers_[i].window; }
    CDockTranspWnd* Preview() const { return preview_; }
    CDockTranspWnd* Snapshot() const { return snapshot_; }
    CFloatingWnd* Floating() const { return floating_; }
    const Rect& DragRect() const { return drag_rect_; }
    const Rect& OutlineRect() const { return outline_rect_; }
    // The outline of the outline mode shows.
    bool OutlineShown() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    struct MarkerRecord {
        int markers;
        int tag;
        CDockPointerWnd* window;
    };

    void SelectDragMode();
    void BeginDrag();
    bool RunLoop();
    void Move(Point point);
    void Drop();
    void EndDrag(bool dropped);
    enum Ending { kRunning, kDropped, kCancelled };
    // The loop ends (once) with a drop or a cancel.
    void Finish(Ending how);
    Rect DockAreaScreenRect() const;
    void DrawOutline(bool erase);
    // The tab of the source pane moved into a new pane of a new floating
    // root; null when it could not be.
    CVirtualPane* TearOff();
    QWidget* Grabber() const;

    CMDIDockFrame* frame_;
    CFloatingWnd* floating_ = nullptr;
    CTabPane* source_ = nullptr;
    bool tear_off_ = false;
    Rect fallback_rect_;
    Rect drag_rect_;
    std::unique_ptr<CDragOutline> outline_;
    bool tracking_ = false;
    Rect outline_rect_;
    Rect last_outline_;
    Size last_size_;
    Rect hit_rect_;
    Point last_point_;
    int hit_ = 0;
    CDockTranspWnd* snapshot_ = nullptr;
    CDockTranspWnd* preview_ = nullptr;
    CDockPointerWnd* hot_ = nullptr;
    CDockPointerWnd* pane_cross_ = nullptr;
    std::array<MarkerRecord, 5> frame_markers_;
    CTabPane* target_ = nullptr;
    Rect target_rect_;
    int mode_ = kOutline;
    int last_code_ = 0;
    std::vector<CTabPane*> candidates_;
    // The loop.
    QEventLoop* loop_ = nullptr;
    QPointer<QWidget> grabber_;
    Ending ending_ = kRunning;
    Point drop_point_;
};

// The frame's drag runner: a CDragContext for the request, tracked.
bool RunDockingDrag(CMDIDockFrame& frame, const CMDIDockFrame::DragRequest& drag);
// Whether the application has begun to quit (a drag then cancels).
bool IsApplicationQuitting();
// Starts watching for the application's quit; the frame calls it.
void WatchApplicationQuit();

}  // namespace Docking
