/*
 * Shows one node of the docking layout as a Qt widget: it paints the frame, tabs and caption,
 * hosts the views and turns mouse, focus and timer events into calls on the node. The node holds
 * the tabs, the selection and the pin and active states; the widget holds what belongs to the
 * screen, such as rectangles, hover marks and the mouse grab. Relayout computes the rectangles
 * that painting and hit tests read later, so it has to follow a change of size, font or tab order.
 * A press on a button only marks it; the action comes in OnGrabEnded. The node reaches the widget
 * through a window object that copes with the widget being gone.
 */
#include "docking/generic_pane.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "controls/core/messages.h"
#include "controls/core/sys_colors.h"
#include "controls/fonts.h"
#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/sys_color.h"
#include "docking/core/virtual_pane.h"
#include "docking/dock_host.h"
#include "docking/dock_view.h"

namespace Docking {

namespace qc = QorControls;

namespace {

// A cast across to the widget side of a view: null for a null view and for one that is no widget,
// so callers test the result.
QWidget* WidgetOf(IPaneView* view) {
    return dynamic_cast<QWidget*>(view);
}

Point ToPoint(QPoint p) {
    return {p.x(), p.y()};
}

// Fills `outer` but for `hole` (as far as it lies inside), in at most four
// strips.
void FillAround(QPainter& p, const Rect& outer, const Rect& hole, COLORREF colour) {
    // The hole is cut to `outer` first. With outer {0,0,100,50} and hole {10,5,90,60} it becomes
    // {10,5,90,50}: a top strip 5 high, two side strips 10 wide and a bottom strip of no height.
    const Rect h{std::max(hole.left, outer.left), std::max(hole.top, outer.top),
                 std::min(hole.right, outer.right), std::min(hole.bottom, outer.bottom)};
    // A hole wholly outside gives crossed edges here, from which the strips below would come out
    // wrong.
    if (h.Empty()) {
        qc::FillSolidRect(p, outer, colour);
        return;
    }
    // The top and bottom strips take the full width and the side strips only the hole's height, so
    // no pixel is filled twice.
    qc::FillSolidRect(p, {outer.left, outer.top, outer.right, h.top}, colour);
    qc::FillSolidRect(p, {outer.left, h.top, h.left, h.bottom}, colour);
    qc::FillSolidRect(p, {h.right, h.top, outer.right, h.bottom}, colour);
    qc::FillSolidRect(p, {outer.left, h.bottom, outer.right, outer.bottom}, colour);
}

}  // namespace

CGenericPane::CGenericPane(CTabPane* node, QWidget* parent) : QWidget(parent), node_(node) {
    // Moves must arrive with no button down too, or the caption buttons would never turn hot.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt no longer erases the background, so paintEvent has to fill the whole client area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The timer ids are consecutive, and id - 1 is the index into timers_ here, in StartTimer and
    // in IsTimerRunning.
    for (int id = kCloseHoverTimer; id <= kFocusTimer; ++id) {
        QTimer& t = timers_[id - 1];
        t.setInterval(id == kFocusTimer ? kFocusInterval : kHoverInterval);
        connect(&t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    caption_.Pin().SetPinState(node_->PinState());
}

CGenericPane::~CGenericPane() {
    // The views go with the window: the tabs forget them first.
    for (const auto& [view, pane_view] : watched_views_) {
        // The child views die later, in the QWidget destructor. Still connected, their destroyed
        // signal would reach the lambda of PlaceView when watched_views_ no longer exists.
        disconnect(view, nullptr, this, nullptr);
        node_->ForgetView(pane_view);
    }
}

// --- Layout -------------------------------------------------------------------

void CGenericPane::Relayout() {
    // The order counts: the metrics feed the layout, the layout gives the caption its rectangle
    // and the tab strip its width, and the tabs are measured against that width.
    const PaneLook look = CurrentPaneLook();
    if (metrics_dirty_) {
        // Pixels to points: a font 16 pixels high at 96 pixels per inch gives 16 * 72 / 96 = 12.
        const int points = qc::MulDiv(QFontMetrics(look.font).height(), 72, qc::LogPixelsY());
        metrics_ = ComputePaneMetrics(points, caption_.GetButtonSize().cy);
        metrics_dirty_ = false;
    }
    rects_ = LayoutPane({0, 0, width(), height()}, metrics_, node_->IsCaptionShown(),
                        node_->TabsDrawn());
    caption_.SetRect(rects_.caption);
    // Taken from the caption just laid out, so the minimum height follows the font: a caption 18
    // high gives 19.
    SetMinPaneSize({50, rects_.caption.Height() + 1});
    const QFontMetrics fm(look.font);
    MeasureTabs(
        node_->MutableTabs(), rects_.tab_strip.Width(), node_->GetTabStyle(),
        [&fm](const std::string& text) {
            // The rectangle does not limit the result: with no word wrap, a text wider than 1000
            // still measures at its full width.
            return fm
                .boundingRect(QRect(0, 0, 1000, 10), Qt::AlignVCenter | Qt::TextSingleLine,
                              QString::fromStdString(text))
                .width();
        },
        nullptr);  // no bitmap resources: tabs show their text
    const int sel = node_->Selected();
    // Only the selected view is resized here; another one gets its geometry from PlaceView when it
    // is shown. The parent test leaves alone a view that now sits in another widget.
    if (sel >= 0 && sel < node_->TabCount())
        if (QWidget* view = WidgetOf(node_->Tabs()[sel].view); view && view->parentWidget() == this)
            view->setGeometry(qc::ToQRect(rects_.view));
    update();
}

// Makes the view a child of the pane, then sizes and shows it. Visibility has to come last, since
// setParent hides a widget.
void CGenericPane::PlaceView(QWidget* view, bool show) {
    if (!view) return;
    if (view->parentWidget() != this) view->setParent(this);
    const IPaneView* pane_view = dynamic_cast<IPaneView*>(view);
    // emplace succeeds only for a view not yet in the map, so placing it again adds no second
    // connection. The interface pointer is stored with it because a cast would fail once destroyed
    // is emitted: by then only the QObject part is left.
    if (watched_views_.emplace(view, pane_view).second) {
        // A view destroyed by anyone leaves no pointer in the tabs.
        connect(view, &QObject::destroyed, this, [this, view, pane_view] {
            watched_views_.erase(view);
            node_->ForgetView(pane_view);
        });
    }
    view->setGeometry(qc::ToQRect(rects_.view));
    view->setVisible(show);
}

// Brings the view to the front and hands it the activation. A CDockView deals with that itself;
// any other view is given the keyboard focus.
void CGenericPane::ActivateView(QWidget* view) {
    if (!view) return;
    PlaceView(view, true);
    view->raise();
    if (auto* dock_view = dynamic_cast<CDockView*>(view)) {
        dock_view->OnActivateView(true, dock_view, nullptr);
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    // A control inside the view that already has the focus keeps it.
    if (focus != view && !view->isAncestorOf(focus)) view->setFocus(Qt::OtherFocusReason);
}

void CGenericPane::resizeEvent(QResizeEvent*) {
    Relayout();
}

void CGenericPane::changeEvent(QEvent* e) {
    if (qc::IsSysColorChange(e) || e->type() == QEvent::FontChange) {
        // The metrics depend on the font and system settings, not on the pane's size, so a plain
        // resize reuses them.
        metrics_dirty_ = true;
        Relayout();
    }
    QWidget::changeEvent(e);
}

// --- Painting -------------------------------------------------------------------

void CGenericPane::paintEvent(QPaintEvent* e) {
    const PaneLook look = CurrentPaneLook();
    QPainter p(this);
    // The face around the frame, then the frame in shadow with its inside
    // in face again, each pixel filled once. An opaque view covers the
    // inside and the region to paint leaves it out: then the frame is one
    // fill, its outline what the clip lets through (a fill clipped to a
    // region with a hole goes a line at a time, so fewer fills are cheaper).
    const Rect client{0, 0, width(), height()};
    // One pixel less on each side, which leaves the outline of the frame.
    const Rect inside = rects_.frame.Deflated(1);
    FillAround(p, client, rects_.frame, look.pane_face);
    if (!inside.Empty() && e->region().intersects(qc::ToQRect(inside))) {
        FillAround(p, rects_.frame, inside, look.shadow);
        qc::FillSolidRect(p, inside, look.pane_face);
    } else {
        qc::FillSolidRect(p, rects_.frame, look.shadow);
    }
    if (node_->TabsDrawn()) PaintTabs(p, look);
    if (node_->IsCaptionShown()) {
        // Read from the node at each paint, so the pin is drawn right even if the state changed
        // without a word to the widget.
        caption_.Pin().SetPinState(node_->PinState());
        const bool active = node_->IsActive();
        caption_.Draw(p, QString::fromStdString(node_->GetSelectedCaption()), look,
                      active ? look.active_caption : look.inactive_caption,
                      active ? look.active_caption_text : look.inactive_caption_text, true);
    }
}

// TabRects gives one rectangle per tab under the same index, hidden tabs included, so the loop can
// use `i` for both.
void CGenericPane::PaintTabs(QPainter& p, const PaneLook& look) {
    const std::vector<TabRecord>& tabs = node_->Tabs();
    const std::vector<Rect> rects = TabRects(tabs, rects_.tab_strip);
    p.save();
    p.setFont(look.font);
    for (size_t i = 0; i < tabs.size(); ++i) {
        if (!tabs[i].visible || rects[i].Empty()) continue;
        Rect r = rects[i];
        // The selected tab is filled and keeps its full height; the others end one pixel higher.
        if (static_cast<int>(i) == node_->Selected())
            qc::FillSolidRect(p, r, look.selected_tab);
        else
            r.bottom -= 1;
        // Lower corners cut by two-pixel bevels.
        const Point outline[] = {{r.left, r.top},
                                 {r.left, r.bottom - 3},
                                 {r.left + 2, r.bottom - 1},
                                 {r.right - 3, r.bottom - 1},
                                 {r.right - 1, r.bottom - 3},
                                 {r.right - 1, r.top - 1}};
        // For r = {0,0,50,20} the line runs (0,0), (0,17), (2,19), (47,19), (49,17), (49,-1).
        // DrawPolyline leaves out the end of a straight segment, so the last point lies one above
        // the top for row 0 to be drawn.
        DrawPolyline(p, outline, look.shadow);
        const Rect text{r.left + kTabMargin, r.top, r.right - kTabMargin, r.bottom};
        qc::DrawText(p, QString::fromStdString(tabs[i].caption), text,
                     qc::DT_CENTER | qc::DT_VCENTER | qc::DT_SINGLELINE | qc::DT_END_ELLIPSIS,
                     look.tab_text);
    }
    p.restore();
}

// --- Mouse ----------------------------------------------------------------------

bool CGenericPane::PointerOver(const CCaptionButton& button) const {
    // pointer_ is the last position the mouse events reported; leaveEvent sets it to (-1,-1),
    // which rect() does not contain.
    return rect().contains(pointer_) && button.HitTest(ToPoint(pointer_));
}

// Decides what the press hit and records it for the moves and the release to act on. The buttons
// are tested before the caption, as they lie within it and would otherwise start a caption drag.
void CGenericPane::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    const QPoint pos = e->position().toPoint();
    pointer_ = pos;
    const Point pt = ToPoint(pos);
    const bool caption_shown = node_->IsCaptionShown();
    CCloseButton& close = caption_.Close();
    CPinButton& pin = caption_.Pin();
    Rect tab_rect;
    int tab = -1;
    if (caption_shown && close.IsVisible() && close.HitTest(pt)) {
        close.SetPressed(true);
        grabbing_ = true;
        update();
    } else if (caption_shown && pin.IsVisible() && pin.HitTest(pt)) {
        pin.SetPressed(true);
        grabbing_ = true;
        update();
    } else if (caption_shown && node_->IsPinned() && caption_.HitTest(pt)) {
        caption_drag_ = true;
        grabbing_ = true;
    } else if (node_->TabsDrawn() &&
               (tab = TabHitTest(node_->Tabs(), rects_.tab_strip, pt, &tab_rect)) >= 0) {
        tab_drag_ = true;
        // Forgets the swap of an earlier drag, or its rectangle could block the first swap of this
        // one.
        last_swap_index_ = -1;
        last_swap_rect_ = {};
        // A click on the selected tab changes no selection, but still activates its view.
        if (tab == node_->Selected()) {
            if (auto* view = dynamic_cast<CDockView*>(node_->Tabs()[tab].view))
                view->OnActivateView(true, view, nullptr);
        } else {
            node_->SelectTab(node_->Tabs()[tab].key);
            update();
        }
        grabbing_ = true;
    }
    if (grabbing_) grabMouse();
    // Taking the focus leads to focusInEvent, which passes it on to the selected view.
    if (!FocusInside()) setFocus(Qt::MouseFocusReason);
    e->accept();
}

// Turns buttons hot and carries on a drag begun by the press. A button is not cooled here: its
// timer does that in OnTimer.
void CGenericPane::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    pointer_ = pos;
    const Point pt = ToPoint(pos);
    if (node_->IsCaptionShown()) {
        CCloseButton& close = caption_.Close();
        CPinButton& pin = caption_.Pin();
        if (close.IsVisible() && !close.IsHot() && close.HitTest(pt)) {
            close.SetHot(true);
            StartTimer(kCloseHoverTimer, true);
            update();
        } else if (pin.IsVisible() && !pin.IsHot() && pin.HitTest(pt)) {
            pin.SetHot(true);
            StartTimer(kPinHoverTimer, true);
            update();
        }
    }
    if (tab_drag_) {
        if (rects_.tab_strip.Contains(pt)) {
            Rect r;
            const int over = TabHitTest(node_->Tabs(), rects_.tab_strip, pt, &r);
            // A wide tab may still lie under the pointer after the swap. Say A (selected) spans 0
            // to 40 and B 40 to 120, with the pointer at 45: after the swap B spans 0 to 80 and is
            // hit again. The remembered rectangle, 40 to 120, stops the two from changing places
            // at every move until the pointer leaves it.
            if (over >= 0 && over != node_->Selected() && !last_swap_rect_.Contains(pt)) {
                node_->MoveSelectedTab(over);
                last_swap_index_ = over;
                last_swap_rect_ = r;
                Relayout();
            }
        } else {
            // Leaving the strip turns the reordering into a drag of this one tab. The grab is
            // released first because OnGrabEnded ends a pending drag, and would end the new one if
            // it ran after StartPaneDrag.
            tab_drag_ = false;
            ReleaseGrab();
            StartPaneDrag(pos, true);
        }
    } else if (caption_drag_) {
        // The first move after the press is enough to start the drag; no distance is asked for
        // here.
        caption_drag_ = false;
        ReleaseGrab();
        StartPaneDrag(pos, false);
    }
    e->accept();
}

void CGenericPane::mouseReleaseEvent(QMouseEvent* e) {
    // Updated before the grab ends, since PointerOver judges by it whether a pressed button counts
    // as clicked.
    pointer_ = e->position().toPoint();
    if (grabbing_ && (caption_.Close().IsPressed() || caption_.Pin().IsPressed() || caption_drag_ ||
                      tab_drag_ || node_->IsDragPending()))
        ReleaseGrab();
    else if (node_->IsDragPending())
        node_->EndDragPending();  // the drag left the pane's grab before
    e->accept();
}

// Floats the pane on a double click on the free part of a pinned caption. Qt sends this event in
// place of the second press, so everything else is handled as a press, or quick clicks on a button
// or tab would be lost.
void CGenericPane::mouseDoubleClickEvent(QMouseEvent* e) {
    const Point pt = ToPoint(e->position().toPoint());
    if (e->button() == Qt::LeftButton && node_->IsCaptionShown() && node_->IsPinned() &&
        caption_.HitTest(pt) && !caption_.Close().HitTest(pt) && !caption_.Pin().HitTest(pt)) {
        if (CVirtualPane* leaf = node_->Leaf()) {
            Rect r;
            node_->GetSelectedFloatingRect(r);
            leaf->Float(r);
        }
        e->accept();
        return;
    }
    mousePressEvent(e);
}

void CGenericPane::leaveEvent(QEvent* e) {
    // During a grab the position is kept, as moves and the release still report it.
    if (!grabbing_) pointer_ = {-1, -1};
    QWidget::leaveEvent(e);
}

void CGenericPane::ReleaseGrab() {
    if (grabbing_) {
        // Cleared before the mouse is released, so that an UngrabMouse event arriving meanwhile
        // finds nothing left to end.
        grabbing_ = false;
        if (QWidget::mouseGrabber() == this) releaseMouse();
    }
    OnGrabEnded();
}

// The common end of a press, whether by release or by loss of the grab. The drag flags and the
// pressed mark are reset before the node is called, so events raised by that call find the press
// finished. A pointer that has slid off the button cancels the click.
void CGenericPane::OnGrabEnded() {
    caption_drag_ = false;
    tab_drag_ = false;
    CCloseButton& close = caption_.Close();
    CPinButton& pin = caption_.Pin();
    if (close.IsPressed()) {
        close.SetPressed(false);
        update();
        if (PointerOver(close)) node_->CloseSelectedTab();
    } else if (pin.IsPressed()) {
        pin.SetPressed(false);
        update();
        if (PointerOver(pin)) node_->TogglePin();
    }
    if (node_->IsDragPending()) node_->EndDragPending();
}

// Passes the pointer in screen coordinates, with the leaf's floating rectangle; without a leaf the
// rectangle stays as constructed.
void CGenericPane::StartPaneDrag(QPoint pos, bool single_tab) {
    Rect rect;
    if (CVirtualPane* leaf = node_->Leaf()) leaf->GetFloatingRect(rect);
    const QPoint g = mapToGlobal(pos);
    node_->BeginDrag({g.x(), g.y()}, rect, single_tab);
}

bool CGenericPane::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::ToolTip: {
            auto* help = static_cast<QHelpEvent*>(e);
            QString text;
            if (ToolHitTest(help->pos(), &text) >= 0)
                QToolTip::showText(help->globalPos(), text, this);
            else
                QToolTip::hideText();
            // Answered here even with no text to show, so the base class does not handle it as
            // well.
            return true;
        }
        case QEvent::UngrabMouse:
            // The grab was taken away (another window, a popup).
            if (grabbing_) {
                grabbing_ = false;
                OnGrabEnded();
            }
            break;
        default:
            break;
    }
    return QWidget::event(e);
}

