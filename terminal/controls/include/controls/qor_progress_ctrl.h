// CQorProgressCtrl: the terminal's progress bar. Range and position are the
// QProgressBar's (position 0 at construction, no text, as the Windows
// control). With a control type value other than 0 it paints its filled part
// with a gradient that spans the whole bar (ACTIVECAPTION, WINDOW,
// ACTIVECAPTION, taken when it is made) and the rest in its background
// colour; otherwise it is the style's bar. A position outside the range
// counts as its nearer end, and a range whose ends are equal shows no filled
// part. StartAnimation moves the gradient one pixel to the right every 25 ms
// for the rest of the bar's life. GUI thread only.
#pragma once

#include <QProgressBar>
#include <QTimer>

#include "controls/core/control_type.h"
#include "controls/core/gradient.h"

namespace QorControls {

class CQorProgressCtrl : public QProgressBar, public CGradient, public CQorControl {
    Q_OBJECT

  public:
    static constexpr int kAnimationPeriodMs = 25;

    explicit CQorProgressCtrl(QWidget* parent = nullptr);
    ~CQorProgressCtrl() override;

    // Stored only: the painting takes its colours from the gradient.
    void SetBarColors(COLORREF bar, COLORREF second);
    // The unfilled part's colour, from the next painting on.
    void SetBkColor(COLORREF color);
    // Starts the animation (again: only restarts its timer).
    void StartAnimation();

    COLORREF BarColor() const { return m_bar_color; }
    COLORREF SecondColor() const { return m_second_color; }
    COLORREF BkColor() const { return m_bk_color; }
    int AnimationOffset() const { return m_offset; }
    bool IsAnimating() const { return m_timer.isActive(); }

  protected:
    void paintEvent(QPaintEvent* e) override;
    // One animation step: the gradient moves on by the step, then a repaint.
    void OnAnimationTimer();

  private:
    COLORREF m_bar_color = 0;
    COLORREF m_second_color = 0;
    COLORREF m_bk_color = 0;
    int m_offset = 0;
    int m_period = kAnimationPeriodMs;
    int m_step = 1;
    QTimer m_timer;
};

}  // namespace QorControls
