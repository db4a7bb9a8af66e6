/*
 * Steps a whole number up and down from the two halves of one widget. The number is read from the
 * buddy's text where that parses, otherwise from m_pos. A left press steps at once and starts a
 * timer for more steps; both go through Step(), which asks the listeners, clamps to the range,
 * stores the result and reports it. The hot and pressed flags serve the painting, while the
 * direction of a step comes from the pointer's position.
 */
#include "controls/qor_spin_button_ctrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdint>

#include "controls/gdi.h"
#include "controls/screen.h"
#include "controls/sys_color.h"

namespace QorControls {

namespace {

void PaintHalf(QPainter& p, const Rect& half, std::span<const Point> arrow,
               const SpinHalfColors& colors) {
    FillSolidRect(p, half, colors.fill);
    FrameRect(p, half, colors.frame);
    Polygon(p, arrow, colors.arrow);
}

}  // namespace

CQorSpinButtonCtrl::CQorSpinButtonCtrl(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);                 // every move, as a window gets it
    setAttribute(Qt::WA_OpaquePaintEvent);  // the painting covers every pixel
    m_hover_timer.setInterval(kHoverTimerMs);
    connect(&m_hover_timer, &QTimer::timeout, this, &CQorSpinButtonCtrl::OnHoverTimer);
    connect(&m_repeat_timer, &QTimer::timeout, this, &CQorSpinButtonCtrl::OnRepeatTimer);
}

CQorSpinButtonCtrl::~CQorSpinButtonCtrl() = default;

// The bounds may come in reverse, upper below lower; SetPos() and Step() allow for that. The
// current position is not pulled into the new range here.
void CQorSpinButtonCtrl::SetRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
}

// The buddy comes first, so a number typed there counts at the next step. Text that is empty or no
// integer falls back to the last position set.
int CQorSpinButtonCtrl::GetPos() const {
    if (m_buddy) {
        bool ok = false;
        const int pos = m_buddy->property("text").toString().trimmed().toInt(&ok);
        if (ok) return pos;
    }
    return m_pos;
}

int CQorSpinButtonCtrl::SetPos(int pos) {
    const int before = GetPos();
    // std::clamp needs its bounds in ascending order, hence the min and max: with a range of 100
    // to 0, a position of 120 becomes 100. PosChanged is not emitted from here.
    m_pos = std::clamp(pos, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
    if (m_buddy) m_buddy->setProperty("text", QString::number(m_pos));
    return before;
}

// Returns the buddy held before. The new one's text stays as it is until the next SetPos().
QWidget* CQorSpinButtonCtrl::SetBuddy(QWidget* buddy) {
    QWidget* before = m_buddy;
    m_buddy = buddy;
    return before;
}

// 1 for the upper half, -1 for the lower, 0 outside. With a height of 21 the rows 0 to 9 are upper
// and 10 to 20 lower.
int CQorSpinButtonCtrl::HalfAt(QPoint at) const {
    if (!rect().contains(at)) return 0;
    return at.y() < height() / 2 ? 1 : -1;
}

void CQorSpinButtonCtrl::Step(int direction) {
    const int pos = GetPos();
    // The upper half moves towards m_upper, so a reversed range turns the sign. The listeners get
    // a pointer to this local, so they must be connected directly; they may change the delta or
    // refuse the step before it is used.
    SpinDelta step{pos, m_upper < m_lower ? -direction : direction, false};
    emit DeltaPos(&step);
    if (step.refused) return;
    // Added in 64 bits, so that a position near the end of int plus any delta cannot overflow
    // before the clamp.
    const int64_t target =
        std::clamp<int64_t>(static_cast<int64_t>(pos) + step.delta, std::min(m_lower, m_upper),
                            std::max(m_lower, m_upper));
    if (target == pos) return;
    SetPos(static_cast<int>(target));
    emit PosChanged(m_pos);
}

void CQorSpinButtonCtrl::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    // Kept for OnRepeatTimer(), which has no event to take the position from.
    m_mouse_at = at;
    const SpinGeometry g = ComputeSpinGeometry(FromQRect(rect()));
    bool changed = false;
    if (g.upper.Contains({at.x(), at.y()})) {
        if (!m_hot_upper) {
            m_hot_upper = true;
            m_hot_lower = false;
            changed = true;
        }
    } else if (g.lower.Contains({at.x(), at.y()}) && !m_hot_lower) {
        m_hot_lower = true;
        m_hot_upper = false;
        changed = true;
    }
    if (changed) {
        update();
        m_hover_timer.start();
    }
    e->accept();
}

