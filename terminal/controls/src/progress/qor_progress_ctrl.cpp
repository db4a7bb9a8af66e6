/*
 * A progress bar that leaves its painting to QProgressBar unless Flat() holds, in which case it
 * fills the rest of the bar with a plain colour and lets Draw paint the filled part.
 * StartAnimation starts a timer whose ticks advance m_offset, and paintEvent hands that offset to
 * Draw, so the picture can move while the value stands still.
 */
#include "controls/qor_progress_ctrl.h"

#include <QPainter>
#include <cstdint>

#include "controls/gdi.h"
#include "controls/gradient_paint.h"
#include "controls/sys_color.h"

namespace QorControls {

CQorProgressCtrl::CQorProgressCtrl(QWidget* parent)
    : QProgressBar(parent),
      m_bar_color(SysColor(COLOR_ACTIVECAPTION)),
      m_second_color(SysColor(COLOR_WINDOW)),
      m_bk_color(SysColor(COLOR_WINDOW)) {
    SetColors(
        {SysColor(COLOR_ACTIVECAPTION), SysColor(COLOR_WINDOW), SysColor(COLOR_ACTIVECAPTION)});
    setTextVisible(false);
    setValue(0);
    // The style's bar repaints only for changes it would show; the flat bar
    // may show every one.
    connect(this, &QProgressBar::valueChanged, this, [this] {
        if (Flat()) update();
    });
    connect(&m_timer, &QTimer::timeout, this, &CQorProgressCtrl::OnAnimationTimer);
}

CQorProgressCtrl::~CQorProgressCtrl() = default;

void CQorProgressCtrl::SetBarColors(COLORREF bar, COLORREF second) {
    m_bar_color = bar;
    m_second_color = second;
}

// Asks for no repaint; the colour shows with the next flat paint.
void CQorProgressCtrl::SetBkColor(COLORREF color) {
    m_bk_color = color;
}

void CQorProgressCtrl::StartAnimation() {
    m_period = kAnimationPeriodMs;
    m_step = 1;
    m_timer.start(m_period);
}

void CQorProgressCtrl::OnAnimationTimer() {
    // Wraps rather than overflows after years of running.
    m_offset = static_cast<int>(static_cast<uint32_t>(m_offset) + static_cast<uint32_t>(m_step));
    update();
}

void CQorProgressCtrl::paintEvent(QPaintEvent* e) {
    if (!Flat()) return QProgressBar::paintEvent(e);
    QPainter p(this);
    const Rect c = FromQRect(rect());
    // Background and bar meet at this x, so neither paints over the other.
    const int end = ProgressFilledEnd(c.left, c.Width(), value(), minimum(), maximum());
    FillSolidRect(p, {end, c.top, c.right, c.bottom}, m_bk_color);
    PainterGradientTarget dc(p, this);
    Draw(dc, c, c.left, end, m_offset);
}

}  // namespace QorControls
