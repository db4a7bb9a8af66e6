// The auto-hide bars and their slide-out window.
//
// CSlideBar: one per side of the docking frame, a child of the frame's
// client area placed by the frame's layout. It shows the visible tabs of
// the unpinned panes of its side as tabs along the frame edge (the active
// pane's turned to open towards its slide-out) and takes no room without
// any. A click on a tab selects it in its pane and slides the pane out.
//
// CAutoHidePane: the slide-out, a child of the frame's client area kept
// above its siblings. It grows from the bar's edge tick by tick (5 ms),
// hosts the pane's window beside a resize slider (CSimpleSlider) at the
// edge away from the bar, and slides back in as soon as the focus moves to
// another window of the frame (not the frame itself, its MDI area or
// nothing). Messages from the pane (pinned again 0x590, a tab closed 0x591,
// a tab added 0x592) and from the slider (0x593, the drag) arrive as
// QorControls message events. The ticks can be held, for tests that run
// them one by one with OnTimer. GUI thread only.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "docking/core/auto_hide.h"
#include "docking/core/tab_pane.h"
#include "docking/dock_host.h"
#include "docking/mdi_dock_frame.h"

namespace Docking {

class CAutoHidePane;
class CSimpleSlider;

class CSlideBar : public QWidget, public ISlideBar {
  public:
    // `style`: the side bits with the stacking flag of the bar's side.
    CSlideBar(int style, CMDIDockFrame* frame, QWidget* parent);
    ~CSlideBar() override;
    CSlideBar(const CSlideBar&) = delete;
    CSlideBar& operator=(const CSlideBar&) = delete;

    // ISlideBar
    QWidget* Widget() override { return this; }
    // The visible tabs of all its panes.
    int TabCount() const override;
    // The thickness when a tab is visible, else 0.
    int GetSize() const override;
    void AddPane(CTabPane* pane) override;
    void RemovePane(CTabPane* pane) override;
    // Margins off both ends of a slide-out along the bar; a repaint when
    // either changed.
    void SetOffsets(int start, int end) override;

    // The side bits (and stacking flag) the bar was made with.
    int GetSide() const { return style_; }
    int Side() const { return style_ & kSideMask; }
    void ClearActive();
    void Repaint();
    // The shown pane closed a tab: the bar is repainted, or without a tab
    // left the slide-out closes (and the frame drops an empty bar).
    void OnPaneChanged(CTabPane* pane);
    // A pane that is going away leaves the bar without being touched.
    void ForgetPane(const CTabPane* pane);

    int Thickness() const { return thickness_; }
    const std::vector<CTabPane*>& Panes() const { return panes_; }
    CTabPane* ActivePane() const { return active_; }
    CAutoHidePane* SlideOut() const { return slide_out_; }
    // The rectangle a tab is drawn and hit-tested in; empty when the tab is
    // not on the bar.
    Rect TabRect(const CTabPane* pane, int tab) const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;

  private:
    void ComputeThickness();
    // Every visible tab measured and placed, in paint order.
    std::vector<BarTabPlace> PlaceTabs() const;
    void HideSlideOut();

    int style_;
    CMDIDockFrame* frame_;
    std::vector<CTabPane*> panes_;
    int thickness_ = 0;
    int text_height_ = 0;
    int start_offset_ = 0;
    int end_offset_ = 0;
    Rect clicked_;
    CTabPane* active_ = nullptr;
    CAutoHidePane* slide_out_ = nullptr;  // owned
};

class CAutoHidePane : public QWidget, public IQtDockHost {
  public:
    enum TimerId { kSlideOutTimer = 1, kSlideInTimer = 2, kFocusWatch = 3 };
    static constexpr int kTickInterval = 5;

    explicit CAutoHidePane(int style);
    ~CAutoHidePane() override;
    CAutoHidePane(const CAutoHidePane&) = delete;
    CAutoHidePane& operator=(const CAutoHidePane&) = delete;

    // Made a hidden child of the frame's client area, with its slider.
    void CreateSlideOut(CMDIDockFrame* frame, CSlideBar* bar);
    // Slides `pane` out to `final_rect` (frame client coordinates).
    void ShowPane(CTabPane* pane, const Rect& final_rect);
    // At once: the ticks stop, the pane's window goes back to the frame
    // hidden, the bar clears its active pane, the slide-out hides.
    void Close();
    void SetSide(int style) { style_ = style; }
    int GetSide() const { return style_; }

    CTabPane* ShownPane() const { return pane_; }
    CSimpleSlider* Slider() const { return slider_; }
    bool IsSliding() const { return sliding_; }
    int Step() const { return step_; }
    const Rect& FinalRect() const { return final_; }
    const Rect& CurrentRect() const { return current_; }

    // A tick of timer `id` (the timers call it; tests holding the ticks
    // call it themselves).
    void OnTimer(int id);
    bool IsTimerRunning(int id) const;
    // While held, timers are only marked running and never fire.
    static void HoldTimers(bool hold);
    // The focus moved to `now` (null: nowhere in the application).
    void OnFocusChanged(QWidget* now);
    // A pane that is going away is forgotten without being touched.
    void ForgetPane(const CTabPane* pane);

    // IQtDockHost
    QWidget* HostWidget() override { return this; }
    Point ClientToScreen(Point p) const override;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

  private:
    int Side() const { return style_ & kSideMask; }
    void StartTimer(int id);
    void KillTimer(int id);
    void LayOut();
    void MoveToCurrent();

    int style_;
    CSlideBar* bar_ = nullptr;
    CTabPane* pane_ = nullptr;
    CSimpleSlider* slider_ = nullptr;  // a child
    CMDIDockFrame* frame_ = nullptr;
    Rect final_;
    Rect current_;
    bool sliding_ = false;
    int step_ = 0;
    bool running_[3] = {false, false, false};
    QTimer timers_[2];
};

}  // namespace Docking