// Gives the index and caption of a compressed tab, and -1 for any other place, so only compressed
// tabs have a tip. `text` may be null.
int CGenericPane::ToolHitTest(QPoint pos, QString* text) const {
    if (!node_->TabsDrawn()) return -1;
    const int tab = TabHitTest(node_->Tabs(), rects_.tab_strip, ToPoint(pos), nullptr);
    if (tab < 0 || !node_->Tabs()[tab].compressed) return -1;
    if (text) *text = QString::fromStdString(node_->Tabs()[tab].caption);
    return tab;
}

// --- Timers and focus -------------------------------------------------------------

bool CGenericPane::IsTimerRunning(int id) const {
    // The range is tested first, so an unknown id never indexes the array.
    return id >= kCloseHoverTimer && id <= kFocusTimer && timers_[id - 1].isActive();
}

void CGenericPane::StartTimer(int id, bool start) {
    if (id < kCloseHoverTimer || id > kFocusTimer) return;
    QTimer& t = timers_[id - 1];
    // Starting a timer that already runs begins its interval anew.
    if (start)
        t.start();
    else
        t.stop();
}

// Polls for what no event reports. A hover timer ticks until the cursor is off its button, the
// focus timer until the focus has left an active pane; each then stops itself.
void CGenericPane::OnTimer(int id) {
    if (id == kCloseHoverTimer || id == kPinHoverTimer) {
        CCaptionButton& button = id == kCloseHoverTimer
                                     ? static_cast<CCaptionButton&>(caption_.Close())
                                     : caption_.Pin();
        // The cursor may have left through a view, which the pane does not
        // hear of: its position is asked.
        if (!button.HitTest(ToPoint(mapFromGlobal(QCursor::pos())))) {
            StartTimer(id, false);
            button.SetHot(false);
            update();
        }
    } else if (id == kFocusTimer) {
        if (node_->IsActive() && !FocusInside()) {
            StartTimer(id, false);
            node_->SetActive(false);
            update();
        }
    }
}