void CQorSpinButtonCtrl::OnHoverTimer() {
    // A poll of the real cursor, since a pointer that has left sends no more moves. While it is
    // inside, the hot half stays and the timer runs on.
    if (rect().contains(mapFromGlobal(CursorPos()))) return;
    m_hot_upper = m_hot_lower = false;
    m_hover_timer.stop();
    update();
}

void CQorSpinButtonCtrl::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return e->ignore();
    e->accept();
    // The pressed look follows the hot half; the step follows the point.
    m_pressed_upper = m_hot_upper;
    m_pressed_lower = !m_hot_upper && m_hot_lower;
    update();
    m_mouse_at = e->position().toPoint();
    m_repeat_direction = HalfAt(m_mouse_at);
    if (m_repeat_direction == 0) return;
    Step(m_repeat_direction);
    m_repeat_timer.start(kAutoRepeatDelayMs);
}

void CQorSpinButtonCtrl::OnRepeatTimer() {
    // The first tick comes after the longer-lived start delay; from then on the repeat interval
    // holds. Away from the pressed half the timer keeps ticking without stepping, so the steps
    // resume when the pointer returns.
    m_repeat_timer.setInterval(kAutoRepeatIntervalMs);
    if (HalfAt(m_mouse_at) == m_repeat_direction) Step(m_repeat_direction);
}

void CQorSpinButtonCtrl::StopRepeat() {
    m_repeat_timer.stop();
    m_repeat_direction = 0;
}

void CQorSpinButtonCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return e->ignore();
    e->accept();
    StopRepeat();
    if (m_pressed_upper || m_pressed_lower) {
        m_pressed_upper = m_pressed_lower = false;
        update();
    }
}

void CQorSpinButtonCtrl::hideEvent(QHideEvent* e) {
    // A hidden widget may not get the release, and the timer would go on stepping. Disabling it is
    // handled the same way in changeEvent().
    StopRepeat();
    m_pressed_upper = m_pressed_lower = false;
    QWidget::hideEvent(e);
}

void CQorSpinButtonCtrl::changeEvent(QEvent* e) {
    if (IsSysColorChange(e)) {
        m_colors_valid = false;
        update();
    } else if (e->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            StopRepeat();
            m_pressed_upper = m_pressed_lower = false;
        }
        update();
    }
    QWidget::changeEvent(e);
}

void CQorSpinButtonCtrl::ComputeColors() {
    m_colors =
        MakeSpinColors(SysColor(COLOR_BTNFACE), SysColor(COLOR_BTNTEXT), SysColor(COLOR_BTNSHADOW),
                       SysColor(COLOR_WINDOW), SysColor(COLOR_HIGHLIGHT),
                       SysColor(COLOR_HIGHLIGHTTEXT), SysColor(COLOR_MENUHILIGHT));
    m_colors_valid = true;
}

void CQorSpinButtonCtrl::paintEvent(QPaintEvent*) {
    if (!m_colors_valid) ComputeColors();
    QPainter p(this);
    const Rect c = FromQRect(rect());
    const SpinGeometry g = ComputeSpinGeometry(c);
    FillSolidRect(p, c, m_colors.face);
    SpinHalfState upper;
    upper.enabled = isEnabled();
    upper.focused = hasFocus();
    upper.pressed = m_pressed_upper;
    upper.hot = m_hot_upper;
    upper.other_pressed = m_pressed_lower;
    // The lower half shares the enabled and focused state and replaces the other three, each half
    // being told whether its neighbour is pressed.
    SpinHalfState lower = upper;
    lower.pressed = m_pressed_lower;
    lower.hot = m_hot_lower;
    lower.other_pressed = m_pressed_upper;
    PaintHalf(p, g.upper, g.up_arrow, ChooseSpinHalfColors(m_colors, upper));
    PaintHalf(p, g.lower, g.down_arrow, ChooseSpinHalfColors(m_colors, lower));
}

}  // namespace QorControls
