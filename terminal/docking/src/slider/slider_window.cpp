/*
 * Implements the bars that are dragged to resize docked areas. A common base paints the dotted
 * bar, holds the mouse grab and shows a tracking bar during the drag, while the derived classes
 * keep the drag state and decide how a drag begins and what its result does. A drag runs from
 * StartDrag over MoveDrag to EndDrag, which a release, a hidden slider or a deactivated window
 * brings about.
 */
#include "docking/slider_window.h"

#include <QMouseEvent>
#include <QPainter>

#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/sys_color.h"
#include "docking/dock_host.h"

namespace Docking {

using QorControls::SysColor;

// --- Both sliders -----------------------------------------------------------

CSliderWndBase::CSliderWndBase(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CSliderWndBase::~CSliderWndBase() {
    if (watched_window_) watched_window_->removeEventFilter(this);
}

// A horizontal slider lies flat and moves up and down, so its coordinate is y.
int CSliderWndBase::Along(const QPointF& p) const {
    const QPoint at = p.toPoint();
    return Horizontal() ? at.y() : at.x();
}

void CSliderWndBase::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Rect client{0, 0, width(), height()};
    QorControls::FillSolidRect(p, client, SysColor(QorControls::COLOR_BTNFACE));
    // The dots lie 4 pixels apart: their light and dark pixels never meet,
    // so each colour goes in one call.
    std::vector<Point> light, dark;
    for (const SliderDot& dot : SliderDots(client, Horizontal())) {
        light.push_back(dot.highlight);
        dark.push_back(dot.shadow);
    }
    QorControls::SetPixels(p, light, SysColor(QorControls::COLOR_BTNHIGHLIGHT));
    QorControls::SetPixels(p, dark, SysColor(QorControls::COLOR_BTNSHADOW));
}

void CSliderWndBase::ShowBar() {
    if (!bar_) bar_ = std::make_unique<CTrackingBar>();
    // The position is in the slider's own coordinates and may lie outside it, hence the mapping to
    // the screen: 40 on a vertical slider whose left edge is at 100 puts the bar at 140.
    const int at = State().BarPosition();
    const QRect local = Horizontal() ? QRect(0, at, width(), kSliderThickness)
                                     : QRect(at, 0, kSliderThickness, height());
    bar_->ShowAt(QRect(mapToGlobal(local.topLeft()), local.size()), Horizontal());
}

void CSliderWndBase::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || IsDragging()) return QWidget::mousePressEvent(e);
    // The drag has to begin before ShowBar, which reads the bar's position from the drag state.
    StartDrag(Along(e->position()));
    setCursor(Horizontal() ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    grabMouse();
    // The end of the grab other than by a release: the window deactivated.
    if (QWidget* w = window(); w != watched_window_) {
        if (watched_window_) watched_window_->removeEventFilter(this);
        watched_window_ = w;
        w->installEventFilter(this);
    }
    ShowBar();
}

void CSliderWndBase::mouseMoveEvent(QMouseEvent* e) {
    if (!IsDragging()) {
        setCursor(Horizontal() ? Qt::SizeVerCursor : Qt::SizeHorCursor);
        return;
    }
    // MoveDrag tells whether the bar has to be placed anew.
    if (MoveDrag(Along(e->position()))) ShowBar();
}

void CSliderWndBase::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && IsDragging())
        EndDrag();
    else
        QWidget::mouseReleaseEvent(e);
}

void CSliderWndBase::hideEvent(QHideEvent* e) {
    // A hidden slider can't count on a release, so the grab and the tracking bar go now.
    if (IsDragging()) EndDrag();
    QWidget::hideEvent(e);
}

bool CSliderWndBase::eventFilter(QObject* watched, QEvent* e) {
    if (watched == watched_window_ && e->type() == QEvent::WindowDeactivate && IsDragging())
        EndDrag();
    return QWidget::eventFilter(watched, e);
}

// FinishDrag comes last, when the mouse is free and the bar gone, since acting on the result may
// move the slider.
void CSliderWndBase::EndDrag() {
    if (mouseGrabber() == this) releaseMouse();
    if (bar_) bar_->hide();
    FinishDrag();
}

// --- The slider of a layout node --------------------------------------------

