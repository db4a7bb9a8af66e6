// The windows a docking drag shows in its marker mode.
//
// CDockPointerWnd: a frameless top-level that takes no focus and stays on
// top, 79 x 79, shaped as the union of its buttons (up to four arrows and a
// centre page, drag_geometry.h), each drawn with a gradient face and an
// arrow, the hot one in hot colours. The drag places one cross over the
// pane under the pointer and single buttons at the frame's edges, asks
// which button is under a point and lights it. The layered kind is
// translucent (alpha 200 of 255; opaque without a compositing manager).
//
// CDockTranspWnd: a translucent top-level that never takes input: either a
// picture of the dragged window following the pointer, or a tinted drop
// preview.
//
// Both exist only during a drag. GUI thread only.
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "controls/core/color.h"
#include "docking/core/geometry.h"

namespace Docking {

class CDockTranspWnd : public QWidget {
  public:
    // The translucency of a preview or a picture, of 255.
    static constexpr int kAlpha = 75;

    CDockTranspWnd();

    // Made at `rect` (screen) with `parent` as owner; shown unless the
    // rectangle is empty. False when it could not be made.
    bool CreatePreview(const Rect& rect, QWidget* parent);
    // From now on shows `window` as it looks (its own frame included).
    void TakeSnapshot(QWidget* window);
    bool HasSnapshot() const { return snapshot_; }

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    bool snapshot_ = false;
    QPixmap picture_;
    QorControls::COLORREF fill_ = 0;
    QorControls::COLORREF frame_ = 0;
};

class CDockPointerWnd : public QWidget {
  public:
    static constexpr int kAlpha = 200;
    static constexpr int kFadeTimer = 1;
    static constexpr int kFadeInterval = 50;
    static constexpr int kHoverTimer = 3;
    static constexpr int kHoverInterval = 500;
    // The colours (0x00BBGGRR).
    static constexpr QorControls::COLORREF kBackColor = 0xFFFFFF;
    static constexpr QorControls::COLORREF kFrameColor = 0x9A4051;
    static constexpr QorControls::COLORREF kLineColor = 0xD9885D;
    static constexpr QorControls::COLORREF kFaceDark = 0xE1C9B4;
    static constexpr QorControls::COLORREF kFaceLight = 0xF3E4D7;
    static constexpr QorControls::COLORREF kHotDark = 0x5194FE;
    static constexpr QorControls::COLORREF kHotLight = 0x8ED3FF;

    explicit CDockPointerWnd(int tag);

    // Made on `target` (screen) with `parent` as owner, showing the buttons
    // of `markers`; `layered` makes it translucent. False when it could not
    // be made.
    bool CreateMarkers(const Rect& target, QWidget* parent, int markers, bool layered);
    // Placed on a new target by the same rule.
    void MoveToTarget(const Rect& target);
    // The button under a screen point; 0 for none.
    int HitTest(Point screen) const;
    // Draws `code` hot (0: none); repaints only on a change.
    void SetHot(int code);
    int Hot() const { return hot_; }
    int GetTag() const { return tag_; }
    int Markers() const { return markers_; }
    bool IsLayered() const { return layered_; }
    const Rect& Target() const { return target_; }
    // How often the window was painted (for the repaint rule).
    int PaintCount() const { return paints_; }
    // The hover timer's tick (tests may call it).
    void OnHoverTimer();
    bool IsHoverTimerRunning() const { return hover_timer_.isActive(); }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    void Place();
    void PaintButton(QPainter& p, int code, bool hot);

    int tag_;
    int markers_ = 31;
    int hot_ = 0;
    int hover_ = 0;
    int alpha_ = kAlpha;
    bool layered_ = false;
    Rect target_;
    int paints_ = 0;
    QTimer fade_timer_;
    QTimer hover_timer_;
    bool moving_ = false;
    QPoint press_offset_;
};

}  // namespace Docking
