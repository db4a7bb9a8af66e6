/*
 * Implements the frameless tool window that carries a floating pane tree, drawing its own border,
 * caption and close box. The tree in content_ is laid out inside client_, and every resize passes
 * the new size on to it. A press on the border resizes; a press on the caption either arms a
 * docking drag, which the frame takes over on the first move, or moves the window plainly.
 * DestroyWindow, Close and the menu's close command all pass through OnDestroy, which does its
 * work once and sets destroyed_. Create builds the menu and shows the window.
 */
#include "docking/floating_wnd.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "controls/core/messages.h"
#include "controls/core/sys_colors.h"
#include "controls/fonts.h"
#include "controls/gdi.h"
#include "controls/marlett.h"
#include "controls/sys_color.h"
#include "docking/core/tab_pane.h"
#include "docking/core/virtual_pane.h"
#include "docking/dock_view.h"
#include "docking/mdi_dock_frame.h"

namespace Docking {

namespace qc = QorControls;

namespace {

// One set of texts is shared by all floating windows, with these defaults until
// SetFloatingMenuTexts replaces them.
struct MenuTexts {
    std::string floating = "Floating";
    std::string dockable = "Dockable";
    std::string close = "Close";
};

MenuTexts& Texts() {
    static MenuTexts texts;
    return texts;
}

}  // namespace

// The texts are copied into a window's menu by Create, so a change reaches only windows created
// afterwards.
void SetFloatingMenuTexts(const std::string& floating, const std::string& dockable,
                          const std::string& close) {
    Texts() = {floating, dockable, close};
}

CFloatingWnd::CFloatingWnd(CMDIDockFrame* frame)
    : QWidget(frame, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      frame_(frame),
      client_(new QWidget(this)) {
    setObjectName(QStringLiteral("FloatingWnd"));
    client_->setObjectName(QStringLiteral("FloatingClient"));
    // paintEvent fills the whole window itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is down, and the resize cursors over the
    // border would not appear.
    setMouseTracking(true);
}

CFloatingWnd::~CFloatingWnd() {
    // The tree's windows are not ours: they leave before the window goes.
    if (content_ && content_->GetParentWnd() == static_cast<IFloatingWindow*>(this))
        content_->SetParentWnd(nullptr);
}

QRect CFloatingWnd::CaptionRect() const {
    return QRect(kSizingBorder, kSizingBorder, std::max(width() - 2 * kSizingBorder, 0),
                 kSmallCaptionHeight);
}

// A square with 2 pixels free above, below and to its right. QRect::right() is the last pixel
// inside: with a caption from 0 to 99 and a side of 12, the box covers 86 to 97.
QRect CFloatingWnd::CloseBoxRect() const {
    const QRect c = CaptionRect();
    const int side = kSmallCaptionHeight - 4;
    return QRect(c.right() - side - 1, c.top() + 2, side, side);
}

// What remains inside the border and below the caption. The size stops at zero when the window is
// smaller than its own edges.
QRect CFloatingWnd::ClientRect() const {
    const int top = kSizingBorder + kSmallCaptionHeight;
    return QRect(kSizingBorder, top, std::max(width() - 2 * kSizingBorder, 0),
                 std::max(height() - top - kSizingBorder, 0));
}

// The point is relative to the client area, not to the window with its border and caption.
Point CFloatingWnd::ClientToScreen(Point p) const {
    const QPoint g = client_->mapToGlobal(QPoint(p.x, p.y));
    return {g.x(), g.y()};
}

bool CFloatingWnd::Create(const Rect& r) {
    if (!frame_) return false;
    // A window needs some size, so an empty rectangle still gives one pixel each way.
    setGeometry(r.left, r.top, std::max(r.Width(), 1), std::max(r.Height(), 1));
    client_->setGeometry(ClientRect());
    menu_ = new QMenu(this);
    const std::pair<int, const std::string*> items[] = {{kFloatingCmd, &Texts().floating},
                                                        {kDockableCmd, &Texts().dockable},
                                                        {0, nullptr},
                                                        {kCloseCmd, &Texts().close}};
    for (const auto& [id, text] : items) {
        // The entry without a text stands for the separator.
        if (!text) {
            menu_->addSeparator();
            continue;
        }
        QAction* a = menu_->addAction(QString::fromStdString(*text));
        a->setData(id);
        a->setCheckable(id != kCloseCmd);
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    closed_by_command_ = false;
    created_ = true;
    show();
    return true;
}

// Takes over the node: a different tree held before is destroyed and deleted. Setting the same
// node again only lays it out anew, and null leaves the window empty.
void CFloatingWnd::SetContent(CVirtualPane* node) {
    if (content_ && content_ != node) {
        CVirtualPane* old = content_;
        // Cleared before the teardown, so that a call back into this window does not find the tree
        // that is going away.
        content_ = nullptr;
        old->DestroyChildren();
        delete old;
    }
    content_ = node;
    if (content_) content_->SetParentWnd(static_cast<IFloatingWindow*>(this));
    LayoutContent();
}

void CFloatingWnd::LayoutContent() {
    client_->setGeometry(ClientRect());
    // The tree's coordinates start at the client area's corner, so the caption and border are left
    // out here.
    if (content_) content_->MoveTo({0, 0, client_->width(), client_->height()}, true);
}

// Right and bottom lie one past the last pixel: x 100 and width 200 give a right edge of 300,
// where QRect::right() would say 299.
Rect CFloatingWnd::GetWindowRect() const {
    const QRect g = geometry();
    return {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

void CFloatingWnd::SetTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
    update(CaptionRect());
}

// --- Ending ----------------------------------------------------------------------

void CFloatingWnd::OnDestroy() {
    // Every way of ending comes through here, and some callers may follow one another, so a second
    // call does nothing.
    if (destroyed_) return;
    EndGrab();
    frame_->OnPaneDestroyed(this);
    if (content_) {
        // The tree keeps the last position, which it can use when it floats again.
        content_->SetFloatingRect(GetWindowRect());
        if (closed_by_command_) content_->OnFloatingWindowClosed();
    }
    // Set before hide, so that the activation change hiding may cause is ignored by changeEvent.
    destroyed_ = true;
    hide();
}

void CFloatingWnd::DestroyWindow() {
    OnDestroy();
    // The node that owns this object deletes it.
}

void CFloatingWnd::Close() {
    if (destroyed_) return;
    if (content_) {
        content_->SetFloatingRect(GetWindowRect());
        // The tree is told here, and closed_by_command_ stays false, so OnDestroy does not tell it
        // a second time.
        content_->OnFloatingWindowClosed();
    }
    OnDestroy();
    // The tree may have a new parent by now; its link is cleared only if it still points to this
    // window.
    if (content_ && content_->GetParentWnd() == static_cast<IFloatingWindow*>(this))
        content_->SetParentWnd(nullptr);
    content_ = nullptr;
    // Close can be called from this window's own mouse or close event, so the object has to
    // outlive the handler.
    deleteLater();
}

void CFloatingWnd::closeEvent(QCloseEvent* e) {
    // The window system's close is the close box's.
    e->ignore();
    Close();
}

void CFloatingWnd::OnCommand(int id) {
    if (destroyed_) return;
    switch (id) {
        case kFloatingCmd:
            if (mode_ & kFloatingOnly) return;
            mode_ = kFloatingOnly;
            if (content_) {
                content_->SetDockingStyle(kFloatingOnly);
                // Switching to floating-only also splits the tab groups; switching back to
                // dockable does not join them again.
                content_->SplitTabGroups(nullptr);
            }
            return;
        case kDockableCmd:
            if (mode_ & kDockable) return;
            mode_ = kDockable;
            if (content_) content_->SetDockingStyle(kDockable);
            return;
        case kCloseCmd:
            // Must be set before OnDestroy, which reads it to decide whether the tree is told that
            // its window was closed.
            closed_by_command_ = true;
            OnDestroy();
            if (content_ && content_->GetParentWnd() == static_cast<IFloatingWindow*>(this))
                content_->SetParentWnd(nullptr);
            content_ = nullptr;
            deleteLater();
            return;
        default:
            return;
    }
}

QMenu* CFloatingWnd::PrepareContextMenu() {
    if (!menu_) return nullptr;
    // With docking type 0 the two mode items are disabled, though their check marks still show the
    // mode. The close item stays enabled.
    const bool docking = frame_->GetDockingType() != 0;
    for (QAction* a : menu_->actions()) {
        const int id = a->data().toInt();
        if (id == kFloatingCmd || id == kDockableCmd) {
            a->setChecked((mode_ & (id == kFloatingCmd ? kFloatingOnly : kDockable)) != 0);
            a->setEnabled(docking);
        } else if (id == kCloseCmd) {
            a->setEnabled(true);
        }
    }
    return menu_;
}

// --- Mouse -------------------------------------------------------------------------

Qt::Edges CFloatingWnd::EdgesAt(QPoint p) const {
    // The tests are independent, so a corner yields two edges. With a border of 4 and a width of
    // 200, x 3 and x 196 lie on an edge while 4 and 195 do not.
    Qt::Edges edges;
    if (p.x() < kSizingBorder) edges |= Qt::LeftEdge;
    if (p.x() >= width() - kSizingBorder) edges |= Qt::RightEdge;
    if (p.y() < kSizingBorder) edges |= Qt::TopEdge;
    if (p.y() >= height() - kSizingBorder) edges |= Qt::BottomEdge;
    return edges;
}

void CFloatingWnd::EndGrab() {
    // The mouse is released only if this window holds it, so the call is harmless when nothing was
    // grabbed.
    if (QWidget::mouseGrabber() == this) releaseMouse();
    moving_ = false;
    resizing_ = {};
}

void CFloatingWnd::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::RightButton) return;  // the menu comes with the release
    if (e->button() != Qt::LeftButton) return;
    // The close box is tested before the edges and the caption, as it lies inside the caption. The
    // press is only noted; the release decides.
    if (CloseBoxRect().contains(pos)) {
        close_pressed_ = true;
        return;
    }
    press_global_ = e->globalPosition().toPoint();
    press_geometry_ = geometry();
    if (const Qt::Edges edges = EdgesAt(pos)) {
        // When the window system takes over the resize, resizing_ stays empty and mouseMoveEvent
        // has nothing to do. Otherwise the window grabs the mouse and resizes itself.
        if (windowHandle() && windowHandle()->startSystemResize(edges)) return;
        resizing_ = edges;
        grabMouse();
        return;
    }
    if (!CaptionRect().contains(pos)) return;
    if (frame_->GetDockingType() != 0 && (mode_ & kDockable)) {
        raise();
        // The docking drag does not start on the press but on the first move, so a plain click
        // only gives the window the focus.
        armed_ = true;
        grabMouse();
        return;
    }
    // A plain window: the window system moves it where it can, else we do.
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    moving_ = true;
    grabMouse();
}

void CFloatingWnd::mouseMoveEvent(QMouseEvent* e) {
    const QPoint global = e->globalPosition().toPoint();
    if (armed_) {
        // Cleared before the drag starts, so that no later move starts a second one.
        armed_ = false;
        if (content_) {
            // The position before the drag is stored in the tree and its pane while the window is
            // certain to exist.
            const Rect r = GetWindowRect();
            content_->SetFloatingRect(r);
            if (CTabPane* pane = frame_->FindPane(content_->GetKey()))
                pane->SetSelectedFloatingRect(r);
        }
        StartDrag(e->position().toPoint());
        return;  // the drag may have docked and deleted this window
    }
    // Moving and resizing go from the geometry at the press rather than from the last step, so a
    // clamped step does not add up to an offset.
    const QPoint delta = global - press_global_;
    if (moving_) {
        move(press_geometry_.topLeft() + delta);
        return;
    }
    if (resizing_) {
        QRect g = press_geometry_;
        // The edge being dragged stops at this distance from the opposite one. With a border of 4
        // the minimum is 28: a window from 100 to 299 whose left edge is pulled 250 to the right
        // stops at 271.
        const int min_w = 2 * kSizingBorder + 20;
        const int min_h = 2 * kSizingBorder + kSmallCaptionHeight + 10;
        if (resizing_ & Qt::LeftEdge) g.setLeft(std::min(g.left() + delta.x(), g.right() - min_w));
        if (resizing_ & Qt::RightEdge)
            g.setRight(std::max(g.right() + delta.x(), g.left() + min_w));
        if (resizing_ & Qt::TopEdge) g.setTop(std::min(g.top() + delta.y(), g.bottom() - min_h));
        if (resizing_ & Qt::BottomEdge)
            g.setBottom(std::max(g.bottom() + delta.y(), g.top() + min_h));
        setGeometry(g);
        return;
    }
    const Qt::Edges edges = EdgesAt(e->position().toPoint());
    // Left with top and right with bottom share one diagonal, which is why the two comparisons
    // only have to agree.
    if ((edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge)))
        setCursor(((edges & Qt::LeftEdge) != 0) == ((edges & Qt::TopEdge) != 0)
                      ? Qt::SizeFDiagCursor
                      : Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges)
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
}

void CFloatingWnd::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::RightButton) {
        // The menu opens only over the caption outside the close box.
        if (CaptionRect().contains(pos) && !CloseBoxRect().contains(pos))
            if (QMenu* menu = PrepareContextMenu()) menu->popup(e->globalPosition().toPoint());
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    if (close_pressed_) {
        close_pressed_ = false;
        // Moving off the box before letting go takes the click back.
        if (CloseBoxRect().contains(pos)) Close();
        return;
    }
    if (armed_) {
        // Pressed and released without a move: only the focus.
        EndGrab();
        armed_ = false;
        activateWindow();
        setFocus(Qt::MouseFocusReason);
        return;
    }
    EndGrab();
}