// A control in a window of its own counts as outside even if the pane owns it, as isAncestorOf
// stays within one window.
bool CGenericPane::FocusInside() const {
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

// `now` is the widget that has the focus, or null if none has; null counts as lost.
void CGenericPane::FocusChanged(QWidget* now) {
    const bool gained = now && (now == this || isAncestorOf(now));
    node_->OnFocusChange(gained);
    if (gained) node_->WatchFocus();
}

// The frame learns of the active pane first, then the selected view is activated, so the pane
// itself seldom keeps the focus.
void CGenericPane::focusInEvent(QFocusEvent* e) {
    if (IPaneFrame* frame = node_->GetPaneFrame()) frame->SetActivePane(node_, true);
    const int sel = node_->Selected();
    if (sel >= 0 && sel < node_->TabCount() && node_->Tabs()[sel].visible)
        if (QWidget* view = WidgetOf(node_->Tabs()[sel].view); view && view->parentWidget() == this)
            ActivateView(view);
    QWidget::focusInEvent(e);
    update();
}

// Also runs when the focus passes from the pane to its own view, as focusInEvent brings about.
void CGenericPane::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    if (IPaneFrame* frame = node_->GetPaneFrame()) frame->SetActivePane(node_, false);
}

// --- The window object ------------------------------------------------------------

