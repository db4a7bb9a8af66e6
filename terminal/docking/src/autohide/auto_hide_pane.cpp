/*
 * Slides a pane out of its bar and back by stepping one rectangle, current_, between a collapsed
 * and a final one. ShowPane takes the pane over and starts the ticks, OnTimer moves the edge, and
 * a focus change starts the way back. After sliding in, the pane stays attached to the hidden
 * window until Close hands it to the frame. CreateSlideOut has to come before ShowPane, which does
 * nothing without a frame.
 */
#include <QApplication>
#include <QMdiArea>
#include <QPainter>

#include "controls/core/sys_colors.h"
#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/sys_color.h"
#include "docking/generic_pane.h"
#include "docking/slide_bar.h"
#include "docking/slider_window.h"

namespace Docking {

namespace qc = QorControls;

namespace {

// Shared by all slide-outs and read when a timer starts, so ticks are held from the next
// StartTimer on.
bool g_timers_held = false;

QRect ToQRectClamped(const Rect& r) {
    return QRect(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
}

}  // namespace

CAutoHidePane::CAutoHidePane(int style) : style_(style) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Ids count from 1, the arrays from 0. Only the two slides have a QTimer; the focus watch is
    // just a flag in running_ that OnFocusChanged tests.
    for (int id : {kSlideOutTimer, kSlideInTimer}) {
        QTimer& t = timers_[id - 1];
        t.setTimerType(Qt::PreciseTimer);
        t.setInterval(kTickInterval);
        connect(&t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
}

CAutoHidePane::~CAutoHidePane() = default;

void CAutoHidePane::HoldTimers(bool hold) {
    g_timers_held = hold;
}

void CAutoHidePane::CreateSlideOut(CMDIDockFrame* frame, CSlideBar* bar) {
    frame_ = frame;
    bar_ = bar;
    setParent(frame ? frame->ClientArea() : nullptr);
    setObjectName(QStringLiteral("AutoHidePane"));
    setGeometry(0, 0, 0, 0);
    hide();
    if (!slider_) slider_ = new CSimpleSlider(style_ & (kRows | kColumns), this, frame);
    // The focus watch: the focus leaving for another window of the frame
    // slides the pane in.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
}

bool CAutoHidePane::IsTimerRunning(int id) const {
    return id >= kSlideOutTimer && id <= kFocusWatch && running_[id - 1];
}

void CAutoHidePane::StartTimer(int id) {
    running_[id - 1] = true;
    if (id != kFocusWatch && !g_timers_held) timers_[id - 1].start();
}

void CAutoHidePane::KillTimer(int id) {
    running_[id - 1] = false;
    if (id != kFocusWatch) timers_[id - 1].stop();
}

void CAutoHidePane::ShowPane(CTabPane* pane, const Rect& final_rect) {
    if (!pane || !frame_) return;
    pane_ = pane;
    final_ = final_rect;
    current_ = CollapsedSlideRect(Side(), final_);
    step_ = SlideStep(Side(), final_);
    if (slider_) slider_->SetStyle(IsVerticalBar(Side()) ? kColumns : kRows);
    pane->SetParentWnd(this);
    // Collapsed to no thickness before it is shown, so the window does not flash up at an old size
    // ahead of the first tick.
    MoveToCurrent();
    show();
    if (CGenericPane* window = GenericPaneOf(pane)) {
        window->raise();
        window->show();
    }
    raise();
    LayOut();
    sliding_ = true;
    StartTimer(kSlideOutTimer);
    // Running before the focus is set: that focus change ends inside this window, which
    // OnFocusChanged ignores.
    StartTimer(kFocusWatch);
    // The focus goes into the pane, so that leaving it slides it back in.
    if (CGenericPane* window = GenericPaneOf(pane)) window->setFocus(Qt::OtherFocusReason);
}

void CAutoHidePane::Close() {
    // The watch stops first, since hiding the pane's window below can move the focus, and that
    // must not start a slide in.
    KillTimer(kFocusWatch);
    KillTimer(kSlideInTimer);
    KillTimer(kSlideOutTimer);
    sliding_ = false;
    if (pane_) {
        // Back to the frame, hidden, where pinning it again lays it out.
        if (CGenericPane* window = GenericPaneOf(pane_)) window->hide();
        if (frame_) pane_->SetParentWnd(frame_->GetHost());
    }
    if (bar_) bar_->ClearActive();
    pane_ = nullptr;
    hide();
}

void CAutoHidePane::ForgetPane(const CTabPane* pane) {
    if (!pane || pane != pane_) return;
    // Cleared before Close, which would otherwise hide and reparent the pane.
    pane_ = nullptr;
    Close();
}

void CAutoHidePane::MoveToCurrent() {
    setGeometry(ToQRectClamped(current_));
}

void CAutoHidePane::OnTimer(int id) {
    // Drops a tick for a timer that was stopped meanwhile. The flag is set even while ticks are
    // held, so a test can drive the slide by hand.
    if (!IsTimerRunning(id)) return;
    const int side = Side();
    if (id == kSlideOutTimer) {
        if (SlideOutTick(side, current_, final_, step_)) {
            sliding_ = false;
            KillTimer(kSlideOutTimer);
            StartTimer(kFocusWatch);
        }
        MoveToCurrent();
    } else if (id == kSlideInTimer) {
        if (SlideInTick(side, current_, final_, step_)) {
            KillTimer(kSlideInTimer);
            sliding_ = false;
            // The tab turns back on the bar, but pane_ stays set; the next Close returns the pane
            // to the frame.
            if (bar_) bar_->ClearActive();
            hide();
        }
        MoveToCurrent();
    }
}

void CAutoHidePane::OnFocusChanged(QWidget* now) {
    if (!IsTimerRunning(kFocusWatch) || !frame_ || !now) return;
    QWidget* host = frame_->ClientArea();
    QMdiArea* mdi = frame_->MdiArea();
    if (now == frame_ || now == host || (mdi && (now == mdi || now == mdi->viewport()))) return;
    // Up to the window that is a direct child of the frame.
    QWidget* child = now;
    while (child && child->parentWidget() != host && child->parentWidget() != frame_)
        child = child->parentWidget();
    // Without such an ancestor the focus is outside the frame and the pane stays out; if it is
    // this window, the focus is still in the pane.
    if (!child || child == this) return;
    if (sliding_) KillTimer(kSlideOutTimer);
    KillTimer(kFocusWatch);
    sliding_ = true;
    // The way back starts from the size reached so far, as the focus can leave while the pane is
    // still sliding out.
    const QRect g = geometry();
    current_ = {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
    StartTimer(kSlideInTimer);
}

void CAutoHidePane::LayOut() {
    if (!pane_) return;
    const SlideOutParts parts = SlideOutLayout(Side(), {0, 0, width(), height()});
    if (slider_) {
        slider_->setGeometry(ToQRectClamped(parts.slider));
        slider_->update();
        slider_->show();
    }
    // Early in a slide the window is thinner than slider and border together and the pane's
    // rectangle comes out inverted: 3 pixels wide on the left side gives right = 3 - 7 = -4,
    // raised here to 0.
    Rect r = parts.pane;
    r.right = std::max(r.left, r.right);
    r.bottom = std::max(r.top, r.bottom);
    pane_->MoveTo(r, true);
}

void CAutoHidePane::resizeEvent(QResizeEvent*) {
    LayOut();
}

void CAutoHidePane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const SlideOutBorder border = SlideOutBorderLines(Side(), {0, 0, width(), height()});
    const bool near = Side() == kSideLeft || Side() == kSideTop;
    qc::FillSolidRect(p, border.first,
                      qc::SysColor(near ? qc::COLOR_BTNSHADOW : qc::COLOR_BTNFACE));
    qc::FillSolidRect(p, border.second,
                      qc::SysColor(near ? qc::COLOR_3DDKSHADOW : qc::COLOR_BTNHIGHLIGHT));
}

bool CAutoHidePane::event(QEvent* e) {
    auto* m = qc::CMessageEvent::From(e);
    if (!m) return QWidget::event(e);
    switch (m->Message()) {
        case kPanePinnedMessage:
            Close();
            return true;
        case kPaneTabClosedMessage:
            if (bar_) bar_->OnPaneChanged(pane_);
            return true;
        case kPaneTabAddedMessage:
            if (bar_) bar_->Repaint();
            return true;
        case kSliderMovedMessage: {
            if (!pane_) return true;
            const int delta = static_cast<int>(static_cast<intptr_t>(m->wParam));
            const QRect g = geometry();
            const Rect r = ResizeSlideOut(
                Side(), {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()}, delta);
            // A drag beyond the bar's edge gives a negative size and is dropped whole; the old
            // size stays.
            if (r.Width() < 0 || r.Height() < 0) return true;
            const bool across_x = IsVerticalBar(Side());
            pane_->SetSlideSize(across_x ? r.Width() : r.Height(), !across_x);
            // Both rectangles are set, so a slide out still running ends at the new size on its
            // next tick.
            final_ = r;
            current_ = r;
            MoveToCurrent();
            return true;
        }
        default:
            return QWidget::event(e);
    }
}

Point CAutoHidePane::ClientToScreen(Point p) const {
    const QPoint g = mapToGlobal(QPoint(p.x, p.y));
    return {g.x(), g.y()};
}

}  // namespace Docking