void CFloatingWnd::StartDrag(QPoint point) {
    // The window gives up its own grab first, since the docking drag's RunLoop ends at once when a
    // widget already holds the mouse.
    EndGrab();
    const QPoint g = mapToGlobal(point);
    frame_->TrackFloatingDrag({g.x(), g.y()}, GetWindowRect(), this);
}

// --- Focus and activation ----------------------------------------------------------

void CFloatingWnd::CheckFocusWnd() {
    // The remembered child is used again only while it is still inside this window; it may have
    // left with a docked pane.
    if (!focus_wnd_ || !isAncestorOf(focus_wnd_)) {
        focus_wnd_ = nullptr;
        // The first child window that can take the focus.
        for (QWidget* w : client_->findChildren<QWidget*>()) {
            if (w->isVisible() && w->focusPolicy() != Qt::NoFocus) {
                focus_wnd_ = w;
                break;
            }
        }
    }
}

void CFloatingWnd::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    frame_->SetActivePane(this, true);
    CheckFocusWnd();
    // The window passes the focus on to its content and keeps it only when no child can take it.
    if (focus_wnd_) focus_wnd_->setFocus(Qt::OtherFocusReason);
}

void CFloatingWnd::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::ActivationChange || destroyed_) return;
    if (!isActiveWindow()) {
        // The window's focus child (the application's may have moved on).
        QWidget* focus = focusWidget();
        // Remembered on deactivation, so that the same child gets the focus back when the window
        // is activated again.
        focus_wnd_ = focus && focus != this && isAncestorOf(focus) ? focus : nullptr;
        // The caption has different colours for active and inactive, so it is repainted on either
        // change.
        update(CaptionRect());
        return;
    }
    frame_->SetActivePane(this, true);
    CheckFocusWnd();
    if (focus_wnd_) focus_wnd_->setFocus(Qt::ActiveWindowFocusReason);
    update(CaptionRect());
    if (IsInViewActivation()) return;
    // Climbs from the focused child to the nearest enclosing view and activates that one alone,
    // stopping at the frame.
    for (QWidget* w = focus_wnd_; w && w != frame_; w = w->parentWidget()) {
        if (auto* view = dynamic_cast<CDockView*>(w)) {
            view->OnActivateView(true, view, nullptr);
            break;
        }
    }
}

