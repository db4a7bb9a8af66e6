/*
 * Draws a flat frame and arrow button over Qt's own combo box painting and keeps the flags that
 * pick its look. Focus, hover and an open list each change a flag and ask for a repaint;
 * paintEvent turns the flags into one state for DrawFrame, where an open list outranks hover and
 * focus. Hover is polled by a timer, which starts when the mouse enters or moves and stops itself
 * once neither mouse nor focus holds the combo. With direct keys on, key events skip QComboBox's
 * event handling and go straight to the key handlers.
 */
#include "controls/qor_combo_box.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "controls/core/flat_look.h"
#include "controls/gdi.h"
#include "controls/screen.h"
#include "controls/sys_color.h"

namespace QorControls {

CQorComboBox::CQorComboBox(QWidget* parent) : QComboBox(parent) {
    setMouseTracking(true);
    ComputeColors();
    m_hover_timer.setInterval(kHoverTimerMs);
    connect(&m_hover_timer, &QTimer::timeout, this, &CQorComboBox::OnHoverTimer);
}

CQorComboBox::~CQorComboBox() = default;

void CQorComboBox::ComputeColors() {
    m_colors.window = SysColor(COLOR_WINDOW);
    m_colors.shadow = SysColor(COLOR_BTNSHADOW);
    m_colors.accent = SysColor(COLOR_MENUHILIGHT);
    m_colors.text = SysColor(COLOR_BTNTEXT);
    m_colors.face = SysColor(COLOR_BTNFACE);
    m_colors.hover_fill = QorBlendColor(SysColor(COLOR_WINDOW), SysColor(COLOR_HIGHLIGHT));
    m_colors.pressed_fill = QorBlendColor(SysColor(COLOR_HIGHLIGHT), SysColor(COLOR_WINDOW));
    m_colors.highlight_text = SysColor(COLOR_HIGHLIGHTTEXT);
    // Zero marks the cached width as unknown, so ThumbWidth asks the style again on its next call.
    m_thumb_width = 0;
}

// Measures the arrow on first use and keeps the result until ComputeColors resets it. If the style
// reports no arrow width, the scroll bar extent stands in.
int CQorComboBox::ThumbWidth() const {
    if (m_thumb_width == 0) {
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        const QRect arrow =
            style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, this);
        m_thumb_width =
            arrow.width() > 0 ? arrow.width() : style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    }
    return m_thumb_width;
}

void CQorComboBox::SetDirectKeys(bool on) {
    m_direct_keys = on;
}

// Compares screen coordinates, so the answer comes from the cursor's present position and needs no
// mouse event.
bool CQorComboBox::IsMouseOver() const {
    return QRect(mapToGlobal(QPoint(0, 0)), size()).contains(CursorPos());
}

void CQorComboBox::DrawFrame(QPainter& p, int state) {
    const Rect c = FromQRect(rect());
    const bool enabled = isEnabled();
    if (enabled) {
        FrameRect(p, c.Deflated(1), m_colors.window);
    } else {
        FrameRect(p, c, m_colors.shadow);
        FrameRect(p, c.Deflated(1), m_colors.face);
    }
    const ComboDropGeometry g = ComputeComboDrop(c, ThumbWidth());
    FillSolidRect(p, g.button, enabled ? m_colors.window : m_colors.face);
    // The first corner is repeated at the end to close the outline.
    const Point arrow[] = {g.arrow[0], g.arrow[1], g.arrow[2], g.arrow[0]};
    if (!enabled) {
        Polygon(p, arrow, m_colors.shadow);
        return;
    }
    COLORREF outer = m_colors.window;
    COLORREF fill = m_colors.face;
    COLORREF arrow_color = m_colors.text;
    switch (state) {
        case kNormal:
            break;
        case kHot:
            outer = m_colors.accent;
            fill = m_colors.hover_fill;
            break;
        case kDropped:
            outer = m_colors.accent;
            fill = m_colors.pressed_fill;
            arrow_color = m_colors.highlight_text;
            break;
        default:
            return;
    }
    FrameRect(p, c, outer);
    FillSolidRect(p, g.button, fill);
    // Deflating by -1 grows the rectangle, so the accent line runs one pixel outside the button
    // fill.
    if (state != kNormal) FrameRect(p, g.button.Deflated(-1), m_colors.accent);
    Polygon(p, arrow, arrow_color);
}

void CQorComboBox::paintEvent(QPaintEvent* e) {
    {
        // This painter must end before the base class opens its own, as Qt allows one active
        // painter per widget; hence the inner block.
        QPainter p(this);
        FillSolidRect(p, FromQRect(rect()), m_colors.face);
    }
    QComboBox::paintEvent(e);
    if (!FlatExactly()) return;
    const int state = m_dropped ? kDropped : (m_focused || m_hot_drawn) ? kHot : kNormal;
    QPainter p(this);
    DrawFrame(p, state);
}