namespace {

// Ties a node to its widget. The Qt parent may delete the widget at any time; the QPointer then
// reads null, which is why the methods test it. The node is held by reference and has to outlive
// this object.
class CQtPaneWindow : public IPaneWindow {
  public:
    explicit CQtPaneWindow(CTabPane& node) : node_(node) {}
    ~CQtPaneWindow() override { delete window_.data(); }

    CGenericPane* Widget() const { return window_.data(); }

    void Create(IDockHost* host) override {
        // A former widget goes first, together with the views that are its children; its
        // destructor makes the node forget them.
        delete window_.data();
        window_ = new CGenericPane(&node_, HostWidgetOf(host));
        window_->setObjectName(QStringLiteral("GenericPane%1").arg(kPaneControlId));
        window_->hide();
    }
    bool Exists() const override { return !window_.isNull(); }
    void Move(const Rect& r, bool redraw) override {
        if (!window_) return;
        window_->setGeometry(r.left, r.top, r.Width(), r.Height());
        if (redraw) window_->update();
    }
    void Show(bool show) override {
        if (window_) window_->setVisible(show);
    }
    void SetHost(IDockHost* host) override {
        if (!window_) return;
        // Asked before setParent, which hides the widget. isVisibleTo tells whether the pane
        // itself is meant to show, even while its host is hidden.
        const bool visible = window_->isVisibleTo(window_->parentWidget());
        window_->setParent(HostWidgetOf(host));
        if (host && visible) window_->show();
    }
    Rect GetWindowRect() const override {
        if (!window_) return {};
        // Screen coordinates, with right and bottom just past the last pixel.
        const QPoint tl = window_->mapToGlobal(QPoint(0, 0));
        return {tl.x(), tl.y(), tl.x() + window_->width(), tl.y() + window_->height()};
    }
    void Destroy() override { delete window_.data(); }