// --- Painting --------------------------------------------------------------------------

void CFloatingWnd::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayoutContent();
}

void CFloatingWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Rect all{0, 0, width(), height()};
    qc::FillSolidRect(p, all, qc::SysColor(qc::COLOR_MENU));
    qc::FrameRect(p, all, qc::SysColor(qc::COLOR_BTNSHADOW));
    const bool active = isActiveWindow();
    const Rect caption = qc::FromQRect(CaptionRect());
    qc::FillSolidRect(p, caption,
                      qc::SysColor(active ? qc::COLOR_ACTIVECAPTION : qc::COLOR_INACTIVECAPTION));
    const qc::COLORREF text =
        qc::SysColor(active ? qc::COLOR_CAPTIONTEXT : qc::COLOR_INACTIVECAPTIONTEXT);
    p.setFont(qc::StockFont(qc::DEFAULT_GUI_FONT));
    const QRect box = CloseBoxRect();
    Rect text_rect = caption;
    // The title starts 3 pixels in and ends 2 before the close box, so a long one is cut with an
    // ellipsis instead of running under the box.
    text_rect.left += 3;
    text_rect.right = box.left() - 2;
    qc::DrawText(
        p, windowTitle(), text_rect,
        qc::DT_LEFT | qc::DT_VCENTER | qc::DT_SINGLELINE | qc::DT_END_ELLIPSIS | qc::DT_NOPREFIX,
        text);
    // In the Marlett font the letter r is the close cross.
    qc::DrawMarlettGlyph(p, 'r', qc::FromQRect(box), box.height() - 2, text);
}

}  // namespace Docking
