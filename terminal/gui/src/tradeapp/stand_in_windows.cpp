#include "stand_in_windows.h"

#include "base/app_globals.h"
#include "base/res_string.h"
#include "controls/message_event.h"

namespace {

constexpr uint32_t kWmRefresh = 0x0A01;

// The message behind `e` when it is `message`, else null.
QorControls::CMessageEvent* Message(QEvent* e, uint32_t message) {
    auto* m = QorControls::CMessageEvent::From(e);
    return m && m->Message() == message ? m : nullptr;
}

}  // namespace

bool CLimitVcbDlg::event(QEvent* e) {
    if (Message(e, kWmRefresh)) {
        ++m_refreshes;
        return true;
    }
    return QDialog::event(e);
}