void CQorComboBox::OnHoverTimer() {
    if (!FlatExactly()) return;
    // While the list is open the hot flag is dropped but the timer keeps running. The first tick
    // after closing sets the flag again if the mouse or the focus is still here.
    if (m_dropped) {
        if (m_hot_drawn) {
            m_hot_drawn = false;
            update();
        }
        return;
    }
    // m_hot_drawn remembers the last look asked for, so a tick that finds nothing changed causes
    // no repaint.
    if (!IsMouseOver() && !m_focused) {
        m_hover_timer.stop();
        if (m_hot_drawn) {
            m_hot_drawn = false;
            update();
        }
    } else if (!m_hot_drawn) {
        m_hot_drawn = true;
        update();
    }
}

void CQorComboBox::StartHover() {
    if (!FlatExactly() || !IsMouseOver()) return;
    m_hover_timer.start();
    // Runs one check at once, so the hot look does not wait for the first timer interval.
    OnHoverTimer();
}

void CQorComboBox::enterEvent(QEnterEvent* e) {
    QComboBox::enterEvent(e);
    StartHover();
}

void CQorComboBox::mouseMoveEvent(QMouseEvent* e) {
    StartHover();
    QComboBox::mouseMoveEvent(e);
}

void CQorComboBox::mousePressEvent(QMouseEvent* e) {
    if (FlatExactly()) update();
    QComboBox::mousePressEvent(e);
}

void CQorComboBox::mouseReleaseEvent(QMouseEvent* e) {
    if (FlatExactly()) update();
    QComboBox::mouseReleaseEvent(e);
}

void CQorComboBox::focusInEvent(QFocusEvent* e) {
    QComboBox::focusInEvent(e);
    if (FlatExactly()) {
        m_focused = true;
        update();
    }
}

void CQorComboBox::focusOutEvent(QFocusEvent* e) {
    QComboBox::focusOutEvent(e);
    // The drop list takes the keyboard while it is open; the combo keeps its
    // focus look, as the list of a Windows combo never takes the focus.
    if (FlatExactly() && e->reason() != Qt::PopupFocusReason) {
        m_focused = false;
        update();
    }
}

void CQorComboBox::changeEvent(QEvent* e) {
    QComboBox::changeEvent(e);
    if (IsSysColorChange(e)) {
        ComputeColors();
        update();
    }
}

void CQorComboBox::showPopup() {
    QComboBox::showPopup();
    // The view's window is what moves and hides, not the view inside it. If that is the combo's
    // own window, or the popup did not open, there is nothing to track.
    QWidget* list = view() ? view()->window() : nullptr;
    if (!list || list == window() || !list->isVisible()) return;
    if (!m_dropped) {
        list->removeEventFilter(this);
        list->installEventFilter(this);
    }
    m_dropped = true;
    const Rect now = FromQRect(list->geometry());
    const Rect inside = KeepInsideHorizontally(now, FromQRect(WorkArea(this)));
    if (!(inside == now)) list->move(inside.left, inside.top);
    update();
}

bool CQorComboBox::eventFilter(QObject* watched, QEvent* e) {
    // Hiding the list window ends the dropped state, however the list was closed. The event is
    // noted here and still passed on.
    if (m_dropped && e->type() == QEvent::Hide && view() && watched == view()->window()) {
        m_dropped = false;
        update();
    }
    return QComboBox::eventFilter(watched, e);
}

// The event must be a key event, because its key is read before its type is checked.
bool CQorComboBox::HandleDirectKey(QEvent* e) {
    auto* key = static_cast<QKeyEvent*>(e);
    const bool deleting = key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace;
    switch (e->type()) {
        case QEvent::ShortcutOverride:
            break;  // no shortcut takes the key
        case QEvent::KeyPress:
            // Set before the press handler and cleared after the release handler, so both run with
            // the flag on for Delete and Backspace.
            if (deleting) m_deleting_key_down = true;
            keyPressEvent(key);
            break;
        case QEvent::KeyRelease:
            keyReleaseEvent(key);
            if (deleting) m_deleting_key_down = false;
            break;
        default:
            return false;
    }
    // Accepted whatever the handler decided, so the key does not travel on to the parent widget.
    e->accept();
    return true;
}

bool CQorComboBox::event(QEvent* e) {
    // QWidget::event would use Tab and Backtab to move the focus; going round it lets
    // keyPressEvent receive them too.
    if (m_direct_keys && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease ||
                          e->type() == QEvent::ShortcutOverride))
        return HandleDirectKey(e);
    return QComboBox::event(e);
}

}  // namespace QorControls
