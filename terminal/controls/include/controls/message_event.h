// Window messages between the terminal's windows: an event numbered
// QEvent::User plus the Windows message number, so private messages (0x0500,
// 0x0593, ...) and button messages (BM_GETCHECK, ...) keep their numbers. It
// carries wParam and lParam and, for a send, the answer the receiver leaves
// in it. Numbers above kMaxMessage have no event type and are refused.
// GUI thread only (a send is a direct call).
#pragma once

#include <QEvent>
#include <cstdint>

class QObject;

namespace QorControls {

class CMessageEvent : public QEvent {
  public:
    static constexpr uint32_t kMaxMessage = QEvent::MaxUser - QEvent::User;

    CMessageEvent(uint32_t message, uintptr_t wparam, intptr_t lparam);

    // The event type of a message number (valid up to kMaxMessage).
    static QEvent::Type TypeOf(uint32_t message) {
        return static_cast<QEvent::Type>(QEvent::User + message);
    }
    // The message event behind `e`, or null for any other event.
    static CMessageEvent* From(QEvent* e);

    uint32_t Message() const { return static_cast<uint32_t>(type() - QEvent::User); }

    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    intptr_t result = 0;  // the receiver's answer; 0 when nobody answers
};

// SendMessage: delivers the message at once and returns the receiver's
// answer; 0 for a null target, an unhandled message or one above
// kMaxMessage.
intptr_t SendMessage(QObject* target, uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0);

}  // namespace QorControls
