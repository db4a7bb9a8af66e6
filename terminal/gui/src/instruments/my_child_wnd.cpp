/*
 * Sizes and places an MDI child frame and gives it its own maximize behaviour. PreCreateWindow
 * docks the frame at the left bottom of the main window's client area and seeds m_saved and
 * m_maximized. OnSysCommand then uses that pair to toggle between the remembered size and one
 * taken from the settings.
 */
#include <QCloseEvent>
#include "base/terminal_names.h"
#include <QMdiArea>
#include <algorithm>

#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/message_event.h"
#include "gui/my_form_view.h"
#include "gui/protocol_box.h"
#include "gui/trade_app.h"
#include "gui/window_messages.h"
#include "mainframe/main_frame.h"

CMDIMyChildWnd::CMDIMyChildWnd(QWidget* main_window, QWidget* parent)
    : CNoDocTitleFrame(parent), m_main(main_window) {
    setObjectName(QString::fromStdString(TerminalWindowClass("CLAIM_MDI_CHILD_WND")));
    // Closing ends the frame (the frames' base only hides theirs).
    setAttribute(Qt::WA_DeleteOnClose, true);
}

// Stays 0 when there is no main window or the message leaves the rectangle untouched; callers
// clamp the resulting negative top to 0.
int CMDIMyChildWnd::ClientBottom() const {
    QWidget* main = m_main ? m_main.data() : static_cast<QWidget*>(g_pMainFrame);
    WinRect client{0, 0, 0, 0};
    if (main)
        QorControls::SendMessage(main, WM_MY_GET_CLIENT_RECT, 0,
                                 reinterpret_cast<intptr_t>(&client));
    return client.bottom;
}

bool CMDIMyChildWnd::PreCreateWindow(WinRect& rect, uint32_t& style) {
    int width = 0, height = 0;
    CalcMyFormWindowSize(width, height);
    const int y = std::max(ClientBottom() - height, 0);
    // Keeps the full height: a client bottom of 500 and a height of 600 give 0 to 600, where
    // GetDefaultRect stops at 500.
    rect = {0, y, width, y + height};
    m_maximized = 0;
    m_saved = rect;
    return CNoDocTitleFrame::PreCreateWindow(rect, style);
}

WinRect CMDIMyChildWnd::GetDefaultRect() {
    int width = 0, height = 0;
    CalcMyFormWindowSize(width, height);
    const int bottom = ClientBottom();
    return {0, std::max(bottom - height, 0), width, bottom};
}

void CMDIMyChildWnd::InitFromDocument(void*) {
    const auto& instruments = MyFormContext().instruments;
    if (!instruments) return;
    if (const auto instrument = instruments->GetInstrument(IsinToOpen())) m_code = instrument->isin;
}

void CMDIMyChildWnd::MDIRestore() {
    if (isMinimized()) showNormal();
}

void CMDIMyChildWnd::OnSysCommand(uint32_t command) {
    // The low four bits of a system command are reserved for Windows, so they are masked off
    // before comparing.
    switch (command & 0xFFF0) {
        case SC_MAXIMIZE: {
            // A second maximize acts as restore; only the size returns, not the position.
            if (m_maximized) {
                show();
                resize(m_saved.Width(), m_saved.Height());
                m_maximized = 0;
                return;
            }
            // A minimized frame's geometry is not its working size, so m_saved keeps its earlier
            // value.
            if (isMinimized())
                MDIRestore();
            else
                m_saved = ToWinRect(geometry());
            const CTradeAppSettings defaults;
            const CTradeAppSettings* s =
                MyFormContext().settings ? MyFormContext().settings : &defaults;
            show();
            resize(s->OrdersWidth, 2 * s->OrdersHeight);
            m_maximized = 1;
            return;
        }
        case SC_CLOSE:
            close();
            return;
        default:
            CNoDocTitleFrame::OnSysCommand(command);
            return;
    }
}

void CMDIMyChildWnd::closeEvent(QCloseEvent* event) {
    try {
        // The framework's own close, not the frames' base's hiding.
        CWorkplaceFrame::closeEvent(event);
    } catch (...) {
        ProtocolMessageBox(0, "CMDIMyChildWnd::OnDestroy(). Exception", 0);
    }
}
