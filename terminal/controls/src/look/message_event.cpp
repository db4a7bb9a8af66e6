/*
 * Sends Windows-style messages as Qt events: SendMessage wraps the number and parameters in a
 * CMessageEvent, delivers it at once and returns the result left in it.
 */
#include "controls/message_event.h"

#include <QCoreApplication>

namespace QorControls {

CMessageEvent::CMessageEvent(uint32_t message, uintptr_t wparam, intptr_t lparam)
    : QEvent(TypeOf(message)), wParam(wparam), lParam(lparam) {}

CMessageEvent* CMessageEvent::From(QEvent* e) {
    if (!e || e->type() < QEvent::User || e->type() > QEvent::MaxUser) return nullptr;
    // Another user of the QEvent::User range is not one of ours.
    return dynamic_cast<CMessageEvent*>(e);
}

intptr_t SendMessage(QObject* target, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (!target || message > CMessageEvent::kMaxMessage) return 0;
    // On the stack, since sendEvent returns after delivery and takes no ownership.
    CMessageEvent event(message, wparam, lparam);
    QCoreApplication::sendEvent(target, &event);
    return event.result;
}

}  // namespace QorControls
