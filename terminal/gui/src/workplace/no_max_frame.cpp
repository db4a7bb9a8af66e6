/*
 * Replaces the user's maximize of an MDI child frame with a plain resize to computed limits, and
 * its closing with hiding. State changes and close events are turned into commands for
 * OnSysCommand, which keeps m_pseudoMaximized and m_savedRect so that a second maximize brings the
 * old size back. Resizes end in OnSize, which renews that flag from the window state and informs
 * the descendants.
 */
#include "gui/no_max_frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLayout>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <algorithm>
#include <vector>

#include "controls/message_event.h"
#include "gui/window_messages.h"

using QorControls::CMessageEvent;

CNoMaxMDIChildWnd::CNoMaxMDIChildWnd(QWidget* parent) : CWorkplaceFrame(parent) {
    // Closing only hides the frame.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

bool CNoMaxMDIChildWnd::PreCreateWindow(WinRect& rect, uint32_t& style) {
    if (!CWorkplaceFrame::PreCreateWindow(rect, style)) return false;
    m_pseudoMaximized = (style & WS_MAXIMIZE) != 0;
    // With CW_USEDEFAULT no rectangle is known yet; the WM_FRAME_LAYOUT handler takes the real
    // geometry later.
    m_savedRectPending = rect.left == CW_USEDEFAULT;
    m_savedRect = m_savedRectPending ? WinRect{} : rect;
    // Create reads the style after this call, so clearing the bit keeps it from setting the real
    // maximized state; the wish survives in m_pseudoMaximized.
    style &= ~WS_MAXIMIZE;
    return true;
}

int CNoMaxMDIChildWnd::OnCreate() {
    if (CWorkplaceFrame::OnCreate() == -1) return -1;
    // Posted, not sent, so it is handled from the event loop after creation has gone on.
    QCoreApplication::postEvent(this, new CMessageEvent(WM_FRAME_LAYOUT, 0, 0));
    return 0;
}

bool CNoMaxMDIChildWnd::event(QEvent* event) {
    const CMessageEvent* message = CMessageEvent::From(event);
    if (message && message->Message() == WM_FRAME_LAYOUT) {
        if (m_savedRectPending) {
            m_savedRect = ToWinRect(geometry());
            m_savedRectPending = false;
        }
        resize(size());
        if (QLayout* own = layout()) own->activate();
        return true;
    }
    return CWorkplaceFrame::event(event);
}

void CNoMaxMDIChildWnd::OnSysCommand(uint32_t command) {
    // Win32 keeps the low four bits of a system command for itself: 0xF032 is handled as 0xF030,
    // SC_MAXIMIZE.
    switch (command & 0xFFF0) {
        case SC_MAXIMIZE: {
            if (m_pseudoMaximized) {
                show();
                // Only the size comes back; the frame stays where it is.
                resize(m_savedRect.Width(), m_savedRect.Height());
                m_pseudoMaximized = false;
                return;
            }
            const MinMaxInfo info = GetMinMaxInfo();
            // A minimized frame's geometry is not its normal one, so m_savedRect keeps its earlier
            // value.
            if (isMinimized())
                showNormal();
            else
                m_savedRect = ToWinRect(geometry());
            show();
            resize(info.ptMaxSize.x, info.ptMaxSize.y);
            // Set after the resize: on a visible frame resize() runs OnSize at once, which clears
            // the flag in the normal state.
            m_pseudoMaximized = true;
            return;
        }
        case SC_CLOSE:
            hide();
            OnSysCommand(SC_MINIMIZE);
            // showMinimized() makes the frame visible again, hence the second hide. The frame ends
            // hidden and minimized, and SC_RESTORE undoes both.
            hide();
            return;
        case SC_RESTORE:
            show();
            showNormal();
            return;
        case SC_MINIMIZE:
            showMinimized();
            return;
        default:
            return;
    }
}

MinMaxInfo CNoMaxMDIChildWnd::GetMinMaxInfo() {
    // The main window answers with its free area; without an answer, the
    // frame area's.
    QWidget* area = parentWidget();
    // Preset with the fallback, since an answer is written straight into this variable through the
    // pointer.
    WinRect free{0, 0, area ? area->width() : 0, area ? area->height() : 0};
    QorControls::SendMessage(window(), WM_MY_GET_CLIENT_RECT, 0, reinterpret_cast<intptr_t>(&free));

    FrameLimitInputs in;
    in.freeArea = free;
    const QSize minimum = minimumSizeHint();
    in.minTrackSize = in.minWindowSize = {minimum.width(), minimum.height()};
    QStyleOptionTitleBar title;
    title.initFrom(this);
    in.minimizedSize = {style()->pixelMetric(QStyle::PM_MdiSubWindowMinimizedWidth, nullptr, this),
                        style()->pixelMetric(QStyle::PM_TitleBarHeight, &title, this)};
    in.vScrollWidth = in.hScrollHeight =
        style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QRect client = contentsRect();
    // Both sides together: a frame 410 wide with contents 400 wide has a border of 10.
    in.border = {width() - client.width(), height() - client.height()};
    in.minimized = isMinimized();
    in.windowSize = {width(), height()};
    QWidget* view = widget();
    // The cast gives null both for no view and for a view without IViewMinMax, so the view's
    // presence is passed separately.
    return CalcChildFrameMinMax(in, view != nullptr, dynamic_cast<IViewMinMax*>(view));
}

void CNoMaxMDIChildWnd::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && !m_allowMaximize) {
        auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const Qt::WindowStates old = change->oldState();
        // overrideWindowState() below sends a state change of its own, marked as override; without
        // the isOverride() test it would be examined here again. Only the step into the maximized
        // state counts.
        if (!change->isOverride() && (windowState() & Qt::WindowMaximized) &&
            !(old & Qt::WindowMaximized)) {
            // Never really maximized: the state goes back unseen, and the
            // maximize is the frame's own.
            overrideWindowState(old);
            OnSysCommand(SC_MAXIMIZE);
            return;
        }
    }
    CWorkplaceFrame::changeEvent(event);
}