CDockSliderWnd::CDockSliderWnd(CDockSlider* node, QWidget* parent)
    : CSliderWndBase(parent), node_(node) {
    setCursor(node->IsHorizontal() ? Qt::SizeVerCursor : Qt::SizeHorCursor);
}

void CDockSliderWnd::StartDrag(int coord) {
    repaint();  // at once, as the press shows it
    node_->BeginDrag(coord);
}

namespace {

// Ties a layout node to its slider widget. The Qt parent may delete the widget, so the QPointer is
// tested before use; the node has to outlive this object.
class CQtSliderWindow : public ISliderWindow {
  public:
    explicit CQtSliderWindow(CDockSlider& node) : node_(node) {}
    ~CQtSliderWindow() override { delete window_.data(); }

    void Create(IDockHost* host) override {
        QWidget* parent = HostWidgetOf(host);
        // An existing widget is kept and only given the new parent.
        if (!window_)
            window_ = new CDockSliderWnd(&node_, parent);
        else
            window_->setParent(parent);
        // Without size until Move places it.
        window_->setGeometry(0, 0, 0, 0);
    }
    bool Exists() const override { return !window_.isNull(); }
    void Move(const Rect& r, bool redraw) override {
        if (!window_) return;
        window_->setGeometry(r.left, r.top, r.Width(), r.Height());
        if (redraw) window_->update();
    }
    void Show(bool show) override {
        if (window_) window_->setVisible(show && window_->parentWidget());
    }
    void SetHost(IDockHost* host) override {
        if (!window_) return;
        // A slider without a host stays hidden rather than becoming a window.
        QWidget* parent = HostWidgetOf(host);
        window_->setParent(parent);
        // setParent has hidden the widget, so its visibility is set again from the node.
        window_->setVisible(parent && node_.IsVisible());
    }
    Rect GetWindowRect() const override {
        if (!window_) return {};
        const QPoint tl = window_->mapToGlobal(QPoint(0, 0));
        return {tl.x(), tl.y(), tl.x() + window_->width(), tl.y() + window_->height()};
    }
    void Destroy() override { delete window_.data(); }

  private:
    CDockSlider& node_;
    QPointer<CDockSliderWnd> window_;
};

}  // namespace

std::unique_ptr<ISliderWindow> NewQtSliderWindow(CDockSlider& node) {
    return std::make_unique<CQtSliderWindow>(node);
}

// --- The plain splitter -----------------------------------------------------

CSimpleSlider::CSimpleSlider(int style, QWidget* parent, IDockFrame* owner)
    : CSliderWndBase(parent), style_(style), owner_(owner) {
    SetStyle(style);
}

void CSimpleSlider::SetStyle(int style) {
    style_ = style;
    setCursor(Horizontal() ? Qt::SizeVerCursor : Qt::SizeHorCursor);
}

void CSimpleSlider::MoveTo(const Rect& rect, bool redraw) {
    setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    if (redraw) update();
}

// Gives the range of the drag in the slider's coordinates: its own extent without an owner, else
// the dock area. With the host at x = 100 on the screen and the slider at 300 the offset is -200,
// so an area from 0 to 800 becomes -200 to 600.
void CSimpleSlider::GetDragLimits(int& lowest, int& highest) const {
    lowest = 0;
    highest = Horizontal() ? height() : width();
    if (!owner_) return;
    const Rect area = owner_->GetDockAreaRect();
    QWidget* host = HostWidgetOf(owner_->GetHost());
    const QPoint offset = host ? mapFromGlobal(host->mapToGlobal(QPoint(0, 0))) : QPoint();
    lowest = Horizontal() ? area.top + offset.y() : area.left + offset.x();
    highest = Horizontal() ? area.bottom + offset.y() : area.right + offset.x();
}

void CSimpleSlider::StartDrag(int coord) {
    int low = 0, high = 0;
    // Asked at the start of each drag, so the limits follow a resized dock area.
    GetDragLimits(low, high);
    drag_.Begin(coord, 0, Horizontal() ? height() : width(), low, high);
}

void CSimpleSlider::FinishDrag() {
    const int delta = drag_.End();
    // The distance may be negative; the step through intptr_t keeps its sign, and the receiver has
    // to cast it back the same way.
    QorControls::SendMessage(parentWidget(), kSliderMovedMessage,
                             static_cast<uintptr_t>(static_cast<intptr_t>(delta)), 0);
}

}  // namespace Docking
