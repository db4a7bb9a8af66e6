/*
 * Finds the main frame for a pane and computes the rectangle its views may use, falling back step
 * by step when the frame or its answer is missing.
 */
#include "money/frame_area.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <cstdint>

#include "base/workplace_records.h"
#include "controls/message_event.h"
#include "gui/window_helpers.h"
#include "gui/window_messages.h"

QMainWindow* PaneMainFrame(const QWidget* pane) {
    if (auto* frame = qobject_cast<QMainWindow*>(MainFrameWindow())) return frame;
    return pane != nullptr ? qobject_cast<QMainWindow*>(pane->window()) : nullptr;
}

QRect PaneFreeArea(const QWidget* pane, bool on_screen) {
    QMainWindow* frame = PaneMainFrame(pane);
    if (frame == nullptr) {
        QScreen* screen = QApplication::primaryScreen();
        return screen != nullptr ? screen->availableGeometry() : QRect();
    }
    WinRect r{};
    QorControls::SendMessage(frame, WM_MY_GET_CLIENT_RECT, 0, reinterpret_cast<intptr_t>(&r));
    QRect area(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // If r is still all zeros after the message, the area is empty and the whole frame is used
    // instead.
    if (area.isEmpty()) area = frame->rect();
    if (on_screen) area.moveTopLeft(frame->mapToGlobal(area.topLeft()));
    return area;
}
