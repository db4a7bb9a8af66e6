// The slider windows. Both paint the face with a row of raised dots and run
// the same drag: a press takes the mouse, moves are clamped to the limits
// and shown by the tracking bar, and the drag ends and is applied on the
// release and whenever the grab is lost otherwise (the window deactivated,
// the slider hidden).
//
// CDockSliderWnd is the window of a CDockSlider node (the node keeps the
// drag state and applies it to the layout); NewQtSliderWindow makes the
// window object a frame hands to its sliders. CSimpleSlider is a plain
// splitter (the auto-hide slide-out's resize edge): its limits are the
// frame's dock area, and at the end it sends 0x593 with the move
// (start - end, positive left or up) to its parent. GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "docking/core/dock_slider.h"
#include "docking/tracking_bar.h"

namespace Docking {

inline constexpr uint32_t kSliderMovedMessage = 0x593;  // WM_USER + 403

class CSliderWndBase : public QWidget {
  public:
    ~CSliderWndBase() override;
    bool IsDragging() const { return State().dragging; }

  protected:
    explicit CSliderWndBase(QWidget* parent);

    virtual bool Horizontal() const = 0;
    virtual void StartDrag(int coord) = 0;
    virtual bool MoveDrag(int coord) = 0;
    virtual void FinishDrag() = 0;
    virtual const CSliderDrag& State() const = 0;

    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    int Along(const QPointF& p) const;
    void ShowBar();
    void EndDrag();

    std::unique_ptr<CTrackingBar> bar_;
    QPointer<QWidget> watched_window_;
};

class CDockSliderWnd : public CSliderWndBase {
  public:
    CDockSliderWnd(CDockSlider* node, QWidget* parent);
    CDockSlider* Node() const { return node_; }

  protected:
    bool Horizontal() const override { return node_->IsHorizontal(); }
    void StartDrag(int coord) override;
    bool MoveDrag(int coord) override { return node_->DragTo(coord); }
    void FinishDrag() override { node_->EndDrag(); }
    const CSliderDrag& State() const override { return node_->Drag(); }

  private:
    CDockSlider* node_;
};

// The window object of a slider node, on a CDockSliderWnd.
std::unique_ptr<ISliderWindow> NewQtSliderWindow(CDockSlider& node);

class CSimpleSlider : public CSliderWndBase {
  public:
    CSimpleSlider(int style, QWidget* parent, IDockFrame* owner);
    void SetStyle(int style);
    int GetStyle() const { return style_; }
    Size GetThickness() const { return {5, 5}; }
    virtual void MoveTo(const Rect& rect, bool redraw);
    // The frame's dock-area rectangle in this slider's client coordinates,
    // along the drag axis.
    virtual void GetDragLimits(int& lowest, int& highest) const;

  protected:
    bool Horizontal() const override { return (style_ & kRows) != 0; }
    void StartDrag(int coord) override;
    bool MoveDrag(int coord) override { return drag_.Move(coord); }
    void FinishDrag() override;
    const CSliderDrag& State() const override { return drag_; }

  private:
    int style_;
    IDockFrame* owner_;
    CSliderDrag drag_;
};

}  // namespace Docking