    void PlaceView(IPaneView* view, bool show) override {
        if (window_) window_->PlaceView(WidgetOf(view), show);
    }
    void HideView(IPaneView* view) override {
        if (QWidget* w = WidgetOf(view)) w->hide();
    }
    void ActivateView(IPaneView* view) override {
        if (window_) window_->ActivateView(WidgetOf(view));
    }
    void Relayout() override {
        if (window_) window_->Relayout();
    }
    void Repaint() override {
        if (window_) window_->update();
    }
    void SendToParent(uint32_t message) override {
        if (window_) qc::SendMessage(window_->parentWidget(), message);
    }
    void StartFocusTimer(bool start) override {
        if (window_) window_->StartTimer(CGenericPane::kFocusTimer, start);
    }

  private:
    CTabPane& node_;
    QPointer<CGenericPane> window_;
};

}  // namespace

std::unique_ptr<IPaneWindow> NewGenericPaneWindow(CTabPane& node) {
    return std::make_unique<CQtPaneWindow>(node);
}

// Null for a null node, and for one whose window is absent or of another kind.
CGenericPane* GenericPaneOf(const CTabPane* node) {
    auto* w = node ? dynamic_cast<CQtPaneWindow*>(node->Window()) : nullptr;
    return w ? w->Widget() : nullptr;
}

}  // namespace Docking
