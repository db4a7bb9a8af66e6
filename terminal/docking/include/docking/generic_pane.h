// CGenericPane: the window of a tab pane node (CTabPane). It holds the
// views of the pane's tabs as child widgets and shows the selected one in
// its view area, paints the face, the frame, the tab row (pinned, with more
// than one visible tab) and the caption strip (active or inactive colours by
// where the focus is), and runs the mouse: the caption's close and pin
// buttons, a press on the caption to drag the pane, a press on a tab to
// select it and drag it along the row or, leaving the row, out of the pane
// alone, a double click on the caption to float the pane. Presses take the
// mouse grab until the button is released.
//
// The frame feeds focus changes (QApplication::focusChanged) to FocusChanged;
// the pane then draws itself active exactly while the focus is inside it.
// Messages to the parent window arrive as QorControls message events. GUI
// thread only.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <map>
#include <memory>

#include "docking/core/tab_pane.h"
#include "docking/pane_caption.h"

namespace Docking {

class CGenericPane : public QWidget {
  public:
    // Timer ids: hover of the close button, of the pin button, the focus.
    enum TimerId { kCloseHoverTimer = 1, kPinHoverTimer = 2, kFocusTimer = 3 };
    static constexpr int kHoverInterval = 50;
    static constexpr int kFocusInterval = 250;

    CGenericPane(CTabPane* node, QWidget* parent);
    ~CGenericPane() override;

    CTabPane* Node() const { return node_; }
    CCaption& Caption() { return caption_; }
    const PaneRects& Rects() const { return rects_; }
    const PaneMetrics& Metrics() const { return metrics_; }

    // Layout: metrics when dirty, rectangles, tab widths, the selected view
    // moved to the view area; then a repaint.
    void Relayout();
    void PlaceView(QWidget* view, bool show);
    void ActivateView(QWidget* view);

    // The focus moved to `now` (null: out of the application).
    void FocusChanged(QWidget* now);
    // A timer fired (the timers call it; tests may too).
    void OnTimer(int id);
    bool IsTimerRunning(int id) const;
    void StartTimer(int id, bool start);

    // The compressed tab under a point gives its index and full caption;
    // -1 for any other point.
    int ToolHitTest(QPoint pos, QString* text) const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;

  private:
    bool FocusInside() const;
    bool PointerOver(const CCaptionButton& button) const;
    // The grab ends: drags disarmed, a pressed button released (and its
    // click run when the pointer is still over it), a pending drag ended.
    void ReleaseGrab();
    void OnGrabEnded();
    void StartPaneDrag(QPoint pos, bool single_tab);
    void PaintTabs(QPainter& p, const PaneLook& look);

    CTabPane* node_;
    CCaption caption_;
    PaneMetrics metrics_;
    PaneRects rects_;
    bool metrics_dirty_ = true;
    bool grabbing_ = false;
    bool caption_drag_ = false;
    bool tab_drag_ = false;
    int last_swap_index_ = -1;
    Rect last_swap_rect_;
    QPoint pointer_{-1, -1};
    std::array<QTimer, 3> timers_;
    std::map<const QObject*, const IPaneView*> watched_views_;
};

// The window object a pane frame hands to a tab pane node: a CGenericPane
// made in the host's widget.
std::unique_ptr<IPaneWindow> NewGenericPaneWindow(CTabPane& node);

// The pane window of a node, when it is a CGenericPane that exists.
CGenericPane* GenericPaneOf(const CTabPane* node);

}  // namespace Docking
