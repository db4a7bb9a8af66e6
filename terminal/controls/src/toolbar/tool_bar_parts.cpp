/*
 * Connects Qt's events and style queries to the toolbar, which keeps the buttons, colours and
 * pressed state. The inner widget sizes itself from the button layout, paints frame, background,
 * gripper and buttons in that order, and moves mouse positions into client area coordinates. Mouse
 * events that no button takes are ignored, so they go on to the bar for its drag.
 */
#include "toolbar/tool_bar_parts.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "controls/gdi.h"
#include "controls/qor_tool_bar.h"

namespace QorControls {

ToolBarClient::ToolBarClient(CQorToolBar* bar) : QWidget(bar), m_bar(bar) {
    setMouseTracking(true);
    // Qt no longer erases the widget before painting, so paintEvent has to cover every pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToolBarClient::sizeHint() const {
    // CalcLayout works on a copy, so asking for a size leaves the bar's own layout untouched.
    ToolBarButtons measure = m_bar->m_buttons;
    const Size s = measure.CalcLayout(m_bar->Horizontal(), m_bar->ShowsGripper());
    // The floating frame's border on the three other sides as on the left.
    const QPoint origin = m_bar->ClientOrigin();
    // With an origin of (3, 24), a layout of 100 by 22 gives 106 by 49.
    return {s.cx + 2 * origin.x(), s.cy + origin.y() + origin.x()};
}

void ToolBarClient::resizeEvent(QResizeEvent*) {
    m_bar->Relayout();
}

QPoint ToolBarClient::ToArea(QPoint at) const {
    return at - m_bar->ClientOrigin();
}

bool ToolBarClient::event(QEvent* e) {
    // The close button comes first, so a press on it never reaches the mouse handlers below.
    if (m_bar->FloatingFrame() && m_bar->CloseEvent(e)) return true;
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QPoint at = ToArea(help->pos());
        const int i = m_bar->m_buttons.HitTest({at.x(), at.y()});
        // A negative index means no button was hit. It is handled like a button without a tooltip,
        // and any tip still showing is hidden.
        const std::string tip = i < 0 ? std::string() : m_bar->m_buttons.Buttons()[i].tooltip;
        if (tip.empty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            QToolTip::showText(help->globalPos(), QString::fromStdString(tip), this,
                               m_bar->ButtonRect(i));
        }
        return true;
    }
    return QWidget::event(e);
}

void ToolBarClient::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ToolBarButtons& buttons = m_bar->m_buttons;
    // The button rectangles used below are only valid after a layout.
    if (buttons.LayoutDirty()) m_bar->Relayout();
    const QPoint origin = m_bar->ClientOrigin();
    if (m_bar->FloatingFrame()) {
        m_bar->PaintFloatingFrame(p);
        p.translate(origin);
    }
    // The painter may already be moved by the origin, so the size shrinks by the frame on both
    // sides, which keeps the fill off the border.
    FillSolidRect(p, FromQRect(rect().adjusted(0, 0, -2 * origin.x(), -origin.x() - origin.y())),
                  m_bar->m_colours.background);
    if (m_bar->ShowsGripper()) {
        const Size g = buttons.GripperSize();
        const int m = ToolBarButtons::kMargin;
        const Rect r =
            m_bar->Horizontal() ? Rect{m, 0, m + g.cx, g.cy} : Rect{0, m, g.cx, m + g.cy};
        m_bar->DrawGripper(p, r);
    }
    for (const ToolButton& b : buttons.Buttons()) {
        if (b.IsHidden()) continue;
        if (b.IsSeparator()) {
            m_bar->DrawSeparator(p, b.rect, m_bar->Horizontal());
        } else {
            m_bar->DrawButton(p, b);
        }
    }
}

void ToolBarClient::mouseMoveEvent(QMouseEvent* e) {
    m_bar->MouseMove(ToArea(e->position().toPoint()));
    e->ignore();  // the bar's own drag follows the mouse too
}

void ToolBarClient::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && m_bar->MousePress(ToArea(e->position().toPoint()))) return;
    // Notes whether the press left for the bar was a left one. Any other button clears it.
    m_bar->m_drag_press = e->button() == Qt::LeftButton;
    e->ignore();  // elsewhere: the bar's own drag
}

void ToolBarClient::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && m_bar->m_pressed >= 0) {
        m_bar->MouseRelease(e->position().toPoint());
        return;
    }
    e->ignore();
}

void ToolBarClient::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && m_bar->MouseDoubleClick(ToArea(e->position().toPoint())))
        return;
    e->ignore();
}

// setStyle() does not take ownership of a style, so the bar becomes its parent and deletes it.
ToolBarStyle::ToolBarStyle(CQorToolBar* bar) : m_bar(bar) {
    setParent(bar);
}

int ToolBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                              const QWidget* widget) const {
    // Only the bar itself is changed. Other widgets asking this style get the base style's values.
    if (widget == m_bar) {
        switch (metric) {
            case PM_ToolBarFrameWidth:
            case PM_ToolBarItemMargin:
            case PM_ToolBarItemSpacing:
            case PM_ToolBarHandleExtent:
                return 0;
            default:
                break;
        }
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect ToolBarStyle::subElementRect(SubElement element, const QStyleOption* option,
                                   const QWidget* widget) const {
    if (element == SE_ToolBarHandle && widget == m_bar) return m_bar->HandleRect();
    return QProxyStyle::subElementRect(element, option, widget);
}

}  // namespace QorControls