void CNoMaxMDIChildWnd::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnSysCommand(SC_CLOSE);
}

void CNoMaxMDIChildWnd::resizeEvent(QResizeEvent* event) {
    CWorkplaceFrame::resizeEvent(event);
    // OnSize during creation would clear the flag that PreCreateWindow took from the style.
    if (IsCreated()) OnSize();
}

void CNoMaxMDIChildWnd::OnSize() {
    const Qt::WindowStates state = windowState();
    if (state & Qt::WindowMaximized)
        m_pseudoMaximized = true;
    else if (!(state & Qt::WindowMinimized))
        m_pseudoMaximized = false;
    const uintptr_t not_minimized = (state & Qt::WindowMinimized) ? 0 : 1;
    // A receiver may delete another descendant.
    std::vector<QPointer<QWidget>> descendants;
    for (QWidget* w : findChildren<QWidget*>()) descendants.emplace_back(w);
    for (const QPointer<QWidget>& w : descendants)
        if (w) QorControls::SendMessage(w, WM_FRAME_SIZED, not_minimized, 0);
}

void CNoMaxMDIChildWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !m_tracking && !isMinimized() && !isMaximized()) {
        // A drag of the edges keeps to the limits; nothing changes before
        // the frame is dragged.
        const MinMaxInfo info = GetMinMaxInfo();
        // m_tracking guards these two: a second press before the release would otherwise save the
        // temporary limits as the frame's own.
        m_ownMinimum = minimumSize();
        m_ownMaximum = maximumSize();
        m_tracking = true;
        // The limits are widened to the present size, so that setting them resizes nothing: a
        // minimum of 200 on a frame 150 wide becomes 150.
        setMinimumSize(std::min(info.ptMinTrackSize.x, width()),
                       std::min(info.ptMinTrackSize.y, height()));
        setMaximumSize(std::max(info.ptMaxTrackSize.x, width()),
                       std::max(info.ptMaxTrackSize.y, height()));
    }
    CWorkplaceFrame::mousePressEvent(event);
}

void CNoMaxMDIChildWnd::mouseReleaseEvent(QMouseEvent* event) {
    // The base ends its drag while the limits still hold.
    CWorkplaceFrame::mouseReleaseEvent(event);
    if (m_tracking && event->button() == Qt::LeftButton) {
        m_tracking = false;
        setMinimumSize(m_ownMinimum);
        setMaximumSize(m_ownMaximum);
    }
}

CNoDocTitleFrame::CNoDocTitleFrame(QWidget* parent) : CNoMaxMDIChildWnd(parent) {}

bool CNoDocTitleFrame::eventFilter(QObject* watched, QEvent* event) {
    // The view's title never becomes the caption.
    if (watched == widget() && event->type() == QEvent::WindowTitleChange) return false;
    return CNoMaxMDIChildWnd::eventFilter(watched, event);
}
